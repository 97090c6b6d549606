#include "host/net/cloud_module.h"

#include <dlfcn.h>

#include <exception>
#include <system_error>
#include <vector>

namespace earwise::net {

CloudModule::CloudModule(const std::filesystem::path& executableDir, NetCloud::Options options, bool desktopKeeper) {
  offline_.available = false;
  if (!options.settings.hasServer()) {
    offline_.unavailableReason = "No sync server is set up";
    return;
  }
  offline_.unavailableReason = "Sign-in is not installed";
  const std::vector<std::filesystem::path> candidates = {
      executableDir / kCloudModuleName,
      executableDir / ".." / "lib" / "earwise" / "modules" / kCloudModuleName,
  };
  // Set before the search, so it remains the explanation if neither candidate is a file.
  problem_ = std::string("no ") + kCloudModuleName + " beside the program or in ../lib/earwise/modules";
  for (const std::filesystem::path& path : candidates) {
    std::error_code error;
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    if (!std::filesystem::is_regular_file(path, error)) continue;
    // Loaded for good: its threads and the clients' code stay until exit.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* why = dlerror();
      problem_ = why ? why : "it does not load";
      return;
    }
    auto make = reinterpret_cast<MakeCloudClientsFunction>(dlsym(module, kMakeCloudClients));
    auto check = reinterpret_cast<CheckCloudSettingsFunction>(dlsym(module, kCheckCloudSettings));
    if (!make || !check) {
      problem_ = path.string() + " is not the sign-in module";
      return;
    }
    // Settings are checked before any client is made, and a refusal replaces the user's message
    // with a more exact one.
    if (std::string why; !check(options.settings, &why)) {
      problem_ = why;
      offline_.unavailableReason = "Sign-in settings are broken";
      return;
    }
    try {
      clients_.reset(make(options, desktopKeeper));
      problem_.clear();
    } catch (const std::exception& e) {
      problem_ = std::string("the sign-in clients did not start: ") + e.what();
    }
    // The first file found decides: if it fails, the second candidate is not tried.
    return;
  }
}

CloudModule::~CloudModule() = default;

Cloud* CloudModule::cloud() { return clients_ ? clients_->cloud() : &offline_; }

void CloudModule::SetPictureResources(Resources* resources) {
  if (clients_) clients_->SetPictureResources(resources);
}

}  // namespace earwise::net
