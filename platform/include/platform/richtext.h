#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace earwise {

// A piece of label text in one colour (no colour: the label's own).
struct TextRun {
  std::string text;
  std::optional<Color> color;
  bool operator==(const TextRun&) const = default;
};

// Splits label text into lines of coloured runs. "\n" (a real newline, or the
// two characters backslash and n) breaks a line; with `rich`,
// "<color=#RRGGBB>…</color>" colours its run and tags may nest. Malformed
// tags are kept as plain text, so a typo is visible instead of eating text.
std::vector<std::vector<TextRun>> ParseRichText(std::string_view text, bool rich);

// The text without its colour tags (what a reader sees).
std::string PlainText(std::string_view text);

}  // namespace earwise
