#pragma once

#include <cstdint>

namespace earwise {

// Fills `w` × `h` pixels of four bytes each, rows `pitch` bytes apart, with
// `color`: the first row two pixels at a time, every other row copied from
// it. WebAssembly without SIMD stores one pixel at a time at a fraction of
// the speed the browser copies memory at, and opaque fills are most of a
// frame's work on a phone's 2.5 million pixels.
void FillRows(uint8_t* pixels, int pitch, int w, int h, uint32_t color);

}  // namespace earwise
