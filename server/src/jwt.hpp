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
  WrongAuthorizedParty,  // several audiences, and "azp" is missing or not ours
  ControlCharacters,     // a claim we keep holds NUL or another control character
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
// then the claims iss, aud (with azp when there are several audiences), exp,
// nbf/iat and sub. Claims are read only after the signature holds. The
// subject, name and picture must be free of control characters: a NUL would
// let "ca\0rol" and "ca" become one user further down.
JwtResult verify_id_token(std::string_view token, const KeyLookup& keys, const JwtRules& rules,
                          std::chrono::system_clock::time_point now);

// True when the text holds a C0 or C1 control character or DEL.
bool has_control_characters(std::string_view text);

// Parses a JWK set; keeps the RSA signing keys that have a key ID.
std::map<std::string, PublicKey> parse_jwks(std::string_view json_text);

}  // namespace earwise::sync
