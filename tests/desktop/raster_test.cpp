// The shapes the renderer paints itself: a shape kept as its pieces holds
// exactly the whole shape's pixels, and a whole ring painted the quick way
// holds exactly the coverage worked out pixel by pixel.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "raster.h"

namespace earwise::render {
namespace {

using Pixels = std::vector<uint8_t>;

TEST(RasterTest, AShapeInPiecesHoldsTheWholeShapesPixels) {
  struct Case {
    int w, h;
    float radius, stroke;
    std::array<uint8_t, 4> rgba;
    SDL_Point span;
  } cases[] = {
      {1000, 1500, 62.4f, 0, {255, 255, 255, 255}, {256, 256}},  // a card a phone's screen wide
      {803, 161, 41.6f, 2.6f, {54, 133, 181, 255}, {256, 256}},  // a map card's outline, in its colour
      {964, 910, 31.2f, 0, {43, 52, 64, 20}, {256, 256}},        // the shadow's ink, not opaque
      {300, 120, 49.5f, 0, {255, 255, 255, 255}, {7, 3}},        // edges longer than a few spans
      {41, 37, 5, 12, {255, 255, 255, 255}, {1, 1}},             // an outline wider than its rounding
      {400, 100, 45, 0, {255, 255, 255, 255}, {13, 20}},         // little straight edge left between corners
      {50, 50, 0.5f, 0, {255, 255, 255, 255}, {5, 5}},           // hardly rounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " r" + std::to_string(c.radius) + " s" +
                 std::to_string(c.stroke));
    const int corner = RoundedRectCorner(c.radius, c.stroke);
    ASSERT_LT(2 * corner, std::min(c.w, c.h));
    const SDL_Point span{std::min(c.span.x, c.w - 2 * corner), std::min(c.span.y, c.h - 2 * corner)};
    Pixels whole(static_cast<size_t>(c.w) * c.h * 4);
    PaintRoundedRect(whole.data(), c.w * 4, c.w, c.h, c.radius, c.stroke, c.rgba);
    const int pw = 2 * corner + span.x, ph = 2 * corner + span.y;
    Pixels pieces(static_cast<size_t>(pw) * ph * 4);
    PaintRoundedRect(pieces.data(), pw * 4, c.w, c.h, c.radius, c.stroke, c.rgba, span);
    // Where the pieces keep the whole shape's pixel: the corners as they
    // are, an edge's middle repeating every span.
    auto kept = [corner](int at, int size, int every) {
      if (at < corner) return at;
      if (at >= size - corner) return at - (size - corner) + corner + every;
      return corner + (at - corner) % every;
    };
    int wrong = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const uint8_t* a = &whole[(static_cast<size_t>(y) * c.w + x) * 4];
        const uint8_t* b = &pieces[(static_cast<size_t>(kept(y, c.h, span.y)) * pw + kept(x, c.w, span.x)) * 4];
        if (!std::equal(a, a + 4, b) && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0);
    // And painting the whole shape is what the surface-making one draws.
    SDL_Surface* surface = Multiplied(RoundedRect(c.w, c.h, c.radius, c.stroke), c.rgba);
    ASSERT_NE(surface, nullptr);
    bool same = true;
    for (int y = 0; y < c.h && same; ++y)
      same = std::equal(whole.begin() + static_cast<ptrdiff_t>(y) * c.w * 4,
                        whole.begin() + static_cast<ptrdiff_t>(y + 1) * c.w * 4,
                        static_cast<const uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch);
    EXPECT_TRUE(same);
    SDL_FreeSurface(surface);
  }
}

TEST(RasterTest, AWholeRingIsItsCoverageWorkedOutPixelByPixel) {
  struct Case {
    int w, h;
    float stroke;
  } cases[] = {
      {552, 552, 78}, {553, 553, 78}, {858, 858, 78}, {300, 200, 30}, {200, 300, 0},  // discs too
      {64, 64, 1},    {65, 64, 0.6f}, {40, 40, 25},   {3, 3, 1},      {1, 1, 0},     {2, 2, 0.25f},
  };
  const std::array<uint8_t, 4> blue{54, 133, 181, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " s" + std::to_string(c.stroke));
    Pixels ring(static_cast<size_t>(c.w) * c.h * 4);
    PaintWholeRing(ring.data(), c.w * 4, c.w, c.h, c.stroke, blue);
    const float cx = c.w / 2.0f, cy = c.h / 2.0f, outer = std::min(cx, cy);
    const float inner = c.stroke > 0 ? outer - c.stroke : -1;
    int wrong = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
        float a = std::clamp(outer + 0.5f - d, 0.0f, 1.0f);
        if (inner >= 0) a -= std::min(a, std::clamp(inner + 0.5f - d, 0.0f, 1.0f));
        const std::array<uint8_t, 4> want{blue[0], blue[1], blue[2], static_cast<uint8_t>(std::lround(a * 255))};
        const uint8_t* got = &ring[(static_cast<size_t>(y) * c.w + x) * 4];
        if (!std::equal(want.begin(), want.end(), got) && ++wrong <= 3)
          ADD_FAILURE() << "pixel " << x << "," << y << ": alpha " << int{got[3]} << ", not " << int{want[3]};
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace earwise::render
