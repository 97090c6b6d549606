/*
 * Asks fontconfig for its closest match to a family and weight, and keeps the file only when the
 * matched family is the one asked for, ignoring case.
 */
#include "host/text/fonts.h"

#include <fontconfig/fontconfig.h>

#include <strings.h>

#include "host/text/library_leaks.h"

namespace earwise {

std::string FindFontFile(const std::string& family, bool bold) {
  LibraryAllocations fontconfig;
  if (!FcInit()) return {};
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  // FcFontMatch expects a pattern that both substitutions have already completed.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string file;
  if (match) {
    FcChar8* matchedFamily = nullptr;
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
        strcasecmp(reinterpret_cast<const char*>(matchedFamily), family.c_str()) == 0 &&
        FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
      file = reinterpret_cast<const char*>(path);
    // The path string belongs to the match, so it is copied into file before this frees it.
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}

std::shared_future<FontFiles> FindFontFilesSoon(const std::string& family) {
  // The lambda copies family because the caller's string may be gone before the thread reads it.
  return std::async(std::launch::async,
                    [family] {
                      return FontFiles{FindFontFile(family, false), FindFontFile(family, true)};
                    })
      .share();
}

}  // namespace earwise
