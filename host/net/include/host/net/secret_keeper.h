#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/thread_safety.h"

namespace earwise::net {

// What a kept secret is filed under. One desktop user may have several
// profiles, each signed in to an account of its own, so a token belongs to
// a profile (its stable ID) and a provider, never to the desktop user.
struct SecretName {
  std::string profile;
  std::string account;  // what it is: "google-refresh-token", "facebook-access-token"
  auto operator<=>(const SecretName&) const = default;
};

// Where the providers' long-lived tokens are kept between runs: never in
// the app's own store. Called from worker threads, several at once (a new
// sign-in attempt does not wait for the one it replaced to end), so every
// keeper is safe to call from any thread.
class SecretKeeper {
 public:
  virtual ~SecretKeeper() = default;
  virtual std::optional<std::string> Load(const SecretName& name) = 0;
  virtual void Store(const SecretName& name, const std::string& secret) = 0;
  virtual void Forget(const SecretName& name) = 0;
};

// Keeps nothing: the next start has nothing to sign in silently with.
class NoSecretKeeper : public SecretKeeper {
 public:
  std::optional<std::string> Load(const SecretName&) override { return std::nullopt; }
  void Store(const SecretName&, const std::string&) override {}
  void Forget(const SecretName&) override {}
};

// Kept in memory only, for as long as the object lives.
class MemorySecretKeeper : public SecretKeeper {
 public:
  std::optional<std::string> Load(const SecretName& name) EARWISE_EXCLUDES(mutex_) override;
  void Store(const SecretName& name, const std::string& secret) EARWISE_EXCLUDES(mutex_) override;
  void Forget(const SecretName& name) EARWISE_EXCLUDES(mutex_) override;

 private:
  Mutex mutex_;
  std::map<SecretName, std::string> secrets_ EARWISE_GUARDED_BY(mutex_);
};

// The desktop's secret service (GNOME Keyring, KWallet) through libsecret,
// when this build has it and a service answers; else a keeper of nothing.
// Entries carry the attributes "profile" and "account"; those of earlier
// versions, which had only "account", are never read.
std::unique_ptr<SecretKeeper> MakeDesktopSecretKeeper();

}  // namespace earwise::net
