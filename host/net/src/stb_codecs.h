#pragma once
// The picture codecs of stb (Debian's libstb-dev), built here with the
// allocator of a budget: a decode that would need more memory than its
// budget fails at that allocation instead of taking it.
#include <atomic>
#include <cstddef>
#include <string>

namespace earwise::net::stb {

struct Budget {
  size_t bytesLeft = 0;
  // Set from another thread to make the decode fail at its next allocation.
  const std::atomic<bool>* cancelled = nullptr;
};

// Width and height of a PNG or JPEG as the decoder reads its header; false
// for any other kind of file.
bool Info(const std::string& bytes, int& width, int& height);

// Decodes a PNG or JPEG to 8-bit RGBA within `budget`; null when it cannot.
// Free the pixels with FreePixels on the same thread.
unsigned char* DecodeRgba(const std::string& bytes, Budget& budget, int& width, int& height);
void FreePixels(unsigned char* pixels, Budget& budget);

// A plain PNG of RGBA pixels.
bool EncodePng(const unsigned char* rgba, int width, int height, std::string& png);

}  // namespace earwise::net::stb
