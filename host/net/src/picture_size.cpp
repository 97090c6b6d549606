// The width and height a picture file says it has, read from its header
// before anything is decoded: a few kilobytes of PNG may declare a picture
// of billions of pixels, and the decoder would try to allocate all of it.
#include <cstdint>
#include <string_view>

#include "net_internal.h"

namespace earwise::net {

namespace {

uint32_t Byte(const std::string& b, size_t at) { return static_cast<unsigned char>(b[at]); }
uint32_t Big16(const std::string& b, size_t at) { return Byte(b, at) << 8 | Byte(b, at + 1); }
uint32_t Big32(const std::string& b, size_t at) { return Big16(b, at) << 16 | Big16(b, at + 2); }
uint32_t Little16(const std::string& b, size_t at) { return Byte(b, at) | Byte(b, at + 1) << 8; }
uint32_t Little24(const std::string& b, size_t at) { return Little16(b, at) | Byte(b, at + 2) << 16; }
uint32_t Little32(const std::string& b, size_t at) { return Little16(b, at) | Little16(b, at + 2) << 16; }

bool StartsWith(const std::string& b, size_t at, std::string_view text) {
  return b.size() >= at + text.size() && std::string_view(b).substr(at, text.size()) == text;
}

std::optional<PictureSize> Png(const std::string& b) {
  if (b.size() < 24 || !StartsWith(b, 12, "IHDR")) return std::nullopt;
  return PictureSize{Big32(b, 16), Big32(b, 20)};
}

std::optional<PictureSize> Gif(const std::string& b) {
  if (b.size() < 10) return std::nullopt;
  return PictureSize{Little16(b, 6), Little16(b, 8)};
}

// The frame header (SOFn) follows any number of other segments.
std::optional<PictureSize> Jpeg(const std::string& b) {
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (Byte(b, at) != 0xFF) return std::nullopt;
    const uint32_t marker = Byte(b, at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const uint32_t length = Big16(b, at + 2);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return std::nullopt;
      return PictureSize{Big16(b, at + 7), Big16(b, at + 5)};
    }
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<PictureSize> Webp(const std::string& b) {
  if (b.size() < 30) return std::nullopt;
  if (StartsWith(b, 12, "VP8 ")) return PictureSize{Little16(b, 26) & 0x3FFF, Little16(b, 28) & 0x3FFF};
  if (StartsWith(b, 12, "VP8L")) {
    const uint32_t bits = Little32(b, 21);
    return PictureSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (StartsWith(b, 12, "VP8X")) return PictureSize{Little24(b, 24) + 1, Little24(b, 27) + 1};
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> DeclaredPictureSize(const std::string& bytes) {
  if (StartsWith(bytes, 0, std::string_view("\x89PNG\r\n\x1a\n", 8))) return Png(bytes);
  if (StartsWith(bytes, 0, "GIF87a") || StartsWith(bytes, 0, "GIF89a")) return Gif(bytes);
  if (StartsWith(bytes, 0, "\xFF\xD8")) return Jpeg(bytes);
  if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WEBP")) return Webp(bytes);
  return std::nullopt;
}

}  // namespace earwise::net
