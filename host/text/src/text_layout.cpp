#include "host/text/text_layout.h"

#include "platform/utf8.h"

namespace earwise {

namespace {

struct Token {
  std::string text;  // a word with the spaces after it
  Color color;
};

int Measure(TTF_Font* font, const std::string& text) {
  if (text.empty()) return 0;
  int w = 0, h = 0;
  TTF_SizeUTF8(font, text.c_str(), &w, &h);
  return w;
}

size_t TrailingSpaces(const std::string& s) {
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] == ' ') ++n;
  return n;
}

// Splits a word that cannot fit on a line of its own into pieces that do,
// never inside a character (a damaged sequence is one piece, as it is one
// replacement character when drawn).
std::vector<std::string> SplitLongWord(TTF_Font* font, const std::string& word, int maxWidth) {
  std::vector<std::string> pieces;
  std::string current;
  size_t i = 0;
  while (i < word.size()) {
    size_t end = i;
    DecodeUtf8(word, end);
    const size_t len = end - i;
    std::string next = current + word.substr(i, len);
    if (!current.empty() && Measure(font, next) > maxWidth) {
      pieces.push_back(current);
      current = word.substr(i, len);
    } else {
      current = std::move(next);
    }
    i += len;
  }
  if (!current.empty()) pieces.push_back(current);
  return pieces;
}

using Word = std::vector<Token>;  // pieces of one word that differ in colour

// Splits runs into words, each with the spaces after it. A colour change
// inside a word ("C<color=…>♯</color>") is no place to break a line, so its
// pieces stay one word.
std::vector<Word> SplitWords(const std::vector<TextRun>& runs, Color base) {
  std::vector<Word> words;
  for (const auto& run : runs) {
    Color color = run.color ? *run.color : base;
    size_t i = 0;
    while (i < run.text.size()) {
      size_t wordEnd = run.text.find(' ', i);
      if (wordEnd == std::string::npos) wordEnd = run.text.size();
      size_t spaceEnd = run.text.find_first_not_of(' ', wordEnd);
      if (spaceEnd == std::string::npos) spaceEnd = run.text.size();
      std::string piece = run.text.substr(i, spaceEnd - i);
      bool continuesWord = !words.empty() && words.back().back().text.back() != ' ';
      bool startsWithSpace = piece.front() == ' ';
      if (!words.empty() && (continuesWord || startsWithSpace)) words.back().push_back({piece, color});
      else words.push_back({{piece, color}});
      i = spaceEnd;
    }
  }
  return words;
}

void AppendRun(PlacedLine& line, TTF_Font* font, const std::string& text, Color color) {
  if (text.empty()) return;
  if (!line.runs.empty() && line.runs.back().color == color) {
    line.runs.back().text += text;
  } else {
    line.runs.push_back({text, color, 0, 0});
  }
  (void)font;
}

void Finish(PlacedLine& line, TTF_Font* font, std::vector<PlacedLine>& out) {
  // Positions come from measuring the text up to each run, so kerning inside
  // a run is the font's own.
  if (!line.runs.empty()) {
    size_t trailing = TrailingSpaces(line.runs.back().text);
    line.runs.back().text.resize(line.runs.back().text.size() - trailing);
  }
  int x = 0;
  for (auto& run : line.runs) {
    run.x = x;
    run.width = Measure(font, run.text);
    x += run.width;
  }
  line.width = x;
  out.push_back(std::move(line));
  line = PlacedLine{};
}

}  // namespace

std::vector<PlacedLine> LayoutText(TTF_Font* font, const std::vector<std::vector<TextRun>>& lines, Color base,
                                   int maxWidth, bool balanced) {
  if (balanced && maxWidth > 0) {
    std::vector<PlacedLine> greedy = LayoutText(font, lines, base, maxWidth);
    if (greedy.size() <= lines.size()) return greedy;  // nothing was wrapped
    // Narrower breaks never give fewer lines: search the narrowest width
    // that still gives as many as the full width does.
    int lo = 1, hi = maxWidth;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (LayoutText(font, lines, base, mid).size() <= greedy.size()) hi = mid;
      else lo = mid + 1;
    }
    return LayoutText(font, lines, base, hi);
  }
  std::vector<PlacedLine> out;
  for (const auto& runs : lines) {
    std::vector<Word> words = SplitWords(runs, base);
    PlacedLine line;
    std::string lineText;  // everything on the line so far, for measuring
    for (auto& word : words) {
      std::string wordText;
      for (const auto& t : word) wordText += t.text;
      std::string candidate = lineText + wordText;
      std::string visible = candidate.substr(0, candidate.size() - TrailingSpaces(candidate));
      if (maxWidth > 0 && !lineText.empty() && Measure(font, visible) > maxWidth) {
        Finish(line, font, out);
        lineText.clear();
      }
      std::string trimmedWord = wordText.substr(0, wordText.size() - TrailingSpaces(wordText));
      if (maxWidth > 0 && lineText.empty() && Measure(font, trimmedWord) > maxWidth) {
        // Too wide on its own: cut it, one colour at a time.
        for (const auto& t : word) {
          auto pieces = SplitLongWord(font, t.text, maxWidth);
          for (size_t p = 0; p < pieces.size(); ++p) {
            std::string next = lineText + pieces[p];
            std::string nextVisible = next.substr(0, next.size() - TrailingSpaces(next));
            if (!lineText.empty() && Measure(font, nextVisible) > maxWidth) {
              Finish(line, font, out);
              lineText.clear();
            }
            AppendRun(line, font, pieces[p], t.color);
            lineText += pieces[p];
          }
        }
        continue;
      }
      for (const auto& t : word) AppendRun(line, font, t.text, t.color);
      lineText += wordText;
    }
    Finish(line, font, out);
  }
  return out;
}

}  // namespace earwise
