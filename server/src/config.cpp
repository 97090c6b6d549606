/*
 * Builds the server's settings by looking each name up first in the environment and then in an
 * optional config file, and stops with a ConfigError at the first value it cannot accept.
 * load_settings drives the work: read_config_file parses the text that read_private_file returns,
 * and parse_number, split_list and parse_provider_url check the values by kind. Apart from the
 * constant set of known names nothing is kept between calls, so a failed load leaves no half-built
 * settings behind. The URL parser also serves web_origin in cors.cpp, which load_settings calls in
 * turn for each configured web origin.
 */
#include "config.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "cors.hpp"

namespace earwise::sync {
namespace {

// The names a config file may use. read_config_file refuses any other, so a misspelt setting stops
// the load instead of being ignored; names in the environment are not checked. A setting newly
// read in load_settings must be added here too, or a file that sets it is refused.
const std::set<std::string>& known_settings() {
  static const std::set<std::string> names = {
      "EARWISE_SYNC_LISTEN",
      "EARWISE_SYNC_PORT",
      "EARWISE_SYNC_PORT_FILE",
      "EARWISE_SYNC_TLS_CERT",
      "EARWISE_SYNC_TLS_KEY",
      "EARWISE_SYNC_DB_URL",
      "EARWISE_SYNC_DB_POOL",
      "EARWISE_SYNC_DB_TIMEOUT",
      "EARWISE_SYNC_THREADS",
      "EARWISE_SYNC_SESSION_TTL",
      "EARWISE_SYNC_GOOGLE_CLIENT_IDS",
      "EARWISE_SYNC_GOOGLE_ISSUERS",
      "EARWISE_SYNC_GOOGLE_JWKS_URL",
      "EARWISE_SYNC_GOOGLE_TOKEN_URL",
      "EARWISE_SYNC_GOOGLE_WEB_CLIENT_ID",
      "EARWISE_SYNC_GOOGLE_CLIENT_SECRET",
      "EARWISE_SYNC_GOOGLE_CLIENT_SECRET_FILE",
      "EARWISE_SYNC_FACEBOOK_APP_ID",
      "EARWISE_SYNC_FACEBOOK_APP_SECRET",
      "EARWISE_SYNC_FACEBOOK_DEBUG_TOKEN_URL",
      "EARWISE_SYNC_FACEBOOK_PROFILE_URL",
      "EARWISE_SYNC_PROVIDER_CA_FILE",
      "EARWISE_SYNC_ACCESS_LOG",
      "EARWISE_SYNC_WEB_ORIGINS",
  };
  return names;
}

// Strips '\r' as well, so a file with CRLF line ends reads like one with plain LF. Text of blanks
// alone gives an empty string.
std::string trim(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const auto end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

// Drops blank items and keeps order and duplicates: "a, ,b" gives "a" and "b". Order matters to
// load_settings, which takes the first Google client ID as the default web client.
std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) {
    item = trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// The whole text must be the number: for "80x" strtol stops at the 'x' and the value is refused.
// The error names the setting and its range but not the value.
long parse_number(const std::string& name, const std::string& value, long min, long max) {
  // strtol sets errno on overflow but never clears it, so an old error would otherwise refuse a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  // The test for an empty value is needed because strtol then leaves `end` on the terminating
  // zero, which looks like a complete parse of 0.
  if (value.empty() || *end != '\0' || errno != 0 || n < min || n > max) {
    throw ConfigError(name + " must be a whole number from " + std::to_string(min) + " to " +
                      std::to_string(max));
  }
  return n;
}

// The Google client secret, from the setting or, better, from a file of its
// own that only the service account can read (so it is in no environment a
// process listing or a crash report may show).
template <class Get>
std::string google_secret(const Get& get) {
  const auto inline_secret = get("EARWISE_SYNC_GOOGLE_CLIENT_SECRET");
  const auto file = get("EARWISE_SYNC_GOOGLE_CLIENT_SECRET_FILE");
  if (!inline_secret.empty() && !file.empty()) {
    throw ConfigError("set EARWISE_SYNC_GOOGLE_CLIENT_SECRET or EARWISE_SYNC_GOOGLE_CLIENT_SECRET_FILE, not both");
  }
  std::string secret = inline_secret;
  if (!file.empty()) {
    // The file's line end is not part of the secret.
    secret = read_private_file(file, "Google client secret file");
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  }
  // Runs after the line end is removed, so a space or line break that is left, even inside the
  // secret, is refused. Where char is signed, bytes from 0x80 up are negative and fail the first
  // comparison; where it is unsigned they fail the second.
  for (const char c : secret) {
    if (c <= 0x20 || c >= 0x7f) throw ConfigError("the Google client secret must be plain visible text");
  }
  return secret;
}

}  // namespace

// Judges the text alone and looks no name up. Another spelling, such as "LOCALHOST" or a long form
// of ::1, counts as not loopback, which leads callers to the stricter rule.
bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  return false;
}

// Puts back the brackets parse_provider_url took from an IPv6 host, as the colons of the address
// would otherwise run into the port. The port is written even when it is the scheme's default,
// unlike in web_origin.
std::string Url::origin() const {
  const bool v6 = host.find(':') != std::string::npos;
  return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Parsed by libcurl, which also makes the requests: what is checked here is
// what is fetched.
Url parse_provider_url(const std::string& text, const std::string& setting) {
  // The handle is released on every throw below. CURLU_NON_SUPPORT_SCHEME lets libcurl accept
  // schemes it cannot fetch, so the scheme is checked separately further down.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    throw ConfigError(setting + " must be an http(s) URL");
  }
  // Copies a part out and frees libcurl's string. A part the URL lacks comes back as an empty
  // optional, which is how user info and query are detected.
  auto part = [&](CURLUPart what, unsigned flags = 0) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle.get(), what, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  Url url;
  url.scheme = part(CURLUPART_SCHEME).value_or("");
  if (url.scheme != "http" && url.scheme != "https") throw ConfigError(setting + " must be an http(s) URL");
  if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_OPTIONS)) {
    throw ConfigError(setting + " must name a host (and no user info)");
  }
  url.host = part(CURLUPART_HOST).value_or("");
  // libcurl gives an IPv6 host in brackets; is_loopback_host and origin() work with the bare form,
  // "::1" for "[::1]".
  if (url.host.size() > 2 && url.host.front() == '[' && url.host.back() == ']') {
    url.host = url.host.substr(1, url.host.size() - 2);
  }
  if (url.host.empty()) throw ConfigError(setting + " must name a host");
  const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  url.port = port ? static_cast<int>(parse_number(setting + " port", *port, 1, 65535)) : 0;
  url.target = part(CURLUPART_PATH).value_or("/");
  if (url.target.empty()) url.target = "/";
  if (const auto query = part(CURLUPART_QUERY)) url.target += "?" + *query;
  if (url.scheme == "http" && !is_loopback_host(url.host)) {
    throw ConfigError(setting + " must use https (plain http is allowed only on loopback)");
  }
  return url;
}

// hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1, and 64
// cores into 16.
unsigned default_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

std::string read_private_file(const std::string& path, const std::string& what) {
  // O_NONBLOCK so a FIFO planted at the path cannot hang the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when the path itself names a symbolic link.
    if (errno == ELOOP) throw ConfigError(what + " " + path + " is a symbolic link");
    throw ConfigError(what + " " + path + ": " + std::strerror(errno));
  }
  // Closes the descriptor on every way out, the throws included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (fstat(fd, &st) != 0) throw ConfigError(what + " " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw ConfigError(what + " " + path + " is not a regular file");
  // 077 covers all group and other bits: mode 0640 leaves 040 and is refused, while 0600 and 0400
  // pass.
  if ((st.st_mode & 077) != 0 || st.st_uid != geteuid()) {
    throw ConfigError(what + " " + path +
                      " holds secrets and must be owned by the service account and readable only by "
                      "it (chmod 600)");
  }
  // Refuses a large file before reading it. The loop checks the size again, since the file may
  // grow after fstat; exactly 1 MiB is still accepted.
  if (st.st_size > 1024 * 1024) throw ConfigError(what + " " + path + " is too large");
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ConfigError(what + " " + path + " cannot be read");
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > 1024 * 1024) throw ConfigError(what + " " + path + " is too large");
  }
  return text;
}

// When a name occurs twice the later line wins. A '#' after a value belongs to the value, as only
// a line that begins with one is a comment.
std::map<std::string, std::string> read_config_file(const std::string& path) {
  std::istringstream in(read_private_file(path, "config file"));
  std::map<std::string, std::string> values;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so an error gives the line number an
    // editor shows.
    ++number;
    const std::string t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    // The first '=' divides the line, so a value may contain more of them, as the query of a URL
    // does: "NAME = x=y" gives "x=y".
    const auto eq = t.find('=');
    if (eq == std::string::npos) {
      throw ConfigError("config file " + path + " line " + std::to_string(number) +
                        ": expected NAME = value");
    }
    const std::string name = trim(t.substr(0, eq));
    if (!known_settings().contains(name)) {
      throw ConfigError("config file " + path + " line " + std::to_string(number) +
                        ": unknown setting " + name);
    }
    values[name] = trim(t.substr(eq + 1));
  }
  return values;
}

// The environment is read at each lookup, not when the Lookup is made. A variable set to nothing
// yields an empty string rather than an empty optional; load_settings treats both as unset.
Lookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

Settings load_settings(const Lookup& env, const std::string& config_path) {
  std::map<std::string, std::string> file;
  if (!config_path.empty()) file = read_config_file(config_path);
  // An empty environment value falls through to the file, so the environment can replace a setting
  // from the file but cannot blank it. An empty result means not set, and the defaults in Settings
  // then stay.
  auto get = [&](const std::string& name) -> std::string {
    if (auto v = env(name); v && !v->empty()) return *v;
    if (auto it = file.find(name); it != file.end()) return it->second;
    return {};
  };

  Settings s;
  if (auto v = get("EARWISE_SYNC_LISTEN"); !v.empty()) s.listen_host = v;
  if (auto v = get("EARWISE_SYNC_PORT"); !v.empty()) {
    s.port = static_cast<int>(parse_number("EARWISE_SYNC_PORT", v, 0, 65535));
  }
  s.port_file = get("EARWISE_SYNC_PORT_FILE");
  s.tls_cert = get("EARWISE_SYNC_TLS_CERT");
  s.tls_key = get("EARWISE_SYNC_TLS_KEY");
  // True when exactly one of the two is set. After this check tls(), which looks at the
  // certificate alone, also vouches for a key.
  if (s.tls_cert.empty() != s.tls_key.empty()) {
    throw ConfigError("EARWISE_SYNC_TLS_CERT and EARWISE_SYNC_TLS_KEY must be set together");
  }
  // Needs the listen address and both TLS paths, so it must follow them.
  if (!s.tls() && !is_loopback_host(s.listen_host)) {
    throw ConfigError("EARWISE_SYNC_LISTEN is not a loopback address: set EARWISE_SYNC_TLS_CERT and "
                      "EARWISE_SYNC_TLS_KEY (plain HTTP is served only on loopback)");
  }
  s.db_url = get("EARWISE_SYNC_DB_URL");
  if (s.db_url.empty()) throw ConfigError("EARWISE_SYNC_DB_URL is not set");
  if (auto v = get("EARWISE_SYNC_DB_POOL"); !v.empty()) {
    s.db_pool = static_cast<int>(parse_number("EARWISE_SYNC_DB_POOL", v, 1, 1000));
  }
  if (auto v = get("EARWISE_SYNC_DB_TIMEOUT"); !v.empty()) {
    // Given in whole seconds and converted to the field's milliseconds: "5" is stored as 5000.
    s.db_timeout = std::chrono::seconds(parse_number("EARWISE_SYNC_DB_TIMEOUT", v, 1, 60));
  }
  if (auto v = get("EARWISE_SYNC_THREADS"); !v.empty()) {
    s.threads = static_cast<int>(parse_number("EARWISE_SYNC_THREADS", v, 1, 4096));
  }
  if (auto v = get("EARWISE_SYNC_SESSION_TTL"); !v.empty()) {
    // From one minute to 365 days.
    s.session_ttl = std::chrono::seconds(parse_number("EARWISE_SYNC_SESSION_TTL", v, 60, 31536000));
  }
  s.provider_ca_file = get("EARWISE_SYNC_PROVIDER_CA_FILE");
  const auto access_log = get("EARWISE_SYNC_ACCESS_LOG");
  // Only these exact spellings turn the log on; "True" or "on" leaves it off without an error.
  s.access_log = access_log == "1" || access_log == "true" || access_log == "yes";
  for (const auto& origin : split_list(get("EARWISE_SYNC_WEB_ORIGINS"))) {
    s.web_origins.push_back(web_origin(origin, "EARWISE_SYNC_WEB_ORIGINS"));
  }

  const auto client_ids = get("EARWISE_SYNC_GOOGLE_CLIENT_IDS");
  const auto issuers = get("EARWISE_SYNC_GOOGLE_ISSUERS");
  const auto jwks = get("EARWISE_SYNC_GOOGLE_JWKS_URL");
  // Any one of the three asks for Google sign-in, and then all are required. The lists are tested
  // after splitting, so a value of "," counts as missing.
  if (!client_ids.empty() || !issuers.empty() || !jwks.empty()) {
    GoogleSettings g{split_list(client_ids), split_list(issuers), jwks};
    if (g.client_ids.empty() || g.issuers.empty() || g.jwks_url.empty()) {
      throw ConfigError("Google sign-in needs EARWISE_SYNC_GOOGLE_CLIENT_IDS, "
                        "EARWISE_SYNC_GOOGLE_ISSUERS and EARWISE_SYNC_GOOGLE_JWKS_URL");
    }
    // The parsed result is dropped: the call is made for its checks, and the settings keep the URL
    // as text.
    parse_provider_url(g.jwks_url, "EARWISE_SYNC_GOOGLE_JWKS_URL");
    if (auto v = get("EARWISE_SYNC_GOOGLE_TOKEN_URL"); !v.empty()) g.token_url = v;
    parse_provider_url(g.token_url, "EARWISE_SYNC_GOOGLE_TOKEN_URL");
    g.client_secret = google_secret(get);
    g.web_client_id = get("EARWISE_SYNC_GOOGLE_WEB_CLIENT_ID");
    // The list has at least one entry here, as the check above refuses an empty one.
    if (g.web_client_id.empty()) g.web_client_id = g.client_ids.front();
    if (std::find(g.client_ids.begin(), g.client_ids.end(), g.web_client_id) == g.client_ids.end()) {
      throw ConfigError("EARWISE_SYNC_GOOGLE_WEB_CLIENT_ID must be one of EARWISE_SYNC_GOOGLE_CLIENT_IDS");
    }
    s.google = std::move(g);
  } else if (!get("EARWISE_SYNC_GOOGLE_CLIENT_SECRET").empty() || !get("EARWISE_SYNC_GOOGLE_CLIENT_SECRET_FILE").empty() ||
             !get("EARWISE_SYNC_GOOGLE_TOKEN_URL").empty() || !get("EARWISE_SYNC_GOOGLE_WEB_CLIENT_ID").empty()) {
    // Settings for the code exchange alone are refused, since ignoring them would hide that
    // sign-in is off.
    throw ConfigError("the Google code exchange needs Google sign-in (EARWISE_SYNC_GOOGLE_CLIENT_IDS, ...)");
  }

  // The values are matched to the struct's fields by position, so their order must follow
  // FacebookSettings.
  FacebookSettings f{get("EARWISE_SYNC_FACEBOOK_APP_ID"), get("EARWISE_SYNC_FACEBOOK_APP_SECRET"),
                     get("EARWISE_SYNC_FACEBOOK_DEBUG_TOKEN_URL"),
                     get("EARWISE_SYNC_FACEBOOK_PROFILE_URL")};
  const bool any_fb = !f.app_id.empty() || !f.app_secret.empty() || !f.debug_token_url.empty() ||
                      !f.profile_url.empty();
  if (any_fb) {
    if (f.app_id.empty() || f.app_secret.empty() || f.debug_token_url.empty() ||
        f.profile_url.empty()) {
      throw ConfigError("Facebook sign-in needs EARWISE_SYNC_FACEBOOK_APP_ID, "
                        "EARWISE_SYNC_FACEBOOK_APP_SECRET, EARWISE_SYNC_FACEBOOK_DEBUG_TOKEN_URL and "
                        "EARWISE_SYNC_FACEBOOK_PROFILE_URL");
    }
    parse_provider_url(f.debug_token_url, "EARWISE_SYNC_FACEBOOK_DEBUG_TOKEN_URL");
    parse_provider_url(f.profile_url, "EARWISE_SYNC_FACEBOOK_PROFILE_URL");
    s.facebook = std::move(f);
  }
  return s;
}

}  // namespace earwise::sync
