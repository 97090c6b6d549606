#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/store.h"

namespace earwise {

// A KeyValueStore that lives only as long as the object: for tests and for
// running without a profile on disk. It follows the same rules as SqliteStore
// (one key namespace, reads of the other kind fall back, entries sorted by
// the bytes of the key), which the shared store tests check on both.
class MemoryStore final : public KeyValueStore {
 public:
  bool HasKey(const std::string& key) const override { return values_.contains(key); }

  std::string GetString(const std::string& key, const std::string& fallback = "") const override {
    const auto it = values_.find(key);
    return it != values_.end() && !it->second.isInt ? it->second.stringValue : fallback;
  }

  int GetInt(const std::string& key, int fallback = 0) const override {
    const auto it = values_.find(key);
    return it != values_.end() && it->second.isInt ? it->second.intValue : fallback;
  }

  void SetString(const std::string& key, const std::string& value) override {
    values_[key] = StoredValue{.isInt = false, .intValue = 0, .stringValue = value};
  }

  void SetInt(const std::string& key, int value) override {
    values_[key] = StoredValue{.isInt = true, .intValue = value, .stringValue = {}};
  }

  void DeleteKey(const std::string& key) override { values_.erase(key); }

  // std::map<std::string> orders by unsigned bytes, the same order SQLite's
  // BINARY collation gives, so both stores list entries identically.
  std::vector<std::pair<std::string, StoredValue>> Entries() const override { return {values_.begin(), values_.end()}; }

 private:
  std::map<std::string, StoredValue> values_;
};

}  // namespace earwise
