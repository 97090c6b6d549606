/*
 * Takes URLs apart with libcurl's parser and decides from the parts whether an address may be used
 * and whether two share an origin. Those decisions all go through ParseUrl, so text it cannot read
 * is never accepted; only an empty setting is let through unparsed. The last two functions
 * percent-encode text and split a query into decoded pairs.
 */
#include "host/net/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <new>

namespace earwise::net {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Copies curl's string and frees it, so callers own nothing of curl's. A part the URL lacks comes
// back as nullopt.
std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// An address in 127.0.0.0/8 or ::1 written as one, or "localhost"; never a
// name that merely starts like one ("127.0.0.1.example.org").
bool IsLoopbackHost(std::string host) {
  if (host == "localhost") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr address{};
    // curl keeps the brackets around an IPv6 host, but inet_pton wants the bare address.
    host = host.substr(1, host.size() - 2);
    return inet_pton(AF_INET6, host.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
  }
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

void CheckUrl(const char* name, const std::string& url) {
  // An empty setting passes as not configured.
  if (!url.empty() && !AcceptableUrl(url))
    throw SettingsError(std::string(name) + " must be an https address (http only to this machine), not \"" + url +
                        "\"");
}

}  // namespace

std::optional<UrlParts> ParseUrl(const std::string& url) {
  UrlHandle handle(curl_url(), curl_url_cleanup);
  // The flag lets curl parse schemes it has no support for; the scheme check below then decides.
  // Text without a scheme fails here.
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  UrlParts parts;
  parts.scheme = Part(handle.get(), CURLUPART_SCHEME).value_or("");
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  parts.host = Part(handle.get(), CURLUPART_HOST).value_or("");
  if (parts.host.empty()) return std::nullopt;
  const std::string port = Part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("0");
  parts.port = std::atoi(port.c_str());
  parts.path = Part(handle.get(), CURLUPART_PATH).value_or("/");
  parts.query = Part(handle.get(), CURLUPART_QUERY).value_or("");
  // Only recorded here; AcceptableUrl and SameOrigin are what refuse it.
  parts.hasUserInfo = Part(handle.get(), CURLUPART_USER) || Part(handle.get(), CURLUPART_PASSWORD) ||
                      Part(handle.get(), CURLUPART_OPTIONS);
  return parts;
}

bool AcceptableUrl(const std::string& url) {
  const auto parts = ParseUrl(url);
  if (!parts || parts->hasUserInfo) return false;
  return parts->scheme == "https" || IsLoopbackHost(parts->host);
}

// Path and query do not count. Two identical texts still give false if they cannot be parsed.
bool SameOrigin(const std::string& a, const std::string& b) {
  const auto x = ParseUrl(a);
  const auto y = ParseUrl(b);
  return x && y && !x->hasUserInfo && !y->hasUserInfo && x->scheme == y->scheme && x->host == y->host &&
         x->port == y->port;
}

// Throws at the first setting that fails, so later ones are not looked at.
void CheckCloudSettings(const CloudSettings& settings) {
  CheckUrl("EARWISE_SYNC_URL", settings.serverUrl);
  CheckUrl("EARWISE_GOOGLE_AUTH_URL", settings.googleAuthUrl);
  CheckUrl("EARWISE_GOOGLE_TOKEN_URL", settings.googleTokenUrl);
  CheckUrl("EARWISE_FACEBOOK_DEVICE_URL", settings.facebookDeviceUrl);
  CheckUrl("EARWISE_FACEBOOK_DEVICE_STATUS_URL", settings.facebookDeviceStatusUrl);
}

std::string UrlEncode(const std::string& text) {
  // Letters, digits and "-._~" stay; every other byte is encoded.
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), curl_free);
  if (!escaped) throw std::bad_alloc();
  return escaped.get();
}

// Keeps order and duplicates and skips empty items: "a=1&&b+c=%32&d" gives ("a", "1"), ("b c",
// "2") and ("d", ""). Splitting comes before decoding, so an encoded "&" or "=" stays inside its
// text.
std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& query) {
  auto decode = [](std::string text) {
    // Plus signs must be replaced before the percent-decoding, or a real plus sent as %2B would
    // become a space too.
    for (char& c : text)
      if (c == '+') c = ' ';
    int length = 0;
    std::unique_ptr<char, decltype(&curl_free)> decoded(
        curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length), curl_free);
    if (!decoded) throw std::bad_alloc();
    // The explicit length keeps a decoded null byte from cutting the text short.
    return std::string(decoded.get(), static_cast<size_t>(length));
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(at, end - at);
    if (!item.empty()) {
      const size_t eq = item.find('=');
      // Splits at the first "=", so "a=b=c" gives "a" and "b=c". Without one, substr(0, npos)
      // takes the whole item as the name.
      pairs.emplace_back(decode(item.substr(0, eq)), eq == std::string::npos ? "" : decode(item.substr(eq + 1)));
    }
    at = end + 1;
  }
  return pairs;
}

}  // namespace earwise::net
