#include "http_fetch.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <new>
#include <mutex>

namespace earwise::sync {

namespace {

struct Received {
  std::string body;
  std::string cache_control;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& r = *static_cast<Received*>(user);
  const std::size_t n = size * count;
  // Checked before appending, so the body never grows past the cap; an answer of exactly
  // kMaxFetchBytes still passes.
  if (r.body.size() + n > kMaxFetchBytes) {
    r.too_large = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  r.body.append(data, n);
  return n;
}

// libcurl calls this once for each complete header line, which is not null-terminated.
// "Cache-Control: max-age=60" is stored as "max-age=60"; if the header is repeated, the last one
// wins.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& r = *static_cast<Received*>(user);
  const std::size_t n = size * count;
  constexpr std::string_view name = "cache-control:";
  if (n > name.size()) {
    bool match = true;
    for (std::size_t i = 0; i < name.size() && match; ++i) {
      match = std::tolower(static_cast<unsigned char>(data[i])) == name[i];
    }
    if (match) {
      std::string value(data + name.size(), n - name.size());
      const auto begin = value.find_first_not_of(" \t");
      const auto end = value.find_last_not_of(" \t\r\n");
      r.cache_control = begin == std::string::npos ? "" : value.substr(begin, end - begin + 1);
    }
  }
  // Any count other than n would make libcurl abort the transfer, so headers of no interest return
  // it too.
  return n;
}

}  // namespace

void http_fetch_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string url_encode(const std::string& value) {
  // libcurl keeps letters, digits and "-._~" and encodes every other byte.
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), &curl_free);
  if (!escaped) throw std::bad_alloc();
  return escaped.get();
}

namespace {

// One request to a provider; a form body makes it a POST.
FetchResult fetch(const Url& url, const std::string& query, const std::string* form, const std::string& ca_file,
                  std::chrono::milliseconds timeout) {
  http_fetch_init();
  FetchResult out;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return out;
  std::string target = url.origin() + url.target;
  if (!query.empty()) target += (url.target.find('?') == std::string::npos ? '?' : '&') + query;
  Received received;
  CURL* c = curl.get();
  const long ms = static_cast<long>(timeout.count());
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  // No signals from the resolver: we run on many threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The total bound covers the name lookup, connect, TLS and transfer; the
  // connect bound (name lookup included) leaves no lookup waiting for ever.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxFetchBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &received);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  if (form != nullptr) {
    // The form may hold a secret: libcurl copies it, and no redirect is
    // followed, so it goes to this URL alone.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form->size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, form->c_str());
  }
  if (curl_easy_perform(c) != CURLE_OK || received.too_large) return out;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  out.reached = true;
  out.status = static_cast<int>(status);
  out.body = std::move(received.body);
  out.cache_control = std::move(received.cache_control);
  return out;
}

}  // namespace

FetchResult http_get(const Url& url, const std::string& query, const std::string& ca_file,
                     std::chrono::milliseconds timeout) {
  return fetch(url, query, nullptr, ca_file, timeout);
}

FetchResult http_post_form(const Url& url, const std::string& form, const std::string& ca_file,
                           std::chrono::milliseconds timeout) {
  return fetch(url, "", &form, ca_file, timeout);
}

}  // namespace earwise::sync
