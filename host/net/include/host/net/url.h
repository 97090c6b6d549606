#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/net/settings.h"

namespace earwise::net {

// Addresses as libcurl reads them: the parser that checks an address is the
// one that then makes the request, so no address can mean one thing to the
// check and another to the transfer ("http://[::1].evil.example/").

// The parts of an absolute http(s) URL that decide where it goes.
struct UrlParts {
  std::string scheme;  // "http" or "https"
  std::string host;    // as written, IPv6 literals in brackets
  int port = 0;        // the scheme's default when none is given
  std::string path;
  std::string query;  // without the "?"
  bool hasUserInfo = false;
};
std::optional<UrlParts> ParseUrl(const std::string& url);

// True for https URLs, and for http URLs whose host is loopback.
bool AcceptableUrl(const std::string& url);

// Both URLs parse and name the same scheme, host and port.
bool SameOrigin(const std::string& a, const std::string& b);

// Throws SettingsError naming the setting for a server or provider address
// that is not https (plain http only to a loopback host).
void CheckCloudSettings(const CloudSettings& settings);

// Percent-encodes text for a URL query or path segment (libcurl's encoder).
std::string UrlEncode(const std::string& text);
// The name/value pairs of a query or form body, decoded ("+" is a space).
std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& query);

}  // namespace earwise::net
