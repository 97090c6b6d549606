#pragma once
// Outgoing HTTPS GETs to the sign-in providers.
#include <chrono>
#include <string>

#include "config.hpp"

namespace earwise::sync {

struct FetchResult {
  bool reached = false;  // false: no HTTP answer at all (DNS, connect, TLS, timeout)
  int status = 0;
  std::string body;
  std::string cache_control;
};

// GETs url.target with the query appended (already encoded). Certificates are
// verified against ca_file, or the system store when it is empty.
FetchResult http_get(const Url& url, const std::string& query, const std::string& ca_file,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));

std::string url_encode(const std::string& value);

}  // namespace earwise::sync
