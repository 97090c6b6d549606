// The sync server's readers of ID tokens and of the providers' key sets.
// Byte 0 picks the reader: a key set as it is; a token as it is; or a
// header and claims (split at the first NUL, a nonce after a second one)
// signed with a key made at start, so that the checks after the signature
// are reached too. Whatever the bytes, the readers end in a result, and a
// token is taken only when every rule holds.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "crypto.hpp"
#include "jwt.hpp"

namespace {

using namespace earwise::sync;

void Require(bool holds) {
  if (!holds) std::abort();
}

constexpr long long kNow = 1'900'000'000;

struct Keys {
  std::shared_ptr<EVP_PKEY> pair;
  PublicKey key;
  Keys() {
    pair.reset(EVP_RSA_gen(2048), EVP_PKEY_free);
    Require(pair != nullptr);
    key = pair;
  }
  std::string Sign(const std::string& data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    Require(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pair.get()) == 1);
    Require(EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size()) == 1);
    std::string signature(length, '\0');
    Require(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1);
    signature.resize(length);
    return signature;
  }
};

const Keys& keys() {
  static const Keys k;
  return k;
}

JwtResult Verify(const std::string& token, const std::string& nonce) {
  const JwtRules rules{{"https://issuer.test"}, {"client-a", "client-b"}, std::chrono::seconds(60)};
  return verify_id_token(
      token, [](const std::string& kid) { return kid == "k1" ? keys().key : nullptr; }, rules,
      std::chrono::system_clock::time_point(std::chrono::seconds(kNow)), nonce);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      for (const auto& [kid, key] : parse_jwks(text)) Require(!kid.empty() && key != nullptr);
      break;
    }
    case 1: {
      const auto result = Verify(text, "");
      if (!result.ok()) Require(result.claims.subject.empty());
      break;
    }
    case 2: {
      const size_t split = text.find('\0');
      if (split == std::string::npos) break;
      const std::string header = text.substr(0, split);
      std::string claims = text.substr(split + 1);
      std::string nonce;
      if (const size_t second = claims.find('\0'); second != std::string::npos) {
        nonce = claims.substr(second + 1);
        claims.resize(second);
      }
      const std::string signed_part = base64url_encode(header) + "." + base64url_encode(claims);
      const auto result = Verify(signed_part + "." + base64url_encode(keys().Sign(signed_part)), nonce);
      if (result.ok()) {
        Require(!result.claims.subject.empty());
        Require(!has_control_characters(result.claims.subject) && !has_control_characters(result.claims.name));
      }
      break;
    }
  }
  return 0;
}
