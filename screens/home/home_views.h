#pragma once

#include <charconv>
#include <string>
#include <vector>

#include "platform/ref.h"
#include "platform/view.h"

// Small helpers the home controller's files share: showing views, setting
// labels and reading the catalogs' space-separated lists.
namespace earwise::home_views {

inline void Show(const Ref<View>& view, bool shown) {
  if (view) view->SetActive(shown);
}

// Leaves a view alone when it already has the wanted state, so culled map
// items are not woken up for nothing.
inline void Show(View* view, bool shown) {
  if (view && view->activeSelf() != shown) view->SetActive(shown);
}

inline void SetText(View* view, const std::string& text) {
  if (view && view->label) view->label->text = text;
}

// The tokens of a catalog list such as "C Db E" or "3 30"; empty tokens of
// doubled spaces are skipped.
inline std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t space = text.find(' ', start);
    if (space == std::string::npos) space = text.size();
    if (space > start) parts.push_back(text.substr(start, space - start));
    start = space + 1;
  }
  return parts;
}

inline int ParseInt(const std::string& text, int fallback) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// The last chord quiz covers every chord, so it names no roots.
inline constexpr const char* kFinalChordQuizName = "FINAL QUIZ";

}  // namespace earwise::home_views
