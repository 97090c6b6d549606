#pragma once
// Verification of OpenID Connect ID tokens (JWS compact form, RS256).
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto.hpp"

namespace earwise::sync {

struct JwtRules {
  std::vector<std::string> issuers;    // "iss" must be one of these
  std::vector<std::string> audiences;  // "aud" must name one of these
  // Allowed clock difference between us and the provider.
  std::chrono::seconds leeway{60};
  // Providers issue ID tokens for an hour; a token meant to live, or kept,
  // longer than this was not issued for a sign-in now.
  std::chrono::seconds max_lifetime{std::chrono::hours(24)};
};

struct IdClaims {
  std::string subject;
  std::string name;
  std::string picture;
};

enum class JwtError {
  None,
  Malformed,
  UnsupportedAlgorithm,
  UnknownKey,
  BadSignature,
  WrongIssuer,
  WrongAudience,
  Expired,
  NotYetValid,
  NoSubject,
  CriticalHeader,        // "crit" names extensions we would have to understand
  WrongAuthorizedParty,  // "azp" is not ours, or missing with several audiences
  ControlCharacters,     // a claim we keep holds NUL or another control character
  TooLongLived,          // issued too long ago, or valid for far longer than providers issue
  WrongNonce,            // the app sent a nonce and the token does not carry it
};

std::string_view describe(JwtError error);

struct JwtResult {
  JwtError error = JwtError::None;
  IdClaims claims;
  bool ok() const { return error == JwtError::None; }
};

// Finds the provider's key by its key ID; nullptr when there is none.
using KeyLookup = std::function<PublicKey(const std::string& kid)>;

// Checks, in this order, the form, the algorithm (RS256 only: "none" and
// HMAC are refused so a public key can never serve as a shared secret; a
// "crit" header is refused as we implement no extension), the signature, and
// then the claims iss, aud (azp whenever present, and required with several
// audiences), exp, nbf/iat, the token's age and lifetime, the nonce and sub.
// Claims are read only after the signature holds. A non-empty `nonce` must be
// the token's "nonce" claim: the app sends the one it put in its
// authorization request, which binds the token to that attempt. The
// subject, name and picture must be free of control characters: a NUL would
// let "ca\0rol" and "ca" become one user further down.
JwtResult verify_id_token(std::string_view token, const KeyLookup& keys, const JwtRules& rules,
                          std::chrono::system_clock::time_point now, std::string_view nonce = {});

// True when the text holds a C0 or C1 control character or DEL.
bool has_control_characters(std::string_view text);

// Parses a JWK set; keeps the RSA signing keys that have a key ID, a
// modulus of 2048 bits or more and the exponent 65537.
std::map<std::string, PublicKey> parse_jwks(std::string_view json_text);

}  // namespace earwise::sync
