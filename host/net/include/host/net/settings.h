#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace earwise::net {

// Where the app signs in and syncs. Nothing here is built in: every value
// comes from the environment or from `NAME = value` lines of a config file
// (the environment wins). A missing server leaves sign-in off.
struct CloudSettings {
  std::string serverUrl;                // EARWISE_SYNC_URL, the earwise-sync server
  std::string googleClientId;           // EARWISE_GOOGLE_CLIENT_ID
  std::string googleClientSecret;       // EARWISE_GOOGLE_CLIENT_SECRET (desktop clients get one that is not secret)
  std::string googleAuthUrl;            // EARWISE_GOOGLE_AUTH_URL
  std::string googleTokenUrl;           // EARWISE_GOOGLE_TOKEN_URL
  std::string facebookAppId;            // EARWISE_FACEBOOK_APP_ID
  std::string facebookClientToken;      // EARWISE_FACEBOOK_CLIENT_TOKEN
  std::string facebookDeviceUrl;        // EARWISE_FACEBOOK_DEVICE_URL (device login start)
  std::string facebookDeviceStatusUrl;  // EARWISE_FACEBOOK_DEVICE_STATUS_URL (its poll)
  // How long a request to a server or provider may take, answer included.
  std::chrono::milliseconds requestTimeout{5000};  // EARWISE_NET_TIMEOUT_MS
  // How long a sign-in waits for the user in the browser.
  std::chrono::milliseconds userTimeout{300000};  // EARWISE_SIGNIN_WAIT_MS
  // How long a restore, or a sign-in after the user has answered, may take
  // as a whole, all its requests together.
  std::chrono::milliseconds attemptDeadline{6000};  // EARWISE_SIGNIN_DEADLINE_MS

  bool hasServer() const { return !serverUrl.empty(); }
  bool hasGoogle() const { return !googleClientId.empty() && !googleAuthUrl.empty() && !googleTokenUrl.empty(); }
  bool hasFacebook() const {
    return !facebookAppId.empty() && !facebookClientToken.empty() && !facebookDeviceUrl.empty() &&
           !facebookDeviceStatusUrl.empty();
  }
};

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The names read, for the help text and for checking a config file.
const std::map<std::string, std::string>& CloudSettingNames();

// Reads `file` (when given and present) and then the environment. Throws
// SettingsError naming the line for an unknown name, a malformed line or a
// bad value. The addresses are checked by the sign-in module, with the URL
// parser that makes its requests (CheckCloudSettings): the app itself loads
// no HTTP library.
CloudSettings LoadCloudSettings(const std::optional<std::filesystem::path>& file);

// The config file used when none is given: $EARWISE_CLOUD_CONFIG, else
// $XDG_CONFIG_HOME/earwise/cloud.conf (or ~/.config/earwise/cloud.conf).
std::optional<std::filesystem::path> DefaultCloudConfig();

// The stable ID of the profile in `dataDir`, which the sign-in keeps its
// tokens under: a second profile of the same desktop user signs in and
// restores on its own. Made once, at random, and kept in the profile's
// folder; a copy of the folder is the same profile. Throws
// std::filesystem::filesystem_error when the folder cannot take it.
std::string ProfileId(const std::filesystem::path& dataDir);

}  // namespace earwise::net
