#pragma once
// PNG and JPEG through libpng and libjpeg(-turbo), the Debian libraries
// built and fuzzed for untrusted files, each within a budget: a side no
// longer than it allows, the memory it allows (libpng's every allocation,
// libjpeg's large ones), a bounded number of JPEG scans, and a cancel that
// ends the decode at its next row or scan.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace earwise::net::codecs {

struct Budget {
  int maxSide = 2048;
  size_t bytesLeft = 64 * 1024 * 1024;
  // Set from another thread to end the decode.
  const std::atomic<bool>* cancelled = nullptr;
};

// Width and height a PNG or JPEG declares, as its decoder reads the
// header; false for any other file.
bool Info(const std::string& bytes, int& width, int& height);

// Decodes a PNG or JPEG to 8-bit RGBA rows within `budget`.
bool DecodeRgba(const std::string& bytes, Budget& budget, int& width, int& height, std::vector<unsigned char>& rgba);

// A plain PNG of RGBA pixels.
bool EncodePng(const std::vector<unsigned char>& rgba, int width, int height, std::string& png);

}  // namespace earwise::net::codecs
