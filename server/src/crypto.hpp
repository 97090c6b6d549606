#pragma once
// The few cryptographic pieces the server needs, on OpenSSL.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace earwise::sync {

std::string base64url_encode(std::string_view bytes);
// Accepts the unpadded URL-safe alphabet only (as JWTs and JWKs use it).
std::optional<std::string> base64url_decode(std::string_view text);
// Whether base64url_decode would take the text, without decoding it.
bool is_base64url(std::string_view text);

std::string sha256_hex(std::string_view data);
std::string random_bytes(std::size_t count);  // from the OpenSSL CSPRNG; throws on failure
// Compares in time independent of where the inputs differ.
bool constant_time_equal(std::string_view a, std::string_view b);

using PublicKey = std::shared_ptr<EVP_PKEY>;

// An RSA public key from the big-endian modulus and exponent of a JWK.
// Refuses moduli under 2048 bits and any exponent but 65537.
PublicKey rsa_public_key(std::string_view modulus, std::string_view exponent);

// RSASSA-PKCS1-v1_5 with SHA-256 (JWS "RS256").
bool verify_rs256(const PublicKey& key, std::string_view signed_data, std::string_view signature);

}  // namespace earwise::sync
