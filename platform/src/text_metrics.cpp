/*
 * Estimates text width and wrapped line count from fixed average advances instead of real glyph
 * data. Both measurements first pass the text through Lines, which joins the parsed rich-text runs
 * into one string per line, and then add up advances with Width. Results scale linearly with font
 * size.
 */
#include <algorithm>
#include <cmath>

#include "platform/richtext.h"
#include "platform/services.h"
#include "platform/utf8.h"

namespace earwise {

namespace {

// Average advances in ems of a sans-serif face (DejaVu Sans averages about
// 0.6 regular and 0.68 bold over mixed text); spaces are narrower.
float Advance(char32_t cp, bool bold) {
  if (cp == ' ') return bold ? 0.35f : 0.32f;
  return bold ? 0.7f : 0.62f;
}

float Width(std::string_view utf8, float size, bool bold) {
  float ems = 0;
  // DecodeUtf8 moves i forward itself. Regular "a b" at size 10 gives (0.62 + 0.32 + 0.62) * 10 =
  // 15.6.
  for (size_t i = 0; i < utf8.size();) ems += Advance(DecodeUtf8(utf8, i), bold);
  return ems * size;
}

std::vector<std::string> Lines(std::string_view utf8) {
  std::vector<std::string> lines;
  for (const auto& runs : ParseRichText(utf8, false)) {
    std::string line;
    for (const auto& run : runs) line += run.text;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

float EstimatedTextMetrics::LineWidth(std::string_view utf8, float size, bool bold) const {
  float widest = 0;
  for (const std::string& line : Lines(utf8)) widest = std::max(widest, Width(line, size, bold));
  return widest;
}

int EstimatedTextMetrics::WrappedLines(std::string_view utf8, float size, bool bold, float width) const {
  const float space = Width(" ", size, bold);
  // Keeps the division and fmod below away from a zero or negative width.
  width = std::max(width, 1.0f);
  int lines = 0;
  for (const std::string& paragraph : Lines(utf8)) {
    ++lines;
    std::string_view text = paragraph;
    float line = 0;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(' ', start);
      if (end == std::string_view::npos) end = text.size();
      if (end > start) {
        const float word = Width(text.substr(start, end - start), size, bold);
        // Greedy fill: with width 100 and space 5, words of 60 and 30 share a line (95). A
        // following 250 starts a new line, spans ceil(2.5) = 3 and leaves 50 used, so the total is
        // 4.
        if (line > 0 && line + space + word <= width) {
          line += space + word;
        } else {
          if (line > 0) ++lines;
          // A word wider than the line is broken over as many lines as it needs.
          lines += std::max(1, static_cast<int>(std::ceil(word / width))) - 1;
          line = word > width ? std::fmod(word, width) : word;
        }
      }
      start = end + 1;
    }
  }
  return std::max(lines, 1);
}

const EstimatedTextMetrics& EstimatedTextMetrics::Shared() {
  static const EstimatedTextMetrics shared;
  return shared;
}

}  // namespace earwise
