#pragma once

// Where the renderer puts things in output pixels: a view's rectangle through
// its transform, a texture's part onto a quad, and the sums of rectangles
// that damage tracking needs. Plain maths on SDL's rectangle types.

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/view.h"

namespace earwise::render {

// Where a local rectangle lands in output pixels: its centre, size and
// clockwise angle, as SDL_RenderCopyEx takes them.
struct Quad {
  float cx = 0, cy = 0, w = 0, h = 0;
  double angle = 0;
  bool mirrored = false;
  bool axisAligned = true;
  SDL_FRect Dst() const { return {cx - w / 2, cy - h / 2, w, h}; }
};

Quad Place(Rect r, const Affine& m);

// Whether a quad, grown by `margin` pixels on every side, misses `clip`:
// then it is not rasterised at all (a long map's far rows, a panel parked
// off screen).
bool OutOfSight(const Quad& q, float margin, const SDL_Rect& clip);

std::array<uint8_t, 4> Tint(Color color, float alpha);

// The part [u0, u1] × [v0, v1] (v from the top) of a texture, drawn over the
// same part of the quad.
struct Crop {
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  bool Whole() const { return u0 <= 0 && v0 <= 0 && u1 >= 1 && v1 >= 1; }
};

// Where a texture (or the part `crop` of it) lands: false when nowhere.
struct Placed {
  SDL_Rect src{};
  SDL_FRect dst{};
  double angle = 0;
  SDL_RendererFlip flip = SDL_FLIP_NONE;
};

bool PlaceBlit(int texW, int texH, Rect local, const Affine& m, Crop crop, Vec2 pixelOffset, Placed& out);

// The picture rectangle inside the view's: fitted and centred when the
// picture keeps its aspect.
Rect Fit(Rect r, Vec2 natural, bool preserveAspect);

// Takes `cover` out of every rectangle of `pieces`, leaving up to four
// pieces of each around it (emptied ones stay, as zero rectangles).
void Subtract(std::vector<SDL_Rect>& pieces, const SDL_Rect& cover);

}  // namespace earwise::render
