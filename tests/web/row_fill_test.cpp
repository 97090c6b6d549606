#include "host/web/row_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace earwise {
namespace {

// Every pixel of the rectangle gets the colour, whatever the alignment of
// its first pixel and its width; nothing outside it (the bytes of the row
// before and after, the rows' padding) is touched.
TEST(RowFillTest, FillsExactlyTheRectangleAtAnyAlignmentAndWidth) {
  constexpr uint32_t kColor = 0x80402010u, kAround = 0xdeadbeefu;
  struct Case {
    int offset, w, h, padding;
  };
  const Case cases[] = {{0, 1, 1, 0}, {1, 1, 3, 0}, {0, 2, 2, 1}, {1, 2, 2, 1},  {0, 7, 4, 3},
                        {1, 7, 4, 3}, {0, 8, 5, 0}, {1, 9, 5, 2}, {3, 64, 9, 5}, {2, 0, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", " << c.w << " x " << c.h << ", padding "
                                    << c.padding);
    const int stride = c.offset + c.w + c.padding + 1;  // pixels a row, with one after the rectangle
    std::vector<uint32_t> pixels(static_cast<size_t>(stride) * (c.h + 1), kAround);
    FillRows(reinterpret_cast<uint8_t*>(pixels.data() + c.offset), stride * 4, c.w, c.h, kColor);
    for (int y = 0; y <= c.h; ++y)
      for (int x = 0; x < stride; ++x) {
        const bool inside = y < c.h && x >= c.offset && x < c.offset + c.w;
        ASSERT_EQ(pixels[static_cast<size_t>(y) * stride + x], inside ? kColor : kAround) << "at " << x << ", " << y;
      }
  }
}

}  // namespace
}  // namespace earwise
