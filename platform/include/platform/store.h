#pragma once

#include <string>
#include <utility>
#include <vector>

namespace earwise {

// The persistent key-value store of strings and ints. One namespace of keys:
// writing an int under a key that held a string replaces it. Every write is
// durable and atomic on its own: after a crash a key holds its old or its new
// value, never a mix.
struct StoredValue {
  bool isInt = false;
  int intValue = 0;
  std::string stringValue;
  bool operator==(const StoredValue&) const = default;
};

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;

  virtual bool HasKey(const std::string& key) const = 0;
  // Reads return `fallback` when the key is missing or holds the other kind.
  virtual std::string GetString(const std::string& key, const std::string& fallback = "") const = 0;
  virtual int GetInt(const std::string& key, int fallback = 0) const = 0;
  virtual void SetString(const std::string& key, const std::string& value) = 0;
  virtual void SetInt(const std::string& key, int value) = 0;
  virtual void DeleteKey(const std::string& key) = 0;
  // Every stored key with its value, sorted by key (for diagnostics and tests).
  virtual std::vector<std::pair<std::string, StoredValue>> Entries() const = 0;
};

}  // namespace earwise
