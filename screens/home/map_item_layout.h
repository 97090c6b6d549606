#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Lengths and prefixes of texts count UTF-16 code units (Utf16Length,
// Utf16Prefix), the way every length rule of the app counts.
#include "platform/utf8.h"

namespace earwise {

class View;

// Lays out the inside of a lesson map card from what the card shows: its
// look (locked, open, current, done), the title's size, the note or chord
// chips, the stars and a locked quiz's requirement. The map calls it after
// each change to a card. The card's texts, and which of its parts are shown,
// are the map's; this only places and colours them.
void ArrangeMapItem(View& item);

// Every card's title is one line at one size, no wider than this.
inline constexpr float kMapTitleSize = 35;
inline constexpr float kMapTitleWidth = 424;

// A map opened so far down that blank room shows below its last card (the
// last days) scrolls back until that card ends a small margin above the
// viewport's bottom edge, and never above the map's start.
void KeepMapFilled(View& content, const View& viewport);

// Sizes the star counter's chip to its text ("x0" to "x129"), with even
// room on both sides. `text` is the counter label inside the chip.
void FitStarChip(View& text);

// About how wide a line of DejaVu Sans is at `size` canvas units; the cards
// have no text measurement of their own, so titles and chips are fitted by
// this (from the font's advance widths).
float EstimateTextWidth(std::string_view utf8, float size, bool bold);

}  // namespace earwise
