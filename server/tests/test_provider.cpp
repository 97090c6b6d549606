/*
 * Builds RSA-signed tokens and serves them, with their key set, from a loopback HTTP server that
 * runs on its own thread. The constructor installs the handlers, binds a port and waits until the
 * server runs; the destructor stops it and joins the thread. Codes, registered users and the fixed
 * token answer are changed by test threads while handlers read them, so both sides take mutex_,
 * while the key-set switches and the counters are atomics. Google sign-in runs from
 * add_google_code() through /token to a token which /jwks.json lets the caller verify.
 */
#include "test_provider.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "crypto.hpp"

namespace earwise::sync::testing {

using nlohmann::json;

// The shared_ptr carries EVP_PKEY_free as its deleter, so copies of a TestKey share one key pair
// and the last one frees it.
TestKey::TestKey(int bits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
  if (key == nullptr) throw std::runtime_error("cannot generate an RSA key");
  key_.reset(key, &EVP_PKEY_free);
}

// A JWK carries the modulus and exponent as unsigned big-endian bytes in base64url, which is what
// BN_bn2bin yields, without leading zeros. The exponent 65537, for example, is the bytes 01 00 01
// and becomes "AQAB".
json TestKey::jwk(const std::string& kid) const {
  auto param = [&](const char* name) {
    // Starting from null makes OpenSSL allocate the number, so it has to be freed here.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key_.get(), name, &bn) != 1) throw std::runtime_error("no RSA parameter");
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(bn);
    return base64url_encode(bytes);
  };
  return json{{"kty", "RSA"},
              {"kid", kid},
              {"use", "sig"},
              {"alg", "RS256"},
              {"n", param(OSSL_PKEY_PARAM_RSA_N)},
              {"e", param(OSSL_PKEY_PARAM_RSA_E)}};
}

std::string TestKey::sign_rs256(const std::string& data) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::size_t size = 0;
  // With a null output buffer EVP_DigestSign signs nothing and only reports the largest signature
  // size, 256 bytes for a 2048-bit key.
  if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1) {
    throw std::runtime_error("cannot sign");
  }
  std::string sig(size, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    throw std::runtime_error("cannot sign");
  }
  // The second call sets size to the bytes really written, which may be fewer than the maximum it
  // reported before.
  sig.resize(size);
  return sig;
}

void TestKey::write_self_signed(const std::string& key_path, const std::string& cert_path) const {
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions
  // such as the SAN below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starting a minute in the past keeps the certificate valid for a peer whose clock runs slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key_.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate needs.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // A client that connects by address looks for an IP entry, not a DNS name, so both forms are
  // listed.
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  if (san == nullptr || X509_add_ext(cert.get(), san, -1) != 1) throw std::runtime_error("cannot add SAN");
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(san);
  // Signing comes last because the signature covers all the fields set above; X509_sign returns
  // the signature's length, or 0 on failure.
  if (X509_sign(cert.get(), key_.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign certificate");

  auto write = [](const std::string& path, auto&& emit) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    // The result is kept until the file is closed, so a failed write does not leak the handle when
    // it throws.
    const bool ok = emit(f) == 1;
    std::fclose(f);
    if (!ok) throw std::runtime_error("cannot write " + path);
  };
  // The null cipher and passphrase arguments leave the key unencrypted, so it can be loaded
  // without a prompt.
  write(key_path, [&](FILE* f) { return PEM_write_PrivateKey(f, key_.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  // The server takes a key file only when nobody else may read it.
  chmod(key_path.c_str(), 0600);
  write(cert_path, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
}

// The signature covers the encoded text, dot included, not the JSON. Nothing checks the claims, so
// a test can get a correctly signed token with wrong contents.
std::string make_jwt(const TestKey& key, const json& header, const json& claims) {
  const std::string signed_part = base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
  return signed_part + "." + base64url_encode(key.sign_rs256(signed_part));
}

TestProvider::TestProvider()
    : facebook_secret_(base64url_encode(random_bytes(18))), google_secret_(base64url_encode(random_bytes(18))) {
  http_.set_tcp_nodelay(true);
  http_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
    ++token_calls_;
    // Held for the whole handler, so finding and erasing a code is one step and two requests
    // cannot both redeem it.
    std::lock_guard lock(mutex_);
    // A fixed answer comes before all checks and leaves any registered code unspent.
    if (token_status_ != 0) {
      res.status = token_status_;
      res.set_content(token_body_, "application/json");
      return;
    }
    const auto param = [&](const char* name) { return req.get_param_value(name); };
    if (param("client_id") != kClientId || param("client_secret") != google_secret_) {
      res.status = 401;
      res.set_content(R"({"error":"invalid_client"})", "application/json");
      return;
    }
    const auto it = google_codes_.find(param("code"));
    const bool known = it != google_codes_.end();
    // Copied out because the erase below invalidates the iterator.
    const GoogleCode issued = known ? it->second : GoogleCode{};
    // The code is spent even when the checks that follow refuse the request; a wrong client
    // secret, refused earlier, leaves it usable.
    if (known) google_codes_.erase(it);
    if (!known || param("grant_type") != "authorization_code" || param("redirect_uri") != issued.redirect_uri ||
        param("code_verifier") != issued.code_verifier) {
      res.status = 400;
      res.set_content(R"({"error":"invalid_grant"})", "application/json");
      return;
    }
    auto claims = google_claims(issued.subject);
    claims["nonce"] = issued.nonce;
    res.set_header("Cache-Control", "no-store");
    res.set_content(json{{"id_token", google_token(claims)}, {"token_type", "Bearer"}, {"expires_in", 3600}}.dump(),
                    "application/json");
  });
  http_.Get("/jwks.json", [this](const httplib::Request&, httplib::Response& res) {
    // Counted before the delay and the 503, so failed and still waiting fetches show up too.
    ++jwks_fetches_;
    if (const int ms = jwks_delay_ms_; ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (jwks_down_) {
      res.status = 503;
      return;
    }
    auto keys = json::array({key_.jwk(kKeyId)});
    // The first key stays in the set after a rotation, so tokens it signed still verify.
    if (rotated_) keys.push_back(rotated_key_.jwk(kRotatedKeyId));
    res.set_header("Cache-Control", "public, max-age=3600");
    res.set_content(json{{"keys", keys}}.dump(), "application/json");
  });
  // More than any provider answer may be, for the size cap of outgoing calls.
  http_.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(4 * 1024 * 1024, 'x'), "application/json");
  });
  // Facebook's token check: refuses callers without the right app token.
  http_.Get("/debug_token", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("access_token") != std::string(kFacebookAppId) + "|" + facebook_secret_) {
      res.status = 400;
      res.set_content(R"({"error":{"message":"Invalid OAuth access token"}})", "application/json");
      return;
    }
    std::lock_guard lock(mutex_);
    auto it = facebook_users_.find(req.get_param_value("input_token"));
    // An unknown token is still a 200 answer, with is_valid false in the body; /me answers 400 for
    // the same token.
    if (it == facebook_users_.end()) {
      res.set_content(R"({"data":{"is_valid":false,"error":{"message":"Invalid token"}}})", "application/json");
      return;
    }
    const auto& u = it->second;
    res.set_content(json{{"data",
                          {{"app_id", u.app_id},
                           {"type", "USER"},
                           {"is_valid", u.is_valid},
                           {"expires_at", u.expires_at},
                           {"user_id", u.user_id}}}}
                        .dump(),
                    "application/json");
  });
  // Only registration counts here: is_valid, app_id and expires_at are reported by /debug_token
  // and not consulted.
  http_.Get("/me", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    auto it = facebook_users_.find(req.get_param_value("access_token"));
    if (it == facebook_users_.end()) {
      res.status = 400;
      res.set_content(R"({"error":{"message":"Invalid OAuth access token"}})", "application/json");
      return;
    }
    res.set_content(
        json{{"id", it->second.user_id}, {"name", it->second.name}, {"picture", {{"data", {{"url", it->second.picture}}}}}}
            .dump(),
        "application/json");
  });
  // Hands out valid ID tokens, for the benchmark which signs users in from a script.
  http_.Get("/issue", [this](const httplib::Request& req, httplib::Response& res) {
    auto claims = google_claims(req.get_param_value("sub"));
    claims["name"] = req.get_param_value("name");
    // The browser tests' authorization page hands out tokens for the nonce
    // of the app's request, and with the picture it chooses.
    if (req.has_param("nonce")) claims["nonce"] = req.get_param_value("nonce");
    // Without the parameter the default picture from google_claims() stays, whereas name is always
    // replaced, by an empty string if it was not sent.
    if (req.has_param("picture")) claims["picture"] = req.get_param_value("picture");
    res.set_content(google_token(claims), "text/plain");
  });
  // Binding before the thread starts means port_ is fixed by the time base_url() can be called.
  port_ = http_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test provider cannot listen");
  thread_ = std::thread([this] { http_.listen_after_bind(); });
  // A stop that comes before the listening starts is lost, so the stand-in
  // is in use only once it listens.
  while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() makes the listening call return so that join() can finish; the handlers use members
// through this, so the thread must end before those are destroyed.
TestProvider::~TestProvider() {
  http_.stop();
  thread_.join();
}

std::string TestProvider::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

GoogleSettings TestProvider::google_settings() const {
  GoogleSettings g{{kClientId}, {kIssuer}, base_url() + "/jwks.json"};
  g.token_url = base_url() + "/token";
  g.web_client_id = kClientId;
  g.client_secret = google_secret_;
  return g;
}

FacebookSettings TestProvider::facebook_settings() const {
  return {kFacebookAppId, facebook_secret_, base_url() + "/debug_token", base_url() + "/me"};
}

// Times are whole seconds since the epoch, and the token lasts an hour from now. There is no
// nonce; /token and /issue add it. Subject "42" gets the name "Test User 42".
json TestProvider::google_claims(const std::string& subject) const {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return json{{"iss", kIssuer},
              {"aud", kClientId},
              {"azp", kClientId},
              {"sub", subject},
              {"iat", now},
              {"exp", now + 3600},
              {"name", "Test User " + subject},
              {"picture", "https://photos.test/" + subject + ".png"}};
}

std::string TestProvider::google_token(const json& claims) const {
  return make_jwt(key_, json{{"alg", "RS256"}, {"kid", kKeyId}, {"typ", "JWT"}}, claims);
}

// The kid in the header names the second key, so until rotate() a verifier finds no match for it
// in the key set.
std::string TestProvider::rotated_google_token(const json& claims) const {
  return make_jwt(rotated_key_, json{{"alg", "RS256"}, {"kid", kRotatedKeyId}, {"typ", "JWT"}}, claims);
}

void TestProvider::add_google_code(const std::string& code, GoogleCode issued) {
  std::lock_guard lock(mutex_);
  google_codes_[code] = std::move(issued);
}

// Status and body change under one lock, so a request never sees a new status with an old body.
void TestProvider::set_token_answer(int status, std::string body) {
  std::lock_guard lock(mutex_);
  token_status_ = status;
  token_body_ = std::move(body);
}

void TestProvider::add_facebook_user(const std::string& access_token, FacebookUser user) {
  std::lock_guard lock(mutex_);
  facebook_users_[access_token] = std::move(user);
}

}  // namespace earwise::sync::testing
