#pragma once
// Which web pages may call the server from a browser. A page of another
// origin reads an answer only when the answer names its origin, and sends a
// request with a bearer token only after a preflight (OPTIONS) said it may.
// Only the origins configured are ever named, each exactly as a browser
// writes it; never "*", and never with credentials: the app authenticates
// with a bearer token, not with cookies.
#include <optional>
#include <string>
#include <vector>

#include "http_server.hpp"

namespace earwise::sync {

// An origin as a browser sends it in its Origin header, from a setting's
// text: lower-case scheme and host, the port only when it is not the
// scheme's default, no path. https, or plain http to a loopback host (a
// page served on this machine, for tests). Throws ConfigError naming the
// setting for anything else, "*" included.
std::string web_origin(const std::string& text, const std::string& setting);

class CorsPolicy {
 public:
  CorsPolicy() = default;
  explicit CorsPolicy(std::vector<std::string> origins) : origins_(std::move(origins)) {}

  bool allows(std::string_view origin) const;
  // The whole answer to a preflight, or nothing when `req` is none (not an
  // OPTIONS with an Origin and Access-Control-Request-Method). A preflight
  // of an origin, method or header that is not allowed is answered 403
  // without any of the headers that would let the browser go on.
  std::optional<HttpResponse> preflight(const HttpRequest& req) const;
  // Lets an allowed page read `res`.
  void apply(const HttpRequest& req, HttpResponse& res) const;

 private:
  std::vector<std::string> origins_;
};

}  // namespace earwise::sync
