#pragma once
// Checks a provider credential and says who it belongs to.
#include <chrono>
#include <condition_variable>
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

enum class KeyStatus {
  Found,
  Unknown,      // the provider's current key set has no such key
  Unavailable,  // the key set could not be fetched to find out
};

struct KeyLookupResult {
  KeyStatus status = KeyStatus::Unknown;
  PublicKey key;
};

// The provider's published signing keys, refreshed when their cache lifetime
// ends or when a token names a key we have not seen (key rotation), but not
// more often than min_refetch so forged key IDs cannot make us hammer the
// provider. One fetch runs at a time and outside the lock: sign-ins whose
// key is known never wait for it.
class JwksCache {
 public:
  JwksCache(Url url, std::string ca_file, std::chrono::milliseconds min_refetch = std::chrono::seconds(10),
            std::chrono::milliseconds fetch_timeout = std::chrono::seconds(5));
  KeyLookupResult find(const std::string& kid);

 private:
  using Time = std::chrono::steady_clock::time_point;
  struct Fetched {
    bool ok = false;
    std::map<std::string, PublicKey> keys;
    std::chrono::seconds max_age{0};
  };
  Fetched fetch() const;
  bool may_fetch(Time now, bool key_known) const;

  Url url_;
  std::string ca_file_;
  std::chrono::milliseconds min_refetch_;
  std::chrono::milliseconds fetch_timeout_;
  std::mutex mutex_;
  std::condition_variable fetch_done_;
  std::map<std::string, PublicKey> keys_;
  bool fetched_ = false;        // the provider has answered at least once
  bool fetching_ = false;       // a fetch is under way on some thread
  bool last_failed_ = false;    // the latest fetch did not bring keys
  Time last_attempt_{};         // when the latest fetch ended
  Time expires_at_{};
};

class GoogleVerifier {
 public:
  GoogleVerifier(const GoogleSettings& settings, const std::string& ca_file,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // A non-empty nonce must be the one the token carries.
  VerifyResult verify(const std::string& id_token, const std::string& nonce = {});

  // The web app's authorization code: exchanged at the token endpoint with
  // the client secret, and the ID token it brings checked as verify() does.
  // Only when the settings hold a secret.
  bool exchanges_codes() const { return settings_.exchanges_codes(); }
  VerifyResult exchange_code(const std::string& code, const std::string& code_verifier,
                             const std::string& redirect_uri, const std::string& nonce);

 private:
  GoogleSettings settings_;
  Url token_url_;
  std::string ca_file_;
  std::chrono::milliseconds timeout_;
  JwtRules rules_;
  JwksCache jwks_;
};

class FacebookVerifier {
 public:
  FacebookVerifier(const FacebookSettings& settings, const std::string& ca_file,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));
  VerifyResult verify(const std::string& access_token);

 private:
  FacebookSettings settings_;
  Url debug_url_;
  Url profile_url_;
  std::string ca_file_;
  std::chrono::milliseconds timeout_;
};

}  // namespace earwise::sync
