// The tree walk: each shown view's image, shape, picture and label, placed
// through its transform and clipped, as draw operations for the frame.
#include "host/desktop/renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/view.h"
#include "render_geometry.h"
#include "renderer_pass.h"

namespace earwise {

using namespace render;

namespace {

constexpr Color kInk = Color::FromBytes(43, 52, 64);
constexpr float kShadowAlpha = 0.08f;
constexpr float kShadowOffset = 4;  // canvas units, downwards

}  // namespace

ViewRenderer::ViewRenderer(SDL_Renderer* renderer, const Resources& resources, std::shared_future<FontFiles> fonts)
    : renderer_(renderer), resources_(resources), fonts_(std::move(fonts)) {
  // A graphics card draws a whole quad faster than nine small ones.
  SDL_RendererInfo info{};
  const bool known = SDL_GetRendererInfo(renderer_, &info) == 0;
  software_ = known && (info.flags & SDL_RENDERER_SOFTWARE);
  // Elsewhere the frame is drawn into a texture of our own, which keeps its
  // pixels as the software renderer's window does: a frame that changed a
  // little redraws a little there, and presenting copies it whole. On
  // Mesa's llvmpipe that copy costs a fraction of drawing a frame whole.
  wantsCanvas_ = known && !software_ && (info.flags & SDL_RENDERER_TARGETTEXTURE);
  if (known && info.max_texture_width > 0 && info.max_texture_height > 0)
    maxTextureSide_ = std::min({maxTextureSide_, info.max_texture_width, info.max_texture_height});
  SDL_Surface* pixel = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_FillRect(pixel, nullptr, SDL_MapRGBA(pixel->format, 255, 255, 255, 255));
  white_.texture = SDL_CreateTextureFromSurface(renderer_, pixel);
  white_.width = white_.height = 1;
  white_.id = NewTextureId();
  SDL_SetTextureBlendMode(white_.texture, SDL_BLENDMODE_BLEND);
  SDL_FreeSurface(pixel);
}

ViewRenderer::~ViewRenderer() {
  auto release = [](auto& cache) {
    for (auto& [key, entry] : cache)
      if (entry.texture) SDL_DestroyTexture(entry.texture);
    cache.clear();
  };
  release(shapes_);
  release(rings_);
  release(pictures_);
  for (auto& [view, label] : labels_)
    if (label.text.texture) SDL_DestroyTexture(label.text.texture);
  if (white_.texture) SDL_DestroyTexture(white_.texture);
  if (canvas_) SDL_DestroyTexture(canvas_);
}

bool ViewRenderer::UseCanvas(SDL_Rect output) {
  if (!wantsCanvas_) return false;
  if (canvas_ && (canvasSize_.x != output.w || canvasSize_.y != output.h)) {
    SDL_DestroyTexture(canvas_);
    canvas_ = nullptr;
  }
  if (!canvas_) {
    canvas_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, output.w, output.h);
    if (!canvas_) {
      wantsCanvas_ = false;  // drawn whole into the back buffer, as before
      return false;
    }
    SDL_SetTextureScaleMode(canvas_, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(canvas_, SDL_BLENDMODE_NONE);
    canvasSize_ = {output.w, output.h};
    invalid_ = true;
  }
  if (SDL_SetRenderTarget(renderer_, canvas_) != 0) {
    SDL_DestroyTexture(canvas_);
    canvas_ = nullptr;
    wantsCanvas_ = false;
    return false;
  }
  return true;
}

void ViewRenderer::Show() {
  if (!canvas_) return;
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_RenderCopy(renderer_, canvas_, nullptr, nullptr);
}

bool ViewRenderer::ReadPixels(const SDL_Rect& rect, void* rgba, int pitch) {
  if (canvas_) SDL_SetRenderTarget(renderer_, canvas_);
  bool read = SDL_RenderReadPixels(renderer_, &rect, SDL_PIXELFORMAT_RGBA32, rgba, pitch) == 0;
  if (canvas_) SDL_SetRenderTarget(renderer_, nullptr);
  return read;
}

bool ViewRenderer::Draw(const Scene& scene, SDL_Rect viewport) {
  ++frame_;
  ops_.clear();
  vertices_.clear();
  // Views that were not drawn in the last frame leave their memos behind.
  if (memos_.size() > 2 * memosUsed_ + 64)
    std::erase_if(memos_, [&](const auto& memo) { return memo.second.frame + 1 < frame_; });
  memosUsed_ = 0;
  for (const auto& root : scene.roots()) {
    if (!root->activeSelf()) continue;
    Pass pass;
    float scale = scene.ScaleFactor(*root);
    pass.rootScale = pass.restScale = scale;
    // Root coordinates have their origin at the screen's centre and y up.
    pass.toPixel = Affine{scale, 0, 0, -scale, {viewport.x + viewport.w / 2.0f, viewport.y + viewport.h / 2.0f}};
    // Nothing spills into the letterbox, not even a panel sliding in.
    pass.clip = clip_ = viewport;
    pass.parentSize = scene.CanvasSize(*root);
    DrawView(*root, pass);
  }
  SDL_Rect output{0, 0, 0, 0};
  SDL_GetRendererOutputSize(renderer_, &output.w, &output.h);
  const bool canvas = UseCanvas(output);
  bool sameFrame = !invalid_ && SDL_RectEquals(&output, &lastOutput_) && SDL_RectEquals(&viewport, &lastViewport_);
  damage_.clear();
  if (!sameFrame || !(software_ || canvas)) {
    // The letterbox moved, the pixels were lost, or the back buffer of a
    // presented frame holds nothing we know of: the whole output.
    bool unchanged = sameFrame && ops_.size() == lastOps_.size();
    for (size_t i = 0; unchanged && i < ops_.size(); ++i) unchanged = Same(i, i);
    if (!unchanged) damage_.push_back(output);
    redraw_ = damage_;
  } else {
    size_t head = 0, tail = 0;
    SharedEnds(head, tail);
    if (!(software_ && FindScroll(head, tail))) FindDamage(output, head, tail);
  }
  const bool drawn = !damage_.empty();
  if (drawn) Replay(viewport);
  if (canvas) SDL_SetRenderTarget(renderer_, nullptr);
  ++(drawn ? counters_.framesDrawn : counters_.framesUnchanged);
  // An unchanged frame's operations are the same as the last one's, so
  // they can stand for it as well: the views' memos point into them.
  std::swap(ops_, lastOps_);
  std::swap(vertices_, lastVertices_);
  if (drawn) {
    lastOutput_ = output;
    lastViewport_ = viewport;
    invalid_ = false;
  }
  Evict();
  return drawn;
}

void ViewRenderer::DrawView(const View& view, const Pass& parent) {
  if (!view.activeSelf()) return;
  Pass pass = parent;
  AnimationKey anim = view.animation ? view.animation->Sample() : AnimationKey{};
  if (view.parent()) {
    Vec2 position = view.rect.LocalPosition(parent.parentSize, parent.parentPivot) + anim.offset;
    Vec2 scale = view.rect.localScale.Scale(anim.scale);
    pass.toPixel =
        parent.toPixel * Affine::Translate(position) * Affine::ScaleRotate(scale, view.rect.rotation + anim.rotation);
    pass.restScale = parent.restScale * (std::abs(view.rect.localScale.x) + std::abs(view.rect.localScale.y)) / 2;
  } else if (view.animation) {
    pass.toPixel = parent.toPixel * Affine::Translate(anim.offset) * Affine::ScaleRotate(anim.scale, anim.rotation);
  }
  if ((parent.snapX || parent.snapY) && pass.toPixel.b == 0 && pass.toPixel.c == 0) {
    if (parent.snapX) pass.toPixel.t.x = std::round(pass.toPixel.t.x);
    if (parent.snapY) pass.toPixel.t.y = std::round(pass.toPixel.t.y);
  }
  pass.snapX = pass.snapY = false;
  pass.alpha = parent.alpha * anim.alpha;
  if (pass.alpha <= 0.001f) return;

  Rect local = view.rect.LocalRect(parent.parentSize);
  pass.parentSize = local.size;
  pass.parentPivot = view.rect.pivot;
  if (view.image || view.iconLabel || view.label) DrawOwn(view, pass, local);

  if (view.scrollView) {
    // Clip to the viewport's bounds on the output, within any outer clip.
    Vec2 corners[4] = {pass.toPixel.Apply(local.min), pass.toPixel.Apply({local.max().x, local.min.y}),
                       pass.toPixel.Apply({local.min.x, local.max().y}), pass.toPixel.Apply(local.max())};
    float x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const auto& c : corners) {
      x0 = std::min(x0, c.x);
      x1 = std::max(x1, c.x);
      y0 = std::min(y0, c.y);
      y1 = std::max(y1, c.y);
    }
    SDL_Rect own{static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)),
                 static_cast<int>(std::lround(x1)) - static_cast<int>(std::lround(x0)),
                 static_cast<int>(std::lround(y1)) - static_cast<int>(std::lround(y0))};
    const SDL_Rect clipped = Meet(own, parent.clip);
    if (Empty(clipped)) return;
    pass.clip = clip_ = clipped;
  }
  for (const auto& child : view.children()) {
    bool content = view.scrollView && view.scrollView->content.get() == child.get();
    pass.snapX = content && view.scrollView->horizontal;
    pass.snapY = content && view.scrollView->vertical;
    DrawView(*child, pass);
  }
  if (view.scrollView) clip_ = parent.clip;
}

bool ViewRenderer::Unchanged(const ViewMemo& memo, const View& view, const Pass& pass, Rect local) const {
  const Affine& m = pass.toPixel;
  const Affine& was = memo.toPixel;
  return m.a == was.a && m.b == was.b && m.c == was.c && m.d == was.d && m.t == was.t && pass.alpha == memo.alpha &&
         pass.restScale == memo.restScale && pass.rootScale == memo.rootScale && clip_.x == memo.clip.x &&
         clip_.y == memo.clip.y && clip_.w == memo.clip.w && clip_.h == memo.clip.h && local == memo.local &&
         view.image == memo.image && view.iconLabel == memo.icon && view.label == memo.label;
}

void ViewRenderer::DrawOwn(const View& view, const Pass& pass, Rect local) {
  ViewMemo& memo = memos_[&view];
  ++memosUsed_;
  // Its operations of the last frame are the ones it would make again: the
  // same inputs, and the textures they copy kept since (see Touch).
  if (memo.frame + 1 == frame_ && Unchanged(memo, view, pass, local)) {
    const uint32_t first = static_cast<uint32_t>(ops_.size());
    for (uint32_t k = memo.firstOp; k < memo.firstOp + memo.opCount; ++k) {
      DrawOp op = lastOps_[k];
      op.carried = k;
      if (op.kind == DrawOp::Kind::Fan) {
        const uint32_t at = static_cast<uint32_t>(vertices_.size());
        vertices_.insert(vertices_.end(), lastVertices_.begin() + op.firstVertex,
                         lastVertices_.begin() + op.firstVertex + op.vertexCount);
        op.firstVertex = at;
      }
      ops_.push_back(op);
    }
    memo.firstOp = first;
    memo.frame = frame_;
    for (CachedTexture* texture : memo.textures) texture->lastUsed = frame_;
    counters_.solidFills += memo.solidFills;
    return;
  }
  const size_t first = ops_.size();
  const int64_t fills = counters_.solidFills;
  memo.textures.clear();
  touched_ = &memo.textures;
  if (view.image) DrawImage(view, *view.image, pass, local);
  if (view.iconLabel && !view.iconLabel->icon.empty())
    DrawPicture(view.iconLabel->icon, nullptr, view.iconLabel->color, pass, local);
  if (view.label && !view.label->text.empty()) DrawLabel(view, *view.label, pass, local);
  touched_ = nullptr;
  memo.frame = frame_;
  memo.toPixel = pass.toPixel;
  memo.alpha = pass.alpha;
  memo.restScale = pass.restScale;
  memo.rootScale = pass.rootScale;
  memo.clip = clip_;
  memo.local = local;
  memo.image = view.image;
  memo.icon = view.iconLabel;
  memo.label = view.label;
  memo.firstOp = static_cast<uint32_t>(first);
  memo.opCount = static_cast<uint32_t>(ops_.size() - first);
  memo.solidFills = counters_.solidFills - fills;
}

void ViewRenderer::DrawImage(const View&, const Image& image, const Pass& pass, Rect local) {
  if (image.picture.empty()) DrawShape(image, pass, local);
  else DrawPicture(image.picture, &image, image.color, pass, local);
}

void ViewRenderer::DrawShape(const Image& image, const Pass& pass, Rect local) {
  Quad q = Place(local, pass.toPixel);
  if (OutOfSight(q, 2 + (image.shadow ? kShadowOffset * pass.rootScale : 0), clip_)) return;
  int w = std::max(1, static_cast<int>(std::lround(q.w)));
  int h = std::max(1, static_cast<int>(std::lround(q.h)));
  float pixelsPerUnit = local.size.y != 0 ? q.h / std::abs(local.size.y) : pass.restScale;

  if (image.fillMethod == FillMethod::Radial360) {
    float fill = std::clamp(image.fillAmount, 0.0f, 1.0f);
    if (fill <= 0) return;
    float stroke = image.outlineWidth * pixelsPerUnit;
    // The colour is in the texture, so the copy needs no tint, only alpha.
    std::array<uint8_t, 4> rgb = Tint(image.color, 1);
    std::array<uint8_t, 4> alphaOnly{255, 255, 255, Color::ToByte(image.color.a * pass.alpha)};
    if (fill < 0.9999f && stroke > 0 && q.axisAligned && !q.mirrored && w == h) {
      ArcOps({q.cx, q.cy, q.w, q.h}, stroke, fill, image.fillClockwise, rgb, alphaOnly);
      return;
    }
    CachedTexture* ring = Ring(w, h, stroke, fill, image.fillClockwise, rgb);
    if (!ring) return;
    BlitOp(*ring, local, pass.toPixel, alphaOnly);
    return;
  }

  Crop crop;
  float fill = std::clamp(image.fillAmount, 0.0f, 1.0f);
  if (image.fillMethod == FillMethod::Horizontal) crop.u1 = fill;
  if (image.fillMethod == FillMethod::Vertical) crop.v0 = 1 - fill;  // grows from the bottom

  float radius = std::min(image.cornerRadius * pixelsPerUnit, std::min(w, h) / 2.0f);
  Quad placed = Place(local, pass.toPixel);
  bool inPieces = software_ && placed.axisAligned && !placed.mirrored && crop.Whole();
  // Drawn in pieces with its colour baked in, a shape needs only the white
  // one's layout, not its pixels.
  bool bake = inPieces && pass.alpha >= 0.999f;
  auto shapeFor = [&](float stroke) {
    return bake ? ShapeLayout(w, h, std::max(radius, 0.0f), stroke)
                : Shape(w, h, std::max(radius, 0.0f), stroke, {255, 255, 255, 255}, inPieces);
  };
  const CachedTexture* texture = &white_;
  const CachedTexture* shape = nullptr;
  if (radius >= 0.5f) {
    if ((shape = shapeFor(0))) texture = shape;
  }
  if (inPieces) {
    // Copied 1:1, so the shape can go in pieces (see Patch).
    SDL_Rect dst{static_cast<int>(std::lround(placed.cx - placed.w / 2)),
                 static_cast<int>(std::lround(placed.cy - placed.h / 2)), static_cast<int>(std::lround(placed.w)),
                 static_cast<int>(std::lround(placed.h))};
    pieces_.clear();
    ShapePieces(shape, dst, pieces_);
    covered_.clear();
    bool opaque = Color::ToByte(image.color.a * pass.alpha) == 255;
    // The corners are copied with their colour baked in, unless a fade
    // changes it from frame to frame.
    SDL_Point fold{0, 0};
    auto baked = [&](const CachedTexture* layout, float stroke, Color color) -> const CachedTexture* {
      if (!bake || radius < 0.5f || !layout) return nullptr;
      return BakedShape(*layout, std::max(radius, 0.0f), stroke, Tint(color, 1), fold);
    };
    if (image.shadow) {
      // Where the shape itself is opaque it hides its shadow: only what
      // shows around it is drawn.
      if (opaque)
        for (const Piece& piece : pieces_)
          if (piece.solid) covered_.push_back(piece.dst);
      int drop = static_cast<int>(std::round(kShadowOffset * pass.rootScale));
      shadowPieces_ = pieces_;
      for (Piece& piece : shadowPieces_) piece.dst.y += drop;
      Color ink = kInk.WithAlpha(kShadowAlpha * image.color.a);
      const CachedTexture* inked = baked(shape, 0, ink);
      DrawPieces(*texture, shadowPieces_, ink, pass.alpha, covered_, inked, fold);
      covered_.clear();
    }
    if (image.color.a > 0) {
      const CachedTexture* coloured = baked(shape, 0, image.color);
      DrawPieces(*texture, pieces_, image.color, pass.alpha, covered_, coloured, fold);
    }
    if (image.outlineWidth > 0 && image.outlineColor.a > 0) {
      float stroke = std::max(1.0f, image.outlineWidth * pixelsPerUnit);
      if (const CachedTexture* outline = shapeFor(stroke)) {
        pieces_.clear();
        ShapePieces(outline, dst, pieces_);
        const CachedTexture* coloured = baked(outline, stroke, image.outlineColor);
        DrawPieces(*outline, pieces_, image.outlineColor, pass.alpha, covered_, coloured, fold);
      }
    }
    return;
  }
  if (image.shadow)
    BlitOp(*texture, local, pass.toPixel, Tint(kInk.WithAlpha(kShadowAlpha * image.color.a), pass.alpha),
           {0, kShadowOffset * pass.rootScale}, crop.u0, crop.v0, crop.u1, crop.v1);
  if (image.color.a > 0)
    BlitOp(*texture, local, pass.toPixel, Tint(image.color, pass.alpha), {}, crop.u0, crop.v0, crop.u1, crop.v1);
  if (image.outlineWidth > 0 && image.outlineColor.a > 0) {
    float stroke = std::max(1.0f, image.outlineWidth * pixelsPerUnit);
    if (CachedTexture* outline = Shape(w, h, std::max(radius, 0.0f), stroke))
      BlitOp(*outline, local, pass.toPixel, Tint(image.outlineColor, pass.alpha), {}, crop.u0, crop.v0, crop.u1,
             crop.v1);
  }
}

void ViewRenderer::DrawPicture(const std::string& picture, const Image* image, Color tint, const Pass& pass,
                               Rect local) {
  Vec2 natural = image && image->naturalSize.x > 0 ? image->naturalSize : NaturalSize(picture);
  Rect fitted = Fit(local, natural, image ? image->preserveAspect : true);
  Quad q = Place(fitted, pass.toPixel);
  if (OutOfSight(q, 2, clip_)) return;
  // Rasterised at the resting size; an animation's scale stretches that.
  float restRatio = pass.restScale > 0 ? q.h / (std::abs(fitted.size.y) * pass.restScale) : 1;
  int w = std::max(1, static_cast<int>(std::lround(q.w / std::max(restRatio, 0.01f))));
  int h = std::max(1, static_cast<int>(std::lround(q.h / std::max(restRatio, 0.01f))));
  std::array<uint8_t, 4> rgba = Tint(tint, pass.alpha);
  // The tint goes into the texture unless it changes from frame to frame
  // (a fade).
  bool bake = pass.alpha >= 0.999f;
  CachedTexture* texture = Picture(picture, w, h, bake ? rgba : std::array<uint8_t, 4>{255, 255, 255, 255});
  if (!texture) return;
  if (bake) rgba = {255, 255, 255, 255};
  FillMethod method = image ? image->fillMethod : FillMethod::None;
  float fill = image ? std::clamp(image->fillAmount, 0.0f, 1.0f) : 1.0f;
  if (method == FillMethod::Radial360 && fill < 1) {
    if (fill <= 0) return;
    // A fan from the centre over the picture, its rim on the rectangle's edge.
    FanOp(*texture, rgba, fill, image->fillClockwise, [&](float u, float v) {
      Vec2 p = pass.toPixel.Apply({fitted.min.x + u * fitted.size.x, fitted.min.y + (1 - v) * fitted.size.y});
      return SDL_FPoint{p.x, p.y};
    });
    return;
  }
  Crop crop;
  if (method == FillMethod::Horizontal) crop.u1 = fill;
  if (method == FillMethod::Vertical) crop.v0 = 1 - fill;
  BlitOp(*texture, fitted, pass.toPixel, rgba, {}, crop.u0, crop.v0, crop.u1, crop.v1);
}

void ViewRenderer::ShapePieces(const CachedTexture* shape, SDL_Rect dst, std::vector<Piece>& out) const {
  if (!shape) {
    out.push_back({{0, 0, 1, 1}, dst, true});
    return;
  }
  const SDL_Point size = shape->shape.x > 0 ? shape->shape : SDL_Point{shape->width, shape->height};
  if (shape->corner <= 0 || size.x != dst.w || size.y != dst.h) {
    out.push_back({{0, 0, shape->width, shape->height}, dst, false});
    return;
  }
  int c = shape->corner;
  int xs[4] = {0, c, dst.w - c, dst.w};
  int ys[4] = {0, c, dst.h - c, dst.h};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      Patch patch = shape->patches[j * 3 + i];
      if (patch == Patch::Empty) continue;
      SDL_Rect src{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]};
      out.push_back({src, {dst.x + src.x, dst.y + src.y, src.w, src.h}, patch == Patch::Solid});
    }
  }
}

void ViewRenderer::CopyPiece(const CachedTexture& texture, const SDL_Rect& src, const SDL_Rect& dst,
                             std::array<uint8_t, 4> rgba) {
  if (texture.shape.x <= 0) {
    CopyOp(texture, src, dst, rgba);
    return;
  }
  // Along each axis: where the texture keeps the shape's pixel `at`, and for
  // how many pixels on from there it keeps the next ones in a row. An edge's
  // middle repeats every `span` pixels.
  const int c = texture.corner;
  auto kept = [c](int at, int size, int span, int& to, int& run) {
    if (at < c) to = at, run = c - at;
    else if (at >= size - c) to = at - (size - c) + c + span, run = size - at;
    else to = c + (at - c) % span, run = std::min(c + span - to, size - c - at);
  };
  for (int y = src.y; y < src.y + src.h;) {
    int toY = 0, runY = 0;
    kept(y, texture.shape.y, texture.span.y, toY, runY);
    runY = std::min(runY, src.y + src.h - y);
    for (int x = src.x; x < src.x + src.w;) {
      int toX = 0, runX = 0;
      kept(x, texture.shape.x, texture.span.x, toX, runX);
      runX = std::min(runX, src.x + src.w - x);
      CopyOp(texture, {toX, toY, runX, runY}, {dst.x + (x - src.x), dst.y + (y - src.y), runX, runY}, rgba);
      x += runX;
    }
    y += runY;
  }
}

void ViewRenderer::DrawPieces(const CachedTexture& texture, const std::vector<Piece>& pieces, Color color, float alpha,
                              const std::vector<SDL_Rect>& covered, const CachedTexture* baked, SDL_Point fold) {
  std::array<uint8_t, 4> rgba = Tint(color, alpha);
  if (rgba[3] == 0) return;
  for (const Piece& piece : pieces) {
    if (!piece.solid) {
      bool hidden = false;
      for (const SDL_Rect& cover : covered) hidden = hidden || Holds(cover, piece.dst);
      if (hidden) continue;
      if (baked) {
        SDL_Rect src = piece.src;
        int c = baked->width / 2;
        if (fold.x > 0 && src.x >= c) src.x -= fold.x;
        if (fold.y > 0 && src.y >= c) src.y -= fold.y;
        CopyPiece(*baked, src, piece.dst, {255, 255, 255, 255});
      } else if (texture.texture) CopyPiece(texture, piece.src, piece.dst, rgba);
      continue;
    }
    // A white texel tinted is the tint itself; an opaque one simply replaces
    // what is below, which the renderer does without blending.
    scratch_.assign(1, piece.dst);
    for (const SDL_Rect& cover : covered) Subtract(scratch_, cover);
    for (const SDL_Rect& rect : scratch_) {
      if (rect.w <= 0 || rect.h <= 0) continue;
      FillOp(rect, rgba);
      ++counters_.solidFills;
    }
  }
}

}  // namespace earwise
