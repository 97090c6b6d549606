#include <filesystem>
#include <future>
#include <string>

#include "host/text/fonts.h"

namespace earwise {

// A build without fontconfig (the web app) carries its faces in a folder of
// their own, $EARWISE_FONT_DIR: "DejaVu Sans" is DejaVuSans.ttf and
// DejaVuSans-Bold.ttf there, as Debian's fonts-dejavu-core names them.
std::string FindFontFile(const std::string& family, bool bold) {
  const char* dir = std::getenv("EARWISE_FONT_DIR");
  std::string name;
  for (char c : family)
    if (c != ' ') name += c;
  std::filesystem::path file =
      std::filesystem::path(dir && *dir ? dir : "fonts") / (name + (bold ? "-Bold" : "") + ".ttf");
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) ? file.string() : std::string();
}

// Nothing to wait for: no thread, which a browser's main thread has none of.
std::shared_future<FontFiles> FindFontFilesSoon(const std::string& family) {
  std::promise<FontFiles> found;
  found.set_value({FindFontFile(family, false), FindFontFile(family, true)});
  return found.get_future().share();
}

}  // namespace earwise
