// What the app reads in the answers of a sign-in: the sync server's answer
// to a sign-in, a Facebook token kept in the keyring, the query of the
// browser's redirect and the addresses in them. Whatever the bytes, they
// end in a result, and what they let through is plain.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/net/url.h"
#include "net_internal.h"
#include "platform/utf8.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

bool Plain(const std::string& text) { return earwise::StripControlCharacters(text) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace earwise;
  using namespace earwise::net;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string server = "http://127.0.0.1:8000";

  HttpResponse r;
  r.transferred = true;
  r.status = 200;
  r.body = text;
  std::string token;
  const auto result = ReadSignIn(r, server, token);
  if (result.outcome == SignInOutcome::Succeeded) {
    Require(!result.user.userId.empty() && !token.empty());
    Require(Plain(result.user.displayName) && Plain(result.user.userId) && Plain(token));
    Require(result.user.photoUrl.empty() || PictureUrlAllowed(result.user.photoUrl, server));
  } else {
    Require(token.empty());
  }

  if (const auto kept = ReadKeptFacebookToken(text)) Require(!kept->value.empty() && Plain(kept->value));

  for (const auto& [name, value] : QueryPairs(text)) Require(name.size() + value.size() <= text.size());
  if (const auto parts = ParseUrl(text)) Require(parts->scheme == "http" || parts->scheme == "https");
  if (PictureUrlAllowed(text, server)) Require(Plain(text) && ParseUrl(text).has_value());
  return 0;
}
