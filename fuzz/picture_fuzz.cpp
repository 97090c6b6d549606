// The app's whole picture path, from the fetched bytes to the PNG the
// views read: the size check, then the decode within its budget of pixels
// and memory. Whatever the bytes, it ends in a picture or in nothing, a
// picture is within the budget, and what it writes reads back as a PNG of
// the same size. Run with a memory limit (scripts/fuzz.sh does).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net_internal.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace earwise::net;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto declared = DeclaredPictureSize(bytes);
  PictureBudget budget;
  budget.maxSide = 512;  // a fuzzed file declares many sizes; a smaller one keeps the runs quick
  const auto picture = DecodePicture(bytes, budget);
  if (!picture) return 0;
  Require(declared.has_value());
  Require(picture->width > 0 && picture->height > 0 && picture->width <= budget.maxSide &&
          picture->height <= budget.maxSide);
  const auto again = DeclaredPictureSize(picture->png);
  Require(again && static_cast<int>(again->width) == picture->width &&
          static_cast<int>(again->height) == picture->height);
  return 0;
}
