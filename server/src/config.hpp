#pragma once
// Settings of earwise-sync. Every provider endpoint, client ID, secret and
// the database URL comes from the environment or from a config file that only
// the service account can read; nothing of the kind is compiled in.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace earwise::sync {

struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct GoogleSettings {
  std::vector<std::string> client_ids;  // accepted "aud" values
  std::vector<std::string> issuers;     // accepted "iss" values
  std::string jwks_url;
  // An unknown key ID makes us fetch the key set again at most this often.
  std::chrono::milliseconds min_refetch{10000};
  // The web app's authorization code is exchanged here, not in the page: a
  // "Web application" client must show its secret at the token endpoint,
  // and a page can keep nothing secret. Without a secret the exchange is
  // not offered.
  std::string token_url = "https://oauth2.googleapis.com/token";
  std::string web_client_id{};  // the client the secret belongs to; one of client_ids
  std::string client_secret{};
  bool exchanges_codes() const { return !client_secret.empty(); }
};

struct FacebookSettings {
  std::string app_id;
  std::string app_secret;
  std::string debug_token_url;  // the token-check endpoint
  std::string profile_url;      // answers name and picture for a user token
};

unsigned default_threads();

struct Settings {
  std::string listen_host = "127.0.0.1";
  int port = 8443;
  std::string port_file;  // when set, the bound port is written there
  std::string tls_cert;
  std::string tls_key;
  std::string db_url;
  int db_pool = 16;
  // Event loops; each serves any number of connections. At most db_pool, as
  // each loop has database connections of its own.
  int threads = static_cast<int>(default_threads());
  // Bound of every database wait of a request (connection, statements).
  std::chrono::milliseconds db_timeout{5000};
  // A keep-alive connection may idle this long; a request, once begun, must
  // arrive whole within request_timeout.
  std::chrono::milliseconds idle_timeout{5000};
  std::chrono::milliseconds request_timeout{10000};
  // Each call to a sign-in provider, name lookup and connect included.
  std::chrono::milliseconds provider_timeout{5000};
  std::chrono::seconds session_ttl{std::chrono::hours(24 * 30)};
  std::optional<GoogleSettings> google;
  std::optional<FacebookSettings> facebook;
  std::string provider_ca_file;  // empty: the system trust store
  bool access_log = false;
  // The origins of the web app's pages that may call from a browser, each
  // as the browser writes it ("https://earwise.example.org"); none: no
  // page of another origin can read an answer.
  std::vector<std::string> web_origins;

  bool tls() const { return !tls_cert.empty(); }
};

// Looks a setting up by its name; empty optional when not set.
using Lookup = std::function<std::optional<std::string>(const std::string&)>;

// Builds the settings from the environment lookup, with the config file (if
// a path is given) as the fallback for anything the environment leaves unset.
// Throws ConfigError naming the offending setting, never its value.
Settings load_settings(const Lookup& env, const std::string& config_path);

// Reads "NAME = value" lines; '#' starts a comment line. Refuses a file that
// anyone but its owner (the service account) may read or write.
std::map<std::string, std::string> read_config_file(const std::string& path);

// Reads a file that holds secrets: it must be a regular file (not reached
// through a symlink), owned by our account and closed to everyone else. The
// checks are made on the open file, so it cannot be swapped in between.
// `what` names it in the error.
std::string read_private_file(const std::string& path, const std::string& what);

Lookup process_environment();

bool is_loopback_host(const std::string& host);

struct Url {
  std::string scheme;  // "http" or "https"
  std::string host;
  int port = 0;
  std::string target;  // path and query, at least "/"
  std::string origin() const;  // scheme://host:port
};

// Parses an absolute http(s) URL. Plain http is accepted only for loopback
// hosts, so a mistyped setting cannot send credentials over the network in
// the clear.
Url parse_provider_url(const std::string& text, const std::string& setting);

}  // namespace earwise::sync
