/*
 * Decides which web origins may call the server from a browser, and writes the headers that tell
 * the browser so. web_origin brings each configured origin to one spelling while the settings
 * load; CorsPolicy then compares a request's Origin header with its list as plain text, so that
 * list must hold what web_origin returned. preflight gives the whole answer to a preflight, and
 * apply adds headers to an answer made elsewhere.
 */
#include "cors.hpp"

#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "config.hpp"

namespace earwise::sync {

namespace http = boost::beast::http;

namespace {

// What the app's requests use: reads, writes, sign-in and sign-out, with a
// bearer token and a JSON body.
constexpr const char* kMethods = "GET, PUT, POST";
// The browser is told these lists, but allowed_method and allowed_headers decide with their own
// copies, so a change must be made in both.
constexpr const char* kHeaders = "Authorization, Content-Type";
// How long a browser may keep a preflight's answer.
constexpr const char* kMaxAge = "600";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool allowed_method(std::string_view method) { return method == "GET" || method == "PUT" || method == "POST"; }

// Access-Control-Request-Headers: a comma-separated list of header names.
bool allowed_headers(std::string_view list) {
  // An empty list is allowed, and blank items are skipped. Names are compared in lower case, as
  // header names ignore case.
  std::istringstream in{std::string(list)};
  std::string name;
  while (std::getline(in, name, ',')) {
    const auto b = name.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    name = lower(name.substr(b, name.find_last_not_of(" \t") - b + 1));
    if (name != "authorization" && name != "content-type") return false;
  }
  return true;
}

void add_vary(HttpResponse& res) {
  // The answer depends on the Origin asked about: a cache must not give
  // one page's answer to another.
  res.set(http::field::vary, "Origin");
}

}  // namespace

std::string web_origin(const std::string& text, const std::string& setting) {
  if (text == "*" || text == "null") throw ConfigError(setting + " lists origins by name, never \"" + text + "\"");
  const Url url = parse_provider_url(text, setting);
  // The target is "/" with or without a final slash, so the text itself is checked. It also shows
  // a bare '?' or a fragment, which the target would not.
  if (url.target != "/" || text.back() == '/' || text.find('?') != std::string::npos ||
      text.find('#') != std::string::npos) {
    throw ConfigError(setting + " takes origins (scheme://host[:port]), without a path");
  }
  const bool default_port = (url.scheme == "https" && url.port == 443) || (url.scheme == "http" && url.port == 80);
  const bool v6 = url.host.find(':') != std::string::npos;
  std::string origin = lower(url.scheme) + "://" + (v6 ? "[" + lower(url.host) + "]" : lower(url.host));
  if (!default_port) origin += ":" + std::to_string(url.port);
  return origin;
}

bool CorsPolicy::allows(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

std::optional<HttpResponse> CorsPolicy::preflight(const HttpRequest& req) const {
  if (req.method() != http::verb::options) return std::nullopt;
  const auto origin = req[http::field::origin];
  const auto method = req[http::field::access_control_request_method];
  if (origin.empty() || method.empty()) return std::nullopt;
  const auto headers = req[http::field::access_control_request_headers];
  // 11 is Beast's number for HTTP/1.1.
  HttpResponse res{http::status::no_content, 11};
  add_vary(res);
  if (!allows(origin) || !allowed_method(method) || !allowed_headers(headers)) {
    res.result(http::status::forbidden);
    return res;
  }
  res.set(http::field::access_control_allow_origin, origin);
  res.set(http::field::access_control_allow_methods, kMethods);
  res.set(http::field::access_control_allow_headers, kHeaders);
  res.set(http::field::access_control_max_age, kMaxAge);
  return res;
}

void CorsPolicy::apply(const HttpRequest& req, HttpResponse& res) const {
  // With no origins configured the answer does not depend on Origin and needs no Vary. Otherwise
  // Vary goes on before the origin is checked, so a cache cannot give an answer without the allow
  // header to an allowed page.
  if (origins_.empty()) return;
  add_vary(res);
  const auto origin = req[http::field::origin];
  if (origin.empty() || !allows(origin)) return;
  res.set(http::field::access_control_allow_origin, origin);
  // The app backs off as a 503 asks.
  res.set(http::field::access_control_expose_headers, "Retry-After");
}

}  // namespace earwise::sync
