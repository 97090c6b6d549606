#pragma once
// What earwise-sync and the providers answer, read alike by every host's
// clients: libcurl's on the desktop, the browser's fetch in the web app.
// Nothing here makes a request or parses a URL.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "platform/cloud.h"

namespace earwise::net {

// The four nodes a user has.
inline constexpr std::array<const char*, 4> kSyncNodes = {"scoredata", "profiledata", "scorechorddata",
                                                          "profilechorddata"};
// The server refuses bodies of 64 KiB or more, so an answer larger than
// that is not one of ours.
inline constexpr size_t kMaxNodeBytes = 64 * 1024;

// A user ID as the server makes them, safe in a URL path.
bool PlainUserId(const std::string& id);
// A session token goes into a header: visible ASCII only, or it could
// smuggle a header of its own.
bool PlainSessionToken(const std::string& token);
// An ID token is three base64url parts; anything else is not passed on.
bool LooksLikeIdToken(const std::string& token);

// "node/user" for one of the four nodes of the user signed in now (with a
// session): the node's path below the server, "/v1/data/node/user".
// Nothing for any other path: no request goes anywhere else.
std::optional<std::string> NodeUrlPath(const std::string& path, const std::optional<AuthUser>& user,
                                       const std::string& sessionToken);

// The body of POST /v1/signin; `deviceId` names this device to the server
// (empty sends none).
std::string SignInBody(const Credential& credential, const std::string& deviceId);

// What the answer to POST /v1/signin means (the session token goes to
// `token`). Anything unexpected is a failed sign-in; the name loses its
// control characters (it is shown and logged); the photo URL is as the
// server gave it, for the caller to check where it may be fetched from.
// `transportError` says why there was no answer when `transferred` is false.
AuthService::Result ReadSignInAnswer(bool transferred, long status, const std::string& body,
                                     const std::string& transportError, std::string& token);

// The ID token of a provider's answer to a token request.
std::optional<std::string> IdTokenOfAnswer(bool transferred, long status, const std::string& body);

// A write's answer that ends it: taken, or refused for good (the session is
// gone, a body the server will never take), where sending again would not
// help. Anything else waits for the next try.
bool WriteSettled(bool transferred, long status);

// Facebook's device login: the answer that starts it (a code for the user
// to confirm on the page named), and the answers of its poll.
struct DeviceLoginStart {
  std::string code;      // the app's side, for the poll
  std::string userCode;  // what the user types on the page
  std::string page;      // where (as given: the caller checks the address)
  int interval = 5;      // seconds between polls
  int expiresIn = 420;   // seconds the code is good for
};
std::optional<DeviceLoginStart> ReadDeviceLoginStart(bool transferred, long status, const std::string& body);

struct DeviceLoginToken {
  std::string value;
  long long lifetime = 0;  // seconds; 0: no end given
};
enum class DeviceLoginWait { Pending, SlowDown };
// The token, a reason to poll again, or nothing: the login is over without
// a user (expired, refused, an answer not understood).
using DeviceLoginPoll = std::variant<std::monostate, DeviceLoginWait, DeviceLoginToken>;
DeviceLoginPoll ReadDeviceLoginPoll(long status, const std::string& body);

// The line shown while the user confirms the code: "Enter the code AB12CD
// on facebook.com/device".
std::string DeviceLoginPrompt(const DeviceLoginStart& start);

// Visible ASCII of at most `longest` bytes, fit for a form field or a header.
bool PlainCode(const std::string& text, size_t longest);

// base64url without padding, for PKCE verifiers and states.
std::string Base64Url(const std::string& bytes);

}  // namespace earwise::net
