#pragma once
// Checks a provider credential and says who it belongs to.
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "config.hpp"
#include "jwt.hpp"

namespace earwise::sync {

struct ProviderIdentity {
  std::string provider;  // "google" or "facebook"
  std::string subject;   // the provider's stable ID of the user
  std::string name;
  std::string picture;
};

enum class VerifyStatus {
  Ok,
  Refused,      // the credential is not good: the client should not retry it
  Unavailable,  // the provider could not be asked: worth a retry later
};

struct VerifyResult {
  VerifyStatus status = VerifyStatus::Refused;
  ProviderIdentity identity;
  std::string reason;  // for our log; never contains the credential
};

// The provider's published signing keys, refreshed when their cache lifetime
// ends or when a token names a key we have not seen (key rotation), but not
// more often than min_refetch so forged key IDs cannot make us hammer the
// provider.
class JwksCache {
 public:
  JwksCache(Url url, std::string ca_file, std::chrono::seconds min_refetch = std::chrono::seconds(10));
  // nullptr when the key is unknown; sets fetch_failed when the key set
  // could not be fetched at all.
  PublicKey find(const std::string& kid, bool& fetch_failed);

 private:
  bool refresh_locked(std::chrono::steady_clock::time_point now);

  Url url_;
  std::string ca_file_;
  std::chrono::seconds min_refetch_;
  std::mutex mutex_;
  std::map<std::string, PublicKey> keys_;
  bool fetched_ = false;
  std::chrono::steady_clock::time_point fetched_at_{};
  std::chrono::steady_clock::time_point expires_at_{};
};

class GoogleVerifier {
 public:
  GoogleVerifier(const GoogleSettings& settings, const std::string& ca_file);
  VerifyResult verify(const std::string& id_token);

 private:
  JwtRules rules_;
  JwksCache jwks_;
};

class FacebookVerifier {
 public:
  FacebookVerifier(const FacebookSettings& settings, const std::string& ca_file);
  VerifyResult verify(const std::string& access_token);

 private:
  FacebookSettings settings_;
  Url debug_url_;
  Url profile_url_;
  std::string ca_file_;
};

}  // namespace earwise::sync
