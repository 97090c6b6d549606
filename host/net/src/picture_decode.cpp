// The player's picture: a PNG or a JPEG, read within a budget of pixels,
// memory and time, and written again as a plain PNG for the views. The
// file comes from a host we do not control, so nothing in it may make the
// app allocate much, wait long or exit late.
#include <condition_variable>
#include <thread>

#include "net_internal.h"
#include "picture_codecs.h"

namespace earwise::net {

namespace {

// Decodes given up on that may still be running; past this many a new
// picture is refused rather than another thread spent.
std::atomic<int> running{0};
constexpr int kMostRunning = 2;

}  // namespace

std::optional<PictureSize> DeclaredPictureSize(const std::string& bytes) {
  int width = 0, height = 0;
  if (!codecs::Info(bytes, width, height)) return std::nullopt;
  return PictureSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

std::optional<DecodedPicture> DecodePicture(const std::string& bytes, const PictureBudget& budget) {
  // The header first: a few bytes may declare billions of pixels.
  const auto declared = DeclaredPictureSize(bytes);
  if (!declared || declared->width > static_cast<uint32_t>(budget.maxSide) ||
      declared->height > static_cast<uint32_t>(budget.maxSide))
    return std::nullopt;
  codecs::Budget memory{budget.maxSide, budget.memoryBytes, budget.cancelled};
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  if (!codecs::DecodeRgba(bytes, memory, width, height, rgba)) return std::nullopt;
  if (width <= 0 || height <= 0 || width > budget.maxSide || height > budget.maxSide) return std::nullopt;
  DecodedPicture out{width, height, {}};
  if (!codecs::EncodePng(rgba, width, height, out.png)) return std::nullopt;
  return out;
}

std::optional<DecodedPicture> DecodeWithin(const std::string& bytes, std::chrono::milliseconds limit,
                                           const std::function<bool()>& stopping, const PictureDecoder& decode) {
  // Between the caller and the decoding thread, which may outlive it.
  struct Shared {
    Mutex mutex;
    std::condition_variable finished;
    bool done EARWISE_GUARDED_BY(mutex) = false;
    std::optional<DecodedPicture> picture EARWISE_GUARDED_BY(mutex);
    // Polled by the decoder, which must never wait for the caller.
    std::atomic<bool> cancelled{false};
  };
  if (running.load() >= kMostRunning) return std::nullopt;
  auto shared = std::make_shared<Shared>();
  ++running;
  try {
    // Never joined: a decode that outlives its time ends by itself, and
    // exit does not wait for it.
    std::thread([shared, bytes, decode] {
      PictureBudget budget;
      budget.cancelled = &shared->cancelled;
      std::optional<DecodedPicture> picture;
      try {
        picture = decode(bytes, budget);
      } catch (...) {
      }
      {
        MutexLock lock(shared->mutex);
        shared->picture = std::move(picture);
        shared->done = true;
      }
      shared->finished.notify_all();
      --running;
    }).detach();
  } catch (const std::system_error&) {
    --running;
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MutexLock lock(shared->mutex);
  while (!shared->done && std::chrono::steady_clock::now() < deadline && !(stopping && stopping())) {
    lock.WaitFor(shared->finished, std::chrono::milliseconds(50),
                 [&shared]() EARWISE_REQUIRES(shared->mutex) { return shared->done; });
  }
  if (shared->done) return std::move(shared->picture);
  shared->cancelled = true;
  return std::nullopt;
}

}  // namespace earwise::net
