/*
 * Wraps OpenSSL for hashing, random bytes, constant-time comparison and RS256 signatures, and
 * converts to and from unpadded base64url. Bad input is reported by the return value: an empty
 * optional, false or a null key. A failing hash or random generator throws instead, so no caller
 * goes on with a made-up result. For signatures, rsa_public_key turns a raw modulus and exponent
 * into a key, and verify_rs256 refuses a null key, so a failed build ends as a failed check.
 */
#include "crypto.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace earwise::sync {
namespace {

// The position of a character is its value, so the order must agree with decode_char.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Gives -1 for anything outside the alphabet, the '=' of padded text included.
int decode_char(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  // The exact length without padding: 1, 2 and 3 bytes give 2, 3 and 4 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Three bytes become one 24-bit number, cut into four 6-bit indexes: "Man" is 0x4d616e, giving
    // 19, 22, 5 and 46, which is "TWFu".
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left gives two characters and two give three, with the missing low bits zero: "M"
  // becomes "TQ".
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

// Accepts the same texts as base64url_decode without building the output, so the two must change
// together. Empty text is valid.
bool is_base64url(std::string_view text) {
  // One character over a multiple of four carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return false;
  unsigned last = 0;
  for (char c : text) {
    const int v = decode_char(c);
    if (v < 0) return false;
    last = static_cast<unsigned>(v);
  }
  // The bits left over after the last whole byte must be zero.
  const std::size_t spare_bits = text.size() * 6 % 8;
  // Two characters hold 12 bits, so 4 are spare: "TQ" ends in 16, whose low four bits are zero,
  // but "TR" ends in 17 and is refused.
  return (last & ((1u << spare_bits) - 1)) == 0;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = decode_char(c);
    if (v < 0) return std::nullopt;
    // Older bits may shift out at the top; only the low `bits` bits are still waiting to be
    // written. For "TQ" the value is 1232 with 12 bits, and shifting by the 4 left over gives 77,
    // 'M'.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // Leftover bits must be zero, so every token has exactly one encoding.
  if ((acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string sha256_hex(std::string_view data) {
  // Every request hashes its session token: the digest is looked up once
  // and each thread keeps a context, rather than fetching both per call.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  // A context holds the state of a running hash, so threads cannot share one. Each call starts it
  // afresh with EVP_DigestInit_ex2, even after a call that failed.
  thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  unsigned int length = 0;
  if (md == nullptr || !ctx || EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
    throw std::runtime_error("SHA-256 failed");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  // On failure the buffer must not be returned, as it may still hold the zeros it was created
  // with. `count` has to fit in an int.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("the random number generator failed");
  }
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // The sizes must match first because CRYPTO_memcmp reads the same number of bytes from both. Its
  // time does not show where the contents differ, though a difference in length returns at once.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Takes both numbers as raw big-endian bytes, already decoded from base64url. Returns a null key
// on any failure.
PublicKey rsa_public_key(std::string_view modulus, std::string_view exponent) {
  auto to_bn = [](std::string_view bytes) {
    return std::unique_ptr<BIGNUM, decltype(&BN_free)>(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                  nullptr),
        &BN_free);
  };
  auto n = to_bn(modulus);
  auto e = to_bn(exponent);
  // Providers sign with 2048 bits or more and the exponent 65537; a small
  // exponent or modulus in a key set is not theirs.
  if (!n || !e || BN_num_bits(n.get()) < 2048 || !BN_is_word(e.get(), RSA_F4)) return nullptr;

  // The builder refers to n and e until OSSL_PARAM_BLD_to_param runs, so both must live until
  // then.
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(),
                                                                      &OSSL_PARAM_BLD_free);
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()),
                                                                 &OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
  // From here the PublicKey owns the key and frees it with EVP_PKEY_free.
  return PublicKey(key, &EVP_PKEY_free);
}

bool verify_rs256(const PublicKey& key, std::string_view signed_data, std::string_view signature) {
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx) return false;
  // Belongs to `ctx` and is freed with it, so it must not be freed separately.
  EVP_PKEY_CTX* pctx = nullptr;
  if (EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1) return false;
  if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) return false;
  // Only 1 means a valid signature; 0 is a mismatch and a negative result an error, and comparing
  // with 1 refuses both.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(),
                          reinterpret_cast<const unsigned char*>(signed_data.data()),
                          signed_data.size()) == 1;
}

}  // namespace earwise::sync
