#include "raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace earwise::render {

namespace {

std::string Num(float v) {
  std::ostringstream out;
  out.precision(6);
  out << v;
  return out.str();
}

// The signed distance from a pixel centre to a rounded rectangle centred at
// (cx, cy) with half-size (hx, hy) and corner radius r: negative inside.
float RoundedRectDistance(float px, float py, float cx, float cy, float hx, float hy, float r) {
  float qx = std::abs(px - cx) - (hx - r), qy = std::abs(py - cy) - (hy - r);
  if (qx > 0 && qy > 0) return std::sqrt(qx * qx + qy * qy) - r;  // in a corner
  return std::max(qx, qy) - r;
}

}  // namespace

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

namespace {

// What RoundedRect draws at each pixel, as a byte of coverage.
class RoundedRectCoverage {
 public:
  RoundedRectCoverage(int w, int h, float radius, float stroke) : w_(w), cx_(w / 2.0f), cy_(h / 2.0f), stroke_(stroke) {
    r_ = std::clamp(radius, 0.0f, std::min(cx_, cy_));
    innerR_ = std::max(0.0f, r_ - stroke);
    // Away from the corners a row is the same from one end to the other but
    // for its first and last few pixels: those are worked out, the middle is
    // the row's centre's.
    band_ = static_cast<int>(std::ceil(std::max(r_, stroke))) + 1;
    edge_ = std::min(band_, (w + 1) / 2);
  }
  int edge() const { return edge_; }
  bool HasMiddle() const { return w_ - edge_ > edge_; }
  uint8_t At(int x, int y) const {
    if (x >= edge_ && x < w_ - edge_) x = w_ / 2;
    float px = x + 0.5f, py = y + 0.5f;
    float a = Coverage(RoundedRectDistance(px, py, cx_, cy_, cx_, cy_, r_));
    if (stroke_ > 0 && a > 0)
      a -= std::min(a, Coverage(RoundedRectDistance(px, py, cx_, cy_, cx_ - stroke_, cy_ - stroke_, innerR_)));
    return static_cast<uint8_t>(std::lround(a * 255));
  }

 private:
  static float Coverage(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }
  int w_;
  float cx_, cy_, stroke_, r_ = 0, innerR_ = 0;
  int band_ = 0, edge_ = 0;
};

// A pixel of coverage `a` in `rgba`, as Multiplied makes it of a white one.
void Put(uint8_t* p, std::array<uint8_t, 4> rgba, uint8_t a) {
  p[0] = rgba[0], p[1] = rgba[1], p[2] = rgba[2];
  p[3] = static_cast<uint8_t>((a * rgba[3] + 127) / 255);
}

}  // namespace

SDL_Surface* RoundedRect(int w, int h, float radius, float stroke) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return nullptr;
  PaintRoundedRect(static_cast<uint8_t*>(surface->pixels), surface->pitch, w, h, radius, stroke, {255, 255, 255, 255});
  return surface;
}

int RoundedRectCorner(float radius, float stroke) { return static_cast<int>(std::ceil(std::max(radius, stroke))) + 1; }

void PaintRoundedRect(uint8_t* pixels, int pitch, int w, int h, float radius, float stroke, std::array<uint8_t, 4> rgba,
                      SDL_Point span) {
  const RoundedRectCoverage shape(w, h, radius, stroke);
  const bool pieces = span.x > 0 || span.y > 0;
  const int c = pieces ? RoundedRectCorner(radius, stroke) : 0;
  // The pixels painted, and the whole shape's row and column each stands for.
  const int outW = pieces ? 2 * c + span.x : w, outH = pieces ? 2 * c + span.y : h;
  auto column = [&](int x) { return !pieces || x < c + span.x ? x : x - (c + span.x) + (w - c); };
  auto rowOf = [&](int y) { return !pieces || y < c + span.y ? y : y - (c + span.y) + (h - c); };
  const int edge = shape.edge();
  for (int y = 0; y < outH; ++y) {
    const int fullY = rowOf(y);
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * pitch);
    auto put = [&](int x, uint8_t a) { Put(reinterpret_cast<uint8_t*>(row + x), rgba, a); };
    if (!pieces) {
      for (int x = 0; x < edge; ++x) put(x, shape.At(x, fullY));
      for (int x = std::max(edge, w - edge); x < w; ++x) put(x, shape.At(x, fullY));
      if (shape.HasMiddle()) {
        put(edge, shape.At(edge, fullY));
        std::fill(row + edge + 1, row + (w - edge), row[edge]);
      }
      continue;
    }
    // Corners and bands: c < w / 2, so the middle columns are all alike.
    for (int x = 0; x < c; ++x) put(x, shape.At(x, fullY));
    for (int x = c + span.x; x < outW; ++x) put(x, shape.At(column(x), fullY));
    if (span.x > 0) {
      put(c, shape.At(c, fullY));
      std::fill(row + c + 1, row + c + span.x, row[c]);
    }
  }
}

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

SDL_Surface* WholeRing(int w, int h, float stroke, std::array<uint8_t, 4> rgb) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return nullptr;
  PaintWholeRing(static_cast<uint8_t*>(surface->pixels), surface->pitch, w, h, stroke, rgb);
  return surface;
}

void PaintWholeRing(uint8_t* pixels, int pitch, int w, int h, float stroke, std::array<uint8_t, 4> rgb) {
  float cx = w / 2.0f, cy = h / 2.0f, outer = std::min(cx, cy), inner = stroke > 0 ? outer - stroke : -1;
  auto exact = [&](float dx, float dy) {
    float d = std::hypot(dx, dy);
    float a = std::clamp(outer + 0.5f - d, 0.0f, 1.0f);
    if (inner >= 0) a -= std::min(a, std::clamp(inner + 0.5f - d, 0.0f, 1.0f));
    return static_cast<uint8_t>(std::lround(a * 255));
  };
  // Only the pixels within half a pixel of the ring's two edges are partly
  // covered; the others are plainly in or out, which their squared distance
  // from the centre tells without a root. A margin well past any rounding
  // of that root leaves every doubtful pixel to the exact sum above.
  constexpr double kMargin = 0.05;
  // Squared radii; -1 where no pixel can be surely within it.
  auto squared = [](double r) { return r > 0 ? r * r : -1.0; };
  const double outerIn = squared(outer - 0.5 - kMargin), outerOut = squared(outer + 0.5 + kMargin);
  const double innerIn = squared(inner - 0.5 - kMargin), innerOut = squared(inner + 0.5 + kMargin);
  for (int y = 0; y < h; ++y) {
    auto* p = pixels + static_cast<ptrdiff_t>(y) * pitch;
    const float dy = y + 0.5f - cy;
    for (int x = 0; x < w; ++x, p += 4) {
      const float dx = x + 0.5f - cx;
      const double dd = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
      uint8_t a = 255;
      if (dd >= outerOut) a = 0;
      else if (dd > outerIn) a = exact(dx, dy);
      else if (inner < 0 || dd >= innerOut) a = 255;
      else if (dd > innerIn) a = exact(dx, dy);
      else a = 0;
      p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2];
      p[3] = a;
    }
  }
}

}  // namespace earwise::render
