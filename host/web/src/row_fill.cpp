#include "host/web/row_fill.h"

#include <cstddef>
#include <cstring>

namespace earwise {

void FillRows(uint8_t* pixels, int pitch, int w, int h, uint32_t color) {
  if (w <= 0 || h <= 0) return;
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  // Stores of eight bytes where they are aligned to them, four around.
  uint8_t* p = pixels;
  uint8_t* const end = pixels + rowBytes;
  if (reinterpret_cast<uintptr_t>(p) & 7) {
    std::memcpy(p, &color, 4);
    p += 4;
  }
  const uint64_t two = static_cast<uint64_t>(color) << 32 | color;
  for (; p + 8 <= end; p += 8) std::memcpy(p, &two, 8);
  if (p < end) std::memcpy(p, &color, 4);
  for (int y = 1; y < h; ++y) std::memcpy(pixels + static_cast<ptrdiff_t>(y) * pitch, pixels, rowBytes);
}

}  // namespace earwise
