// The desktop host at rest: a frame that would look like the last one is
// not drawn, a change redraws only where it shows (and looks exactly as a
// whole redraw would), and the real-time loop sleeps until the next event or
// deadline instead of drawing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "desktop_fixture.h"
#include "host/desktop/desktop_host.h"

namespace earwise {
namespace {

constexpr Color kBlue = Color::FromBytes(54, 133, 181);
constexpr Color kInk = Color::FromBytes(43, 52, 64);

class RedrawTest : public test::DesktopFixture {
 protected:
  const ViewRenderer::Counters& Counters() { return host_->renderer().counters(); }
  // How many bytes of the frame shown differ from the same frame drawn whole.
  size_t DifferFromAWholeFrame() {
    Capture partial = host_->CaptureFrame();
    host_->renderer().Invalidate();
    Capture whole = host_->CaptureFrame();
    EXPECT_EQ(partial.rgba.size(), whole.rgba.size());
    if (partial.rgba.size() != whole.rgba.size()) return whole.rgba.size();
    size_t differ = 0;
    for (size_t i = 0; i < whole.rgba.size(); ++i) differ += partial.rgba[i] != whole.rgba[i];
    return differ;
  }
};

TEST_F(RedrawTest, AFrameThatLooksLikeTheLastIsNotDrawn) {
  View* card = Box(canvas_, "Card", {0, 100}, {400, 200}, kBlue, 24);
  card->image->shadow = true;
  Frame();
  int64_t drawn = Counters().framesDrawn;
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(Counters().framesDrawn, drawn);
  EXPECT_EQ(Counters().framesUnchanged, 5);
  card->rect.anchoredPosition.x += 0.2f;  // less than a pixel: nothing moves on screen
  Frame();
  EXPECT_EQ(Counters().framesDrawn, drawn);
  card->image->color = kInk;
  Frame();
  EXPECT_EQ(Counters().framesDrawn, drawn + 1);
}

// Each change is drawn into the pixels of the frame before, then compared
// with the same frame drawn whole.
TEST_F(RedrawTest, ARedrawOfWhatChangedLooksExactlyLikeAWholeFrame) {
  View* scrim = Box(canvas_, "Scrim", {0, 0}, {640, 1136}, Color::FromBytes(43, 52, 64, 102));
  scrim->SetActive(false);
  View* card = Box(canvas_, "Card", {0, 200}, {400, 200}, kBlue, 24);
  card->image->shadow = true;
  View* label = canvas_->AddChild("Label");
  label->rect.anchoredPosition = {0, -100};
  label->rect.sizeDelta = {400, 80};
  label->label.emplace();
  label->label->text = "Three";
  label->label->color = kInk;
  View* ring = Box(canvas_, "Ring", {0, -350}, {200, 200}, kBlue);
  ring->image->fillMethod = FillMethod::Radial360;
  ring->image->outlineWidth = 20;
  ring->image->fillAmount = 0.8f;
  View* panel = Box(canvas_, "Panel", {-520, 0}, {416, 1136}, Color::FromBytes(255, 255, 255));
  panel->image->shadow = true;

  struct Case {
    const char* what;
    std::function<void()> change;
    double mostOfTheScreen;  // the share of the window it may redraw
  } cases[] = {
      {"a label's text", [&] { label->label->text = "Two"; }, 0.1},
      {"the ring runs down", [&] { ring->image->fillAmount = 0.55f; }, 0.1},
      // A step of a countdown: only the rows where its end moved, and the
      // round ends.
      {"the ring runs down by a step", [&] { ring->image->fillAmount = 0.547f; }, 0.01},
      {"and another", [&] { ring->image->fillAmount = 0.544f; }, 0.01},
      {"and past half a turn", [&] { ring->image->fillAmount = 0.4995f; }, 0.03},
      {"a card moves",
       [&] {
         card->rect.anchoredPosition += Vec2{13, -7};
       },
       0.25},
      {"a card hides", [&] { card->SetActive(false); }, 0.25},
      {"the scrim shows", [&] { scrim->SetActive(true); }, 1.0},
      {"the menu slides in over it", [&] { panel->rect.anchoredPosition.x = -300; }, 0.6},
      {"and on", [&] { panel->rect.anchoredPosition.x = -112; }, 0.7},
      {"and back", [&] { panel->rect.anchoredPosition.x = -400; }, 0.7},
  };
  Frame();
  const double window = 320.0 * 568.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    int64_t before = Counters().damagedPixels;
    Frame();
    EXPECT_GT(Counters().damagedPixels, before) << "something was redrawn";
    EXPECT_LE(static_cast<double>(Counters().damagedPixels - before), c.mostOfTheScreen * window);
    EXPECT_EQ(DifferFromAWholeFrame(), 0u);
  }
}

// A list that scrolls by whole pixels keeps its pixels: they are moved, and
// only the rows scrolled into sight are drawn, with whatever stays put over
// the list; the frame still looks exactly as one drawn whole.
TEST_F(RedrawTest, AScrolledListMovesItsPixelsAndLooksLikeAWholeFrame) {
  View* list = Box(canvas_, "List", {0, -100}, {500, 800}, Color{1, 1, 1, 0});
  list->scrollView.emplace();
  View* content = Box(list, "Content", {0, 0}, {500, 2400}, Color::FromBytes(240, 242, 245));
  list->scrollView->content = Ref<View>(content);
  for (int i = 0; i < 12; ++i) {
    View* card = Box(content, "Card" + std::to_string(i), {0, 1100.0f - 200.0f * i}, {440, 160},
                     i % 2 ? kBlue : Color::FromBytes(230, 230, 230), 24);
    card->image->shadow = true;
    View* label = card->AddChild("Label");
    label->rect.sizeDelta = {400, 80};
    label->label.emplace();
    label->label->text = "Day " + std::to_string(i + 1);
    label->label->color = kInk;
  }
  // A header over the top of the list, its shadow on it.
  View* header = Box(canvas_, "Header", {0, 330}, {640, 120}, Color::FromBytes(255, 255, 255));
  header->image->shadow = true;
  Frame();
  struct Case {
    const char* what;
    float by;    // canvas units up; two to the pixel
    bool moved;  // the pixels are moved, not drawn
  } cases[] = {
      {"ten pixels up", 20, true}, {"three pixels down", -6, true}, {"forty pixels up", 80, true},
      {"half a pixel", 1, false},  {"and a whole one", 2, true},
  };
  const double window = 320.0 * 568.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    content->rect.anchoredPosition.y += c.by;
    int64_t scrolled = Counters().scrolledPixels, drawn = Counters().damagedPixels;
    Frame();
    if (c.moved) {
      EXPECT_GT(Counters().scrolledPixels, scrolled);
      EXPECT_LE(static_cast<double>(Counters().damagedPixels - drawn), 0.1 * window) << "only a band is drawn";
    }
    EXPECT_EQ(DifferFromAWholeFrame(), 0u);
  }
  // Something else changing in the same frame, or a button in the middle of
  // the list, and the frame is drawn as it always was.
  for (int k = 0; k < 2; ++k) {
    content->rect.anchoredPosition.y += 20;
    if (k == 0) header->image->color = kBlue;
    else Box(canvas_, "Button", {0, -100}, {100, 100}, kInk, 50);
    int64_t scrolled = Counters().scrolledPixels;
    Frame();
    EXPECT_EQ(Counters().scrolledPixels, scrolled);
    Frame();
    content->rect.anchoredPosition.y += 20;
    Frame();
    if (k == 1) {
      EXPECT_EQ(Counters().scrolledPixels, scrolled) << "the button stays over the list";
    }
  }
}

// A ring pulsing from one colour to another, as an answer's countdown ring
// does, and a large card with an outline fading in: each frame looks
// exactly like one drawn whole, and the caches hold a few of the ring's
// colours and only the card's corners and edges, however many frames go by.
TEST_F(RedrawTest, PulsesAndFadesLookLikeWholeFramesAndKeepTheCachesSmall) {
  Open(720, 1280);
  View* ring = Box(canvas_, "Ring", {0, 250}, {330, 330}, kBlue);
  ring->image->fillMethod = FillMethod::Radial360;
  ring->image->outlineWidth = 30;
  View* card = Box(canvas_, "Card", {0, -150}, {600, 500}, Color::FromBytes(255, 255, 255), 24);
  card->image->shadow = true;
  card->image->outlineWidth = 3;
  card->image->outlineColor = kInk;
  card->animation.emplace();
  Frame();
  const size_t rest = host_->renderer().CachedBytes();
  const float scale = host_->scene().ScaleFactor(*canvas_);  // pixels per canvas unit
  const auto bytes = [scale](float w, float h) { return static_cast<size_t>(w * scale * h * scale * 4); };
  const size_t ringBytes = bytes(330, 330), cardBytes = bytes(600, 500);
  const Color green = Color::FromBytes(88, 170, 90);
  for (int i = 1; i <= 30; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const float t = static_cast<float>(i) / 30;
    ring->image->color = Color{kBlue.r + (green.r - kBlue.r) * t, kBlue.g + (green.g - kBlue.g) * t,
                               kBlue.b + (green.b - kBlue.b) * t, 1};
    card->animation->keys = {{.time = 0, .alpha = t}};
    Frame();
    EXPECT_EQ(DifferFromAWholeFrame(), 0u);
    // A whole frame drawn from the same caches would repeat a stale colour:
    // the middle of the ring's top is its colour of this frame.
    const Capture shown = host_->CaptureFrame();
    const int x = shown.width / 2, y = static_cast<int>(shown.height / 2.0f - (250 + 165 - 15) * scale);
    const auto& c = ring->image->color;
    EXPECT_EQ(shown.At(x, y),
              (std::array<uint8_t, 4>{Color::ToByte(c.r), Color::ToByte(c.g), Color::ToByte(c.b), 255}));
    EXPECT_LE(host_->renderer().CachedBytes(), rest + 4 * ringBytes + cardBytes / 4);
  }
}

// A component that acts only through routines, and one that is busy every
// fixed step.
class Waiter : public Component {
 public:
  bool woke = false;
  Routine WakeAfter(double seconds) {
    co_await WaitSeconds{seconds};
    woke = true;
  }
};
class Spinner : public Component {
 protected:
  void OnFixedStep() override {}
};

TEST_F(RedrawTest, TheLoopSleepsUntilTheNextDeadlineOrPostedWork) {
  Box(canvas_, "Card", {0, 0}, {400, 200}, kBlue, 24);
  auto* waiter = canvas_->AddChild("Waiter")->AddComponent<Waiter>();
  // The window's first events keep the loop awake for a few steps.
  host_->RunFor(0.2);
  waiter->StartRoutine(waiter->WakeAfter(0.1));
  int64_t frames = host_->scene().clock().frameCount;
  host_->RunFor(0.3);
  EXPECT_TRUE(waiter->woke) << "woken for its deadline";
  EXPECT_LE(host_->scene().clock().frameCount - frames, 4) << "and otherwise asleep";
  EXPECT_NEAR(host_->scene().clock().time, host_->scene().clock().fixedTime, 0.02) << "the clocks kept up";

  // Work posted from another thread wakes it early.
  double ranAt = -1;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host_->scene().mainThread().Post([&] { ranAt = host_->scene().clock().time; });
  });
  double start = host_->scene().clock().time;
  host_->RunFor(1.0);
  poster.join();
  ASSERT_GE(ranAt, 0);
  EXPECT_LT(ranAt - start, 0.8) << "run when posted, not when the run ended";

  // Something busy every step keeps the frames going.
  canvas_->AddChild("Spinner")->AddComponent<Spinner>();
  frames = host_->scene().clock().frameCount;
  host_->RunFor(0.2);
  EXPECT_GE(host_->scene().clock().frameCount - frames, 4);
}

}  // namespace
}  // namespace earwise
