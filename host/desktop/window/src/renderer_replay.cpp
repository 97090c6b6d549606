// The frame as a list of draw operations: what changed since the last frame
// is found by comparing the lists, and only the damaged pixels are drawn
// again (rings and fans as rows of triangles).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "host/desktop/renderer.h"
#include "render_geometry.h"

namespace earwise {

using namespace render;

namespace {

// The pixels a float rectangle turned by `angle` degrees about its centre
// can touch, with a pixel to spare for filtering.
SDL_Rect Cover(const SDL_FRect& r, double angle) {
  float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
  if (angle != 0) {
    double turn = angle * std::numbers::pi / 180;
    float c = static_cast<float>(std::abs(std::cos(turn))), s = static_cast<float>(std::abs(std::sin(turn)));
    float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    float hw = (r.w * c + r.h * s) / 2, hh = (r.w * s + r.h * c) / 2;
    x0 = cx - hw, x1 = cx + hw, y0 = cy - hh, y1 = cy + hh;
  }
  int left = static_cast<int>(std::floor(x0)) - 1, top = static_cast<int>(std::floor(y0)) - 1;
  return {left, top, static_cast<int>(std::ceil(x1)) + 1 - left, static_cast<int>(std::ceil(y1)) + 1 - top};
}

}  // namespace

void ViewRenderer::AddOp(DrawOp op) {
  op.clip = clip_;
  SDL_Rect reach{};
  switch (op.kind) {
    case DrawOp::Kind::Copy:
    case DrawOp::Kind::Fill:
      reach = op.dst;
      break;
    case DrawOp::Kind::CopyEx:
      reach = Cover(op.fdst, op.angle);
      break;
    case DrawOp::Kind::Fan: {
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
      for (uint32_t i = 0; i < op.vertexCount; ++i) {
        const SDL_FPoint& p = vertices_[op.firstVertex + i].position;
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
      }
      if (op.vertexCount > 0) reach = Cover({x0, y0, x1 - x0, y1 - y0}, 0);
      break;
    }
  }
  op.bounds = Meet(reach, op.clip);
  // What lands outside the screen (a map's far rows, a panel out of sight)
  // is not drawn at all.
  if (Empty(op.bounds)) {
    if (op.kind == DrawOp::Kind::Fan) vertices_.resize(op.firstVertex);
    return;
  }
  ops_.push_back(op);
}

void ViewRenderer::CopyOp(const CachedTexture& texture, const SDL_Rect& src, const SDL_Rect& dst,
                          std::array<uint8_t, 4> rgba) {
  DrawOp op;
  op.kind = DrawOp::Kind::Copy;
  op.texture = texture.texture;
  op.textureId = texture.id;
  op.src = src;
  op.dst = dst;
  op.rgba = rgba;
  op.pieces = texture.pieces.get();
  AddOp(op);
}

void ViewRenderer::BlitOp(const CachedTexture& texture, Rect local, const Affine& m, std::array<uint8_t, 4> rgba,
                          Vec2 offset) {
  BlitOp(texture, local, m, rgba, offset, 0, 0, 1, 1);
}

void ViewRenderer::BlitOp(const CachedTexture& texture, Rect local, const Affine& m, std::array<uint8_t, 4> rgba,
                          Vec2 offset, float u0, float v0, float u1, float v1) {
  if (rgba[3] == 0 || !texture.texture) return;
  Placed placed;
  if (!PlaceBlit(texture.width, texture.height, local, m, {u0, v0, u1, v1}, offset, placed)) return;
  DrawOp op;
  op.kind = DrawOp::Kind::CopyEx;
  op.texture = texture.texture;
  op.textureId = texture.id;
  op.src = placed.src;
  op.fdst = placed.dst;
  op.angle = placed.angle;
  op.flip = placed.flip;
  op.rgba = rgba;
  op.pieces = texture.pieces.get();
  AddOp(op);
}

void ViewRenderer::FillOp(const SDL_Rect& rect, std::array<uint8_t, 4> rgba) {
  DrawOp op;
  op.kind = DrawOp::Kind::Fill;
  op.dst = rect;
  op.rgba = rgba;
  // An opaque fill simply replaces what is below, which the renderer does
  // without blending.
  op.blend = rgba[3] != 255;
  AddOp(op);
}

namespace {

bool SameRect(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

}  // namespace

// SameMoved by nothing, written out: most of the operations of a frame are
// the last frame's, and each is compared at least once.
bool ViewRenderer::SameOp(const DrawOp& a, const std::vector<SDL_Vertex>& av, const DrawOp& b,
                          const std::vector<SDL_Vertex>& bv) const {
  if (!SameRect(a.bounds, b.bounds) || a.kind != b.kind || a.textureId != b.textureId || a.rgba != b.rgba ||
      a.blend != b.blend || !SameRect(a.clip, b.clip))
    return false;
  switch (a.kind) {
    case DrawOp::Kind::Fill:
      return SameRect(a.dst, b.dst);
    case DrawOp::Kind::Copy:
      return SameRect(a.dst, b.dst) && SameRect(a.src, b.src);
    case DrawOp::Kind::CopyEx:
      return SameRect(a.src, b.src) && a.fdst.x == b.fdst.x && a.fdst.y == b.fdst.y && a.fdst.w == b.fdst.w &&
             a.fdst.h == b.fdst.h && a.angle == b.angle && a.flip == b.flip;
    case DrawOp::Kind::Fan:
      return SameMoved(a, av, b, bv, 0);
  }
  return false;
}

bool ViewRenderer::SameMoved(const DrawOp& a, const std::vector<SDL_Vertex>& av, const DrawOp& b,
                             const std::vector<SDL_Vertex>& bv, int dy) {
  if (a.kind != b.kind || a.textureId != b.textureId || a.rgba != b.rgba || a.blend != b.blend ||
      !SDL_RectEquals(&a.clip, &b.clip))
    return false;
  const float fy = static_cast<float>(dy);
  auto moved = [dy](const SDL_Rect& x, const SDL_Rect& y) {
    return x.x == y.x && x.y + dy == y.y && x.w == y.w && x.h == y.h;
  };
  switch (a.kind) {
    case DrawOp::Kind::Fill:
      return moved(a.dst, b.dst);
    case DrawOp::Kind::Copy:
      return moved(a.dst, b.dst) && SDL_RectEquals(&a.src, &b.src);
    case DrawOp::Kind::CopyEx:
      return SDL_RectEquals(&a.src, &b.src) && a.fdst.x == b.fdst.x && a.fdst.y + fy == b.fdst.y &&
             a.fdst.w == b.fdst.w && a.fdst.h == b.fdst.h && a.angle == b.angle && a.flip == b.flip;
    case DrawOp::Kind::Fan:
      if (a.vertexCount != b.vertexCount) return false;
      for (uint32_t i = 0; i < a.vertexCount; ++i) {
        const SDL_Vertex& p = av[a.firstVertex + i];
        const SDL_Vertex& q = bv[b.firstVertex + i];
        if (p.position.x != q.position.x || p.position.y + fy != q.position.y || p.tex_coord.x != q.tex_coord.x ||
            p.tex_coord.y != q.tex_coord.y)
          return false;
      }
      return true;
  }
  return false;
}

// The operations both frames share at their start and at their end draw the
// same pixels (everything drawn over them is shared too); whatever lies
// between, in either frame, is damage.
void ViewRenderer::SharedEnds(size_t& head, size_t& tail) const {
  size_t n = lastOps_.size(), m = ops_.size();
  head = 0;
  while (head < n && head < m && Same(head, head)) ++head;
  tail = 0;
  while (tail < n - head && tail < m - head && Same(n - 1 - tail, m - 1 - tail)) ++tail;
}

void ViewRenderer::FindDamage(SDL_Rect output, size_t head, size_t tail) {
  size_t n = lastOps_.size(), m = ops_.size();
  // The operations in between are paired in order, the same ones with
  // each other: one that came or went (a ring's row run down to nothing)
  // is skipped over by looking a few ahead. A pair that is the same draws
  // the same pixels wherever nothing under it changed, and what changed
  // under it is damage of its own; everything else is damage where it draws.
  constexpr size_t kLookAhead = 4;
  const size_t oldEnd = n - tail, newEnd = m - tail;
  size_t i = head, j = head;
  auto same = [&](size_t a, size_t b) { return Same(a, b); };
  while (i < oldEnd && j < newEnd) {
    if (same(i, j)) {
      ++i, ++j;
      continue;
    }
    size_t came = 0, went = 0;
    for (size_t k = 1; k <= kLookAhead && !came && !went; ++k) {
      if (j + k < newEnd && same(i, j + k)) came = k;
      else if (i + k < oldEnd && same(i + k, j)) went = k;
    }
    if (came) {
      for (; came > 0; --came) AddDamage(ops_[j++].bounds);
    } else if (went) {
      for (; went > 0; --went) AddDamage(lastOps_[i++].bounds);
    } else {
      AddChange(lastOps_[i++], ops_[j++]);
    }
  }
  for (; i < oldEnd; ++i) AddDamage(lastOps_[i].bounds);
  for (; j < newEnd; ++j) AddDamage(ops_[j].bounds);
  for (SDL_Rect& rect : damage_) rect = Meet(rect, output);
  std::erase_if(damage_, Empty);
  redraw_ = damage_;
}

bool ViewRenderer::Moved(const DrawOp& was, const DrawOp& now, int dy) const {
  return SameMoved(was, lastVertices_, now, vertices_, dy);
}

// A scrolled list: every operation that changed is drawn inside one clip
// (the scroll view's) and is the one of the frame before moved up or down
// by the same whole number of pixels. Then the pixels that stay in sight
// are moved in the window's own pixels, and only the band scrolled into
// sight is drawn: a map scrolling by ten pixels draws ten rows of it, not
// the whole map. Whatever else reaches into the clip (a header's shadow
// over the list) and does not move is drawn again, with the band; a plain
// fill under the whole list looks the same wherever it is.
bool ViewRenderer::FindScroll(size_t head, size_t tail) {
  SDL_Window* window = SDL_RenderGetWindow(renderer_);
  SDL_Surface* surface = outputSurface ? outputSurface : window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface || !surface->pixels || SDL_MUSTLOCK(surface)) return false;
  const size_t n = lastOps_.size(), m = ops_.size();
  if (head >= n - tail || head >= m - tail) return false;  // nothing moved, only came or went
  const SDL_Rect clip = ops_[head].clip;
  constexpr int kLeastArea = 64 * 64;  // smaller lists are redrawn as they are
  if (clip.w * clip.h < kLeastArea) return false;
  for (size_t i = head; i < n - tail; ++i)
    if (!SDL_RectEquals(&lastOps_[i].clip, &clip)) return false;
  for (size_t i = head; i < m - tail; ++i)
    if (!SDL_RectEquals(&ops_[i].clip, &clip)) return false;

  // How far: the first changed operation's twin among the old ones.
  int dy = 0;
  const DrawOp& first = ops_[head];
  for (size_t i = head; i < n - tail && dy == 0; ++i) {
    const DrawOp& was = lastOps_[i];
    int by = 0;
    if (first.kind == DrawOp::Kind::CopyEx) {
      float d = first.fdst.y - was.fdst.y;
      if (d != std::round(d)) continue;
      by = static_cast<int>(d);
    } else if (first.kind == DrawOp::Kind::Fan) {
      if (first.vertexCount == 0 || was.vertexCount == 0) continue;
      float d = vertices_[first.firstVertex].position.y - lastVertices_[was.firstVertex].position.y;
      if (d != std::round(d)) continue;
      by = static_cast<int>(d);
    } else {
      by = first.dst.y - was.dst.y;
    }
    if (by != 0 && std::abs(by) < clip.h && Moved(was, first, by)) dy = by;
  }
  if (dy == 0) return false;

  // The rows that show what was in sight before: `kept` now, `kept` - dy before.
  SDL_Rect kept =
      dy > 0 ? SDL_Rect{clip.x, clip.y + dy, clip.w, clip.h - dy} : SDL_Rect{clip.x, clip.y, clip.w, clip.h + dy};
  auto shifted = [](SDL_Rect r, int by) {
    r.y += by;
    return r;
  };
  // What stays put and reaches into the kept rows, or into where they come
  // from, is kept out of them: it is drawn again. Only at the top or the
  // bottom of the list, so the kept rows stay one rectangle; a shadow's
  // edge below its header is at the top once the header is.
  std::vector<SDL_Rect>& still = scratch_;
  still.clear();
  const SDL_Rect from = shifted(kept, -dy);
  const SDL_Rect both = Join(kept, from);
  for (size_t i = 0; i < m; ++i) {
    if (i == head) i = m - tail;
    if (i >= m) break;
    const DrawOp& op = ops_[i];
    if (!Overlap(op.bounds, clip)) continue;
    if (op.kind == DrawOp::Kind::Fill) {
      // A fill under all of it looks the same wherever a pixel comes from.
      SDL_Rect covered = Meet(Meet(op.dst, op.clip), both);
      if (SDL_RectEquals(&covered, &both)) continue;
    }
    still.push_back(op.bounds);
    still.push_back(shifted(op.bounds, dy));
  }
  for (bool shrunk = true; shrunk;) {
    shrunk = false;
    for (const SDL_Rect& area : still) {
      if (!Overlap(area, kept)) continue;
      int top = kept.y, bottom = kept.y + kept.h;
      if (area.y <= top) top = area.y + area.h;
      else if (area.y + area.h >= bottom) bottom = area.y;
      else continue;
      kept.y = top;
      kept.h = bottom - top;
      shrunk = true;
      if (kept.h <= 0) return false;
    }
  }
  for (const SDL_Rect& area : still)
    if (Overlap(area, kept)) return false;
  // Every changed operation drawn over the kept rows is one drawn there
  // before, moved, in the same order.
  const SDL_Rect source = shifted(kept, -dy);
  still.clear();
  size_t i = head, j = head;
  while (true) {
    while (i < n - tail && !Overlap(lastOps_[i].bounds, source)) ++i;
    while (j < m - tail && !Overlap(ops_[j].bounds, kept)) ++j;
    if (i >= n - tail || j >= m - tail) {
      if (i < n - tail || j < m - tail) return false;
      break;
    }
    if (!Moved(lastOps_[i], ops_[j], dy)) return false;
    ++i, ++j;
  }

  SDL_RenderFlush(renderer_);
  const int bpp = surface->format->BytesPerPixel;
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  const size_t rowBytes = static_cast<size_t>(kept.w) * static_cast<size_t>(bpp);
  for (int k = 0; k < kept.h; ++k) {
    int row = dy > 0 ? kept.h - 1 - k : k;  // rows moving down go bottom first
    int to = kept.y + row, from = to - dy;
    std::memmove(pixels + static_cast<ptrdiff_t>(to) * surface->pitch + static_cast<ptrdiff_t>(kept.x) * bpp,
                 pixels + static_cast<ptrdiff_t>(from) * surface->pitch + static_cast<ptrdiff_t>(kept.x) * bpp,
                 rowBytes);
  }
  counters_.scrolledPixels += static_cast<int64_t>(kept.w) * kept.h;
  damage_.assign(1, clip);
  redraw_.clear();
  if (kept.y > clip.y) redraw_.push_back({clip.x, clip.y, clip.w, kept.y - clip.y});
  if (kept.y + kept.h < clip.y + clip.h)
    redraw_.push_back({clip.x, kept.y + kept.h, clip.w, clip.y + clip.h - kept.y - kept.h});
  return true;
}

// A countdown ring's row that ends a pixel further along, copied from the
// same row of the same texture, draws the same pixels but for that one:
// for such a pair of unscaled copies that share one end, only the span
// between their other ends is damage. So for a block of the ring's rows
// that gained or lost a row at one end. Any other pair is damage wherever
// either draws.
void ViewRenderer::AddChange(const DrawOp& was, const DrawOp& now) {
  const bool copies = was.kind == DrawOp::Kind::Copy && now.kind == DrawOp::Kind::Copy;
  if (copies && was.textureId == now.textureId && was.rgba == now.rgba && SDL_RectEquals(&was.clip, &now.clip) &&
      was.src.w == was.dst.w && now.src.w == now.dst.w && was.src.h == was.dst.h && now.src.h == now.dst.h &&
      was.src.x - was.dst.x == now.src.x - now.dst.x && was.src.y - was.dst.y == now.src.y - now.dst.y) {
    // The span between the ends of [a0, a1) and [b0, b1) that differ, when
    // the other two are the same.
    auto span = [](int a0, int a1, int b0, int b1, int& from, int& to) {
      if (a0 == b0) from = std::min(a1, b1), to = std::max(a1, b1);
      else if (a1 == b1) from = std::min(a0, b0), to = std::max(a0, b0);
      else return false;
      return true;
    };
    const SDL_Rect& a = was.dst;
    const SDL_Rect& b = now.dst;
    int from = 0, to = 0;
    if (a.y == b.y && a.h == b.h && span(a.x, a.x + a.w, b.x, b.x + b.w, from, to)) {
      AddDamage(Meet({from, b.y, to - from, b.h}, now.clip));
      return;
    }
    if (a.x == b.x && a.w == b.w && span(a.y, a.y + a.h, b.y, b.y + b.h, from, to)) {
      AddDamage(Meet({b.x, from, b.w, to - from}, now.clip));
      return;
    }
  }
  AddDamage(was.bounds);
  AddDamage(now.bounds);
}

void ViewRenderer::AddDamage(SDL_Rect rect) {
  if (Empty(rect)) return;
  // Regions that overlap, or whose union is hardly larger than the two
  // (the rows of a ring's moving end), merge. Past a handful the two whose
  // union adds least merge: each region replays the operations it touches.
  constexpr size_t kMostRegions = 8;
  constexpr int64_t kSlack = 64;  // pixels a merge may add
  auto area = [](const SDL_Rect& r) { return static_cast<int64_t>(r.w) * r.h; };
  auto waste = [&](const SDL_Rect& a, const SDL_Rect& b) { return area(Join(a, b)) - area(a) - area(b); };
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < damage_.size(); ++i) {
      if (!Overlap(damage_[i], rect) && waste(damage_[i], rect) > kSlack) continue;
      rect = Join(damage_[i], rect);
      damage_.erase(damage_.begin() + static_cast<long>(i));
      merged = true;
      break;
    }
  }
  damage_.push_back(rect);
  while (damage_.size() > kMostRegions) {
    size_t bestI = 0, bestJ = 1;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < damage_.size(); ++i)
      for (size_t j = i + 1; j < damage_.size(); ++j)
        if (int64_t w = waste(damage_[i], damage_[j]); w < best) best = w, bestI = i, bestJ = j;
    damage_[bestI] = Join(damage_[bestI], damage_[bestJ]);
    damage_.erase(damage_.begin() + static_cast<long>(bestJ));
  }
}

void ViewRenderer::Replay(SDL_Rect viewport) {
  // Large opaque fills hide what was drawn before them, so anything wholly
  // under a later one is skipped, and anything it covers across a whole
  // side is cut back to the rest: the map under the side menu, the scrim
  // under the menu's panel.
  constexpr int kOccluderArea = 48 * 48;
  occluders_.clear();
  for (size_t i = 0; i < ops_.size(); ++i) {
    const DrawOp& op = ops_[i];
    if (op.kind == DrawOp::Kind::Fill && !op.blend && op.bounds.w * op.bounds.h >= kOccluderArea)
      occluders_.push_back({i, op.bounds});
  }
  // Of those, the ones that reach into the region being drawn: no other
  // can cover anything in it.
  std::vector<Occluder>& near = nearOccluders_;
  // What of `area` the occluders near[first...] leave to be drawn.
  auto uncovered = [&](SDL_Rect area, size_t first) {
    for (size_t k = first; k < near.size() && !Empty(area); ++k) {
      const SDL_Rect& c = near[k].rect;
      if (!Overlap(c, area)) continue;
      int x0 = area.x, y0 = area.y, x1 = area.x + area.w, y1 = area.y + area.h;
      int cx0 = c.x, cy0 = c.y, cx1 = c.x + c.w, cy1 = c.y + c.h;
      bool spansX = cx0 <= x0 && cx1 >= x1, spansY = cy0 <= y0 && cy1 >= y1;
      if (spansX && spansY) return SDL_Rect{0, 0, 0, 0};
      if (spansY && cx0 <= x0) x0 = cx1;
      else if (spansY && cx1 >= x1) x1 = cx0;
      else if (spansX && cy0 <= y0) y0 = cy1;
      else if (spansX && cy1 >= y1) y1 = cy0;
      else continue;
      area = {x0, y0, x1 - x0, y1 - y0};
    }
    return area;
  };
  auto fill = [&](const SDL_Rect& rect, Color color) {
    FillOpaque(rect, Color::ToByte(color.r), Color::ToByte(color.g), Color::ToByte(color.b));
  };
  direct_ = nullptr;
  if (software_) {
    SDL_Window* window = SDL_RenderGetWindow(renderer_);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (surface && surface->pixels && !SDL_MUSTLOCK(surface) && surface->format->BytesPerPixel == 4) direct_ = surface;
  }
  for (const SDL_Rect& region : redraw_) {
    counters_.damagedPixels += static_cast<int64_t>(region.w) * region.h;
    near.clear();
    for (const Occluder& occluder : occluders_)
      if (Overlap(occluder.rect, region)) near.push_back(occluder);
    // Each pixel is cleared once, and not at all under an opaque panel: on
    // the software renderer filling is most of a frame's work.
    SDL_Rect inside = Meet(region, viewport);
    if (Empty(inside)) {
      fill(region, letterbox);
    } else {
      int rx1 = region.x + region.w, ry1 = region.y + region.h, ix1 = inside.x + inside.w, iy1 = inside.y + inside.h;
      fill({region.x, region.y, region.w, inside.y - region.y}, letterbox);
      fill({region.x, iy1, region.w, ry1 - iy1}, letterbox);
      fill({region.x, inside.y, inside.x - region.x, inside.h}, letterbox);
      fill({ix1, inside.y, rx1 - ix1, inside.h}, letterbox);
      fill(uncovered(inside, 0), background);
    }
    size_t firstLater = 0;
    for (size_t i = 0; i < ops_.size(); ++i) {
      const DrawOp& op = ops_[i];
      if (!Overlap(op.bounds, region)) continue;
      while (firstLater < near.size() && near[firstLater].index <= i) ++firstLater;
      SDL_Rect area = uncovered(Meet(op.bounds, region), firstLater);
      if (Empty(area)) continue;
      if (op.kind != DrawOp::Kind::Fill || op.blend) {
        Issue(op, area);
        continue;
      }
      // An opaque fill leaves out every hole the later ones would paint
      // over anyway (the cards on a map's background): filling is memory
      // traffic, and most of a frame's time.
      scratch_.assign(1, area);
      for (size_t k = firstLater; k < near.size() && scratch_.size() < 64; ++k) Subtract(scratch_, near[k].rect);
      for (const SDL_Rect& piece : scratch_)
        if (!Empty(piece)) Issue(op, piece);
    }
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
  direct_ = nullptr;
}

// SDL's software renderer fills with stores that bypass the cache, so each
// pixel blended over a fill of its (nearly every pixel drawn) is read back
// from memory: there the window's pixels are filled here instead, with the
// same values, once what SDL has queued is drawn.
void ViewRenderer::FillOpaque(const SDL_Rect& rect, uint8_t r, uint8_t g, uint8_t b) {
  if (Empty(rect)) return;
  if (!direct_) {
    SDL_RenderSetClipRect(renderer_, &rect);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, r, g, b, 255);
    SDL_RenderFillRect(renderer_, &rect);
    return;
  }
  const SDL_Rect at = Meet(rect, {0, 0, direct_->w, direct_->h});
  if (Empty(at)) return;
  SDL_RenderFlush(renderer_);
  const Uint32 pixel = SDL_MapRGBA(direct_->format, r, g, b, 255);
  auto* row = static_cast<uint8_t*>(direct_->pixels) + static_cast<ptrdiff_t>(at.y) * direct_->pitch;
  for (int y = 0; y < at.h; ++y, row += direct_->pitch) std::fill_n(reinterpret_cast<Uint32*>(row) + at.x, at.w, pixel);
}

bool ViewRenderer::IssuePieces(const DrawOp& op, const SDL_Rect& area) {
  // Where the texture lands, in whole pixels, 1:1 and unturned.
  SDL_Rect dst = op.dst;
  if (op.kind == DrawOp::Kind::CopyEx) {
    if (op.angle != 0 || op.flip != SDL_FLIP_NONE || op.fdst.x != std::floor(op.fdst.x) ||
        op.fdst.y != std::floor(op.fdst.y) || std::abs(op.fdst.x) > 1e6f || std::abs(op.fdst.y) > 1e6f)
      return false;
    dst = {static_cast<int>(op.fdst.x), static_cast<int>(op.fdst.y), op.src.w, op.src.h};
    if (op.fdst.w != static_cast<float>(op.src.w) || op.fdst.h != static_cast<float>(op.src.h)) return false;
  } else if (op.dst.w != op.src.w || op.dst.h != op.src.h) {
    return false;
  }
  const auto& [r, g, b, a] = op.rgba;
  const bool plain = r == 255 && g == 255 && b == 255 && a == 255;
  // What of the texture's part the copy takes shows in `area`.
  const SDL_Rect shown = Meet(dst, area);
  const int dx = dst.x - op.src.x, dy = dst.y - op.src.y;
  if (Empty(shown)) return true;
  bool modded = false;
  // Only the bands of rows that reach into it.
  const TexturePieces& sorted = *op.pieces;
  const int bands = static_cast<int>(sorted.bandStart.size()) - 1;
  const int firstBand = std::clamp((shown.y - dy) / sorted.band, 0, std::max(0, bands));
  const int lastBand = std::clamp((shown.y + shown.h - 1 - dy) / sorted.band + 1, 0, std::max(0, bands));
  for (uint32_t k = sorted.bandStart[firstBand]; k < sorted.bandStart[lastBand]; ++k) {
    const TexturePieces::Piece& piece = sorted.pieces[k];
    const SDL_Rect at = Meet({piece.rect.x + dx, piece.rect.y + dy, piece.rect.w, piece.rect.h}, shown);
    if (Empty(at)) continue;
    const int64_t pixels = static_cast<int64_t>(at.w) * at.h;
    if (piece.solid && plain) {
      // An opaque texel copied is the texel itself.
      FillOpaque(at, op.pieces->solid[0], op.pieces->solid[1], op.pieces->solid[2]);
      counters_.opaqueFillPixels += pixels;
      continue;
    }
    SDL_RenderSetClipRect(renderer_, &at);
    (r == 255 && g == 255 && b == 255 ? counters_.plainCopyPixels : counters_.tintedCopyPixels) += pixels;
    if (!modded) {
      SDL_SetTextureColorMod(op.texture, r, g, b);
      SDL_SetTextureAlphaMod(op.texture, a);
      modded = true;
    }
    SDL_RenderCopy(renderer_, op.texture, &op.src, &dst);
  }
  return true;
}

void ViewRenderer::Issue(const DrawOp& op, const SDL_Rect& area) {
  if (op.pieces && software_ && (op.kind == DrawOp::Kind::Copy || op.kind == DrawOp::Kind::CopyEx) &&
      IssuePieces(op, area))
    return;
  SDL_RenderSetClipRect(renderer_, &area);
  const auto& [r, g, b, a] = op.rgba;
  int64_t pixels = static_cast<int64_t>(area.w) * area.h;
  if (op.kind == DrawOp::Kind::Fill) {
    SDL_Rect part = Meet(op.dst, area);
    (op.blend ? counters_.blendedFillPixels : counters_.opaqueFillPixels) += static_cast<int64_t>(part.w) * part.h;
  } else {
    (r == 255 && g == 255 && b == 255 ? counters_.plainCopyPixels : counters_.tintedCopyPixels) += pixels;
  }
  switch (op.kind) {
    case DrawOp::Kind::Fill: {
      // Filled only where it shows, which the clip alone would not save:
      // the renderer clips a fill, but blends only what it fills.
      SDL_Rect part = Meet(op.dst, area);
      if (!op.blend) {
        FillOpaque(part, r, g, b);
        break;
      }
      SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(renderer_, r, g, b, a);
      SDL_RenderFillRect(renderer_, &part);
      break;
    }
    case DrawOp::Kind::Copy:
      SDL_SetTextureColorMod(op.texture, r, g, b);
      SDL_SetTextureAlphaMod(op.texture, a);
      SDL_RenderCopy(renderer_, op.texture, &op.src, &op.dst);
      break;
    case DrawOp::Kind::CopyEx:
      SDL_SetTextureColorMod(op.texture, r, g, b);
      SDL_SetTextureAlphaMod(op.texture, a);
      SDL_RenderCopyExF(renderer_, op.texture, &op.src, &op.fdst, op.angle, nullptr, op.flip);
      break;
    case DrawOp::Kind::Fan:
      SDL_RenderGeometry(renderer_, op.texture, vertices_.data() + op.firstVertex, static_cast<int>(op.vertexCount),
                         nullptr, 0);
      break;
  }
}

// A countdown ring changes its arc every frame. Rasterising each arc would
// cost far more than drawing it, so the arc is cut from the whole ring with a
// fan of a few triangles from the centre, and its round ends are discs of
// the stroke's width laid over the cuts: a disc's diameter is exactly the
// cut's length, so what shows is the stroked arc itself.
void ViewRenderer::ArcOps(const ArcPlace& q, float stroke, float fill, bool clockwise, std::array<uint8_t, 4> rgb,
                          std::array<uint8_t, 4> alphaOnly) {
  int size = std::max(1, static_cast<int>(std::lround(q.w)));
  CachedTexture* ring = Ring(size, size, stroke, 1, clockwise, rgb);
  int capSize = std::max(1, static_cast<int>(std::lround(stroke)));
  // A disc with its colour exactly the ring's, also at its soft edge, so
  // laid over the arc it leaves no trace.
  rgb[3] = 255;
  CachedTexture* cap = Shape(capSize, capSize, capSize / 2.0f, 0, rgb);
  if (!ring || !cap) return;
  float left = q.cx - q.w / 2, top = q.cy - q.h / 2;
  float side = clockwise ? 1.0f : -1.0f;
  double end = fill * 2 * std::numbers::pi;
  if (software_ && ring->width == size && ring->height == size) ArcRows(*ring, left, top, end, clockwise, alphaOnly);
  else
    FanOp(*ring, alphaOnly, fill, clockwise, [&](float u, float v) {
      return SDL_FPoint{left + u * q.w, top + v * q.h};
    });
  float radius = q.w / 2 - stroke / 2;
  for (double turn : {0.0, end}) {
    float x = q.cx + static_cast<float>(std::sin(turn)) * side * radius;
    float y = q.cy - static_cast<float>(std::cos(turn)) * radius;
    DrawOp disc;
    disc.kind = DrawOp::Kind::CopyEx;
    disc.texture = cap->texture;
    disc.textureId = cap->id;
    disc.src = {0, 0, cap->width, cap->height};
    disc.fdst = {x - stroke / 2, y - stroke / 2, stroke, stroke};
    disc.rgba = alphaOnly;
    AddOp(disc);
  }
}

// The software renderer draws triangles pixel by pixel at many times the
// cost of a copy, so there the arc is copied from the whole ring instead:
// every quarter it covers whole in one piece, the quarter where it ends row
// by row, each row the run of pixels on the near side of the line from the
// centre at `turn`. The cut is hidden under the round end drawn over it.
//
// Only the rows where that line crosses the ring's band need their own
// copy: where a row's run holds every pixel of the ring in that quarter
// it is one of a block of such rows, copied as one rectangle, and where it
// holds none it is left out. Either draws exactly what the rows would:
// copying a fully transparent pixel leaves the one below as it was.
void ViewRenderer::ArcRows(const CachedTexture& ring, float left, float top, double turn, bool clockwise,
                           std::array<uint8_t, 4> rgba) {
  const int size = ring.width, half = size / 2;
  const int x0 = static_cast<int>(std::lround(left)), y0 = static_cast<int>(std::lround(top));
  const double quarter = std::numbers::pi / 2;
  const double c = size / 2.0;
  const RingRuns* runs =
      ring.runs && static_cast<int>(ring.runs->rows.size()) == ring.height ? ring.runs.get() : nullptr;
  // Quarters in the order the arc passes them, as texture rectangles:
  // right of the centre going down, then left going up (mirrored when the
  // arc runs anticlockwise).
  const SDL_Rect right[2] = {{half, 0, size - half, half}, {half, half, size - half, size - half}};
  const SDL_Rect leftSide[2] = {{0, half, half, size - half}, {0, 0, half, half}};
  for (int k = 0; k < 4; ++k) {
    double from = k * quarter;
    if (turn <= from) break;
    SDL_Rect part = k < 2 ? right[k] : leftSide[k - 2];
    if (!clockwise) part.x = size - part.x - part.w;
    auto copy = [&](SDL_Rect src) {
      if (src.w > 0 && src.h > 0) CopyOp(ring, src, {x0 + src.x, y0 + src.y, src.w, src.h}, rgba);
    };
    if (turn >= from + quarter) {
      copy(part);
      continue;
    }
    // The block of rows whose run holds all of the ring there, drawn when
    // it ends.
    int blockFrom = -1;
    auto endBlock = [&](int y) {
      if (blockFrom >= 0) copy({part.x, blockFrom, part.w, y - blockFrom});
      blockFrom = -1;
    };
    // Where the line at `turn` crosses a row, measured from the centre
    // (to the right when clockwise).
    double slope = std::tan(turn);
    for (int y = part.y; y < part.y + part.h; ++y) {
      double up = c - (y + 0.5);  // the row's height above the centre
      double cross = slope * up;  // the line's x on this row, from the centre
      // The near side: towards 12 o'clock for the upper quarters, past the
      // line for the lower ones, in the arc's direction of travel. No pixel
      // beyond the line is kept, so nothing shows past the round end.
      bool upper = k == 0 || k == 3;
      bool keepLow = clockwise ? upper : !upper;  // keep x below `along`
      double at = c + (clockwise ? cross : -cross);
      int along = static_cast<int>(keepLow ? std::floor(at) : std::ceil(at));
      along = std::clamp(along, part.x, part.x + part.w);
      const int from0 = keepLow ? part.x : along, to0 = keepLow ? along : part.x + part.w;
      if (!runs) {
        copy({from0, y, to0 - from0, 1});
        continue;
      }
      // The row's pixels in this quarter that show lie within [lo, hi).
      const std::array<int, 4>& run = runs->rows[static_cast<size_t>(y)];
      int lo = part.x + part.w, hi = part.x;
      for (int r = 0; r < 4; r += 2) {
        const int a = std::max(run[r], part.x), b = std::min(run[r + 1], part.x + part.w);
        if (a < b) lo = std::min(lo, a), hi = std::max(hi, b);
      }
      if (lo >= hi || to0 <= lo || from0 >= hi) {
        endBlock(y);  // nothing of the ring on this row's side of the line
      } else if (from0 <= lo && to0 >= hi) {
        if (blockFrom < 0) blockFrom = y;
      } else {
        endBlock(y);
        copy({std::max(from0, lo), y, std::min(to0, hi) - std::max(from0, lo), 1});
      }
    }
    endBlock(part.y + part.h);
  }
}

// The part of a texture seen from its centre over `fill` of a turn from
// 12 o'clock, as a fan of triangles whose rims lie on the texture's edge:
// one from corner to corner, so a whole turn takes five triangles, not one
// per degree. `at` takes texture coordinates (v down) to output pixels.
void ViewRenderer::FanOp(const CachedTexture& texture, std::array<uint8_t, 4> rgba, float fill, bool clockwise,
                         const std::function<SDL_FPoint(float u, float v)>& at) {
  DrawOp fan;
  fan.kind = DrawOp::Kind::Fan;
  fan.texture = texture.texture;
  fan.textureId = texture.id;
  fan.rgba = rgba;
  fan.firstVertex = static_cast<uint32_t>(vertices_.size());
  SDL_Color color{rgba[0], rgba[1], rgba[2], rgba[3]};
  float side = clockwise ? 1.0f : -1.0f;
  auto vertex = [&](float u, float v) { return SDL_Vertex{at(u, v), color, {u, v}}; };
  auto rim = [&](double turn) {
    float dx = static_cast<float>(std::sin(turn)) * side, dy = -static_cast<float>(std::cos(turn));
    float t = 0.5f / std::max(std::abs(dx), std::abs(dy));
    return vertex(0.5f + dx * t, 0.5f + dy * t);
  };
  SDL_Vertex centre = vertex(0.5f, 0.5f);
  double end = fill * 2 * std::numbers::pi;
  std::vector<double> turns{0};
  for (double corner = std::numbers::pi / 4; corner < end; corner += std::numbers::pi / 2) turns.push_back(corner);
  turns.push_back(end);
  for (size_t i = 1; i < turns.size(); ++i) {
    vertices_.push_back(centre);
    vertices_.push_back(rim(turns[i - 1]));
    vertices_.push_back(rim(turns[i]));
  }
  fan.vertexCount = static_cast<uint32_t>(vertices_.size()) - fan.firstVertex;
  AddOp(fan);
}

}  // namespace earwise
