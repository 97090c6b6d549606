#pragma once
// A local stand-in for the sign-in providers, for tests and the benchmark:
// an HTTP server on loopback that publishes a JWK set for an RSA key made at
// start (so no key ever sits in the repository), signs ID tokens with it, and
// answers the Facebook token check and profile calls for registered tokens.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "config.hpp"

typedef struct evp_pkey_st EVP_PKEY;

namespace earwise::sync::testing {

// An RSA key pair generated with OpenSSL.
class TestKey {
 public:
  explicit TestKey(int bits = 2048);
  nlohmann::json jwk(const std::string& kid) const;
  std::string sign_rs256(const std::string& data) const;
  // Writes the private key and a self-signed certificate for 127.0.0.1 and
  // localhost, both PEM, for TLS tests.
  void write_self_signed(const std::string& key_path, const std::string& cert_path) const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

// header.payload.signature, signed with key.
std::string make_jwt(const TestKey& key, const nlohmann::json& header, const nlohmann::json& claims);

struct FacebookUser {
  std::string user_id;
  std::string app_id;
  bool is_valid = true;
  long long expires_at = 0;  // 0: no end date
  std::string name;
  std::string picture;
};

// What an authorization code was issued for, as the token endpoint checks it.
struct GoogleCode {
  std::string subject;
  std::string nonce;
  std::string redirect_uri;
  std::string code_verifier;
};

class TestProvider {
 public:
  static constexpr const char* kIssuer = "https://issuer.test";
  static constexpr const char* kClientId = "earwise-test-client";
  static constexpr const char* kKeyId = "test-key-1";
  static constexpr const char* kRotatedKeyId = "test-key-2";
  static constexpr const char* kFacebookAppId = "1234567890";

  TestProvider();
  ~TestProvider();

  std::string base_url() const;
  // A fresh app secret per provider, so the tests also prove that the
  // server sends the configured one.
  const std::string& facebook_secret() const { return facebook_secret_; }

  // Provider settings that point a server at this provider.
  GoogleSettings google_settings() const;
  FacebookSettings facebook_settings() const;

  // Claims of a valid ID token for the subject; tests change them to make
  // invalid ones.
  nlohmann::json google_claims(const std::string& subject) const;
  std::string google_token(const nlohmann::json& claims) const;
  const TestKey& key() const { return key_; }

  // An ID token signed with the key the provider rotates to; the key set
  // names that key only after rotate().
  std::string rotated_google_token(const nlohmann::json& claims) const;
  void rotate() { rotated_ = true; }
  // While down, the key set answers 503; a delay holds every key-set answer.
  void set_jwks_down(bool down) { jwks_down_ = down; }
  void set_jwks_delay(std::chrono::milliseconds delay) { jwks_delay_ms_ = static_cast<int>(delay.count()); }

  void add_facebook_user(const std::string& access_token, FacebookUser user);

  // The token endpoint of the web client, which, as Google's does, wants
  // the client secret besides the code and its verifier; a code is good once.
  const std::string& google_secret() const { return google_secret_; }
  void add_google_code(const std::string& code, GoogleCode issued);
  // A fixed answer of the token endpoint instead of the real one (status 0: none).
  void set_token_answer(int status, std::string body);
  int token_calls() const { return token_calls_; }
  int jwks_fetches() const { return jwks_fetches_; }

 private:
  TestKey key_;
  TestKey rotated_key_;
  std::string facebook_secret_;
  std::string google_secret_;
  std::map<std::string, GoogleCode> google_codes_;
  int token_status_ = 0;
  std::string token_body_;
  std::atomic<int> token_calls_{0};
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, FacebookUser> facebook_users_;
  std::atomic<int> jwks_fetches_{0};
  std::atomic<bool> rotated_{false};
  std::atomic<bool> jwks_down_{false};
  std::atomic<int> jwks_delay_ms_{0};
};

}  // namespace earwise::sync::testing
