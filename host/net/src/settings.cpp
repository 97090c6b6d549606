/*
 * Builds a CloudSettings from three layers: what a new one holds, then a file of NAME = value
 * lines, then environment variables of the same names, each overriding the one before. Setters()
 * maps a name to the code that stores its value, and both later layers go through it, so they
 * accept the same names and check values alike. A line without =, an unknown name in the file or a
 * bad duration throws SettingsError. DefaultCloudConfig only proposes a path; LoadCloudSettings
 * reads whichever path it is given.
 */
#include "host/net/settings.h"

#include <cstdlib>
#include <fstream>
#include <functional>

namespace earwise::net {

namespace {

using Setter = std::function<void(CloudSettings&, const std::string&)>;

// Also drops a carriage return, so a file with Windows line ends parses the same.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::chrono::milliseconds Milliseconds(const std::string& name, const std::string& text) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // "5000ms" fails because parsing stops at the m, and a number too big for long comes back as
  // LONG_MAX, above the one-hour limit.
  if (text.empty() || *end != '\0' || value <= 0 || value > 3'600'000)
    throw SettingsError(name + " needs a number of milliseconds, not \"" + text + "\"");
  return std::chrono::milliseconds(value);
}

const std::map<std::string, Setter>& Setters() {
  static const std::map<std::string, Setter> setters = {
      {"EARWISE_SYNC_URL", [](CloudSettings& s, const std::string& v) { s.serverUrl = v; }},
      {"EARWISE_GOOGLE_CLIENT_ID", [](CloudSettings& s, const std::string& v) { s.googleClientId = v; }},
      {"EARWISE_GOOGLE_CLIENT_SECRET", [](CloudSettings& s, const std::string& v) { s.googleClientSecret = v; }},
      {"EARWISE_GOOGLE_AUTH_URL", [](CloudSettings& s, const std::string& v) { s.googleAuthUrl = v; }},
      {"EARWISE_GOOGLE_TOKEN_URL", [](CloudSettings& s, const std::string& v) { s.googleTokenUrl = v; }},
      {"EARWISE_FACEBOOK_APP_ID", [](CloudSettings& s, const std::string& v) { s.facebookAppId = v; }},
      {"EARWISE_FACEBOOK_CLIENT_TOKEN", [](CloudSettings& s, const std::string& v) { s.facebookClientToken = v; }},
      {"EARWISE_FACEBOOK_DEVICE_URL", [](CloudSettings& s, const std::string& v) { s.facebookDeviceUrl = v; }},
      {"EARWISE_FACEBOOK_DEVICE_STATUS_URL",
       [](CloudSettings& s, const std::string& v) { s.facebookDeviceStatusUrl = v; }},
      {"EARWISE_NET_TIMEOUT_MS",
       [](CloudSettings& s, const std::string& v) { s.requestTimeout = Milliseconds("EARWISE_NET_TIMEOUT_MS", v); }},
      {"EARWISE_SIGNIN_WAIT_MS",
       [](CloudSettings& s, const std::string& v) { s.userTimeout = Milliseconds("EARWISE_SIGNIN_WAIT_MS", v); }},
      {"EARWISE_SIGNIN_DEADLINE_MS",
       [](CloudSettings& s, const std::string& v) {
         s.attemptDeadline = Milliseconds("EARWISE_SIGNIN_DEADLINE_MS", v);
       }},
  };
  return setters;
}

}  // namespace

// The names match the keys of Setters(), so a new setting needs an entry in both.
const std::map<std::string, std::string>& CloudSettingNames() {
  static const std::map<std::string, std::string> names = {
      {"EARWISE_SYNC_URL", "the earwise-sync server, e.g. https://sync.example.org:8443"},
      {"EARWISE_GOOGLE_CLIENT_ID", "the app's Google OAuth client ID (desktop client)"},
      {"EARWISE_GOOGLE_CLIENT_SECRET", "the \"secret\" Google gives a desktop client, if any"},
      {"EARWISE_GOOGLE_AUTH_URL", "Google's authorization endpoint"},
      {"EARWISE_GOOGLE_TOKEN_URL", "Google's token endpoint"},
      {"EARWISE_FACEBOOK_APP_ID", "the Facebook app ID"},
      {"EARWISE_FACEBOOK_CLIENT_TOKEN", "the Facebook app's client token (device login)"},
      {"EARWISE_FACEBOOK_DEVICE_URL", "Facebook's device login endpoint"},
      {"EARWISE_FACEBOOK_DEVICE_STATUS_URL", "Facebook's device login status endpoint"},
      {"EARWISE_NET_TIMEOUT_MS", "longest wait for a server or provider (default 5000)"},
      {"EARWISE_SIGNIN_WAIT_MS", "longest wait for the user in the browser (default 300000)"},
      {"EARWISE_SIGNIN_DEADLINE_MS",
       "longest a sign-in may take after the user, and a restore at start (default 6000)"},
  };
  return names;
}

std::optional<std::filesystem::path> DefaultCloudConfig() {
  // An empty variable counts as unset, and a relative XDG_CONFIG_HOME is skipped in favour of
  // HOME. The path may name a file that does not exist.
  if (const char* file = std::getenv("EARWISE_CLOUD_CONFIG"); file && *file) return std::filesystem::path(file);
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg) / "earwise" / "cloud.conf";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".config" / "earwise" / "cloud.conf";
  return std::nullopt;
}

CloudSettings LoadCloudSettings(const std::optional<std::filesystem::path>& file) {
  CloudSettings settings;
  const auto& setters = Setters();
  if (file) {
    // A file that cannot be opened is no error: the loop is skipped and the defaults stay.
    std::ifstream in(*file);
    std::string line;
    int number = 0;
    while (in && std::getline(in, line)) {
      ++number;
      std::string text = Trim(line);
      // A # starts a comment only at the beginning of a line; after a value it is part of the
      // value.
      if (text.empty() || text[0] == '#') continue;
      auto where = file->string() + ":" + std::to_string(number);
      // Split at the first =, so a value may hold more of them, as a URL with a query does.
      size_t eq = text.find('=');
      if (eq == std::string::npos) throw SettingsError(where + ": expected NAME = value");
      std::string name = Trim(text.substr(0, eq));
      auto setter = setters.find(name);
      if (setter == setters.end()) throw SettingsError(where + ": unknown setting " + name);
      setter->second(settings, Trim(text.substr(eq + 1)));
    }
  }
  // Runs after the file so that the environment wins. A variable set to nothing still counts: it
  // clears a text setting, and makes Milliseconds throw for a duration.
  for (const auto& [name, setter] : setters)
    if (const char* value = std::getenv(name.c_str())) setter(settings, value);
  while (!settings.serverUrl.empty() && settings.serverUrl.back() == '/') settings.serverUrl.pop_back();
  return settings;
}

}  // namespace earwise::net
