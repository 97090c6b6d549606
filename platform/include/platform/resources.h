#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace earwise {

// A text resource that is there but cannot be taken as one: a folder, a
// file larger than any catalog or template, a file that cannot be read.
// The message names the file.
struct ResourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The largest text resource read: many times the largest template, and far
// below what would strain the memory of the parse.
inline constexpr std::uintmax_t kMaxTextResourceBytes = 4 * 1024 * 1024;

// Resources by path, as the app names them: JSON text ("lessonData"),
// templates ("Prefabs/LessonPanel"), pictures ("Vevorer/3") and clips
// ("Audio/piano/3/C#"). The extension is found on disk.
class Resources {
 public:
  explicit Resources(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  // The text of "<path>.json" (or of "<path>" itself when it has an
  // extension); nothing when there is no such file. Throws ResourceError
  // when it is a folder, larger than kMaxTextResourceBytes or unreadable.
  std::optional<std::string> ReadText(const std::string& resourcePath) const;
  // The file of a picture (.svg, .png) or clip (.wav, .ogg); empty when missing.
  std::optional<std::filesystem::path> PictureFile(const std::string& resourcePath) const;
  std::optional<std::filesystem::path> ClipFile(const std::string& resourcePath) const;
  // A picture made at run time (a fetched player picture) under a name of
  // its own, found by PictureFile like the shipped ones.
  void AddPicture(const std::string& resourcePath, std::filesystem::path file);

  // Where the resources are, so that a build, an installed copy and a moved
  // copy all run without a path baked in: $EARWISE_RESOURCES, else the first
  // folder with templates among "resources" beside the executable,
  // "../share/earwise" (an install) and "../resources" (a build tree, whose
  // binaries sit one folder below it); else `fallback` when one is given,
  // else the install's folder, for the error to name.
  static std::filesystem::path Locate(const std::filesystem::path& executableDir,
                                      const std::filesystem::path& fallback = {});

 private:
  std::optional<std::filesystem::path> FindWithExtension(const std::string& resourcePath,
                                                         std::initializer_list<const char*> extensions) const;
  std::filesystem::path root_;
  std::map<std::string, std::filesystem::path> addedPictures_;
};

}  // namespace earwise
