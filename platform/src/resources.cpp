/*
 * Turns resource names into files below one root folder, and reads the text ones up to a size
 * limit. A name is checked before it is looked up on disk: empty, absolute, backslashed and
 * climbing names count as not found. Pictures registered while the program runs are consulted
 * ahead of the folder. A separate search picks the root folder itself, by looking for a "Prefabs"
 * folder in a few places around the executable.
 */
#include "platform/resources.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace earwise {

namespace {
// Resource paths are names inside the resources folder; a path that climbs
// out of it or is absolute is never looked up.
bool IsSafe(const std::string& resourcePath) {
  if (resourcePath.empty() || resourcePath.front() == '/' || resourcePath.find('\\') != std::string::npos) return false;
  std::filesystem::path p(resourcePath);
  // Parts are compared whole: "Maps/../x" is refused at its second part, while "Maps/a..b" passes.
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}
}  // namespace

// A missing file or a refused name gives nullopt, so a caller can treat it as absent; a folder, an
// unreadable file or one over the limit throws ResourceError.
std::optional<std::string> Resources::ReadText(const std::string& resourcePath) const {
  if (!IsSafe(resourcePath)) return std::nullopt;
  std::filesystem::path file = root_ / resourcePath;
  // The ending is appended, not swapped in: "Maps/v1.2" becomes "Maps/v1.2.json".
  if (file.extension() != ".json" && file.extension() != ".txt") file += ".json";
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (!std::filesystem::exists(status)) return std::nullopt;
  if (std::filesystem::is_directory(status)) throw ResourceError(file.string() + " is a folder, not a file");
  const auto tooLarge = [&] {
    return ResourceError(file.string() + " is larger than " + std::to_string(kMaxTextResourceBytes / (1024 * 1024)) +
                         " MiB; no catalog or template is");
  };
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ResourceError("cannot read " + file.string() + ": " + std::strerror(errno));
  std::string text;
  // Read in one piece where the size is known (templates and catalogs are
  // read on every start); anything else (a pipe, a device) in pieces, up to
  // the limit.
  if (std::filesystem::is_regular_file(status)) {
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size > kMaxTextResourceBytes) throw tooLarge();
    if (!error) text.resize(static_cast<size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Trimmed to what arrived. After a full read the stream is still good, so the loop below asks
    // once more and meets the end of the file; a short read has already ended the stream.
    text.resize(static_cast<size_t>(in.gcount()));
  }
  // Grown since the size was taken, or of no size to go by: the rest as it
  // comes.
  char piece[64 * 1024];
  while (in) {
    in.read(piece, sizeof piece);
    text.append(piece, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxTextResourceBytes) throw tooLarge();
  }
  if (in.bad()) throw ResourceError("cannot read " + file.string() + ": " + std::strerror(errno));
  return text;
}

std::optional<std::filesystem::path> Resources::FindWithExtension(const std::string& resourcePath,
                                                                  std::initializer_list<const char*> extensions) const {
  if (!IsSafe(resourcePath)) return std::nullopt;
  // Tried in the order given: with both "icon.svg" and "icon.png" present, PictureFile answers
  // with the .svg.
  for (const char* ext : extensions) {
    std::filesystem::path file = root_ / (resourcePath + ext);
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return file;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> Resources::PictureFile(const std::string& resourcePath) const {
  // An added picture hides one of the same name in the folder, and is returned without a check of
  // the name or the file.
  if (auto added = addedPictures_.find(resourcePath); added != addedPictures_.end()) return added->second;
  return FindWithExtension(resourcePath, {".svg", ".png"});
}

void Resources::AddPicture(const std::string& resourcePath, std::filesystem::path file) {
  addedPictures_[resourcePath] = std::move(file);
}

std::optional<std::filesystem::path> Resources::ClipFile(const std::string& resourcePath) const {
  return FindWithExtension(resourcePath, {".wav", ".ogg"});
}

std::filesystem::path Resources::Locate(const std::filesystem::path& executableDir,
                                        const std::filesystem::path& fallback) {
  // The variable wins without the "Prefabs" test the folders below must pass; an empty value
  // counts as unset.
  if (const char* env = std::getenv("EARWISE_RESOURCES"); env && *env) return env;
  const std::filesystem::path installed = executableDir / ".." / "share" / "earwise";
  for (const auto& dir : {executableDir / "resources", installed, executableDir / ".." / "resources"}) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir / "Prefabs", ec)) return dir.lexically_normal();
  }
  return fallback.empty() ? installed.lexically_normal() : fallback;
}

}  // namespace earwise
