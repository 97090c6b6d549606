#include "host/desktop/renderer.h"

#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <vector>

#include "host/desktop/fonts.h"
#include "host/desktop/text_layout.h"
#include "platform/resources.h"
#include "platform/richtext.h"
#include "platform/scene.h"
#include "platform/view.h"

namespace earwise {

namespace {

constexpr Color kInk = Color::FromBytes(43, 52, 64);
constexpr float kShadowAlpha = 0.08f;
constexpr float kShadowOffset = 4;  // canvas units, downwards
// Centring a line on its cap height: DejaVu's capitals are 0.73 em tall.
constexpr float kBaselineBelowCentre = 0.365f;

// Where a local rectangle lands in output pixels: its centre, size and
// clockwise angle, as SDL_RenderCopyEx takes them.
struct Quad {
  float cx = 0, cy = 0, w = 0, h = 0;
  double angle = 0;
  bool mirrored = false;
  bool axisAligned = true;
  SDL_FRect Dst() const { return {cx - w / 2, cy - h / 2, w, h}; }
};

Quad Place(Rect r, const Affine& m) {
  Quad q;
  Vec2 c = m.Apply(r.center());
  Vec2 ex = m.ApplyLinear({1, 0});
  Vec2 ey = m.ApplyLinear({0, 1});
  q.w = std::abs(r.size.x) * ex.Length();
  q.h = std::abs(r.size.y) * ey.Length();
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

void Tint(SDL_Texture* texture, Color color, float alpha) {
  SDL_SetTextureColorMod(texture, Color::ToByte(color.r), Color::ToByte(color.g), Color::ToByte(color.b));
  SDL_SetTextureAlphaMod(texture, Color::ToByte(color.a * alpha));
}

// The part [u0, u1] × [v0, v1] (v from the top) of a texture, drawn over the
// same part of the quad.
struct Crop {
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  bool Whole() const { return u0 <= 0 && v0 <= 0 && u1 >= 1 && v1 >= 1; }
};

void Blit(SDL_Renderer* renderer, SDL_Texture* texture, int texW, int texH, Rect local, const Affine& m, Crop crop,
          Vec2 pixelOffset = {0, 0}) {
  if (crop.u1 <= crop.u0 || crop.v1 <= crop.v0) return;
  Quad q = Place(local, m);
  q.cx += pixelOffset.x;
  q.cy += pixelOffset.y;
  SDL_Rect src{0, 0, texW, texH};
  if (!crop.Whole()) {
    src.x = static_cast<int>(std::lround(crop.u0 * texW));
    src.y = static_cast<int>(std::lround(crop.v0 * texH));
    src.w = static_cast<int>(std::lround(crop.u1 * texW)) - src.x;
    src.h = static_cast<int>(std::lround(crop.v1 * texH)) - src.y;
    if (src.w <= 0 || src.h <= 0) return;
    if (q.axisAligned) {
      SDL_FRect full = q.Dst();
      float x0 = full.x + std::round(crop.u0 * full.w), x1 = full.x + std::round(crop.u1 * full.w);
      float y0 = full.y + std::round(crop.v0 * full.h), y1 = full.y + std::round(crop.v1 * full.h);
      q.cx = (x0 + x1) / 2;
      q.cy = (y0 + y1) / 2;
      q.w = x1 - x0;
      q.h = y1 - y0;
    } else {
      Rect part{{local.min.x + crop.u0 * local.size.x, local.min.y + (1 - crop.v1) * local.size.y},
                {(crop.u1 - crop.u0) * local.size.x, (crop.v1 - crop.v0) * local.size.y}};
      q = Place(part, m);
      q.cx += pixelOffset.x;
      q.cy += pixelOffset.y;
    }
  }
  if (q.w <= 0 || q.h <= 0) return;
  SDL_FRect dst = q.Dst();
  SDL_RenderCopyExF(renderer, texture, &src, &dst, q.angle, nullptr, q.mirrored ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE);
}

// The picture rectangle inside the view's: fitted and centred when the
// picture keeps its aspect.
Rect Fit(Rect r, Vec2 natural, bool preserveAspect) {
  if (!preserveAspect || natural.x <= 0 || natural.y <= 0 || r.size.x <= 0 || r.size.y <= 0) return r;
  float scale = std::min(r.size.x / natural.x, r.size.y / natural.y);
  Vec2 size = natural * scale;
  return {r.center() - size * 0.5f, size};
}

std::string Num(float v) {
  std::ostringstream out;
  out.precision(6);
  out << v;
  return out.str();
}

std::string RoundedRectSvg(int w, int h, float radius, float stroke) {
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h << "\" viewBox=\"0 0 " << w
      << " " << h << "\">";
  float inset = stroke / 2;
  float r = std::max(0.0f, radius - inset);
  svg << "<rect x=\"" << Num(inset) << "\" y=\"" << Num(inset) << "\" width=\"" << Num(w - stroke) << "\" height=\""
      << Num(h - stroke) << "\" rx=\"" << Num(r) << "\" ry=\"" << Num(r) << "\" ";
  if (stroke > 0)
    svg << "fill=\"none\" stroke=\"#ffffff\" stroke-width=\"" << Num(stroke) << "\"/>";
  else
    svg << "fill=\"#ffffff\"/>";
  svg << "</svg>";
  return svg.str();
}

// An arc from 12 o'clock over `fill` of a turn: a stroke with round ends
// when `stroke` > 0, a pie slice otherwise.
std::string RingSvg(int w, int h, float stroke, float fill, bool clockwise) {
  float cx = w / 2.0f, cy = h / 2.0f;
  float radius = std::min(w, h) / 2.0f - stroke / 2;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h << "\" viewBox=\"0 0 " << w
      << " " << h << "\">";
  std::string paint = stroke > 0 ? "fill=\"none\" stroke=\"#ffffff\" stroke-width=\"" + Num(stroke) +
                                       "\" stroke-linecap=\"round\""
                                 : "fill=\"#ffffff\"";
  if (fill >= 0.9999f) {
    svg << "<circle cx=\"" << Num(cx) << "\" cy=\"" << Num(cy) << "\" r=\"" << Num(radius) << "\" " << paint << "/>";
  } else {
    double turn = fill * 2 * std::numbers::pi;
    float ex = cx + static_cast<float>(std::sin(turn)) * radius * (clockwise ? 1 : -1);
    float ey = cy - static_cast<float>(std::cos(turn)) * radius;
    int large = fill > 0.5f ? 1 : 0;
    int sweep = clockwise ? 1 : 0;  // in SVG's y-down frame, a positive sweep turns clockwise
    svg << "<path d=\"";
    if (stroke <= 0) svg << "M" << Num(cx) << " " << Num(cy) << " L";
    else svg << "M";
    svg << Num(cx) << " " << Num(cy - radius) << " A" << Num(radius) << " " << Num(radius) << " 0 " << large << " "
        << sweep << " " << Num(ex) << " " << Num(ey);
    if (stroke <= 0) svg << " Z";
    svg << "\" " << paint << "/>";
  }
  svg << "</svg>";
  return svg.str();
}

std::tuple<int, int, int, int> ShapeKey(int w, int h, float radius, float stroke) {
  return {w, h, static_cast<int>(std::lround(radius * 4)), static_cast<int>(std::lround(stroke * 4))};
}

bool HasExtension(const std::string& file, const char* ext) {
  std::string lower = file;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.size() >= std::strlen(ext) && lower.compare(lower.size() - std::strlen(ext), std::string::npos, ext) == 0;
}

}  // namespace

struct ViewRenderer::Pass {
  Affine toPixel;       // local frame → output pixels
  float alpha = 1;      // inherited from animations
  float restScale = 1;  // pixels per canvas unit without animations, for rasterising
  float rootScale = 1;  // pixels per canvas unit of the root
  SDL_Rect clip{};
};

// A label's text as far as it is drawn: longer texts than any the app
// writes are cut, at a character boundary, so layout and glyphs stay cheap.
std::string ViewRenderer::DrawnText(const std::string& text) {
  if (text.size() <= kMaxLabelTextBytes) return text;
  size_t end = kMaxLabelTextBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

ViewRenderer::ViewRenderer(SDL_Renderer* renderer, const Resources& resources)
    : renderer_(renderer), resources_(resources) {
  // A graphics card draws a whole quad faster than nine small ones.
  SDL_RendererInfo info{};
  const bool known = SDL_GetRendererInfo(renderer_, &info) == 0;
  software_ = known && (info.flags & SDL_RENDERER_SOFTWARE);
  if (known && info.max_texture_width > 0 && info.max_texture_height > 0)
    maxTextureSide_ = std::min({maxTextureSide_, info.max_texture_width, info.max_texture_height});
  if (!TTF_WasInit()) TTF_Init();
  regularFile_ = FindFontFile("DejaVu Sans", false);
  boldFile_ = FindFontFile("DejaVu Sans", true);
  SDL_Surface* pixel = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_FillRect(pixel, nullptr, SDL_MapRGBA(pixel->format, 255, 255, 255, 255));
  white_ = SDL_CreateTextureFromSurface(renderer_, pixel);
  SDL_SetTextureBlendMode(white_, SDL_BLENDMODE_BLEND);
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
  for (auto& [key, font] : fonts_) TTF_CloseFont(font);
  for (auto& [key, font] : heavyFonts_) TTF_CloseFont(font);
  if (white_) SDL_DestroyTexture(white_);
}

void ViewRenderer::Draw(const Scene& scene, SDL_Rect viewport) {
  ++frame_;
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, Color::ToByte(letterbox.r), Color::ToByte(letterbox.g), Color::ToByte(letterbox.b),
                         255);
  SDL_RenderClear(renderer_);
  SDL_SetRenderDrawColor(renderer_, Color::ToByte(background.r), Color::ToByte(background.g),
                         Color::ToByte(background.b), 255);
  SDL_RenderFillRect(renderer_, &viewport);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  // Nothing spills into the letterbox, not even a panel sliding in.
  SDL_RenderSetClipRect(renderer_, &viewport);
  for (const auto& root : scene.roots()) {
    if (!root->activeSelf()) continue;
    Pass pass;
    float scale = scene.ScaleFactor(*root);
    pass.rootScale = pass.restScale = scale;
    // Root coordinates have their origin at the screen's centre and y up.
    pass.toPixel = Affine{scale, 0, 0, -scale,
                          {viewport.x + viewport.w / 2.0f, viewport.y + viewport.h / 2.0f}};
    pass.clip = viewport;
    DrawView(*root, pass);
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
  Evict();
}

void ViewRenderer::DrawView(const View& view, const Pass& parent) {
  if (!view.activeSelf()) return;
  Pass pass = parent;
  AnimationKey anim = view.animation ? view.animation->Sample() : AnimationKey{};
  if (view.parent()) {
    Vec2 position = view.localPosition() + anim.offset;
    Vec2 scale = view.rect.localScale.Scale(anim.scale);
    pass.toPixel = parent.toPixel * Affine::Translate(position) *
                   Affine::ScaleRotate(scale, view.rect.rotation + anim.rotation);
    pass.restScale = parent.restScale * (std::abs(view.rect.localScale.x) + std::abs(view.rect.localScale.y)) / 2;
  } else if (view.animation) {
    pass.toPixel = parent.toPixel * Affine::Translate(anim.offset) * Affine::ScaleRotate(anim.scale, anim.rotation);
  }
  pass.alpha = parent.alpha * anim.alpha;
  if (pass.alpha <= 0.001f) return;

  Rect local = view.rect.LocalRect(view.ParentSize());
  if (view.image) DrawImage(view, *view.image, pass, local);
  if (view.iconLabel && !view.iconLabel->icon.empty())
    DrawPicture(view.iconLabel->icon, nullptr, view.iconLabel->color, pass, local);
  if (view.label && !view.label->text.empty()) DrawLabel(view, *view.label, pass, local);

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
    SDL_Rect clipped{};
    if (!SDL_IntersectRect(&own, &parent.clip, &clipped)) return;
    pass.clip = clipped;
    SDL_RenderSetClipRect(renderer_, &pass.clip);
  }
  for (const auto& child : view.children()) DrawView(*child, pass);
  if (view.scrollView) SDL_RenderSetClipRect(renderer_, &parent.clip);
}

void ViewRenderer::DrawImage(const View&, const Image& image, const Pass& pass, Rect local) {
  if (image.picture.empty())
    DrawShape(image, pass, local);
  else
    DrawPicture(image.picture, &image, image.color, pass, local);
}

void ViewRenderer::DrawShape(const Image& image, const Pass& pass, Rect local) {
  Quad q = Place(local, pass.toPixel);
  int w = std::max(1, static_cast<int>(std::lround(q.w)));
  int h = std::max(1, static_cast<int>(std::lround(q.h)));
  float pixelsPerUnit = local.size.y != 0 ? q.h / std::abs(local.size.y) : pass.restScale;

  if (image.fillMethod == FillMethod::Radial360) {
    float fill = std::clamp(image.fillAmount, 0.0f, 1.0f);
    if (fill <= 0) return;
    CachedTexture* ring = Ring(w, h, image.outlineWidth * pixelsPerUnit, fill, image.fillClockwise);
    if (!ring) return;
    Tint(ring->texture, image.color, pass.alpha);
    Blit(renderer_, ring->texture, ring->width, ring->height, local, pass.toPixel, {});
    return;
  }

  Crop crop;
  float fill = std::clamp(image.fillAmount, 0.0f, 1.0f);
  if (image.fillMethod == FillMethod::Horizontal) crop.u1 = fill;
  if (image.fillMethod == FillMethod::Vertical) crop.v0 = 1 - fill;  // grows from the bottom

  float radius = std::min(image.cornerRadius * pixelsPerUnit, std::min(w, h) / 2.0f);
  SDL_Texture* texture = white_;
  int texW = 1, texH = 1;
  CachedTexture* shape = nullptr;
  if (radius >= 0.5f) {
    if ((shape = Shape(w, h, radius, 0))) {
      texture = shape->texture;
      texW = shape->width;
      texH = shape->height;
    }
  }
  Quad placed = Place(local, pass.toPixel);
  if (software_ && placed.axisAligned && !placed.mirrored && crop.Whole()) {
    // Copied 1:1, so the shape can go in pieces (see Patch).
    SDL_Rect dst{static_cast<int>(std::lround(placed.cx - placed.w / 2)),
                 static_cast<int>(std::lround(placed.cy - placed.h / 2)), static_cast<int>(std::lround(placed.w)),
                 static_cast<int>(std::lround(placed.h))};
    pieces_.clear();
    ShapePieces(shape, dst, pieces_);
    covered_.clear();
    bool opaque = Color::ToByte(image.color.a * pass.alpha) == 255;
    if (image.shadow) {
      // Where the shape itself is opaque it hides its shadow: only what
      // shows around it is drawn.
      if (opaque)
        for (const Piece& piece : pieces_)
          if (piece.solid) covered_.push_back(piece.dst);
      int drop = static_cast<int>(std::round(kShadowOffset * pass.rootScale));
      shadowPieces_ = pieces_;
      for (Piece& piece : shadowPieces_) piece.dst.y += drop;
      DrawPieces(texture, shadowPieces_, kInk.WithAlpha(kShadowAlpha * image.color.a), pass.alpha, covered_);
      covered_.clear();
    }
    if (image.color.a > 0) DrawPieces(texture, pieces_, image.color, pass.alpha, covered_);
    if (image.outlineWidth > 0 && image.outlineColor.a > 0) {
      float stroke = std::max(1.0f, image.outlineWidth * pixelsPerUnit);
      if (CachedTexture* outline = Shape(w, h, std::max(radius, 0.0f), stroke)) {
        pieces_.clear();
        ShapePieces(outline, dst, pieces_);
        DrawPieces(outline->texture, pieces_, image.outlineColor, pass.alpha, covered_);
      }
    }
    return;
  }
  if (image.shadow) {
    Tint(texture, kInk.WithAlpha(kShadowAlpha * image.color.a), pass.alpha);
    Blit(renderer_, texture, texW, texH, local, pass.toPixel, crop, {0, kShadowOffset * pass.rootScale});
  }
  if (image.color.a > 0) {
    Tint(texture, image.color, pass.alpha);
    Blit(renderer_, texture, texW, texH, local, pass.toPixel, crop);
  }
  if (image.outlineWidth > 0 && image.outlineColor.a > 0) {
    float stroke = std::max(1.0f, image.outlineWidth * pixelsPerUnit);
    if (CachedTexture* outline = Shape(w, h, std::max(radius, 0.0f), stroke)) {
      Tint(outline->texture, image.outlineColor, pass.alpha);
      Blit(renderer_, outline->texture, outline->width, outline->height, local, pass.toPixel, crop);
    }
  }
}

void ViewRenderer::DrawPicture(const std::string& picture, const Image* image, Color tint, const Pass& pass,
                               Rect local) {
  Vec2 natural = image && image->naturalSize.x > 0 ? image->naturalSize : NaturalSize(picture);
  Rect fitted = Fit(local, natural, image ? image->preserveAspect : true);
  Quad q = Place(fitted, pass.toPixel);
  // Rasterised at the resting size; an animation's scale stretches that.
  float restRatio = pass.restScale > 0 ? q.h / (std::abs(fitted.size.y) * pass.restScale) : 1;
  int w = std::max(1, static_cast<int>(std::lround(q.w / std::max(restRatio, 0.01f))));
  int h = std::max(1, static_cast<int>(std::lround(q.h / std::max(restRatio, 0.01f))));
  CachedTexture* texture = Picture(picture, w, h);
  if (!texture) return;
  Tint(texture->texture, tint, pass.alpha);
  FillMethod method = image ? image->fillMethod : FillMethod::None;
  float fill = image ? std::clamp(image->fillAmount, 0.0f, 1.0f) : 1.0f;
  if (method == FillMethod::Radial360 && fill < 1) {
    if (fill <= 0) return;
    // A fan from the centre over the picture, its rim on the rectangle's edge.
    std::vector<SDL_Vertex> vertices;
    SDL_Color color{255, 255, 255, 255};
    SDL_GetTextureColorMod(texture->texture, &color.r, &color.g, &color.b);
    SDL_GetTextureAlphaMod(texture->texture, &color.a);
    auto vertexAt = [&](float fx, float fy) {
      Vec2 p = pass.toPixel.Apply({fitted.min.x + fx * fitted.size.x, fitted.min.y + fy * fitted.size.y});
      return SDL_Vertex{{p.x, p.y}, color, {fx, 1 - fy}};
    };
    SDL_Vertex centre = vertexAt(0.5f, 0.5f);
    int steps = std::max(2, static_cast<int>(std::ceil(fill * 360)));
    SDL_Vertex previous{};
    for (int i = 0; i <= steps; ++i) {
      double a = fill * 2 * std::numbers::pi * i / steps;
      float dx = static_cast<float>(std::sin(a)) * (image->fillClockwise ? 1 : -1);
      float dy = static_cast<float>(std::cos(a));
      float t = 0.5f / std::max(std::abs(dx), std::abs(dy));
      SDL_Vertex rim = vertexAt(0.5f + dx * t, 0.5f + dy * t);
      if (i > 0) {
        vertices.push_back(centre);
        vertices.push_back(previous);
        vertices.push_back(rim);
      }
      previous = rim;
    }
    SDL_RenderGeometry(renderer_, texture->texture, vertices.data(), static_cast<int>(vertices.size()), nullptr, 0);
    return;
  }
  Crop crop;
  if (method == FillMethod::Horizontal) crop.u1 = fill;
  if (method == FillMethod::Vertical) crop.v0 = 1 - fill;
  Blit(renderer_, texture->texture, texture->width, texture->height, fitted, pass.toPixel, crop);
}

void ViewRenderer::DrawLabel(const View& view, const Label& label, const Pass& pass, Rect local) {
  if (!hasFonts() || label.color.a <= 0) return;
  LabelKey key;
  key.text = label.text;
  key.pixelSize = std::max(1, static_cast<int>(std::lround(label.fontSize * pass.restScale)));
  key.bold = label.bold;
  key.rich = label.richText;
  key.wrapWidth = label.wrap ? std::max(1, static_cast<int>(std::lround(std::abs(local.size.x) * pass.restScale))) : 0;
  key.r = Color::ToByte(label.color.r);
  key.g = Color::ToByte(label.color.g);
  key.b = Color::ToByte(label.color.b);
  key.align = label.align;
  key.lineSpacing = label.lineSpacing;
  CachedLabel* cached = LabelTexture(view, key);
  if (!cached || !cached->text.texture) return;

  // Place the text block in the rectangle, in rest-scale pixels from its
  // top-left corner (y down), then take it back to canvas units.
  float rectW = std::abs(local.size.x) * pass.restScale;
  float rectH = std::abs(local.size.y) * pass.restScale;
  float textW = static_cast<float>(cached->text.width);
  float textH = static_cast<float>(cached->text.height);
  float spread = static_cast<float>((cached->lineCount - 1) * cached->pitch);
  float x = 0, firstBaseline = 0;
  switch (label.align) {
    case TextAlign::TopLeft: case TextAlign::Left: case TextAlign::BottomLeft: x = 0; break;
    case TextAlign::Top: case TextAlign::Center: case TextAlign::Bottom: x = (rectW - textW) / 2; break;
    default: x = rectW - textW; break;
  }
  switch (label.align) {
    case TextAlign::TopLeft: case TextAlign::Top: case TextAlign::TopRight:
      firstBaseline = static_cast<float>(cached->ascent);
      break;
    case TextAlign::Left: case TextAlign::Center: case TextAlign::Right:
      firstBaseline = rectH / 2 + kBaselineBelowCentre * key.pixelSize - spread / 2;
      break;
    default:
      firstBaseline = rectH - static_cast<float>(cached->descent) - spread;
      break;
  }
  float y = firstBaseline - static_cast<float>(cached->ascent);
  float s = pass.restScale;
  Rect textRect{{local.min.x + x / s, local.max().y - (y + textH) / s}, {textW / s, textH / s}};
  Tint(cached->text.texture, Color{1, 1, 1, label.color.a}, pass.alpha);
  Blit(renderer_, cached->text.texture, cached->text.width, cached->text.height, textRect, pass.toPixel, {});
}

void ViewRenderer::ShapePieces(const CachedTexture* shape, SDL_Rect dst, std::vector<Piece>& out) const {
  if (!shape) {
    out.push_back({{0, 0, 1, 1}, dst, true});
    return;
  }
  if (shape->corner <= 0 || shape->width != dst.w || shape->height != dst.h) {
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

void ViewRenderer::DrawPieces(SDL_Texture* texture, const std::vector<Piece>& pieces, Color color, float alpha,
                              const std::vector<SDL_Rect>& covered) {
  uint8_t r = Color::ToByte(color.r), g = Color::ToByte(color.g), b = Color::ToByte(color.b);
  uint8_t a = Color::ToByte(color.a * alpha);
  if (a == 0) return;
  bool tinted = false;
  for (const Piece& piece : pieces) {
    if (!piece.solid) {
      bool hidden = false;
      for (const SDL_Rect& cover : covered) {
        SDL_Rect both{};
        if (SDL_IntersectRect(&piece.dst, &cover, &both) && SDL_RectEquals(&both, &piece.dst)) hidden = true;
      }
      if (hidden) continue;
      if (!tinted) Tint(texture, color, alpha);
      tinted = true;
      SDL_RenderCopy(renderer_, texture, &piece.src, &piece.dst);
      continue;
    }
    // A white texel tinted is the tint itself; an opaque one simply replaces
    // what is below, which the renderer does without blending.
    scratch_.assign(1, piece.dst);
    for (const SDL_Rect& cover : covered) {
      size_t n = scratch_.size();
      for (size_t k = 0; k < n; ++k) {
        SDL_Rect rest = scratch_[k], both{};
        if (!SDL_IntersectRect(&rest, &cover, &both)) continue;
        scratch_[k] = {0, 0, 0, 0};
        if (both.y > rest.y) scratch_.push_back({rest.x, rest.y, rest.w, both.y - rest.y});
        if (both.y + both.h < rest.y + rest.h)
          scratch_.push_back({rest.x, both.y + both.h, rest.w, rest.y + rest.h - both.y - both.h});
        if (both.x > rest.x) scratch_.push_back({rest.x, both.y, both.x - rest.x, both.h});
        if (both.x + both.w < rest.x + rest.w)
          scratch_.push_back({both.x + both.w, both.y, rest.x + rest.w - both.x - both.w, both.h});
      }
    }
    SDL_SetRenderDrawBlendMode(renderer_, a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, r, g, b, a);
    for (const SDL_Rect& rect : scratch_) {
      if (rect.w <= 0 || rect.h <= 0) continue;
      SDL_RenderFillRect(renderer_, &rect);
      ++counters_.solidFills;
    }
  }
}

// --- caches ------------------------------------------------------------------

std::optional<ViewRenderer::CachedTexture> ViewRenderer::FromSvg(const std::string& svg, int w, int h, int corner) {
  SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
  SDL_Surface* surface = IMG_LoadSizedSVG_RW(rw, w, h);
  SDL_RWclose(rw);
  if (!surface) return std::nullopt;
  CachedTexture made;
  if (corner > 0 && 2 * corner < surface->w && 2 * corner < surface->h) {
    if (SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0)) {
      made.corner = corner;
      int xs[4] = {0, corner, rgba->w - corner, rgba->w};
      int ys[4] = {0, corner, rgba->h - corner, rgba->h};
      for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
          bool solid = true, empty = true;
          for (int y = ys[j]; y < ys[j + 1] && (solid || empty); ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(rgba->pixels) + static_cast<ptrdiff_t>(y) * rgba->pitch;
            for (int x = xs[i]; x < xs[i + 1]; ++x) {
              const uint8_t* px = row + x * 4;
              if (px[3] != 0) empty = false;
              if (px[0] != 255 || px[1] != 255 || px[2] != 255 || px[3] != 255) solid = false;
            }
          }
          made.patches[j * 3 + i] = solid ? Patch::Solid : empty ? Patch::Empty : Patch::Mixed;
        }
      }
      SDL_FreeSurface(rgba);
    }
  }
  made.texture = SDL_CreateTextureFromSurface(renderer_, surface);
  made.width = surface->w;
  made.height = surface->h;
  SDL_FreeSurface(surface);
  if (!made.texture) return std::nullopt;
  SDL_SetTextureBlendMode(made.texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(made.texture, SDL_ScaleModeLinear);
  made.lastUsed = frame_;
  return made;
}

ViewRenderer::CachedTexture* ViewRenderer::Shape(int w, int h, float radius, float stroke) {
  auto key = ShapeKey(w, h, radius, stroke);
  if (auto it = shapes_.find(key); it != shapes_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  // The corners hold everything that is not straight: the rounding and the
  // anti-aliased inside of an outline.
  int corner = static_cast<int>(std::ceil(std::max(radius, stroke))) + 1;
  auto made = FromSvg(RoundedRectSvg(w, h, radius, stroke), w, h, corner);
  if (!made) return nullptr;
  ++counters_.shapeBuilds;
  return &(shapes_[key] = *made);
}

ViewRenderer::CachedTexture* ViewRenderer::Ring(int w, int h, float stroke, float fill, bool clockwise) {
  auto key = std::make_tuple(w, h, static_cast<int>(std::lround(stroke * 4)),
                             static_cast<int>(std::lround(fill * 4096)), clockwise);
  if (auto it = rings_.find(key); it != rings_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  auto made = FromSvg(RingSvg(w, h, stroke, fill, clockwise), w, h);
  if (!made) return nullptr;
  ++counters_.shapeBuilds;
  return &(rings_[key] = *made);
}

ViewRenderer::CachedTexture* ViewRenderer::Picture(const std::string& picture, int w, int h) {
  auto file = resources_.PictureFile(picture);
  if (!file) return nullptr;
  bool svg = HasExtension(file->string(), ".svg");
  // Bitmaps are loaded once and scaled by the renderer; vectors are
  // rasterised at every size they are shown at.
  auto key = std::make_tuple(picture, svg ? w : 0, svg ? h : 0);
  if (auto it = pictures_.find(key); it != pictures_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  CachedTexture made;
  if (svg) {
    auto source = svgSources_.find(picture);
    if (source == svgSources_.end()) {
      std::ifstream in(*file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      source = svgSources_.emplace(picture, text.str()).first;
    }
    auto fromSvg = FromSvg(source->second, w, h);
    if (!fromSvg) return nullptr;
    made = *fromSvg;
  } else {
    SDL_Surface* surface = IMG_Load(file->string().c_str());
    if (!surface) return nullptr;
    made.texture = SDL_CreateTextureFromSurface(renderer_, surface);
    made.width = surface->w;
    made.height = surface->h;
    SDL_FreeSurface(surface);
    if (!made.texture) return nullptr;
    SDL_SetTextureBlendMode(made.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(made.texture, SDL_ScaleModeLinear);
  }
  made.lastUsed = frame_;
  ++counters_.pictureBuilds;
  return &(pictures_[key] = made);
}

Vec2 ViewRenderer::NaturalSize(const std::string& picture) {
  if (auto it = naturalSizes_.find(picture); it != naturalSizes_.end()) return it->second;
  Vec2 size{0, 0};
  if (auto file = resources_.PictureFile(picture)) {
    if (SDL_Surface* surface = IMG_Load(file->string().c_str())) {
      size = {static_cast<float>(surface->w), static_cast<float>(surface->h)};
      SDL_FreeSurface(surface);
    }
  }
  naturalSizes_[picture] = size;
  return size;
}

TTF_Font* ViewRenderer::Font(int pixelSize, bool bold) {
  auto key = std::make_pair(pixelSize, bold);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  // SDL_ttf's point sizes are at 72 dpi: a point is a pixel, so this is the em.
  TTF_Font* font = TTF_OpenFont((bold ? boldFile_ : regularFile_).c_str(), pixelSize);
  if (font) TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  fonts_[key] = font;
  return font;
}

TTF_Font* ViewRenderer::HeavyFont(int pixelSize, int outline) {
  auto key = std::make_pair(pixelSize, outline);
  if (auto it = heavyFonts_.find(key); it != heavyFonts_.end()) return it->second;
  TTF_Font* font = TTF_OpenFont(boldFile_.c_str(), pixelSize);
  if (font) {
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    TTF_SetFontOutline(font, outline);
  }
  heavyFonts_[key] = font;
  return font;
}

// DejaVu Sans Bold draws the sharp and flat signs with hairline strokes
// beside its heavy letters ("D♭" reads as a D and a smudge). Over each sign
// the same glyph goes again, outlined, which thickens its strokes to the
// letters' weight; its advance is the plain glyph's, so nothing moves.
void ViewRenderer::DrawHeavyAccidentals(SDL_Surface* block, const std::string& text, SDL_Color color, int x, int y,
                                        int pixelSize) {
  static const std::string kSigns[] = {"\u266D", "\u266F"};
  const int outline = std::max(1, static_cast<int>(std::lround(pixelSize * 0.035f)));
  TTF_Font* plain = Font(pixelSize, true);
  TTF_Font* heavy = nullptr;
  for (size_t at = 0; at < text.size(); ++at) {
    const std::string* sign = nullptr;
    for (const auto& s : kSigns)
      if (text.compare(at, s.size(), s) == 0) sign = &s;
    if (!sign) continue;
    if (!heavy && !(heavy = HeavyFont(pixelSize, outline))) return;
    int before = 0, h = 0;
    if (at > 0) TTF_SizeUTF8(plain, text.substr(0, at).c_str(), &before, &h);
    if (SDL_Surface* glyph = TTF_RenderUTF8_Blended(heavy, sign->c_str(), color)) {
      SDL_SetSurfaceBlendMode(glyph, SDL_BLENDMODE_BLEND);
      SDL_Rect place{x + before - outline, y - outline, glyph->w, glyph->h};
      SDL_BlitSurface(glyph, nullptr, block, &place);
      SDL_FreeSurface(glyph);
    }
    at += sign->size() - 1;
  }
}

ViewRenderer::CachedLabel* ViewRenderer::LabelTexture(const View& view, const LabelKey& key) {
  auto it = labels_.find(&view);
  if (it != labels_.end() && it->second.key == key) {
    it->second.text.lastUsed = frame_;
    return &it->second;
  }
  TTF_Font* font = Font(key.pixelSize, key.bold);
  if (!font) return nullptr;
  if (it != labels_.end() && it->second.text.texture) SDL_DestroyTexture(it->second.text.texture);
  CachedLabel& label = labels_[&view];
  label = {};
  label.key = key;
  label.text.lastUsed = frame_;
  ++counters_.textBuilds;

  Color base = Color::FromBytes(key.r, key.g, key.b);
  std::vector<PlacedLine> lines = LayoutText(font, ParseRichText(DrawnText(key.text), key.rich), base, key.wrapWidth);
  label.ascent = TTF_FontAscent(font);
  label.descent = -TTF_FontDescent(font);
  label.pitch = static_cast<int>(std::lround(TTF_FontLineSkip(font) * key.lineSpacing));
  // Lines past what one texture holds would not show anyway; dropping them
  // keeps the block's height and its placement in step.
  const int fitting = 1 + std::max(0, maxTextureSide_ - label.ascent - label.descent) / std::max(1, label.pitch);
  if (static_cast<int>(lines.size()) > fitting) lines.resize(static_cast<size_t>(fitting));
  label.lineCount = static_cast<int>(lines.size());
  int width = 1;
  for (const auto& line : lines) width = std::max(width, line.width);
  int height = std::max(1, (label.lineCount - 1) * label.pitch + label.ascent + label.descent);
  // What does not fit a texture would not show anyway; asking for it could
  // ask for gigabytes.
  width = std::min(width, maxTextureSide_);
  height = std::min(height, maxTextureSide_);
  SDL_Surface* block = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  if (!block) return &label;
  SDL_FillRect(block, nullptr, SDL_MapRGBA(block->format, 0, 0, 0, 0));
  for (size_t i = 0; i < lines.size(); ++i) {
    const PlacedLine& line = lines[i];
    int lineX = 0;
    switch (key.align) {
      case TextAlign::Top: case TextAlign::Center: case TextAlign::Bottom: lineX = (width - line.width) / 2; break;
      case TextAlign::TopRight: case TextAlign::Right: case TextAlign::BottomRight: lineX = width - line.width; break;
      default: break;
    }
    for (const auto& run : line.runs) {
      if (run.text.empty()) continue;
      SDL_Color color{Color::ToByte(run.color.r), Color::ToByte(run.color.g), Color::ToByte(run.color.b), 255};
      SDL_Surface* glyphs = TTF_RenderUTF8_Blended(font, run.text.c_str(), color);
      if (!glyphs) continue;
      // Runs sit side by side, so copying (not blending) keeps each run's
      // coverage as it is.
      SDL_SetSurfaceBlendMode(glyphs, SDL_BLENDMODE_NONE);
      SDL_Rect at{lineX + run.x, static_cast<int>(i) * label.pitch, glyphs->w, glyphs->h};
      SDL_BlitSurface(glyphs, nullptr, block, &at);
      SDL_FreeSurface(glyphs);
      if (key.bold) DrawHeavyAccidentals(block, run.text, color, at.x, at.y, key.pixelSize);
    }
  }
  label.text.texture = SDL_CreateTextureFromSurface(renderer_, block);
  label.text.width = width;
  label.text.height = height;
  SDL_FreeSurface(block);
  if (label.text.texture) {
    SDL_SetTextureBlendMode(label.text.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(label.text.texture, SDL_ScaleModeLinear);
  }
  return &label;
}

void ViewRenderer::Evict() {
  // Entries are keyed by what they show (a label also by its view's address,
  // never followed), so a stale entry is never wrong, only memory. Labels not
  // drawn for ten seconds go, so do shapes and pictures once a cache is large.
  for (auto it = labels_.begin(); it != labels_.end();) {
    if (frame_ - it->second.text.lastUsed > 600) {
      if (it->second.text.texture) SDL_DestroyTexture(it->second.text.texture);
      it = labels_.erase(it);
    } else {
      ++it;
    }
  }
  auto trim = [this](auto& cache, size_t limit) {
    if (cache.size() <= limit) return;
    for (auto it = cache.begin(); it != cache.end();) {
      if (frame_ - it->second.lastUsed > 2) {
        SDL_DestroyTexture(it->second.texture);
        it = cache.erase(it);
      } else {
        ++it;
      }
    }
  };
  trim(shapes_, 256);
  trim(rings_, 64);
  trim(pictures_, 128);
}

}  // namespace earwise
