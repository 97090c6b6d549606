#pragma once

#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/store.h"

namespace earwise {

// Lets failure messages show a stored value readably; a megabyte value is
// cut short instead of flooding the log.
inline void PrintTo(const StoredValue& value, std::ostream* out) {
  if (value.isInt) {
    *out << "int " << value.intValue;
    return;
  }
  constexpr std::size_t kShown = 80;
  *out << "string(" << value.stringValue.size() << ") \"" << value.stringValue.substr(0, kShown)
       << (value.stringValue.size() > kShown ? "\"..." : "\"");
}

}  // namespace earwise

namespace earwise::testutil {

// A fresh directory under the system temp dir, removed with everything in it
// when the test ends, so store tests never see each other's files.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "earwise-store-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace earwise::testutil
