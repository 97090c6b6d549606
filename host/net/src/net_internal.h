#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/net/http.h"
#include "host/net/secret_keeper.h"
#include "host/net/settings.h"
#include "host/net/sync_protocol.h"
#include "platform/cloud.h"
#include "platform/services.h"
#include "platform/thread_safety.h"

namespace earwise {
class Resources;
}

namespace earwise::net {

// Hands work from worker threads to the main thread of the scene that is
// attached now; with none attached (between scenes, at shutdown) the work
// is dropped, because no one is left to receive it.
class Poster {
 public:
  void Attach(MainThreadQueue* queue) EARWISE_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    queue_ = queue;
  }
  // The queue is held on to while the work goes in, so that Attach(nullptr)
  // returns only once no worker can reach the old queue any more.
  void Post(std::function<void()> work) EARWISE_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (queue_) queue_->Post(std::move(work));
  }

 private:
  Mutex mutex_;
  MainThreadQueue* queue_ EARWISE_GUARDED_BY(mutex_) = nullptr;
};

// Sign-in attempts that wait on the user run on threads of their own. A
// new attempt cancels the one before; all are cancelled and joined when
// the client goes, so no thread outlives what it reports to. A body reads
// only what its client was made with (settings, poster, keeper, names),
// which never changes after, and what it copied when it started; what it
// learns it posts to the main thread.
class Flows {
 public:
  class Flow {
   public:
    // Waits `time`; false when cancelled meanwhile.
    bool Sleep(std::chrono::milliseconds time) EARWISE_EXCLUDES(mutex_) {
      MutexLock lock(mutex_);
      lock.WaitFor(wake_, time, [&]() EARWISE_REQUIRES(mutex_) { return cancelled_ || woken_; });
      woken_ = false;
      return !cancelled_;
    }
    // Ends a Sleep early without cancelling.
    void Wake() EARWISE_EXCLUDES(mutex_) {
      MutexLock lock(mutex_);
      woken_ = true;
      wake_.notify_all();
    }
    void Cancel() EARWISE_EXCLUDES(mutex_) {
      MutexLock lock(mutex_);
      cancelled_ = true;
      wake_.notify_all();
    }
    bool cancelled() EARWISE_EXCLUDES(mutex_) {
      MutexLock lock(mutex_);
      return cancelled_;
    }

   private:
    // The flow's own thread sleeps and asks; the main thread and the
    // listener's thread wake or cancel it.
    Mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ EARWISE_GUARDED_BY(mutex_) = false;
    bool woken_ EARWISE_GUARDED_BY(mutex_) = false;
  };

  ~Flows() EARWISE_EXCLUDES(mutex_) {
    std::vector<std::thread> threads;
    {
      MutexLock lock(mutex_);
      for (auto& f : flows_) f->Cancel();
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  // A body reports its own failures; whatever still escapes it ends only
  // its thread, never the app.
  void Start(std::function<void(Flow&)> body) EARWISE_EXCLUDES(mutex_) {
    auto flow = std::make_shared<Flow>();
    MutexLock lock(mutex_);
    for (auto& f : flows_) f->Cancel();
    flows_.clear();
    flows_.push_back(flow);
    threads_.emplace_back([flow, body = std::move(body)] {
      try {
        body(*flow);
      } catch (...) {
      }
    });
  }
  // Cancels the attempt under way, if any.
  void CancelAll() EARWISE_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    for (auto& f : flows_) f->Cancel();
  }

 private:
  // Lock order: this one, then a Flow's.
  Mutex mutex_;
  std::vector<std::shared_ptr<Flow>> flows_ EARWISE_GUARDED_BY(mutex_);
  std::vector<std::thread> threads_ EARWISE_GUARDED_BY(mutex_);
};

// The session with earwise-sync, shared by the auth service and the
// database client. Touched on the main thread only: what a worker needs of
// it (a write's token) is copied out before the work leaves that thread.
struct SyncSession {
  ThreadRole mainThread;
  std::optional<AuthUser> user EARWISE_GUARDED_BY(mainThread);
  std::string token EARWISE_GUARDED_BY(mainThread);  // in memory only, never stored or logged
};

// Opens a URL in the user's browser; false when it could not.
using BrowserOpener = std::function<bool(const std::string& url)>;

// `deviceId` names this profile's device to the server, which ends the
// device's earlier session when it signs in again; empty sends none.
std::unique_ptr<AuthService> MakeSyncAuth(const CloudSettings& settings, HttpWorker& worker,
                                          std::shared_ptr<Poster> poster, std::shared_ptr<SyncSession> session,
                                          std::string deviceId = {});
std::unique_ptr<CloudDatabase> MakeSyncDatabase(const CloudSettings& settings, HttpWorker& worker,
                                                std::shared_ptr<Poster> poster, std::shared_ptr<SyncSession> session);
// Both keep their tokens under `profile` in the keeper; with no profile
// they keep none.
std::unique_ptr<GoogleSignInClient> MakeLoopbackGoogle(const CloudSettings& settings, std::shared_ptr<Poster> poster,
                                                       std::shared_ptr<SecretKeeper> keeper, std::string profile,
                                                       BrowserOpener openBrowser);
std::unique_ptr<FacebookLoginClient> MakeDeviceFacebook(const CloudSettings& settings, std::shared_ptr<Poster> poster,
                                                        std::shared_ptr<SecretKeeper> keeper, std::string profile,
                                                        BrowserOpener openBrowser);
// Where fetched pictures are made known; set on the main thread once the
// host's resources exist, read there too.
struct PictureTarget {
  ThreadRole mainThread;
  Resources* resources EARWISE_GUARDED_BY(mainThread) = nullptr;
};

// The width and height a PNG or JPEG declares, read as its decoder reads
// them; nothing for any other kind of file or a header cut short. A
// profile picture is one of the two, and each other decoder is more code
// that outside bytes could reach.
struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
std::optional<PictureSize> DeclaredPictureSize(const std::string& bytes);

// A fetched picture decoded and written again as a plain PNG.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::string png;
};
struct PictureBudget {
  int maxSide = 2048;                     // pixels, either way
  size_t memoryBytes = 64 * 1024 * 1024;  // all the decoder's allocations at once
  const std::atomic<bool>* cancelled = nullptr;
};
// Decodes a PNG or JPEG within `budget`: nothing for any other file, one
// larger than the budget's side, or one that needs more memory.
std::optional<DecodedPicture> DecodePicture(const std::string& bytes, const PictureBudget& budget = {});

// Decodes on a thread of its own that nobody waits for: past `limit` (or
// once `stopping` says so) the decode is given up on and told to stop, and
// nothing comes of it. `decode` is DecodePicture but for tests.
using PictureDecoder = std::function<std::optional<DecodedPicture>(const std::string&, const PictureBudget&)>;
std::optional<DecodedPicture> DecodeWithin(const std::string& bytes, std::chrono::milliseconds limit,
                                           const std::function<bool()>& stopping,
                                           const PictureDecoder& decode = DecodePicture);

std::unique_ptr<PictureFetcher> MakePictureFetcher(const CloudSettings& settings, HttpWorker& worker,
                                                   std::shared_ptr<Poster> poster,
                                                   std::shared_ptr<PictureTarget> target, std::filesystem::path folder,
                                                   PictureDecoder decode = DecodePicture);

// What earwise-sync's answer to a sign-in means (the session token goes to
// `token`), and whether a picture may be fetched from `url`: https, or the
// sync server's own origin (plain http to it is for tests on loopback).
AuthService::Result ReadSignIn(const HttpResponse& r, const std::string& serverUrl, std::string& token);
bool PictureUrlAllowed(const std::string& url, const std::string& serverUrl);

// A Facebook access token as the keeper holds it, read back.
struct KeptFacebookToken {
  std::string value;
  long long expiresAt = 0;  // seconds since the epoch; 0: no end known
};
std::optional<KeptFacebookToken> ReadKeptFacebookToken(const std::string& text);

// Random bytes for PKCE verifiers and states, base64url without padding.
std::string RandomToken(size_t bytes);
std::string Sha256(const std::string& text);

}  // namespace earwise::net
