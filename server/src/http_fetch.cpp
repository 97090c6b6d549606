#include "http_fetch.hpp"

#include <httplib.h>

namespace earwise::sync {

std::string url_encode(const std::string& value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

FetchResult http_get(const Url& url, const std::string& query, const std::string& ca_file,
                     std::chrono::milliseconds timeout) {
  httplib::Client client(url.origin());
  client.set_connection_timeout(timeout);
  client.set_read_timeout(timeout);
  client.set_write_timeout(timeout);
  client.set_follow_location(false);
  if (url.scheme == "https") {
    client.enable_server_certificate_verification(true);
    if (!ca_file.empty()) client.set_ca_cert_path(ca_file.c_str());
  }
  std::string target = url.target;
  if (!query.empty()) target += (target.find('?') == std::string::npos ? '?' : '&') + query;
  FetchResult out;
  auto res = client.Get(target.c_str());
  if (!res) return out;
  out.reached = true;
  out.status = res->status;
  out.body = std::move(res->body);
  out.cache_control = res->get_header_value("Cache-Control");
  return out;
}

}  // namespace earwise::sync
