/*
 * Decodes PNG and JPEG pictures to RGBA and writes PNGs through stb, with stb_image's heap use
 * charged to a budget. stb's allocation hooks take no context argument, so the budget travels in
 * the thread-local `current`: each entry point that reads or frees a picture sets it, calls stb
 * and puts the former value back. The hooks come before the stb includes because the STBI_ macros
 * name them. Encoding uses stb_image_write, which these macros do not reach, so it is not charged.
 */
#include "stb_codecs.h"

#include <cstdlib>
#include <cstring>

namespace earwise::net::stb {
namespace {

// The budget of the decode running on this thread.
thread_local Budget* current = nullptr;
// Each block carries its size in front, so a free gives it back to the budget.
constexpr size_t kHeader = 16;

// Asked again at every allocation, which is how a cancel flag set during a decode takes effect.
// With no budget in place everything is refused.
bool Refused(size_t more) {
  Budget* budget = current;
  return !budget || (budget->cancelled && budget->cancelled->load()) || more > budget->bytesLeft;
}

// Only the size asked for is charged, not the header: with 100 bytes left, a request for 60 leaves
// 40, and a following one for 41 is refused.
void* Allocate(size_t size) {
  if (Refused(size)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  current->bytesLeft -= size;
  return block + kHeader;
}

void Release(void* pointer) {
  if (!pointer) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  // The credit goes to whichever budget is current, so it must be the one that was charged. With
  // none, the block is still freed.
  if (current) current->bytesLeft += size;
  std::free(block);
}

void* Reallocate(void* pointer, size_t size) {
  if (!pointer) return Allocate(size);
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  size_t old = 0;
  std::memcpy(&old, block, sizeof old);
  // Only growth counts against the budget, but shrinking still fails once cancelled. On failure
  // the old block stays valid and charged, as with realloc.
  if (Refused(size > old ? size - old : 0)) return nullptr;
  auto* moved = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (!moved) return nullptr;
  std::memcpy(moved, &size, sizeof size);
  // The old size is added before the new one is taken off: with 30 left, growing 100 to 120 gives
  // 30 + 100 - 120 = 10.
  current->bytesLeft = current->bytesLeft + old - size;
  return moved + kHeader;
}

}  // namespace
}  // namespace earwise::net::stb

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MALLOC(size) earwise::net::stb::Allocate(size)
#define STBI_REALLOC(pointer, size) earwise::net::stb::Reallocate(pointer, size)
#define STBI_FREE(pointer) earwise::net::stb::Release(pointer)
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace earwise::net::stb {

namespace {

bool PngOrJpeg(const std::string& bytes) {
  static const char kPng[] = "\x89PNG\r\n\x1a\n";
  // Comparing 8 bytes leaves out the literal's closing null.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return true;
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

const stbi_uc* Data(const std::string& bytes) { return reinterpret_cast<const stbi_uc*>(bytes.data()); }

void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

bool Info(const std::string& bytes, int& width, int& height) {
  // stb takes the length as an int, so longer input is turned away before the casts below.
  if (!PngOrJpeg(bytes) || bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
  // Reading a header takes a small block for the JPEG reader's state only.
  Budget header{1 << 20, nullptr};
  Budget* outer = current;
  current = &header;
  int components = 0;
  const bool known = stbi_info_from_memory(Data(bytes), static_cast<int>(bytes.size()), &width, &height, &components);
  current = outer;
  return known && width > 0 && height > 0;
}

// The pixels stay charged to `budget` after the return, until FreePixels gives them back. The last
// argument, 4, asks for four channels whatever the file holds; `components` gets the file's own
// count and is dropped.
unsigned char* DecodeRgba(const std::string& bytes, Budget& budget, int& width, int& height) {
  if (!PngOrJpeg(bytes) || bytes.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  Budget* outer = current;
  current = &budget;
  int components = 0;
  unsigned char* pixels =
      stbi_load_from_memory(Data(bytes), static_cast<int>(bytes.size()), &width, &height, &components, 4);
  current = outer;
  return pixels;
}

// Pass the budget the decode was given, as the credit goes there. Null pixels are fine, since
// Release ignores them.
void FreePixels(unsigned char* pixels, Budget& budget) {
  Budget* outer = current;
  current = &budget;
  stbi_image_free(pixels);
  current = outer;
}

bool EncodePng(const unsigned char* rgba, int width, int height, std::string& png) {
  // Append only adds to the string, so old content would end up in front of the picture.
  png.clear();
  return stbi_write_png_to_func(Append, &png, width, height, 4, rgba, width * 4) != 0;
}

}  // namespace earwise::net::stb
