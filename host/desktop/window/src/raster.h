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

// The surface (freed here) as RGBA with every pixel multiplied by `rgba`:
// a tint baked in, so that drawing it needs no colour modulation, which is
// the software renderer's slowest way to copy.
SDL_Surface* Multiplied(SDL_Surface* surface, std::array<uint8_t, 4> rgba);

// How much of each pixel (0..255, row by row) a whole ring `stroke` pixels
// wide covers inside the w × h rectangle's inscribed circle (a disc when
// `stroke` is 0), with soft edges.
std::vector<uint8_t> RingCoverage(int w, int h, float stroke);

// That ring in one colour. A ring that pulses is made in every colour of
// the pulse, and its coverage only once.
SDL_Surface* WholeRing(int w, int h, const std::vector<uint8_t>& coverage, std::array<uint8_t, 4> rgb);

}  // namespace earwise::render
