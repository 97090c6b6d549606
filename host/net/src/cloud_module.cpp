#include "host/net/cloud_module.h"

#include <dlfcn.h>

#include <cctype>
#include <exception>
#include <fstream>
#include <random>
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
  problem_ = std::string("no ") + kCloudModuleName + " beside the program or in ../lib/earwise/modules";
  for (const std::filesystem::path& path : candidates) {
    std::error_code error;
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
    return;
  }
}

CloudModule::~CloudModule() = default;

Cloud* CloudModule::cloud() { return clients_ ? clients_->cloud() : &offline_; }

void CloudModule::SetPictureResources(Resources* resources) {
  if (clients_) clients_->SetPictureResources(resources);
}

namespace {

constexpr const char* kProfileIdFile = "sign-in-profile";

bool PlainId(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string ProfileId(const std::filesystem::path& dataDir) {
  const auto file = dataDir / kProfileIdFile;
  {
    std::ifstream in(file);
    std::string id;
    if (in && std::getline(in, id) && PlainId(id)) return id;
  }
  std::random_device random;
  std::string id;
  static const char* hex = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    const unsigned byte = random() & 0xFF;
    id += hex[byte >> 4];
    id += hex[byte & 15];
  }
  // Written whole or not at all: a half-written ID would be a new profile
  // at the next start.
  const auto part = dataDir / (std::string(kProfileIdFile) + ".part");
  {
    std::ofstream out(part, std::ios::trunc);
    out << id << "\n";
    out.flush();
    if (!out) throw std::filesystem::filesystem_error("cannot write", part, std::make_error_code(std::errc::io_error));
  }
  std::filesystem::rename(part, file);
  return id;
}

}  // namespace earwise::net
