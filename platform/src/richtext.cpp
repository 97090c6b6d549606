/*
 * Turns label text into lines, each a list of runs that share one colour. ParseRichText walks the
 * text once and gathers characters in a buffer, which is flushed into a run whenever the colour or
 * the line changes. PlainText goes through the same parser and keeps only the text, so both agree
 * on what counts as a tag or a line break.
 */
#include "platform/richtext.h"

#include <charconv>

namespace earwise {

namespace {
// For "#ff8000" the loop runs (7 - 1) / 2 = 3 times and gives 255, 128, 0; alpha keeps its preset
// 255.
std::optional<Color> ParseHexColor(std::string_view hex) {
  if ((hex.size() != 7 && hex.size() != 9) || hex[0] != '#') return std::nullopt;
  int channels[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < (hex.size() - 1) / 2; ++i) {
    auto [ptr, ec] = std::from_chars(hex.data() + 1 + 2 * i, hex.data() + 3 + 2 * i, channels[i], 16);
    if (ec != std::errc{} || ptr != hex.data() + 3 + 2 * i) return std::nullopt;
  }
  return Color::FromBytes(channels[0], channels[1], channels[2], channels[3]);
}
}  // namespace

std::vector<std::vector<TextRun>> ParseRichText(std::string_view text, bool rich) {
  std::vector<std::vector<TextRun>> lines(1);
  // Open colours form a stack, so a closing tag brings back the colour around it. It carries over
  // line breaks.
  std::vector<Color> colours;
  std::string current;
  auto flush = [&] {
    if (current.empty()) return;
    std::optional<Color> colour;
    if (!colours.empty()) colour = colours.back();
    auto& line = lines.back();
    if (!line.empty() && line.back().color == colour) line.back().text += current;
    else line.push_back({current, colour});
    current.clear();
  };
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n' || (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n')) {
      flush();
      lines.emplace_back();
      i += c == '\n' ? 1 : 2;
      continue;
    }
    if (rich && c == '<') {
      size_t close = text.find('>', i);
      if (close != std::string_view::npos) {
        std::string_view tag = text.substr(i + 1, close - i - 1);
        if (tag.starts_with("color=")) {
          // A colour that does not parse falls through, and its tag stays in the text as written.
          if (auto colour = ParseHexColor(tag.substr(6))) {
            flush();
            colours.push_back(*colour);
            i = close + 1;
            continue;
          }
        } else if (tag == "/color" && !colours.empty()) {
          flush();
          colours.pop_back();
          i = close + 1;
          continue;
        }
      }
    }
    current += c;
    ++i;
  }
  flush();
  return lines;
}

std::string PlainText(std::string_view text) {
  std::string out;
  auto lines = ParseRichText(text, true);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    for (const auto& run : lines[i]) out += run.text;
  }
  return out;
}

}  // namespace earwise
