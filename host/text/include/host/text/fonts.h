#pragma once

#include <future>
#include <string>

namespace earwise {

// The file of a font family's regular or bold face, found with fontconfig
// ("DejaVu Sans" ships with the system). Empty when fontconfig has nothing
// that matches the family itself (its fallback to another family is refused,
// so a missing font is noticed instead of silently replaced).
std::string FindFontFile(const std::string& family, bool bold);

struct FontFiles {
  std::string regular;
  std::string bold;
};
// Both faces of a family, looked up on a thread of its own: fontconfig reads
// its configuration and caches first, which takes about as long as opening
// the window, and the two can happen side by side.
std::shared_future<FontFiles> FindFontFilesSoon(const std::string& family);

}  // namespace earwise
