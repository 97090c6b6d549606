#include "host/store/retrying_store.h"

#include <algorithm>
#include <exception>
#include <map>

namespace earwise {

namespace {

// SQLite says "database or disk is full"; the OS says "No space left".
bool MentionsFullDisk(const std::string& reason) {
  return reason.find("disk is full") != std::string::npos || reason.find("No space left") != std::string::npos;
}

}  // namespace

RetryingStore::~RetryingStore() {
  try {
    Flush();
  } catch (...) {
    // Destruction must not throw; the held writes are lost with the process.
  }
}

const RetryingStore::Held* RetryingStore::Find(const std::string& key) const {
  for (const Held& write : held_)
    if (write.key == key) return &write;
  return nullptr;
}

bool RetryingStore::TryOne(const Held& write) {
  try {
    if (!write.value) inner_.DeleteKey(write.key);
    else if (write.value->isInt) inner_.SetInt(write.key, write.value->intValue);
    else inner_.SetString(write.key, write.value->stringValue);
    return true;
  } catch (const std::exception& error) {
    Fail(error.what());
  } catch (...) {
    Fail("the store failed without a reason");
  }
  return false;
}

bool RetryingStore::Flush() {
  while (!held_.empty()) {
    if (!TryOne(held_.front())) return false;
    held_.erase(held_.begin());
  }
  if (trouble_.failing) {
    trouble_ = Trouble{};
    if (listener_) listener_(trouble_);
  }
  return true;
}

void RetryingStore::Write(const std::string& key, std::optional<StoredValue> value) {
  Held write{key, std::move(value)};
  if (Flush() && TryOne(write)) return;
  // Held in order of the first failed write to each key: a newer value of a
  // held key replaces the older one in its place.
  auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.key == key; });
  if (it != held_.end()) *it = std::move(write);
  else held_.push_back(std::move(write));
  // Every write that could not be made is told, so each failed save can
  // say so, not only the first.
  if (listener_) listener_(trouble_);
}

void RetryingStore::Fail(const std::string& reason) {
  trouble_ = Trouble{.failing = true, .reason = reason, .diskFull = MentionsFullDisk(reason)};
}

bool RetryingStore::HasKey(const std::string& key) const {
  if (const Held* write = Find(key)) return write->value.has_value();
  return inner_.HasKey(key);
}

std::string RetryingStore::GetString(const std::string& key, const std::string& fallback) const {
  if (const Held* write = Find(key)) return write->value && !write->value->isInt ? write->value->stringValue : fallback;
  return inner_.GetString(key, fallback);
}

int RetryingStore::GetInt(const std::string& key, int fallback) const {
  if (const Held* write = Find(key)) return write->value && write->value->isInt ? write->value->intValue : fallback;
  return inner_.GetInt(key, fallback);
}

void RetryingStore::SetString(const std::string& key, const std::string& value) {
  Write(key, StoredValue{.isInt = false, .intValue = 0, .stringValue = value});
}

void RetryingStore::SetInt(const std::string& key, int value) {
  Write(key, StoredValue{.isInt = true, .intValue = value, .stringValue = {}});
}

void RetryingStore::DeleteKey(const std::string& key) { Write(key, std::nullopt); }

std::vector<std::pair<std::string, StoredValue>> RetryingStore::Entries() const {
  auto inner = inner_.Entries();
  std::map<std::string, StoredValue> merged(inner.begin(), inner.end());
  for (const Held& write : held_) {
    if (write.value) merged[write.key] = *write.value;
    else merged.erase(write.key);
  }
  return {merged.begin(), merged.end()};
}

}  // namespace earwise
