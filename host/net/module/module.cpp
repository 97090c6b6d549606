// The sign-in module's entry point: NetCloud and the desktop's secret
// keeper behind the small interface the app loads.
#include <exception>

#include "host/net/cloud_module.h"
#include "host/net/secret_keeper.h"
#include "host/net/url.h"

namespace earwise::net {
namespace {

class ModuleClients : public CloudClients {
 public:
  explicit ModuleClients(NetCloud::Options options) : net_(std::move(options)) {}
  Cloud* cloud() override { return net_.cloud(); }
  void SetPictureResources(Resources* resources) override { net_.SetPictureResources(resources); }

 private:
  NetCloud net_;
};

}  // namespace
}  // namespace earwise::net

// The caller owns the object returned. The options arrive by const reference, so they are copied
// first to let a missing keeper be filled in; a keeper the caller supplied is kept even when
// desktopKeeper is true.
extern "C" __attribute__((visibility("default"))) earwise::net::CloudClients* earwise_make_cloud_clients(
    const earwise::net::NetCloud::Options& options, bool desktopKeeper) {
  earwise::net::NetCloud::Options own = options;
  if (desktopKeeper && !own.keeper) own.keeper = earwise::net::MakeDesktopSecretKeeper();
  return new earwise::net::ModuleClients(std::move(own));
}

// Turns the exception from CheckCloudSettings into a plain yes or no for the loader. The reason is
// written only on failure and only if problem is not null; on success the string stays as it was.
extern "C" __attribute__((visibility("default"))) bool earwise_check_cloud_settings(
    const earwise::net::CloudSettings& settings, std::string* problem) {
  try {
    earwise::net::CheckCloudSettings(settings);
    return true;
  } catch (const std::exception& e) {
    if (problem) *problem = e.what();
    return false;
  }
}
