#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/store.h"

namespace earwise {

// Thrown when the database cannot be opened, is not a database, or SQLite
// refuses a statement. The message names the file and carries SQLite's own
// text, because "could not save" alone is useless in a bug report.
class StoreError : public std::runtime_error {
 public:
  StoreError(const std::filesystem::path& file, const std::string& what);
  const std::filesystem::path& file() const noexcept { return file_; }

 private:
  std::filesystem::path file_;
};

// The desktop store: one SQLite file holding one row per key. Each write is a
// single UPSERT committed on its own in WAL mode with synchronous=FULL, so a
// crash or power cut leaves every key with either its old or its new value.
//
// One instance owns one connection and guards its prepared statements with a
// mutex, so it may be shared between threads; several instances (or
// processes) may open the same file and wait on each other's locks.
class SqliteStore final : public KeyValueStore {
 public:
  // Opens `file`, creating it and its parent directories when missing.
  // Throws StoreError when that fails or the file is not a usable database.
  explicit SqliteStore(const std::filesystem::path& file);
  ~SqliteStore() override;

  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;
  SqliteStore(SqliteStore&&) = delete;
  SqliteStore& operator=(SqliteStore&&) = delete;

  const std::filesystem::path& file() const noexcept;

  // SQLite's full check of the file: "ok", or what is wrong, one a line.
  std::string CheckIntegrity() const;
  // Caps the file at `pages` pages (and reports its size now), so tests can
  // meet a full disk: a write that needs more fails as on a full one.
  void LimitPages(int pages);
  int PageCount() const;

  bool HasKey(const std::string& key) const override;
  std::string GetString(const std::string& key, const std::string& fallback = "") const override;
  int GetInt(const std::string& key, int fallback = 0) const override;
  void SetString(const std::string& key, const std::string& value) override;
  void SetInt(const std::string& key, int value) override;
  void DeleteKey(const std::string& key) override;
  std::vector<std::pair<std::string, StoredValue>> Entries() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace earwise
