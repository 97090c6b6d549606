#pragma once

#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "host/store/memory_store.h"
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
    std::string pattern = (std::filesystem::temp_directory_path() / "earwise-store-XXXXXX").string();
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

// A memory store whose writes fail while `full` is set, as a full disk does,
// and that remembers the order of the writes that went through.
class FlakyStore final : public KeyValueStore {
 public:
  bool full = false;
  std::vector<std::string> written;

  bool HasKey(const std::string& key) const override { return inner.HasKey(key); }
  std::string GetString(const std::string& key, const std::string& fallback) const override {
    return inner.GetString(key, fallback);
  }
  int GetInt(const std::string& key, int fallback) const override { return inner.GetInt(key, fallback); }
  void SetString(const std::string& key, const std::string& value) override {
    Check(key);
    inner.SetString(key, value);
  }
  void SetInt(const std::string& key, int value) override {
    Check(key);
    inner.SetInt(key, value);
  }
  void DeleteKey(const std::string& key) override {
    Check(key);
    inner.DeleteKey(key);
  }
  std::vector<std::pair<std::string, StoredValue>> Entries() const override { return inner.Entries(); }

  MemoryStore inner;

 private:
  void Check(const std::string& key) {
    if (full) throw std::runtime_error("store x: cannot write key \"" + key + "\": database or disk is full");
    written.push_back(key);
  }
};

}  // namespace earwise::testutil
