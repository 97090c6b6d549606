#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <string>

namespace earwise {

// The file of a font family's regular or bold face, found with fontconfig
// ("DejaVu Sans" ships with the system). Empty when fontconfig has nothing
// that matches the family itself (its fallback to another family is refused,
// so a missing font is noticed instead of silently replaced).
std::string FindFontFile(const std::string& family, bool bold);

// A font file mapped into memory, read only. Opening a face from it costs no
// system call, where opening it from the file reads and seeks thousands of
// times; the pages are the page cache's, and only those read are resident.
class MappedFile {
 public:
  // Null when the file cannot be opened or mapped.
  static std::shared_ptr<const MappedFile> Map(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  MappedFile(void* data, size_t size) : data_(data), size_(size) {}
  void* data_;
  size_t size_;
};

struct FontFiles {
  std::string regular;
  std::string bold;
  // The same files mapped (null where mapping failed: then they are read).
  std::shared_ptr<const MappedFile> regularData;
  std::shared_ptr<const MappedFile> boldData;
};
// Both faces of a family, looked up and mapped on a thread of its own:
// fontconfig reads its configuration and caches first, which takes about as
// long as opening the window, and the two can happen side by side.
std::shared_future<FontFiles> FindFontFilesSoon(const std::string& family);
// Both faces of a family, looked up and mapped now.
FontFiles FindFontFiles(const std::string& family);

}  // namespace earwise
