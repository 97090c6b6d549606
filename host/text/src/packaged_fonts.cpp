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

// The page's files are in memory already: none is mapped, and they are read.
std::shared_ptr<const MappedFile> MappedFile::Map(const std::string&) { return nullptr; }
MappedFile::~MappedFile() = default;

FontFiles FindFontFiles(const std::string& family) {
  return {FindFontFile(family, false), FindFontFile(family, true), nullptr, nullptr};
}

// Nothing to wait for: no thread, which a browser's main thread has none of.
std::shared_future<FontFiles> FindFontFilesSoon(const std::string& family) {
  std::promise<FontFiles> found;
  found.set_value(FindFontFiles(family));
  return found.get_future().share();
}

}  // namespace earwise
