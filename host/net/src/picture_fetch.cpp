// The player's picture: fetched with libcurl, decoded with SDL_image, kept
// small (in bytes, and in pixels before it is decoded), and written as PNG
// where the views can find it.
#include <SDL_image.h>

#include <atomic>

#include "net_internal.h"
#include "platform/resources.h"

namespace earwise::net {

namespace {

// A profile picture is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxPictureBytes = 4 * 1024 * 1024;
// Bounds the memory of a decoded picture: 2048 by 2048 at four bytes a pixel is 16 MiB.
constexpr int kMaxSide = 2048;

// Download and decoding run on the worker, registration and completion on the main thread. Both
// steps capture this, so the fetcher must live until the worker has stopped and the poster is
// detached, the order ~NetCloud keeps.
class CurlPictureFetcher : public PictureFetcher {
 public:
  CurlPictureFetcher(const CloudSettings& settings, HttpWorker& worker, std::shared_ptr<Poster> poster,
                     std::shared_ptr<PictureTarget> target, std::filesystem::path folder)
      : settings_(settings), worker_(worker), poster_(std::move(poster)), target_(std::move(target)),
        folder_(std::move(folder)) {}

  // The completion goes through the poster on every path, even for a refused URL, so it doesn't
  // run inside this call. With no queue attached it doesn't run at all.
  void Fetch(const std::string& url, Completion done) override {
    if (!AcceptableUrl(url) || folder_.empty()) {
      poster_->Post([done] { done(std::nullopt); });
      return;
    }
    HttpRequest request;
    request.url = url;
    request.timeout = settings_.requestTimeout;
    request.maxBytes = kMaxPictureBytes;
    // A number per request keeps a later picture from overwriting an earlier one. Counting
    // restarts with each fetcher, so the first is player-1 again and replaces that file in the
    // folder.
    const int number = ++count_;
    worker_.Submit(request, [this, number, done](const HttpResponse& r) {
      auto file = r.transferred && r.status == 200 ? Decode(r.body, number) : std::nullopt;
      poster_->Post([this, file, done] {
        // Looked up here rather than on the worker, because the target belongs to the main thread.
        if (!file || !target_->resources) {
          done(std::nullopt);
          return;
        }
        // Rebuilds the path Decode wrote: "Fetched/player-3" loses its prefix and becomes
        // player-3.png in the folder. Registered before done, so the receiver can already look the
        // picture up.
        target_->resources->AddPicture(file->picture,
                                       folder_ / (file->picture.substr(file->picture.find('/') + 1) + ".png"));
        done(file);
      });
    });
  }

 private:
  std::optional<FetchedPicture> Decode(const std::string& bytes, int number) {
    // Only a picture whose header says it is small enough is decoded at all.
    auto declared = DeclaredPictureSize(bytes);
    if (!declared || declared->width == 0 || declared->height == 0 || declared->width > kMaxSide ||
        declared->height > kMaxSide)
      return std::nullopt;
    // Reads straight from bytes without a copy, so bytes must stay alive until the load is over.
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!source) return std::nullopt;
    // The 1 hands source over to be closed by the loader, also when loading fails.
    SDL_Surface* surface = IMG_Load_RW(source, 1);
    if (!surface) return std::nullopt;
    std::optional<FetchedPicture> picture;
    // The header was only a claim; this checks the size actually decoded.
    if (surface->w > 0 && surface->h > 0 && surface->w <= kMaxSide && surface->h <= kMaxSide) {
      std::error_code error;
      // A failure here isn't reported by itself: the save below then fails and the result stays
      // empty.
      std::filesystem::create_directories(folder_, error);
      std::string name = "player-" + std::to_string(number);
      auto file = folder_ / (name + ".png");
      if (IMG_SavePNG(surface, file.string().c_str()) == 0)
        picture = FetchedPicture{"Fetched/" + name, surface->w, surface->h};
    }
    SDL_FreeSurface(surface);
    return picture;
  }

  CloudSettings settings_;
  HttpWorker& worker_;
  std::shared_ptr<Poster> poster_;
  std::shared_ptr<PictureTarget> target_;
  std::filesystem::path folder_;
  std::atomic<int> count_{0};
};

}  // namespace

std::unique_ptr<PictureFetcher> MakePictureFetcher(const CloudSettings& settings, HttpWorker& worker,
                                                   std::shared_ptr<Poster> poster,
                                                   std::shared_ptr<PictureTarget> target,
                                                   std::filesystem::path folder) {
  return std::make_unique<CurlPictureFetcher>(settings, worker, std::move(poster), std::move(target),
                                              std::move(folder));
}

}  // namespace earwise::net
