#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/net/secret_keeper.h"
#include "host/net/settings.h"
#include "platform/cloud.h"

namespace earwise {
class Resources;
}

namespace earwise::net {

class Poster;
class HttpWorker;
struct SyncSession;
struct PictureTarget;

// Sign-in and sync on a desktop: earwise-sync as the authentication
// service and the database, Google through the system browser and a
// loopback redirect, Facebook through its device login, the player's
// picture fetched and decoded here. Network work runs on worker threads;
// every completion is posted to the main-thread queue the host attaches.
class NetCloud {
 public:
  struct Options {
    CloudSettings settings;
    // Long-lived provider tokens; null keeps none.
    std::shared_ptr<SecretKeeper> keeper;
    // The profile the tokens are kept for (ProfileId of its folder), which
    // also names this device to the sync server; empty keeps none.
    std::string profileId;
    // Opens a URL in the user's browser; empty: xdg-open.
    std::function<bool(const std::string& url)> openBrowser;
    // Where fetched pictures are made known to the views (or later, with
    // SetPictureResources), and the folder they are written to.
    Resources* resources = nullptr;
    std::filesystem::path pictureDir;
  };

  explicit NetCloud(Options options);
  ~NetCloud();
  NetCloud(const NetCloud&) = delete;
  NetCloud& operator=(const NetCloud&) = delete;

  // What the host hands the app.
  Cloud* cloud() { return &cloud_; }
  // The resources the host's views are drawn from; on the main thread.
  void SetPictureResources(Resources* resources);

 private:
  std::shared_ptr<Poster> poster_;
  std::unique_ptr<HttpWorker> worker_;
  std::unique_ptr<HttpWorker> pictureWorker_;  // a slow picture host never holds up syncing
  std::shared_ptr<SyncSession> session_;
  std::shared_ptr<PictureTarget> pictureTarget_;
  std::unique_ptr<AuthService> auth_;
  std::unique_ptr<CloudDatabase> database_;
  std::unique_ptr<GoogleSignInClient> google_;
  std::unique_ptr<FacebookLoginClient> facebook_;
  std::unique_ptr<PictureFetcher> pictures_;
  std::shared_ptr<std::atomic<bool>> closing_;
  Cloud cloud_;
};

// Opens a URL with xdg-open, with no shell in between. Waits a few seconds
// at most for xdg-open to say how it went (it may stay until the browser it
// started is closed), and not at all once `cancelled` says so.
bool OpenInSystemBrowser(const std::string& url, const std::function<bool()>& cancelled = {});

}  // namespace earwise::net
