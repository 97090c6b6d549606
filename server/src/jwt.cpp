/*
 * Checks a signed ID token and reads the key set such checks draw on. verify_id_token cuts the
 * token at its two dots, decodes the three parts, proves the signature over the first two exactly
 * as received, and then tests the claims one by one, stopping at the first that fails. The JSON
 * helpers report bad input through empty values rather than exceptions, so a malformed token ends
 * as an error code. Nothing is kept between calls: the time, the rules and the key lookup come
 * from the caller.
 */
#include "jwt.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace earwise::sync {

using nlohmann::json;

// The views point at string literals, so they stay valid however long a caller keeps them.
std::string_view describe(JwtError error) {
  switch (error) {
    case JwtError::None: return "ok";
    case JwtError::Malformed: return "malformed token";
    case JwtError::UnsupportedAlgorithm: return "unsupported algorithm";
    case JwtError::UnknownKey: return "unknown signing key";
    case JwtError::BadSignature: return "bad signature";
    case JwtError::WrongIssuer: return "wrong issuer";
    case JwtError::WrongAudience: return "wrong audience";
    case JwtError::Expired: return "expired";
    case JwtError::NotYetValid: return "not yet valid";
    case JwtError::NoSubject: return "no subject";
    case JwtError::CriticalHeader: return "critical header extension";
    case JwtError::WrongAuthorizedParty: return "wrong authorized party";
    case JwtError::ControlCharacters: return "control characters in a claim";
    case JwtError::TooLongLived: return "issued too long ago or valid too long";
    case JwtError::WrongNonce: return "wrong nonce";
  }
  // Reached only by a value outside the enumerators. With no default label above, the compiler can
  // warn when a new enumerator has no text.
  return "unknown";
}

namespace {

// With exceptions turned off, a syntax error comes back as a discarded value. Anything but an
// object is refused too, because the callers look members up by name: "W10" decodes to the valid
// JSON [] and still gives nullopt.
std::optional<json> decode_part(std::string_view part) {
  auto bytes = base64url_decode(part);
  if (!bytes) return std::nullopt;
  json value = json::parse(*bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// Times may carry fractions, hence double, which holds present-day epoch seconds exactly. A claim
// of another type, such as the string "1700", reads as absent.
std::optional<double> number_claim(const json& claims, const char* name) {
  auto it = claims.find(name);
  if (it == claims.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A missing claim and one of the wrong type both give an empty string, so callers that require a
// claim test for empty.
std::string string_claim(const json& claims, const char* name) {
  auto it = claims.find(name);
  return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The claim may be one string or an array of strings, and each form needs its own test. An empty
// array names nobody and is refused.
JwtError check_audience(const json& claims, const JwtRules& rules) {
  const auto aud = claims.find("aud");
  if (aud == claims.end()) return JwtError::WrongAudience;
  if (aud->is_string()) return contains(rules.audiences, aud->get<std::string>()) ? JwtError::None : JwtError::WrongAudience;
  if (!aud->is_array() || aud->empty()) return JwtError::WrongAudience;
  bool ours = false;
  // The loop runs on after a match so that every element's type is checked: ["ours", 5] is refused
  // although its first entry fits.
  for (const auto& a : *aud) {
    if (!a.is_string()) return JwtError::WrongAudience;
    ours = ours || contains(rules.audiences, a.get<std::string>());
  }
  if (!ours) return JwtError::WrongAudience;
  // With several audiences the token must say which party it was issued to
  // (OpenID Connect).
  if (aud->size() > 1 && !claims.contains("azp")) return JwtError::WrongAuthorizedParty;
  return JwtError::None;
}

// The party the token was issued to, wherever it is named, must be one of
// our clients: a token another app obtained for the user names that app.
JwtError check_authorized_party(const json& claims, const JwtRules& rules) {
  // Absence is fine here only because check_audience ran first and refused a token with several
  // audiences and no azp.
  const auto azp = claims.find("azp");
  if (azp == claims.end()) return JwtError::None;
  if (!azp->is_string() || !contains(rules.audiences, azp->get<std::string>())) return JwtError::WrongAuthorizedParty;
  return JwtError::None;
}

}  // namespace

// Works on bytes, not code points: U+0085 is c2 85 and is caught, while U+00A0 (c2 a0) and é (c3
// a9) pass. A c2 as the last byte has no successor to read, hence the bounds test.
bool has_control_characters(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20, so all
    // non-ASCII text would be refused.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080..U+009F in UTF-8.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

JwtResult verify_id_token(std::string_view token, const KeyLookup& keys, const JwtRules& rules,
                          std::chrono::system_clock::time_point now, std::string_view nonce) {
  JwtResult result;
  // Clears the claims as well, since a late failure comes when some are already filled in and a
  // caller must not see them beside an error.
  auto fail = [&](JwtError e) {
    result.error = e;
    result.claims = {};
    return result;
  };
  // Bounds the decoding and parsing below: 16384 bytes still pass, 16385 do not.
  if (token.size() > 16 * 1024) return fail(JwtError::Malformed);
  const auto dot1 = token.find('.');
  // Without a first dot, npos is carried over, because npos + 1 would wrap to 0 and restart the
  // search. One test then covers "a" and "a.b", and the third search refuses "a.b.c.d".
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
    return fail(JwtError::Malformed);
  }
  // For "aa.bb.cc" the dots are at 2 and 5, so the payload is the 5 - 2 - 1 = 2 characters from 3
  // on.
  auto header = decode_part(token.substr(0, dot1));
  auto payload = decode_part(token.substr(dot1 + 1, dot2 - dot1 - 1));
  auto signature = base64url_decode(token.substr(dot2 + 1));
  if (!header || !payload || !signature) return fail(JwtError::Malformed);

  if (string_claim(*header, "alg") != "RS256") return fail(JwtError::UnsupportedAlgorithm);
  if (header->contains("crit")) return fail(JwtError::CriticalHeader);
  const std::string kid = string_claim(*header, "kid");
  if (kid.empty()) return fail(JwtError::UnknownKey);
  // The key ID is still unproven at this point. It merely selects a key; the signature check
  // decides.
  PublicKey key = keys(kid);
  if (!key) return fail(JwtError::UnknownKey);
  // The signature covers the encoded header, the dot and the encoded payload. Serializing the
  // parsed JSON again could change bytes and break the match.
  if (!verify_rs256(key, token.substr(0, dot2), *signature)) return fail(JwtError::BadSignature);

  const json& claims = *payload;
  // A missing issuer reads as an empty string, so the configured list must not hold an empty
  // entry.
  if (!contains(rules.issuers, string_claim(claims, "iss"))) return fail(JwtError::WrongIssuer);

  if (const auto e = check_audience(claims, rules); e != JwtError::None) return fail(e);
  if (const auto e = check_authorized_party(claims, rules); e != JwtError::None) return fail(e);

  const double t = std::chrono::duration<double>(now.time_since_epoch()).count();
  const double leeway = static_cast<double>(rules.leeway.count());
  const double longest = static_cast<double>(rules.max_lifetime.count());
  auto exp = number_claim(claims, "exp");
  // The expiry is required. With a leeway of 60 s and exp 1000, a token passes at 1059 and is
  // expired at 1060.
  if (!exp || *exp + leeway <= t) return fail(JwtError::Expired);
  auto iat = number_claim(claims, "iat");
  // Both claims are optional. With 60 s of leeway, a value of 1000 is accepted from 940 on.
  for (const char* name : {"nbf", "iat"}) {
    if (auto v = number_claim(claims, name); v && *v - leeway > t) return fail(JwtError::NotYetValid);
  }
  // A token is used within minutes of being issued, and lives an hour.
  if (*exp - t > longest + leeway) return fail(JwtError::TooLongLived);
  // With the defaults the age may reach 86400 + 60 s, but the span from iat to exp only 86400:
  // both ends come from the provider's clock, so no leeway applies. Without iat, the check above
  // on the remaining time is the only bound.
  if (iat && (t - *iat > longest + leeway || *exp - *iat > longest)) return fail(JwtError::TooLongLived);
  if (!nonce.empty()) {
    const std::string carried = string_claim(claims, "nonce");
    // The comparison's duration does not tell how much of the nonce matched. A token without the
    // claim carries an empty string, which cannot equal the non-empty nonce.
    if (!constant_time_equal(carried, nonce)) return fail(JwtError::WrongNonce);
  }

  result.claims.subject = string_claim(claims, "sub");
  if (result.claims.subject.empty()) return fail(JwtError::NoSubject);
  result.claims.name = string_claim(claims, "name");
  result.claims.picture = string_claim(claims, "picture");
  for (const auto* text : {&result.claims.subject, &result.claims.name, &result.claims.picture}) {
    if (has_control_characters(*text)) return fail(JwtError::ControlCharacters);
  }
  return result;
}

// An unreadable document gives an empty map, the same as one without usable keys. Entries are
// judged singly, so an unsupported key does not cost the others.
std::map<std::string, PublicKey> parse_jwks(std::string_view json_text) {
  std::map<std::string, PublicKey> keys;
  json doc = json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return keys;
  auto list = doc.find("keys");
  if (list == doc.end() || !list->is_array()) return keys;
  for (const auto& jwk : *list) {
    if (!jwk.is_object()) continue;
    auto str = [&](const char* name) { return string_claim(jwk, name); };
    if (str("kty") != "RSA" || str("kid").empty()) continue;
    // "use" and "alg" are optional in a JWK: absent ones are accepted, present ones must fit RS256
    // signing.
    if (const auto use = str("use"); !use.empty() && use != "sig") continue;
    if (const auto alg = str("alg"); !alg.empty() && alg != "RS256") continue;
    auto n = base64url_decode(str("n"));
    auto e = base64url_decode(str("e"));
    if (!n || !e) continue;
    // An entry that yields no key is skipped. When two share a key ID, the later one replaces the
    // earlier.
    if (auto key = rsa_public_key(*n, *e)) keys[str("kid")] = std::move(key);
  }
  return keys;
}

}  // namespace earwise::sync
