#include "host/desktop/renderer.h"

#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <sstream>
#include <tuple>
#include <vector>

#include "host/text/fonts.h"
#include "host/text/text_layout.h"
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

// Whether a quad, grown by `margin` pixels on every side, misses `clip`:
// then it is not rasterised at all (a long map's far rows, a panel parked
// off screen).
bool OutOfSight(const Quad& q, float margin, const SDL_Rect& clip) {
  float hw = q.w / 2, hh = q.h / 2;
  if (!q.axisAligned) hw = hh = std::hypot(hw, hh);  // whatever the angle
  hw += margin;
  hh += margin;
  return q.cx + hw < clip.x || q.cx - hw > clip.x + clip.w || q.cy + hh < clip.y || q.cy - hh > clip.y + clip.h;
}

std::array<uint8_t, 4> Tint(Color color, float alpha) {
  return {Color::ToByte(color.r), Color::ToByte(color.g), Color::ToByte(color.b), Color::ToByte(color.a * alpha)};
}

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

bool PlaceBlit(int texW, int texH, Rect local, const Affine& m, Crop crop, Vec2 pixelOffset, Placed& out) {
  if (crop.u1 <= crop.u0 || crop.v1 <= crop.v0) return false;
  Quad q = Place(local, m);
  q.cx += pixelOffset.x;
  q.cy += pixelOffset.y;
  SDL_Rect src{0, 0, texW, texH};
  if (!crop.Whole()) {
    src.x = static_cast<int>(std::lround(crop.u0 * texW));
    src.y = static_cast<int>(std::lround(crop.v0 * texH));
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

// An arc from 12 o'clock over `fill` of a turn: a stroke with round ends
// when `stroke` > 0, a pie slice otherwise.
std::string RingSvg(int w, int h, float stroke, float fill, bool clockwise, const std::string& colour) {
  float cx = w / 2.0f, cy = h / 2.0f;
  float radius = std::min(w, h) / 2.0f - stroke / 2;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h << "\" viewBox=\"0 0 " << w
      << " " << h << "\">";
  std::string paint = stroke > 0 ? "fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" + Num(stroke) +
                                       "\" stroke-linecap=\"round\""
                                 : "fill=\"" + colour + "\"";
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

// The signed distance from a pixel centre to a rounded rectangle centred at
// (cx, cy) with half-size (hx, hy) and corner radius r: negative inside.
float RoundedRectDistance(float px, float py, float cx, float cy, float hx, float hy, float r) {
  float qx = std::abs(px - cx) - (hx - r), qy = std::abs(py - cy) - (hy - r);
  if (qx > 0 && qy > 0) return std::sqrt(qx * qx + qy * qy) - r;  // in a corner
  return std::max(qx, qy) - r;
}

// A white rounded rectangle (or its outline, `stroke` pixels wide inside
// its edge) with anti-aliased edges, computed directly rather than through
// an SVG rasteriser, which costs many times more; every card of a map needs
// one at the first frame.
SDL_Surface* RoundedRect(int w, int h, float radius, float stroke) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return nullptr;
  float cx = w / 2.0f, cy = h / 2.0f;
  float r = std::clamp(radius, 0.0f, std::min(cx, cy));
  float innerR = std::max(0.0f, r - stroke);
  auto coverage = [](float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); };
  auto pixel = [&](int x, int y) {
    float px = x + 0.5f, py = y + 0.5f;
    float a = coverage(RoundedRectDistance(px, py, cx, cy, cx, cy, r));
    if (stroke > 0 && a > 0)
      a -= std::min(a, coverage(RoundedRectDistance(px, py, cx, cy, cx - stroke, cy - stroke, innerR)));
    return static_cast<uint32_t>(std::lround(a * 255));
  };
  // Away from the corners a row is the same from one end to the other but
  // for its first and last few pixels: those are worked out, the middle is
  // copied from the row's centre.
  int band = static_cast<int>(std::ceil(std::max(r, stroke))) + 1;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                            static_cast<ptrdiff_t>(y) * surface->pitch);
    auto put = [&](int x, uint32_t alpha) {
      auto* p = reinterpret_cast<uint8_t*>(row + x);
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<uint8_t>(alpha);
    };
    int edge = std::min(band, (w + 1) / 2);
    for (int x = 0; x < edge; ++x) put(x, pixel(x, y));
    for (int x = std::max(edge, w - edge); x < w; ++x) put(x, pixel(x, y));
    if (w - edge > edge) {
      put(edge, pixel(w / 2, y));
      std::fill(row + edge + 1, row + (w - edge), row[edge]);
    }
  }
  return surface;
}

// The surface (freed here) as RGBA with every pixel multiplied by `rgba`:
// a tint baked in, so that drawing it needs no colour modulation, which is
// the software renderer's slowest way to copy.
SDL_Surface* Multiplied(SDL_Surface* surface, std::array<uint8_t, 4> rgba) {
  if (!surface || rgba == std::array<uint8_t, 4>{255, 255, 255, 255}) return surface;
  SDL_Surface* out = surface->format->format == SDL_PIXELFORMAT_RGBA32
                         ? surface
                         : SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
  if (out != surface) SDL_FreeSurface(surface);
  if (!out) return nullptr;
  for (int y = 0; y < out->h; ++y) {
    auto* p = static_cast<uint8_t*>(out->pixels) + static_cast<ptrdiff_t>(y) * out->pitch;
    for (int x = 0; x < out->w; ++x, p += 4)
      for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>((p[c] * rgba[c] + 127) / 255);
  }
  return out;
}

// A whole ring `stroke` pixels wide inside the w × h rectangle's inscribed
// circle (a disc when `stroke` is 0), in one colour, with soft edges.
SDL_Surface* WholeRing(int w, int h, float stroke, std::array<uint8_t, 4> rgb) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return nullptr;
  float cx = w / 2.0f, cy = h / 2.0f, outer = std::min(cx, cy), inner = stroke > 0 ? outer - stroke : -1;
  for (int y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch;
    for (int x = 0; x < w; ++x, p += 4) {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      float a = std::clamp(outer + 0.5f - d, 0.0f, 1.0f);
      if (inner >= 0) a -= std::min(a, std::clamp(inner + 0.5f - d, 0.0f, 1.0f));
      p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2];
      p[3] = static_cast<uint8_t>(std::lround(a * 255));
    }
  }
  return surface;
}

// Takes `cover` out of every rectangle of `pieces`, leaving up to four
// pieces of each around it (emptied ones stay, as zero rectangles).
void Subtract(std::vector<SDL_Rect>& pieces, const SDL_Rect& cover) {
  size_t n = pieces.size();
  for (size_t k = 0; k < n; ++k) {
    SDL_Rect rest = pieces[k], both{};
    if (rest.w <= 0 || rest.h <= 0 || !SDL_IntersectRect(&rest, &cover, &both)) continue;
    pieces[k] = {0, 0, 0, 0};
    if (both.y > rest.y) pieces.push_back({rest.x, rest.y, rest.w, both.y - rest.y});
    if (both.y + both.h < rest.y + rest.h)
      pieces.push_back({rest.x, both.y + both.h, rest.w, rest.y + rest.h - both.y - both.h});
    if (both.x > rest.x) pieces.push_back({rest.x, both.y, both.x - rest.x, both.h});
    if (both.x + both.w < rest.x + rest.w)
      pieces.push_back({both.x + both.w, both.y, rest.x + rest.w - both.x - both.w, both.h});
  }
}

uint32_t Packed(std::array<uint8_t, 4> rgba) {
  return static_cast<uint32_t>(rgba[0]) << 24 | rgba[1] << 16 | rgba[2] << 8 | rgba[3];
}

std::tuple<int, int, int, int> ShapeKey(int w, int h, float radius, float stroke) {
  return {w, h, static_cast<int>(std::lround(radius * 4)), static_cast<int>(std::lround(stroke * 4))};
}

bool HasExtension(const std::string& file, const char* ext) {
  std::string lower = file;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.size() >= std::strlen(ext) &&
         lower.compare(lower.size() - std::strlen(ext), std::string::npos, ext) == 0;
}

}  // namespace

struct ViewRenderer::Pass {
  Affine toPixel;       // local frame → output pixels
  float alpha = 1;      // inherited from animations
  float restScale = 1;  // pixels per canvas unit without animations, for rasterising
  float rootScale = 1;  // pixels per canvas unit of the root
  SDL_Rect clip{};
  // The size and pivot of the view the children are laid out in, handed
  // down so that no view works its parents' sizes out again.
  Vec2 parentSize{0, 0};
  Vec2 parentPivot{0.5f, 0.5f};
};

// A label's text as far as it is drawn: longer texts than any the app
// writes are cut, at a character boundary, so layout and glyphs stay cheap.
std::string ViewRenderer::DrawnText(const std::string& text) {
  if (text.size() <= kMaxLabelTextBytes) return text;
  size_t end = kMaxLabelTextBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

ViewRenderer::ViewRenderer(SDL_Renderer* renderer, const Resources& resources, std::shared_future<FontFiles> fonts)
    : renderer_(renderer), resources_(resources), fonts_(std::move(fonts)) {
  // A graphics card draws a whole quad faster than nine small ones.
  SDL_RendererInfo info{};
  const bool known = SDL_GetRendererInfo(renderer_, &info) == 0;
  software_ = known && (info.flags & SDL_RENDERER_SOFTWARE);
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
}

bool ViewRenderer::Draw(const Scene& scene, SDL_Rect viewport) {
  ++frame_;
  ops_.clear();
  vertices_.clear();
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
  bool sameFrame = !invalid_ && SDL_RectEquals(&output, &lastOutput_) && SDL_RectEquals(&viewport, &lastViewport_);
  damage_.clear();
  if (!sameFrame || !software_) {
    // The letterbox moved, the pixels were lost, or the back buffer of a
    // presented frame holds nothing we know of: the whole output.
    bool unchanged = sameFrame && ops_.size() == lastOps_.size();
    for (size_t i = 0; unchanged && i < ops_.size(); ++i)
      unchanged = SameOp(ops_[i], vertices_, lastOps_[i], lastVertices_);
    if (!unchanged) damage_.push_back(output);
  } else {
    FindDamage(output);
  }
  if (damage_.empty()) {
    ++counters_.framesUnchanged;
    Evict();
    return false;
  }
  Replay(viewport);
  ++counters_.framesDrawn;
  std::swap(ops_, lastOps_);
  std::swap(vertices_, lastVertices_);
  lastOutput_ = output;
  lastViewport_ = viewport;
  invalid_ = false;
  Evict();
  return true;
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
  pass.alpha = parent.alpha * anim.alpha;
  if (pass.alpha <= 0.001f) return;

  Rect local = view.rect.LocalRect(parent.parentSize);
  pass.parentSize = local.size;
  pass.parentPivot = view.rect.pivot;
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
    pass.clip = clip_ = clipped;
  }
  for (const auto& child : view.children()) DrawView(*child, pass);
  if (view.scrollView) clip_ = parent.clip;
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
    return bake ? ShapeLayout(w, h, std::max(radius, 0.0f), stroke) : Shape(w, h, std::max(radius, 0.0f), stroke);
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

void ViewRenderer::DrawLabel(const View& view, const Label& label, const Pass& pass, Rect local) {
  if (!hasFonts() || label.color.a <= 0) return;
  // Text may run past its rectangle, but not by more than its size and a
  // few lines of the font.
  Quad reach = Place(local, pass.toPixel);
  if (OutOfSight(reach, std::max(reach.w, reach.h) + 4 * label.fontSize * pass.restScale, clip_)) return;
  LabelKey key;  // its text only once it is needed: labels rarely change
  key.pixelSize = LabelPixelSize(label.fontSize, pass.restScale);
  key.bold = label.bold;
  key.rich = label.richText;
  key.wrapWidth = label.wrap ? std::max(1, static_cast<int>(std::lround(std::abs(local.size.x) * pass.restScale))) : 0;
  key.r = Color::ToByte(label.color.r);
  key.g = Color::ToByte(label.color.g);
  key.b = Color::ToByte(label.color.b);
  key.align = label.align;
  key.lineSpacing = label.lineSpacing;
  CachedLabel* cached = LabelTexture(view, key, label.text);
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
    case TextAlign::TopLeft:
    case TextAlign::Left:
    case TextAlign::BottomLeft:
      x = 0;
      break;
    case TextAlign::Top:
    case TextAlign::Center:
    case TextAlign::Bottom:
      x = (rectW - textW) / 2;
      break;
    default:
      x = rectW - textW;
      break;
  }
  switch (label.align) {
    case TextAlign::TopLeft:
    case TextAlign::Top:
    case TextAlign::TopRight:
      firstBaseline = static_cast<float>(cached->ascent);
      break;
    case TextAlign::Left:
    case TextAlign::Center:
    case TextAlign::Right:
      firstBaseline = rectH / 2 + kBaselineBelowCentre * key.pixelSize - spread / 2;
      break;
    default:
      firstBaseline = rectH - static_cast<float>(cached->descent) - spread;
      break;
  }
  float y = firstBaseline - static_cast<float>(cached->ascent);
  float s = pass.restScale;
  Rect textRect{{local.min.x + x / s, local.max().y - (y + textH) / s}, {textW / s, textH / s}};
  BlitOp(cached->text, textRect, pass.toPixel, Tint(Color{1, 1, 1, label.color.a}, pass.alpha));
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

void ViewRenderer::DrawPieces(const CachedTexture& texture, const std::vector<Piece>& pieces, Color color, float alpha,
                              const std::vector<SDL_Rect>& covered, const CachedTexture* baked, SDL_Point fold) {
  std::array<uint8_t, 4> rgba = Tint(color, alpha);
  if (rgba[3] == 0) return;
  for (const Piece& piece : pieces) {
    if (!piece.solid) {
      bool hidden = false;
      for (const SDL_Rect& cover : covered) {
        SDL_Rect both{};
        if (SDL_IntersectRect(&piece.dst, &cover, &both) && SDL_RectEquals(&both, &piece.dst)) hidden = true;
      }
      if (hidden) continue;
      if (baked) {
        SDL_Rect src = piece.src;
        int c = baked->width / 2;
        if (fold.x > 0 && src.x >= c) src.x -= fold.x;
        if (fold.y > 0 && src.y >= c) src.y -= fold.y;
        CopyOp(*baked, src, piece.dst, {255, 255, 255, 255});
      } else if (texture.texture) CopyOp(texture, piece.src, piece.dst, rgba);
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

// --- the frame's operations --------------------------------------------------

namespace {

SDL_Rect Intersection(const SDL_Rect& a, const SDL_Rect& b) {
  SDL_Rect both{0, 0, 0, 0};
  if (!SDL_IntersectRect(&a, &b, &both)) return {0, 0, 0, 0};
  return both;
}

bool Empty(const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; }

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
  op.bounds = Intersection(reach, op.clip);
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

bool ViewRenderer::SameOp(const DrawOp& a, const std::vector<SDL_Vertex>& av, const DrawOp& b,
                          const std::vector<SDL_Vertex>& bv) const {
  auto same = [](const SDL_Rect& x, const SDL_Rect& y) { return SDL_RectEquals(&x, &y) == SDL_TRUE; };
  if (a.kind != b.kind || a.textureId != b.textureId || a.rgba != b.rgba || a.blend != b.blend ||
      !same(a.clip, b.clip) || !same(a.bounds, b.bounds))
    return false;
  switch (a.kind) {
    case DrawOp::Kind::Fill:
      return same(a.dst, b.dst);
    case DrawOp::Kind::Copy:
      return same(a.dst, b.dst) && same(a.src, b.src);
    case DrawOp::Kind::CopyEx:
      return same(a.src, b.src) && a.fdst.x == b.fdst.x && a.fdst.y == b.fdst.y && a.fdst.w == b.fdst.w &&
             a.fdst.h == b.fdst.h && a.angle == b.angle && a.flip == b.flip;
    case DrawOp::Kind::Fan:
      if (a.vertexCount != b.vertexCount) return false;
      for (uint32_t i = 0; i < a.vertexCount; ++i) {
        const SDL_Vertex& p = av[a.firstVertex + i];
        const SDL_Vertex& q = bv[b.firstVertex + i];
        if (p.position.x != q.position.x || p.position.y != q.position.y || p.tex_coord.x != q.tex_coord.x ||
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
void ViewRenderer::FindDamage(SDL_Rect output) {
  size_t n = lastOps_.size(), m = ops_.size();
  size_t head = 0;
  while (head < n && head < m && SameOp(lastOps_[head], lastVertices_, ops_[head], vertices_)) ++head;
  size_t tail = 0;
  while (tail < n - head && tail < m - head &&
         SameOp(lastOps_[n - 1 - tail], lastVertices_, ops_[m - 1 - tail], vertices_))
    ++tail;
  for (size_t i = head; i < n - tail; ++i) AddDamage(lastOps_[i].bounds);
  for (size_t i = head; i < m - tail; ++i) AddDamage(ops_[i].bounds);
  for (SDL_Rect& rect : damage_) rect = Intersection(rect, output);
  std::erase_if(damage_, Empty);
}

void ViewRenderer::AddDamage(SDL_Rect rect) {
  if (Empty(rect)) return;
  // Overlapping regions merge, and past a handful the frame is redrawn
  // within one rectangle: each region replays the operations it touches.
  constexpr size_t kMostRegions = 4;
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < damage_.size(); ++i) {
      if (!SDL_HasIntersection(&damage_[i], &rect)) continue;
      SDL_UnionRect(&damage_[i], &rect, &rect);
      damage_.erase(damage_.begin() + static_cast<long>(i));
      merged = true;
      break;
    }
  }
  damage_.push_back(rect);
  if (damage_.size() > kMostRegions) {
    SDL_Rect all = damage_[0];
    for (const SDL_Rect& r : damage_) SDL_UnionRect(&all, &r, &all);
    damage_.assign(1, all);
  }
}

void ViewRenderer::Replay(SDL_Rect viewport) {
  // Large opaque fills hide what was drawn before them, so anything wholly
  // under a later one is skipped, and anything it covers across a whole
  // side is cut back to the rest: the map under the side menu, the scrim
  // under the menu's panel.
  struct Occluder {
    size_t index;
    SDL_Rect rect;
  };
  constexpr int kOccluderArea = 48 * 48;
  std::vector<Occluder> occluders;
  for (size_t i = 0; i < ops_.size(); ++i) {
    const DrawOp& op = ops_[i];
    if (op.kind == DrawOp::Kind::Fill && !op.blend && op.bounds.w * op.bounds.h >= kOccluderArea)
      occluders.push_back({i, op.bounds});
  }
  // What of `area` the occluders from `first` on leave to be drawn.
  auto uncovered = [&](SDL_Rect area, size_t first) {
    for (size_t k = first; k < occluders.size() && !Empty(area); ++k) {
      const SDL_Rect& c = occluders[k].rect;
      if (!SDL_HasIntersection(&c, &area)) continue;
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
    if (Empty(rect)) return;
    SDL_RenderSetClipRect(renderer_, &rect);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, Color::ToByte(color.r), Color::ToByte(color.g), Color::ToByte(color.b), 255);
    SDL_RenderFillRect(renderer_, &rect);
  };
  for (const SDL_Rect& region : damage_) {
    counters_.damagedPixels += static_cast<int64_t>(region.w) * region.h;
    // Each pixel is cleared once, and not at all under an opaque panel: on
    // the software renderer filling is most of a frame's work.
    SDL_Rect inside = Intersection(region, viewport);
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
      while (firstLater < occluders.size() && occluders[firstLater].index <= i) ++firstLater;
      SDL_Rect area = uncovered(Intersection(ops_[i].bounds, region), firstLater);
      if (Empty(area)) continue;
      if (ops_[i].kind != DrawOp::Kind::Fill || ops_[i].blend) {
        Issue(ops_[i], area);
        continue;
      }
      // An opaque fill leaves out every hole the later ones would paint
      // over anyway (the cards on a map's background): filling is memory
      // traffic, and most of a frame's time.
      scratch_.assign(1, area);
      for (size_t k = firstLater; k < occluders.size() && scratch_.size() < 64; ++k)
        Subtract(scratch_, occluders[k].rect);
      for (const SDL_Rect& piece : scratch_)
        if (!Empty(piece)) Issue(ops_[i], piece);
    }
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
}

void ViewRenderer::Issue(const DrawOp& op, const SDL_Rect& area) {
  SDL_RenderSetClipRect(renderer_, &area);
  const auto& [r, g, b, a] = op.rgba;
  int64_t pixels = static_cast<int64_t>(area.w) * area.h;
  if (op.kind == DrawOp::Kind::Fill) {
    SDL_Rect part = Intersection(op.dst, area);
    (op.blend ? counters_.blendedFillPixels : counters_.opaqueFillPixels) += static_cast<int64_t>(part.w) * part.h;
  } else {
    (r == 255 && g == 255 && b == 255 ? counters_.plainCopyPixels : counters_.tintedCopyPixels) += pixels;
  }
  switch (op.kind) {
    case DrawOp::Kind::Fill: {
      SDL_SetRenderDrawBlendMode(renderer_, op.blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(renderer_, r, g, b, a);
      // Filled only where it shows, which the clip alone would not save:
      // the renderer clips a fill, but blends only what it fills.
      SDL_Rect part = Intersection(op.dst, area);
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
void ViewRenderer::ArcRows(const CachedTexture& ring, float left, float top, double turn, bool clockwise,
                           std::array<uint8_t, 4> rgba) {
  const int size = ring.width, half = size / 2;
  const int x0 = static_cast<int>(std::lround(left)), y0 = static_cast<int>(std::lround(top));
  const double quarter = std::numbers::pi / 2;
  const double c = size / 2.0;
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
      if (keepLow) copy({part.x, y, along - part.x, 1});
      else copy({along, y, part.x + part.w - along, 1});
    }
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

// --- caches ------------------------------------------------------------------

std::optional<ViewRenderer::CachedTexture> ViewRenderer::FromSvg(const std::string& svg, int w, int h, int corner) {
  SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
  SDL_Surface* surface = IMG_LoadSizedSVG_RW(rw, w, h);
  SDL_RWclose(rw);
  return FromSurface(surface, corner);
}

std::optional<ViewRenderer::CachedTexture> ViewRenderer::FromSurface(SDL_Surface* surface, int corner,
                                                                     bool makeTexture) {
  if (!surface) return std::nullopt;
  CachedTexture made;
  if (!makeTexture) {
    made.width = surface->w;
    made.height = surface->h;
  }
  if (corner > 0 && 2 * corner < surface->w && 2 * corner < surface->h) {
    SDL_Surface* rgba = surface->format->format == SDL_PIXELFORMAT_RGBA32
                            ? surface
                            : SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    if (rgba) {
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
      if (rgba != surface) SDL_FreeSurface(rgba);
    }
  }
  if (!makeTexture) {
    SDL_FreeSurface(surface);
    return made;
  }
  made.texture = SDL_CreateTextureFromSurface(renderer_, surface);
  made.width = surface->w;
  made.height = surface->h;
  SDL_FreeSurface(surface);
  if (!made.texture) return std::nullopt;
  SDL_SetTextureBlendMode(made.texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(made.texture, SDL_ScaleModeLinear);
  made.lastUsed = frame_;
  made.id = NewTextureId();
  return made;
}

ViewRenderer::CachedTexture* ViewRenderer::Shape(int w, int h, float radius, float stroke,
                                                 std::array<uint8_t, 4> rgba) {
  auto key = std::tuple_cat(ShapeKey(w, h, radius, stroke), std::make_tuple(Packed(rgba)));
  if (auto it = shapes_.find(key); it != shapes_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  // The corners hold everything that is not straight: the rounding and the
  // anti-aliased inside of an outline.
  int corner = static_cast<int>(std::ceil(std::max(radius, stroke))) + 1;
  // Only the white shape's pieces are worked out: a baked colour has the
  // same ones.
  bool white = rgba == std::array<uint8_t, 4>{255, 255, 255, 255};
  auto made = FromSurface(Multiplied(RoundedRect(w, h, radius, stroke), rgba), white ? corner : 0);
  if (made && !white) made->corner = corner;
  if (!made) return nullptr;
  ++counters_.shapeBuilds;
  return &(shapes_[key] = *made);
}

// The pieces follow from the shape itself: its corners hold all of the
// rounding, so between them a filled shape is solid up to its edges and an
// outline is soft across its edges and empty inside.
const ViewRenderer::CachedTexture* ViewRenderer::ShapeLayout(int w, int h, float radius, float stroke) {
  auto key = ShapeKey(w, h, radius, stroke);
  if (auto it = layouts_.find(key); it != layouts_.end()) return &it->second;
  CachedTexture made;
  made.width = w;
  made.height = h;
  int corner = static_cast<int>(std::ceil(std::max(radius, stroke))) + 1;
  if (2 * corner < w && 2 * corner < h) {
    made.corner = corner;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        bool inCorner = i != 1 && j != 1, middle = i == 1 && j == 1;
        made.patches[j * 3 + i] = inCorner     ? Patch::Mixed
                                  : stroke > 0 ? (middle ? Patch::Empty : Patch::Mixed)
                                               : Patch::Solid;
      }
  }
  return &(layouts_[key] = made);
}

const ViewRenderer::CachedTexture* ViewRenderer::BakedShape(const CachedTexture& layout, float radius, float stroke,
                                                            std::array<uint8_t, 4> rgba, SDL_Point& fold) {
  fold = {0, 0};
  int c = layout.corner;
  if (stroke > 0 || c <= 0) return Shape(layout.width, layout.height, radius, stroke, rgba);
  // Only the corners of a filled shape are copied, and they are those of a
  // shape two corners wide: that small one is made, and the copies fold
  // their far corners onto it.
  fold = {layout.width - 2 * c, layout.height - 2 * c};
  return Shape(2 * c, 2 * c, radius, 0, rgba);
}

ViewRenderer::CachedTexture* ViewRenderer::Ring(int w, int h, float stroke, float fill, bool clockwise,
                                                std::array<uint8_t, 4> rgb) {
  int colour = rgb[0] << 16 | rgb[1] << 8 | rgb[2];
  auto key = std::make_tuple(w, h, static_cast<int>(std::lround(stroke * 4)),
                             static_cast<int>(std::lround(fill * 4096)), clockwise, colour);
  if (auto it = rings_.find(key); it != rings_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%06x", colour);
  // A whole ring is worked out directly; an arc's round ends go through SVG.
  auto made = fill >= 0.9999f ? FromSurface(WholeRing(w, h, stroke, rgb))
                              : FromSvg(RingSvg(w, h, stroke, fill, clockwise, hex), w, h);
  if (!made) return nullptr;
  ++counters_.shapeBuilds;
  return &(rings_[key] = *made);
}

const ViewRenderer::PictureSource* ViewRenderer::Source(const std::string& picture) {
  // Looked up once: a frame asks for every picture it shows.
  auto it = sources_.find(picture);
  if (it == sources_.end()) {
    std::optional<PictureSource> source;
    if (auto file = resources_.PictureFile(picture)) {
      source.emplace();
      source->file = file->string();
      source->svg = HasExtension(source->file, ".svg");
      if (source->svg) {
        std::ifstream in(*file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        source->text = text.str();
      }
    }
    it = sources_.emplace(picture, std::move(source)).first;
  }
  return it->second ? &*it->second : nullptr;
}

ViewRenderer::CachedTexture* ViewRenderer::Picture(const std::string& picture, int w, int h,
                                                   std::array<uint8_t, 4> rgba) {
  const PictureSource* source = Source(picture);
  if (!source) return nullptr;
  // Bitmaps are loaded once and scaled by the renderer; vectors are
  // rasterised at every size they are shown at.
  auto key = std::make_tuple(picture, source->svg ? w : 0, source->svg ? h : 0, Packed(rgba));
  if (auto it = pictures_.find(key); it != pictures_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  SDL_Surface* surface = nullptr;
  if (source->svg) {
    SDL_RWops* rw = SDL_RWFromConstMem(source->text.data(), static_cast<int>(source->text.size()));
    surface = IMG_LoadSizedSVG_RW(rw, w, h);
    SDL_RWclose(rw);
  } else {
    surface = IMG_Load(source->file.c_str());
  }
  auto made = FromSurface(Multiplied(surface, rgba));
  if (!made) return nullptr;
  ++counters_.pictureBuilds;
  return &(pictures_[key] = *made);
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

// DejaVu Sans Bold draws the sharp and flat signs with hairline strokes
// beside its heavy letters ("D♭" reads as a D and a smudge). Over each sign
// the same glyph goes again, outlined, which thickens its strokes to the
// letters' weight; its advance is the plain glyph's, so nothing moves.
void ViewRenderer::DrawHeavyAccidentals(SDL_Surface* block, const std::string& text, SDL_Color color, int x, int y,
                                        int pixelSize) {
  static const std::string kSigns[] = {"\u266D", "\u266F"};
  const int outline = std::max(1, static_cast<int>(std::lround(pixelSize * 0.035f)));
  TTF_Font* plain = fonts_.Face(pixelSize, true);
  TTF_Font* heavy = nullptr;
  for (size_t at = 0; at < text.size(); ++at) {
    const std::string* sign = nullptr;
    for (const auto& s : kSigns)
      if (text.compare(at, s.size(), s) == 0) sign = &s;
    if (!sign) continue;
    if (!heavy && !(heavy = fonts_.Outlined(pixelSize, outline))) return;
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

ViewRenderer::CachedLabel* ViewRenderer::LabelTexture(const View& view, LabelKey& key, const std::string& text) {
  auto it = labels_.find(&view);
  if (it != labels_.end()) {
    const LabelKey& had = it->second.key;
    if (had.text == text && had.pixelSize == key.pixelSize && had.bold == key.bold && had.rich == key.rich &&
        had.wrapWidth == key.wrapWidth && had.r == key.r && had.g == key.g && had.b == key.b &&
        had.align == key.align && had.lineSpacing == key.lineSpacing) {
      it->second.text.lastUsed = frame_;
      return &it->second;
    }
  }
  key.text = text;
  TTF_Font* font = fonts_.Face(key.pixelSize, key.bold);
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
      case TextAlign::Top:
      case TextAlign::Center:
      case TextAlign::Bottom:
        lineX = (width - line.width) / 2;
        break;
      case TextAlign::TopRight:
      case TextAlign::Right:
      case TextAlign::BottomRight:
        lineX = width - line.width;
        break;
      default:
        break;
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
  label.text.id = NewTextureId();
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
  // A layout is a few bytes; those of sizes an animation passed through go
  // in bulk now and then.
  if (layouts_.size() > 1024) layouts_.clear();
  trim(shapes_, 256);
  trim(rings_, 64);
  trim(pictures_, 128);
  if (cacheBudget > 0) KeepWithinBudget();
}

void ViewRenderer::KeepWithinBudget() {
  auto bytes = [](const CachedTexture& t) {
    return t.texture ? static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 4 : 0;
  };
  size_t total = 0;
  // What may go: not drawn in the last frames, oldest first.
  std::vector<std::tuple<uint64_t, size_t, std::function<void()>>> old;
  auto gather = [&](auto& cache) {
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      const size_t size = bytes(it->second);
      total += size;
      if (size && frame_ - it->second.lastUsed > 2)
        old.emplace_back(it->second.lastUsed, size, [&cache, key = it->first] {
          auto found = cache.find(key);
          SDL_DestroyTexture(found->second.texture);
          cache.erase(found);
        });
    }
  };
  gather(shapes_);
  gather(rings_);
  gather(pictures_);
  for (auto it = labels_.begin(); it != labels_.end(); ++it) {
    const size_t size = bytes(it->second.text);
    total += size;
    if (size && frame_ - it->second.text.lastUsed > 2)
      old.emplace_back(it->second.text.lastUsed, size, [this, view = it->first] {
        auto found = labels_.find(view);
        SDL_DestroyTexture(found->second.text.texture);
        labels_.erase(found);
      });
  }
  if (total <= cacheBudget) return;
  std::sort(old.begin(), old.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  for (auto& [used, size, drop] : old) {
    if (total <= cacheBudget) break;
    drop();
    total -= size;
  }
}

}  // namespace earwise
