#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/net/net_cloud.h"
#include "platform/cloud.h"

namespace earwise::net {

// The sign-in clients as the module hands them out.
class CloudClients {
 public:
  virtual ~CloudClients() = default;
  virtual Cloud* cloud() = 0;
  virtual void SetPictureResources(Resources* resources) = 0;
};

// The module's one entry point: the clients over `options`, keeping
// provider tokens in the desktop's secret service when `desktopKeeper`.
using MakeCloudClientsFunction = CloudClients* (*)(const NetCloud::Options& options, bool desktopKeeper);
inline constexpr const char* kMakeCloudClients = "earwise_make_cloud_clients";
// Checks the settings' addresses; false with the reason in `problem`.
using CheckCloudSettingsFunction = bool (*)(const CloudSettings& settings, std::string* problem);
inline constexpr const char* kCheckCloudSettings = "earwise_check_cloud_settings";
inline constexpr const char* kCloudModuleName = "earwise-net.so";

// Sign-in and sync live in a module of their own (earwise-net.so), loaded
// only when the settings name a sync server: libcurl, OpenSSL, libsecret
// and the thirty-odd libraries they bring cost some 8 MiB of memory and a
// little start-up, which a computer that never signs in should not pay.
// The module is looked for beside the executable (a build) and in
// ../lib/earwise/modules (an install, or a moved copy of one), never on a path
// from the environment.
class CloudModule {
 public:
  CloudModule(const std::filesystem::path& executableDir, NetCloud::Options options, bool desktopKeeper = true);
  ~CloudModule();
  CloudModule(const CloudModule&) = delete;
  CloudModule& operator=(const CloudModule&) = delete;

  // What the host hands the app: the module's clients, or a cloud that says
  // why sign-in is not available.
  Cloud* cloud();
  void SetPictureResources(Resources* resources);
  bool loaded() const { return clients_ != nullptr; }
  // Why sign-in is off although a server is set up (no module, or settings
  // it refuses); empty otherwise.
  const std::string& problem() const { return problem_; }

 private:
  std::unique_ptr<CloudClients> clients_;
  Cloud offline_;
  std::string problem_;
};

}  // namespace earwise::net
