/*
 * Checks and reads the answers of the sync server and of a device login, and builds the sign-in
 * body, node paths and prompt. It does no network work and keeps no state: callers hand in the
 * status and body they received. JSON is parsed without exceptions, then the fields needed are
 * checked for length and characters before they are returned. An answer that fails comes back as
 * an empty optional, a Failed result or a default DeviceLoginPoll.
 */
#include "host/net/sync_protocol.h"

#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "platform/utf8.h"

namespace earwise::net {

namespace {

using nlohmann::json;
constexpr size_t kLongestIdToken = 16 * 1024;
// Facebook's poll answers: still waiting, and poll slower.
constexpr int kPending = 1349174;
constexpr int kSlowDown = 1349172;

// A field that JsonText does not yield turns into empty text, which the Plain checks then refuse
// where the field is required.
std::string StringField(const json& object, const char* name, size_t longest) {
  return JsonText(object, name, longest).value_or("");
}

bool UserCode(const std::string& text) {
  if (text.empty() || text.size() > 16) return false;
  // The unsigned type matters: isalnum is undefined for the negative values a plain char can hold.
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '-') return false;
  return true;
}

// The fallback is returned as given, without being held to lo and hi.
int IntField(const json& j, const char* name, int fallback, int lo, int hi) {
  return static_cast<int>(JsonInteger(j, name, lo, hi).value_or(fallback));
}

// The page as people type it: no scheme, no trailing slash.
std::string ShownAddress(std::string url) {
  if (size_t scheme = url.find("://"); scheme != std::string::npos) url.erase(0, scheme + 3);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

// These characters need no escaping in a URL, and a slash or dot is refused, so NodeUrlPath can
// put the id into a path as it is.
bool PlainUserId(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

// Allows 0x21 to 0x7e only. The token is sent in an Authorization header, where a line break would
// end the header early.
bool PlainSessionToken(const std::string& token) {
  if (token.empty() || token.size() > 1024) return false;
  for (unsigned char c : token)
    if (c <= 0x20 || c >= 0x7f) return false;
  return true;
}

// Checks the shape alone, three dot-separated parts in the base64url alphabet, so "a.b.c" passes
// and "a.b" does not. The signature is not verified here.
bool LooksLikeIdToken(const std::string& token) {
  if (token.empty() || token.size() > kLongestIdToken) return false;
  int dots = 0;
  for (unsigned char c : token) {
    if (c == '.') ++dots;
    else if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  return dots == 2;
}

std::optional<std::string> NodeUrlPath(const std::string& path, const std::optional<AuthUser>& user,
                                       const std::string& sessionToken) {
  const size_t slash = path.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string node = path.substr(0, slash);
  // The split is at the first slash, so a further one lands in the id and PlainUserId refuses it.
  const std::string id = path.substr(slash + 1);
  bool known = false;
  for (const char* n : kSyncNodes) known = known || node == n;
  // The id must be that of the user signed in, so a path kept from an earlier user gives nothing.
  // `user` is tested before it is dereferenced.
  if (!known || !PlainUserId(id) || !user || user->userId != id || sessionToken.empty()) return std::nullopt;
  return "/v1/data/" + node + "/" + id;
}

std::string SignInBody(const Credential& credential, const std::string& deviceId) {
  json body{{"provider", credential.provider}, {"token", credential.token}};
  // Optional keys are left out rather than sent empty.
  if (!credential.nonce.empty()) body["nonce"] = credential.nonce;
  if (!deviceId.empty()) body["device"] = deviceId;
  return body.dump();
}

// The outcome starts as Failed, so each early return reports a failure. `token` is untouched until
// a 200 answer with a JSON object arrives, and is cleared again if that answer fails its checks.
AuthService::Result ReadSignInAnswer(bool transferred, long status, const std::string& body,
                                     const std::string& transportError, std::string& token) {
  AuthService::Result result;
  result.outcome = SignInOutcome::Failed;
  if (!transferred) {
    result.error = "the sync server did not answer (" + transportError + ")";
    return result;
  }
  if (status == 401) {
    result.error = "the sync server refused the credential";
    return result;
  }
  if (status != 200) {
    result.error = "the sync server answered " + std::to_string(status);
    return result;
  }
  // With false as the third argument a syntax error gives a discarded value instead of an
  // exception, and is_object is false for it.
  json answer = json::parse(body, nullptr, false);
  if (!answer.is_object()) {
    result.error = "the sync server's answer is unreadable";
    return result;
  }
  AuthUser user;
  user.userId = StringField(answer, "user_id", 128);
  user.displayName = StripControlCharacters(StringField(answer, "display_name", 256));
  user.photoUrl = StringField(answer, "photo_url", 2048);
  token = StringField(answer, "session_token", 1024);
  // Only the id and the token are required; a missing name or picture just stays empty.
  if (!PlainUserId(user.userId) || !PlainSessionToken(token)) {
    token.clear();
    result.error = "the sync server's answer is unreadable";
    return result;
  }
  result.outcome = SignInOutcome::Succeeded;
  result.user = std::move(user);
  return result;
}

std::optional<std::string> IdTokenOfAnswer(bool transferred, long status, const std::string& body) {
  if (!transferred || status != 200) return std::nullopt;
  json answer = json::parse(body, nullptr, false);
  auto idToken = JsonText(answer, "id_token", kLongestIdToken);
  if (!idToken || !LooksLikeIdToken(*idToken)) return std::nullopt;
  return idToken;
}

// True means the sync database may drop the held write. 204 and 403 settle it; 408, 429, 503 and a
// failed transfer keep it for another try.
bool WriteSettled(bool transferred, long status) {
  return transferred && (status / 100 == 2 || (status >= 400 && status < 500 && status != 408 && status != 429));
}

bool PlainCode(const std::string& text, size_t longest) {
  if (text.empty() || text.size() > longest) return false;
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7f) return false;
  return true;
}

std::optional<DeviceLoginStart> ReadDeviceLoginStart(bool transferred, long status, const std::string& body) {
  if (!transferred || status != 200) return std::nullopt;
  json s = json::parse(body, nullptr, false);
  DeviceLoginStart start;
  start.code = JsonText(s, "code", 512).value_or("");
  start.userCode = JsonText(s, "user_code", 16).value_or("");
  start.page = JsonText(s, "verification_uri", 2048).value_or("");
  // All three texts are required, while the two numbers below have fallbacks.
  if (!PlainCode(start.code, 512) || !UserCode(start.userCode) || !PlainCode(start.page, 2048)) return std::nullopt;
  start.interval = IntField(s, "interval", 5, 1, 60);
  start.expiresIn = IntField(s, "expires_in", 420, 1, 1800);
  return start;
}

// The error object is read whatever the status, and an access token counts only with a 200. A body
// that is not a JSON object, such as an empty one, gives the default result.
DeviceLoginPoll ReadDeviceLoginPoll(long status, const std::string& body) {
  json p = json::parse(body, nullptr, false);
  if (!p.is_object()) return {};
  if (auto access = JsonText(p, "access_token", 4096); status == 200 && access) {
    if (!PlainCode(*access, 4096)) return {};
    return DeviceLoginToken{*access, IntField(p, "expires_in", 0, 0, 400 * 24 * 3600)};
  }
  const json* error = JsonObject(p, "error");
  // 0 stands for no subcode and matches neither constant, so it ends in the default result.
  const int sub = error ? IntField(*error, "error_subcode", 0, 0, INT32_MAX) : 0;
  if (sub == kSlowDown) return DeviceLoginWait::SlowDown;
  if (sub == kPending) return DeviceLoginWait::Pending;
  return {};
}

std::string DeviceLoginPrompt(const DeviceLoginStart& start) {
  return "Enter the code " + start.userCode + "\non " + ShownAddress(start.page);
}

// Leaves out the "=" padding: three bytes give four characters, a remainder of one gives two and
// of two gives three. "Man" becomes "TWFu", "Ma" becomes "TWE" and "M" becomes "TQ".
std::string Base64Url(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  // Written as i + 2 because size() - 2 would wrap around for input shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += alphabet[(v >> k) & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace earwise::net
