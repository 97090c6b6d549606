#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace earwise::net {

// Where the providers' long-lived tokens are kept between runs: never in
// the app's own store. Called from worker threads.
class SecretKeeper {
 public:
  virtual ~SecretKeeper() = default;
  virtual std::optional<std::string> Load(const std::string& account) = 0;
  virtual void Store(const std::string& account, const std::string& secret) = 0;
  virtual void Forget(const std::string& account) = 0;
};

// Keeps nothing: the next start has nothing to sign in silently with.
class NoSecretKeeper : public SecretKeeper {
 public:
  std::optional<std::string> Load(const std::string&) override { return std::nullopt; }
  void Store(const std::string&, const std::string&) override {}
  void Forget(const std::string&) override {}
};

// Kept in memory only, for as long as the object lives.
class MemorySecretKeeper : public SecretKeeper {
 public:
  std::optional<std::string> Load(const std::string& account) override;
  void Store(const std::string& account, const std::string& secret) override;
  void Forget(const std::string& account) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

// The desktop's secret service (GNOME Keyring, KWallet) through libsecret,
// when this build has it and a service answers; else a keeper of nothing.
std::unique_ptr<SecretKeeper> MakeDesktopSecretKeeper();

}  // namespace earwise::net
