/*
 * Finds a family's regular and bold files through fontconfig and maps them read-only into memory.
 * FindFontFilesSoon runs FindFontFiles on a thread of its own, which looks up each weight with
 * FindFontFile and passes the path to MappedFile::Map. A face that is not found travels as an
 * empty path, which Map turns into a null mapping.
 */
#include "host/text/fonts.h"

#include <fontconfig/fontconfig.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/text/library_leaks.h"

namespace earwise {

std::string FindFontFile(const std::string& family, bool bold) {
  LibraryAllocations fontconfig;
  if (!FcInit()) return {};
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string file;
  if (match) {
    FcChar8* matchedFamily = nullptr;
    FcChar8* path = nullptr;
    // fontconfig answers with its nearest font even when the family is not installed, so the
    // matched name must equal the requested one, case aside; otherwise the path stays empty.
    if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
        strcasecmp(reinterpret_cast<const char*>(matchedFamily), family.c_str()) == 0 &&
        FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
      file = reinterpret_cast<const char*>(path);
    // The matched strings belong to this pattern, so the path has to be copied into `file` first.
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}

std::shared_ptr<const MappedFile> MappedFile::Map(const std::string& path) {
  if (path.empty()) return nullptr;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  void* data = MAP_FAILED;
  // mmap refuses a length of zero, so an empty file ends as a null mapping.
  if (fstat(fd, &info) == 0 && info.st_size > 0)
    data = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);  // the mapping keeps the file
  if (data == MAP_FAILED) return nullptr;
  return std::shared_ptr<const MappedFile>(new MappedFile(data, static_cast<size_t>(info.st_size)));
}

MappedFile::~MappedFile() { munmap(data_, size_); }

FontFiles FindFontFiles(const std::string& family) {
  FontFiles files{FindFontFile(family, false), FindFontFile(family, true), nullptr, nullptr};
  files.regularData = MappedFile::Map(files.regular);
  files.boldData = MappedFile::Map(files.bold);
  return files;
}

std::shared_future<FontFiles> FindFontFilesSoon(const std::string& family) {
  // The name is captured by value because the thread may outlast the caller's string.
  return std::async(std::launch::async, [family] { return FindFontFiles(family); }).share();
}

}  // namespace earwise
