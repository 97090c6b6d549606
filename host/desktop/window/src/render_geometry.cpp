/*
 * Carries rectangles through an affine transform into output pixels, and cuts rectangles out of
 * one another. Place snaps unrotated results to whole pixels, and PlaceBlit builds on it to pair a
 * texture's cropped part with its destination. Nothing is kept between calls.
 */
#include "render_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace earwise::render {

Quad Place(Rect r, const Affine& m) {
  Quad q;
  Vec2 c = m.Apply(r.center());
  Vec2 ex = m.ApplyLinear({1, 0});
  Vec2 ey = m.ApplyLinear({0, 1});
  q.w = std::abs(r.size.x) * ex.Length();
  q.h = std::abs(r.size.y) * ey.Length();
  // The angle follows the x axis alone, so a left-right mirror comes out as 180 degrees with
  // `mirrored` set; PlaceBlit's vertical flip then completes it.
  q.angle = std::atan2(ex.y, ex.x) * 180.0 / std::numbers::pi;
  // The output's y runs down, so an unmirrored frame has a negative determinant.
  q.mirrored = ex.x * ey.y - ex.y * ey.x > 0;
  q.axisAligned = std::abs(q.angle) < 0.01;
  if (q.axisAligned) {
    // Whole pixels keep text and shape edges crisp: the texture is copied 1:1.
    float w = std::round(q.w), h = std::round(q.h);
    float left = std::round(c.x - q.w / 2), top = std::round(c.y - q.h / 2);
    q.w = w;
    q.h = h;
    q.cx = left + w / 2;
    q.cy = top + h / 2;
    q.angle = 0;
  } else {
    q.cx = c.x;
    q.cy = c.y;
  }
  return q;
}

bool OutOfSight(const Quad& q, float margin, const SDL_Rect& clip) {
  float hw = q.w / 2, hh = q.h / 2;
  // Half the diagonal bounds the quad at every angle: 30 by 40 reaches 25 from its centre.
  if (!q.axisAligned) hw = hh = std::hypot(hw, hh);  // whatever the angle
  hw += margin;
  hh += margin;
  return q.cx + hw < clip.x || q.cx - hw > clip.x + clip.w || q.cy + hh < clip.y || q.cy - hh > clip.y + clip.h;
}

std::array<uint8_t, 4> Tint(Color color, float alpha) {
  return {Color::ToByte(color.r), Color::ToByte(color.g), Color::ToByte(color.b), Color::ToByte(color.a * alpha)};
}

bool PlaceBlit(int texW, int texH, Rect local, const Affine& m, Crop crop, Vec2 pixelOffset, Placed& out) {
  if (crop.u1 <= crop.u0 || crop.v1 <= crop.v0) return false;
  Quad q = Place(local, m);
  q.cx += pixelOffset.x;
  q.cy += pixelOffset.y;
  SDL_Rect src{0, 0, texW, texH};
  if (!crop.Whole()) {
    src.x = static_cast<int>(std::lround(crop.u0 * texW));
    src.y = static_cast<int>(std::lround(crop.v0 * texH));
    // Edges are rounded, not the width, so neighbouring crops meet exactly: of 5 texels, 0 to 0.5
    // takes 3 and 0.5 to 1 the other 2.
    src.w = static_cast<int>(std::lround(crop.u1 * texW)) - src.x;
    src.h = static_cast<int>(std::lround(crop.v1 * texH)) - src.y;
    if (src.w <= 0 || src.h <= 0) return false;
    if (q.axisAligned) {
      SDL_FRect full = q.Dst();
      float x0 = full.x + std::round(crop.u0 * full.w), x1 = full.x + std::round(crop.u1 * full.w);
      float y0 = full.y + std::round(crop.v0 * full.h), y1 = full.y + std::round(crop.v1 * full.h);
      q.cx = (x0 + x1) / 2;
      q.cy = (y0 + y1) / 2;
      q.w = x1 - x0;
      q.h = y1 - y0;
    } else {
      // Local y runs up but v runs down: on a height of 100, v from 0 to 0.25 is the strip from 75
      // to 100.
      Rect part{{local.min.x + crop.u0 * local.size.x, local.min.y + (1 - crop.v1) * local.size.y},
                {(crop.u1 - crop.u0) * local.size.x, (crop.v1 - crop.v0) * local.size.y}};
      q = Place(part, m);
      q.cx += pixelOffset.x;
      q.cy += pixelOffset.y;
    }
  }
  if (q.w <= 0 || q.h <= 0) return false;
  out.src = src;
  out.dst = q.Dst();
  out.angle = q.angle;
  out.flip = q.mirrored ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
  return true;
}

Rect Fit(Rect r, Vec2 natural, bool preserveAspect) {
  if (!preserveAspect || natural.x <= 0 || natural.y <= 0 || r.size.x <= 0 || r.size.y <= 0) return r;
  // The tighter side decides: 200 by 100 in a square of 100 is scaled by 0.5, to 100 by 50.
  float scale = std::min(r.size.x / natural.x, r.size.y / natural.y);
  Vec2 size = natural * scale;
  return {r.center() - size * 0.5f, size};
}

void Subtract(std::vector<SDL_Rect>& pieces, const SDL_Rect& cover) {
  // Pieces appended below already lie outside `cover`, so only the first n are visited.
  size_t n = pieces.size();
  for (size_t k = 0; k < n; ++k) {
    const SDL_Rect rest = pieces[k];
    const SDL_Rect both = Meet(rest, cover);
    if (Empty(both)) continue;
    pieces[k] = {0, 0, 0, 0};
    // The strips above and below take the full width, those beside only the overlap's height, so
    // none overlap.
    if (both.y > rest.y) pieces.push_back({rest.x, rest.y, rest.w, both.y - rest.y});
    if (both.y + both.h < rest.y + rest.h)
      pieces.push_back({rest.x, both.y + both.h, rest.w, rest.y + rest.h - both.y - both.h});
    if (both.x > rest.x) pieces.push_back({rest.x, both.y, both.x - rest.x, both.h});
    if (both.x + both.w < rest.x + rest.w)
      pieces.push_back({both.x + both.w, both.y, rest.x + rest.w - both.x - both.w, both.h});
  }
}

}  // namespace earwise::render
