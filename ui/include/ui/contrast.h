#pragma once

#include "platform/geometry.h"

namespace earwise {

// Text colours of the look beside the palette. Ink is the text colour of the
// whole app; muted text is what locked cards use, light enough to read as
// "not yet" and still readable on Grey3 and White.
struct TextColors {
  static constexpr Color Ink = Color::FromBytes(43, 52, 64);
  static constexpr Color White = Color::FromBytes(255, 255, 255);
  static constexpr Color Muted = Color::FromBytes(96, 102, 110);
};

// How readable text is on a background, the way WCAG 2 measures it.
// Relative luminance of an sRGB colour (its alpha is ignored).
float RelativeLuminance(Color color);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
float ContrastRatio(Color a, Color b);
// `top` drawn over an opaque `bottom` with top's alpha.
Color Over(Color top, Color bottom);

// The contrast level AA asks of text at `fontSize` canvas units: 4.5, or 3
// for large text (24 px, or 18.66 px bold). The canvas is 640 units across a
// phone of 360 points, the narrowest common width, so a unit is 0.5625 px.
float NeededContrast(float fontSize, bool bold);

}  // namespace earwise
