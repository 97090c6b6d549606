#pragma once

namespace earwise {

class TextMetrics;
class View;

// What a map card shows of its day, as the map knows it from the day's
// records (never read back from the card's views).
struct MapDayState {
  enum class Look {
    Locked,
    Open,
    Current,  // the newest open day, not played yet: the day to do next
    Done,     // open, with at least one star
  };
  // What the card shows under its title: a locked quiz what opens it, a
  // lesson its notes or chords as chips, a chord quiz a line of text.
  enum class Body { None, Requirement, Chips, Text };
  Look look = Look::Locked;
  Body body = Body::Chips;
  bool starsShown = false;
};

// Lays out the inside of a lesson map card for `day`: its look, the title's
// size, the note or chord chips, the stars and a locked quiz's requirement,
// fitted with `text`. The map calls it after each change to a day. The
// card's texts are the map's; this places, colours, shows and hides its parts.
void ArrangeMapItem(View& item, const MapDayState& day, const TextMetrics& text);

// Every card's title is one line at one size, no wider than this.
inline constexpr float kMapTitleSize = 35;
inline constexpr float kMapTitleWidth = 424;

// A map opened so far down that blank room shows below its last card (the
// last days) scrolls back until that card ends a small margin above the
// viewport's bottom edge, and never above the map's start.
void KeepMapFilled(View& content, const View& viewport);

// Sizes the star counter's chip to its text ("x0" to "x129"), with even
// room on both sides. `label` is the counter label inside the chip.
void FitStarChip(View& label, const TextMetrics& text);

}  // namespace earwise
