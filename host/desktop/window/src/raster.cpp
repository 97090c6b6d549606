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

std::vector<uint8_t> RingCoverage(int w, int h, float stroke) {
  std::vector<uint8_t> coverage(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)));
  float cx = w / 2.0f, cy = h / 2.0f, outer = std::min(cx, cy), inner = stroke > 0 ? outer - stroke : -1;
  uint8_t* p = coverage.data();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x, ++p) {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      float a = std::clamp(outer + 0.5f - d, 0.0f, 1.0f);
      if (inner >= 0) a -= std::min(a, std::clamp(inner + 0.5f - d, 0.0f, 1.0f));
      *p = static_cast<uint8_t>(std::lround(a * 255));
    }
  }
  return coverage;
}

SDL_Surface* WholeRing(int w, int h, const std::vector<uint8_t>& coverage, std::array<uint8_t, 4> rgb) {
  if (coverage.size() != static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0))) return nullptr;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return nullptr;
  const uint8_t* a = coverage.data();
  for (int y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch;
    for (int x = 0; x < w; ++x, p += 4, ++a) {
      p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2];
      p[3] = *a;
    }
  }
  return surface;
}

}  // namespace earwise::render
