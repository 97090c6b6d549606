// The player's picture: fetched with libcurl over https (plain http only
// from the sync server itself), kept small in bytes, decoded within a
// budget of pixels, memory and time on a thread that exit never waits for,
// and written as a plain PNG where the views can find it.
#include <fstream>
#include <set>

#include "net_internal.h"
#include "platform/resources.h"

namespace earwise::net {

namespace {

// A profile picture is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxPictureBytes = 1024 * 1024;
// How long a picture may take to decode; a real one takes milliseconds.
constexpr std::chrono::milliseconds kDecodeTime{3000};

class CurlPictureFetcher : public PictureFetcher {
 public:
  CurlPictureFetcher(const CloudSettings& settings, HttpWorker& worker, std::shared_ptr<Poster> poster,
                     std::shared_ptr<PictureTarget> target, std::filesystem::path folder, PictureDecoder decode)
      : settings_(settings), worker_(worker), poster_(std::move(poster)), target_(std::move(target)),
        folder_(std::move(folder)), decode_(std::move(decode)) {}

  void Fetch(const std::string& url, Completion done) override {
    if (!PictureUrlAllowed(url, settings_.serverUrl) || folder_.empty() || Failed(url)) {
      poster_->Post([done] { done(std::nullopt); });
      return;
    }
    HttpRequest request;
    request.url = url;
    request.timeout = settings_.requestTimeout;
    request.maxBytes = kMaxPictureBytes;
    const int number = ++count_;
    worker_.Submit(request, [this, url, number, done](const HttpResponse& r) {
      std::optional<FetchedPicture> file;
      if (r.transferred && r.status == 200) {
        file = Decode(r.body, number);
        // A picture that did not decode is not asked for again in this run.
        if (!file) Forget(url);
      }
      poster_->Post([this, file, done] {
        target_->mainThread.Assume();
        if (!file || !target_->resources) {
          done(std::nullopt);
          return;
        }
        target_->resources->AddPicture(file->picture,
                                       folder_ / (file->picture.substr(file->picture.find('/') + 1) + ".png"));
        done(file);
      });
    });
  }

 private:
  std::optional<FetchedPicture> Decode(const std::string& bytes, int number) {
    auto picture = DecodeWithin(
        bytes, kDecodeTime, [this] { return worker_.stopping(); }, decode_);
    if (!picture) return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    const std::string name = "player-" + std::to_string(number);
    const auto file = folder_ / (name + ".png");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(picture->png.data(), static_cast<std::streamsize>(picture->png.size()));
    out.close();
    if (!out) return std::nullopt;
    return FetchedPicture{"Fetched/" + name, picture->width, picture->height};
  }

  // Asked on the main thread, written on the worker.
  bool Failed(const std::string& url) EARWISE_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return failed_.contains(url);
  }
  void Forget(const std::string& url) EARWISE_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    failed_.insert(url);
  }

  CloudSettings settings_;
  HttpWorker& worker_;
  std::shared_ptr<Poster> poster_;
  std::shared_ptr<PictureTarget> target_;
  std::filesystem::path folder_;
  PictureDecoder decode_;
  std::atomic<int> count_{0};  // numbers the files; each fetch takes one
  Mutex mutex_;
  std::set<std::string> failed_ EARWISE_GUARDED_BY(mutex_);
};

}  // namespace

std::unique_ptr<PictureFetcher> MakePictureFetcher(const CloudSettings& settings, HttpWorker& worker,
                                                   std::shared_ptr<Poster> poster,
                                                   std::shared_ptr<PictureTarget> target, std::filesystem::path folder,
                                                   PictureDecoder decode) {
  return std::make_unique<CurlPictureFetcher>(settings, worker, std::move(poster), std::move(target), std::move(folder),
                                              std::move(decode));
}

}  // namespace earwise::net
