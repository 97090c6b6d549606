#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/store.h"

namespace earwise {

// Keeps the app running when its store cannot be written (a full disk, a
// profile folder gone read-only): a write that fails is held here and read
// back as if it had been stored, and every later write first tries the held
// ones again, in the order they were made. Nothing held is ever dropped, and
// the store underneath only ever sees whole writes, so whatever it holds stays
// as it was until a retry succeeds.
class RetryingStore final : public KeyValueStore {
 public:
  // Told after every write that had to be held (with the reason) and once
  // when the held writes have all gone through.
  struct Trouble {
    bool failing = false;
    std::string reason;  // the store's own message, for the log
    bool diskFull = false;
  };
  using Listener = std::function<void(const Trouble&)>;

  explicit RetryingStore(KeyValueStore& inner) : inner_(inner) {}
  // A last try at the held writes; what still fails is lost with the process,
  // so callers that can report it call Flush() themselves first.
  ~RetryingStore() override;

  RetryingStore(const RetryingStore&) = delete;
  RetryingStore& operator=(const RetryingStore&) = delete;

  void SetListener(Listener listener) { listener_ = std::move(listener); }

  // Tries the held writes now; true when none is left.
  bool Flush();
  bool failing() const { return !held_.empty(); }
  size_t heldWrites() const { return held_.size(); }
  const Trouble& trouble() const { return trouble_; }

  bool HasKey(const std::string& key) const override;
  std::string GetString(const std::string& key, const std::string& fallback = "") const override;
  int GetInt(const std::string& key, int fallback = 0) const override;
  void SetString(const std::string& key, const std::string& value) override;
  void SetInt(const std::string& key, int value) override;
  void DeleteKey(const std::string& key) override;
  std::vector<std::pair<std::string, StoredValue>> Entries() const override;

 private:
  // A held write: a value, or nothing for a deletion.
  struct Held {
    std::string key;
    std::optional<StoredValue> value;
  };
  const Held* Find(const std::string& key) const;
  void Write(const std::string& key, std::optional<StoredValue> value);
  bool TryOne(const Held& write);
  void Fail(const std::string& reason);

  KeyValueStore& inner_;
  std::vector<Held> held_;
  Trouble trouble_;
  Listener listener_;
};

}  // namespace earwise
