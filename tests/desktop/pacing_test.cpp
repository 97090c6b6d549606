// The real-time loop starts a frame at most once per refresh of the display
// (60 Hz on the offscreen driver, which names no rate), whatever the frame
// does: drawn where it changed, drawn not at all, or flooded with input.
// (The fixed steps' own clock beside it is the rest and stepping tests'.)
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "desktop_fixture.h"
#include "host/desktop/desktop_host.h"

namespace earwise {
namespace {

constexpr Color kBlue = Color::FromBytes(54, 133, 181);
constexpr Color kInk = Color::FromBytes(43, 52, 64);

// Busy at every fixed step; `change` runs every frame.
class Busy : public Component {
 public:
  std::function<void()> change;

 protected:
  void OnFixedStep() override {}
  void OnFrame() override {
    if (change) change();
  }
};

class PacingTest : public test::DesktopFixture {
 protected:
  // As the app opens its window: presents are asked to wait for the display.
  void SetUp() override { Open(320, 568, true); }
};

TEST_F(PacingTest, AFrameStartsAtMostOncePerRefreshOnEveryPath) {
  View* card = Box(canvas_, "Card", {0, 0}, {400, 200}, kBlue, 24);
  Busy* busy = canvas_->AddChild("Busy")->AddComponent<Busy>();
  bool flip = false;
  struct Case {
    const char* what;
    std::function<void()> change;  // every frame
    bool flood;                    // input arrives all the time
  } cases[] = {
      {"each frame drawn where it changed", [&] { card->image->color = (flip = !flip) ? kBlue : kInk; }, false},
      {"each frame like the last, not drawn", nullptr, false},
      {"input coming faster than frames", nullptr, true},
  };
  host_->RunFor(0.1);  // the window's first events
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    busy->change = c.change;
    std::atomic<bool> stop{false};
    std::thread input;
    if (c.flood)
      input = std::thread([&] {
        while (!stop) {
          SDL_Event event{};
          event.type = SDL_USEREVENT;
          SDL_PushEvent(&event);
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
      });
    const Clock& clock = host_->scene().clock();
    int64_t frames = clock.frameCount;
    int64_t drawn = host_->renderer().counters().framesDrawn;
    auto start = std::chrono::steady_clock::now();
    host_->RunFor(0.5);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    if (input.joinable()) input.join();
    int64_t ran = clock.frameCount - frames;
    EXPECT_LE(ran, static_cast<int64_t>(wall * 60) + 2) << "frames in " << wall << " s";
    EXPECT_GE(ran, 5) << "and the frames go on";
    if (c.change) {
      EXPECT_GT(host_->renderer().counters().framesDrawn, drawn);
    }
  }
}

// A frame drawn outside the loop (the app's first) counts: the loop's first
// frame comes a refresh after it, not at once.
TEST_F(PacingTest, TheLoopsFirstFrameWaitsForTheSlotAfterOneDrawnBeforeIt) {
  canvas_->AddChild("Busy")->AddComponent<Busy>();
  host_->RunFor(0.1);
  auto started = std::chrono::steady_clock::now();
  host_->Frame(0);
  int64_t frames = host_->scene().clock().frameCount;
  host_->RunFor(0.005);
  // A slow machine may take a refresh to get here, and then a frame is due.
  if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(16)) {
    EXPECT_EQ(host_->scene().clock().frameCount, frames);
  }
}

}  // namespace
}  // namespace earwise
