#pragma once

// Where the renderer puts things in output pixels: a view's rectangle through
// its transform, a texture's part onto a quad, and the sums of rectangles
// that damage tracking needs. Plain maths on SDL's rectangle types.

#include <SDL.h>

#include <algorithm>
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

// SDL's sums of rectangles, to the same results, inline: a frame makes
// thousands of them, and SDL's own are calls into the library.
inline bool Empty(const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; }

// Where two rectangles overlap; {0, 0, 0, 0} where they do not.
inline SDL_Rect Meet(const SDL_Rect& a, const SDL_Rect& b) {
  if (Empty(a) || Empty(b)) return {0, 0, 0, 0};
  const int x0 = std::max(a.x, b.x), x1 = std::min(a.x + a.w, b.x + b.w);
  const int y0 = std::max(a.y, b.y), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Whether they overlap at all (SDL_HasIntersection).
inline bool Overlap(const SDL_Rect& a, const SDL_Rect& b) {
  if (Empty(a) || Empty(b)) return false;
  return std::min(a.x + a.w, b.x + b.w) > std::max(a.x, b.x) && std::min(a.y + a.h, b.y + b.h) > std::max(a.y, b.y);
}

// Whether `outer` holds all of `inner`, which is not empty.
inline bool Holds(const SDL_Rect& outer, const SDL_Rect& inner) {
  if (Empty(inner) || Empty(outer)) return false;
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// The smallest rectangle around both (SDL_UnionRect): an empty one adds
// nothing.
inline SDL_Rect Join(const SDL_Rect& a, const SDL_Rect& b) {
  if (Empty(a)) return Empty(b) ? SDL_Rect{0, 0, 0, 0} : b;
  if (Empty(b)) return a;
  const int x0 = std::min(a.x, b.x), x1 = std::max(a.x + a.w, b.x + b.w);
  const int y0 = std::min(a.y, b.y), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Takes `cover` out of every rectangle of `pieces`, leaving up to four
// pieces of each around it (emptied ones stay, as zero rectangles).
void Subtract(std::vector<SDL_Rect>& pieces, const SDL_Rect& cover);

}  // namespace earwise::render
