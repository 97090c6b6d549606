#pragma once

// The shapes the renderer rasterises itself, directly or through an SVG:
// arcs for rings, rounded rectangles, discs, and tints baked into pixels.

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace earwise::render {

// An arc from 12 o'clock over `fill` of a turn: a stroke with round ends
// when `stroke` > 0, a pie slice otherwise.
std::string RingSvg(int w, int h, float stroke, float fill, bool clockwise, const std::string& colour);

// A white rounded rectangle (or its outline, `stroke` pixels wide inside
// its edge) with anti-aliased edges, computed directly rather than through
// an SVG rasteriser, which costs many times more; every card of a map needs
// one at the first frame.
SDL_Surface* RoundedRect(int w, int h, float radius, float stroke);

// How far from its edges a rounded rectangle holds everything that is not
// straight: the rounding and the soft inside of an outline. Between its
// corners, a row of such a band is the same all along an edge.
int RoundedRectCorner(float radius, float stroke);

// A w × h rounded rectangle as RoundedRect draws it, `rgba` multiplied in
// (as Multiplied would), painted into RGBA pixels `pitch` bytes a row.
// With `span`, only its pieces: its four corners (RoundedRectCorner square)
// and `span` pixels of the middle of each edge between them, which stand
// for the rest of that edge (it repeats); the pixels are then
// (2c + span.x) × (2c + span.y), each the same as the whole shape's pixel
// it stands for. A card a screen wide takes a few corners' memory so.
void PaintRoundedRect(uint8_t* pixels, int pitch, int w, int h, float radius, float stroke, std::array<uint8_t, 4> rgba,
                      SDL_Point span = {0, 0});

// The surface (freed here) as RGBA with every pixel multiplied by `rgba`:
// a tint baked in, so that drawing it needs no colour modulation, which is
// the software renderer's slowest way to copy.
SDL_Surface* Multiplied(SDL_Surface* surface, std::array<uint8_t, 4> rgba);

// A whole ring `stroke` pixels wide inside the w × h rectangle's inscribed
// circle (a disc when `stroke` is 0), in one colour, with soft edges.
SDL_Surface* WholeRing(int w, int h, float stroke, std::array<uint8_t, 4> rgb);
// The same, painted into RGBA pixels `pitch` bytes a row. Its alpha does
// not depend on the colour, so another colour is the same pixels with
// their first three bytes changed.
void PaintWholeRing(uint8_t* pixels, int pitch, int w, int h, float stroke, std::array<uint8_t, 4> rgb);

}  // namespace earwise::render
