#pragma once

#include <SDL_ttf.h>

#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/richtext.h"

namespace earwise {

// A run of one colour placed on a line, `x` pixels from the line's start.
struct PlacedRun {
  std::string text;
  Color color;
  int x = 0;
  int width = 0;
};

struct PlacedLine {
  std::vector<PlacedRun> runs;
  int width = 0;  // without trailing spaces, which alignment ignores
};

// Breaks the lines of rich-text runs into lines no wider than `maxWidth`
// pixels (no limit when `maxWidth` <= 0), at spaces, or inside a word that
// is wider than the limit on its own. Runs without a colour take `base`.
// `balanced` breaks the same number of lines at the narrowest width that
// holds them, so the last line is not left with a lone word.
std::vector<PlacedLine> LayoutText(TTF_Font* font, const std::vector<std::vector<TextRun>>& lines, Color base,
                                   int maxWidth, bool balanced = false);

}  // namespace earwise
