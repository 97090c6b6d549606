#include "platform/resources.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace earwise {

namespace {
// Resource paths are names inside the resources folder; a path that climbs
// out of it or is absolute is never looked up.
bool IsSafe(const std::string& resourcePath) {
  if (resourcePath.empty() || resourcePath.front() == '/' || resourcePath.find('\\') != std::string::npos) return false;
  std::filesystem::path p(resourcePath);
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}
}  // namespace

std::optional<std::string> Resources::ReadText(const std::string& resourcePath) const {
  if (!IsSafe(resourcePath)) return std::nullopt;
  std::filesystem::path file = root_ / resourcePath;
  if (file.extension() != ".json" && file.extension() != ".txt") file += ".json";
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Read in one piece where the size is known (templates and catalogs are
  // read on every start); a stream copy goes through a buffer a few KiB at
  // a time.
  std::string text;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size > 0) {
    text.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(text.data(), size);
    text.resize(static_cast<size_t>(in.gcount()));
    // Grown since the size was taken: the rest as it comes.
    if (in && in.peek() != std::char_traits<char>::eof()) {
      std::ostringstream rest;
      rest << in.rdbuf();
      text += rest.str();
    }
    return text;
  }
  // No size to go by (a pipe, a file in /proc).
  in.clear();
  in.seekg(0);
  std::ostringstream stream;
  stream << in.rdbuf();
  return stream.str();
}

std::optional<std::filesystem::path> Resources::FindWithExtension(const std::string& resourcePath,
                                                                  std::initializer_list<const char*> extensions) const {
  if (!IsSafe(resourcePath)) return std::nullopt;
  for (const char* ext : extensions) {
    std::filesystem::path file = root_ / (resourcePath + ext);
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return file;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> Resources::PictureFile(const std::string& resourcePath) const {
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
  if (const char* env = std::getenv("EARWISE_RESOURCES"); env && *env) return env;
  const std::filesystem::path installed = executableDir / ".." / "share" / "earwise";
  for (const auto& dir : {executableDir / "resources", installed, executableDir / ".." / "resources"}) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir / "Prefabs", ec)) return dir.lexically_normal();
  }
  return fallback.empty() ? installed.lexically_normal() : fallback;
}

}  // namespace earwise
