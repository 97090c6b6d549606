#pragma once
// Outgoing HTTPS calls to the sign-in providers, on libcurl.
#include <chrono>
#include <cstddef>
#include <string>

#include "config.hpp"

namespace earwise::sync {

struct FetchResult {
  // false: no usable HTTP answer at all (name lookup, connect, TLS, timeout,
  // or an answer larger than the cap).
  bool reached = false;
  int status = 0;
  std::string body;
  std::string cache_control;
};

// Provider answers are a few kilobytes; a larger one is refused unread.
inline constexpr std::size_t kMaxFetchBytes = 1024 * 1024;

// Once per process, before any thread fetches.
void http_fetch_init();

// GETs url.target with the query appended (already encoded). Certificates are
// verified against ca_file, or the system store when it is empty. The whole
// call, name lookup included, ends within timeout.
FetchResult http_get(const Url& url, const std::string& query, const std::string& ca_file,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));

// POSTs an application/x-www-form-urlencoded body (already encoded) to url,
// with the same checks and bounds as http_get.
FetchResult http_post_form(const Url& url, const std::string& form, const std::string& ca_file,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));

std::string url_encode(const std::string& value);

}  // namespace earwise::sync
