/*
 * Builds view trees in code and checks how they are searched, how broadcasts and input travel
 * through them, and how scrolling, animation and destruction behave. A test hangs its views under
 * one canvas, sends input or runs frames through the headless host, then reads the views, counters
 * or recorded events. Views added later lie on top of earlier siblings, so the order of AddChild
 * calls decides which view a tap reaches. Most checks depend on the state left by the steps before
 * them in the same test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "host/headless/headless_host.h"
#include "platform/controls.h"
#include "test_components.h"

namespace earwise {
namespace {

using test::Events;
using test::Probe;

class TreeTest : public testing::Test {
 protected:
  // The canvas is made anew with the host for each test. The scene owns it, and the fixture holds
  // a plain pointer that is null until this has run.
  void SetUp() override {
    Events().clear();
    test::RegisterTestComponents(host.registry());
    canvas = host.scene().CreateRoot("Canvas");
  }
  // A scroll view 800 high on the canvas whose content is 2000 high, its
  // top at the viewport's top.
  View* ScrollView(const std::string& name) {
    View* viewport = canvas->AddChild(name);
    viewport->rect.sizeDelta = {576, 800};
    viewport->image.emplace();
    viewport->scrollView.emplace();
    View* content = viewport->AddChild("Content");
    // The anchors span the viewport's full width along its top edge, so a width delta of 0 means
    // as wide as the viewport, 576. With the pivot on the top edge too, anchoredPosition.y is 0 at
    // the top and grows as the content moves up, to at most 2000 - 800 = 1200.
    content->rect.anchorMin = {0, 1};
    content->rect.anchorMax = {1, 1};
    content->rect.pivot = {0.5f, 1};
    content->rect.sizeDelta = {0, 2000};
    viewport->scrollView->content = Ref<View>(content);
    return viewport;
  }
  HeadlessHost host{HeadlessHost::Options{.resources = EARWISE_TEST_DATA}};
  View* canvas = nullptr;
};

TEST_F(TreeTest, SceneSearchFindsShownViewsWhileChildSearchFindsHiddenOnes) {
  // Canvas
  //   Hidden (inactive)
  //     Target "Item"
  //   Shown
  //     Box
  //       Target "Item"
  View* hidden = canvas->AddChild("Hidden");
  View* hiddenItem = hidden->AddChild("Item");
  View* shown = canvas->AddChild("Shown");
  View* box = shown->AddChild("Box");
  View* shownItem = box->AddChild("Item");
  hidden->SetActive(false);

  EXPECT_EQ(host.scene().Find("Item"), shownItem) << "skips the one under a hidden parent";
  EXPECT_EQ(host.scene().Find("Hidden"), nullptr);
  EXPECT_EQ(canvas->Find("Hidden/Item"), hiddenItem) << "paths reach hidden views";
  EXPECT_EQ(canvas->Find("Shown/Box/Item"), shownItem);
  EXPECT_EQ(canvas->Find("Box"), nullptr) << "a path names direct children only";
  EXPECT_EQ(canvas->FindDescendant("Item"), hiddenItem) << "descendant search goes in tree order, hidden too";
  EXPECT_EQ(canvas->Find("Shown/Nope"), nullptr);

  // With both items now out of sight the scene finds none; showing the other parent then makes its
  // item the match. The search follows the current state and not the one at creation.
  shownItem->SetActive(false);
  EXPECT_EQ(host.scene().Find("Item"), nullptr);
  hidden->SetActive(true);
  EXPECT_EQ(host.scene().Find("Item"), hiddenItem);
}

TEST_F(TreeTest, BroadcastReachesEveryComponentOfShownViewsBelowOnly) {
  // The view is switched off while the component is added and tagged, so the tag is already set
  // when the view becomes active.
  auto addProbe = [](View* v, const std::string& tag) {
    v->SetActive(false);
    v->AddComponent<Probe>()->tag = tag;
    v->SetActive(true);
  };
  View* screen = canvas->AddChild("Screen");
  addProbe(screen, "screen");
  View* keys = screen->AddChild("Keys");
  addProbe(keys, "key");
  // A second component on the same view, to show that a broadcast does not stop at the first one
  // it finds there.
  keys->AddComponent<test::Other>();
  View* hiddenKeys = screen->AddChild("HiddenKeys");
  addProbe(hiddenKeys, "hiddenKey");
  hiddenKeys->SetActive(false);
  View* elsewhere = canvas->AddChild("Elsewhere");
  addProbe(elsewhere, "elsewhere");
  // Drops what the set-up itself logged, so the comparison below sees the broadcast alone.
  Events().clear();

  host.scene().Broadcast(*screen, "Ping");
  EXPECT_EQ(Events(), (std::vector<std::string>{"screen:ping", "key:ping", "other:ping"}));

  Events().clear();
  host.scene().Broadcast(*screen, "NoSuchOperation");
  host.scene().Broadcast(*hiddenKeys, "Ping");
  EXPECT_TRUE(Events().empty()) << "unknown names and hidden roots reach nobody";
}

TEST_F(TreeTest, TogglesReportEveryChangeAndGroupsKeepOneOn) {
  View* group = canvas->AddChild("Group");
  group->toggleGroup.emplace();
  std::vector<std::string> changes;
  std::vector<View*> toggles;
  for (const char* name : {"Piano", "Guitar", "Bass"}) {
    View* t = group->AddChild(name);
    t->rect.sizeDelta = {100, 60};
    t->image.emplace();
    t->toggle.emplace();
    t->toggle->group = Ref<View>(group);
    // The callback keeps its own copy of the name, while changes is captured by reference so that
    // all three toggles write to one list in the order they fire.
    std::string n = name;
    t->toggle->onValueChanged.push_back([&changes, n](bool on) { changes.push_back(n + (on ? "+" : "-")); });
    toggles.push_back(t);
  }
  // The toggles are 100 wide and 200 apart, so they do not overlap and a tap on one cannot land on
  // another.
  toggles[0]->rect.anchoredPosition = {-200, 0};
  toggles[2]->rect.anchoredPosition = {200, 0};
  SetToggleIsOn(*toggles[0], true);
  EXPECT_EQ(changes, (std::vector<std::string>{"Piano+"})) << "code changes fire callbacks synchronously";

  changes.clear();
  host.Tap("Guitar");
  EXPECT_EQ(changes, (std::vector<std::string>{"Piano-", "Guitar+"})) << "the old one turns off first";

  changes.clear();
  host.Tap("Guitar");
  // The tap tries to switch the toggle off and the call sets the value it already has; neither may
  // fire a callback.
  SetToggleIsOn(*toggles[1], true);
  EXPECT_TRUE(changes.empty()) << "a group without switch-off keeps its toggle on; no change, no callback";

  toggles[2]->toggle->interactable = false;
  host.Tap("Bass");
  EXPECT_TRUE(changes.empty()) << "not interactable";
}

TEST_F(TreeTest, TapsGoToTheTopMostViewThatCatchesInput) {
  int under = 0, over = 0;
  // The buttons get the same size and place, so the later one covers the earlier one completely.
  // The counter is captured by reference to the caller's int, which outlives this helper.
  auto makeButton = [&](const char* name, int& counter) {
    View* b = canvas->AddChild(name);
    b->rect.sizeDelta = {200, 100};
    b->image.emplace();
    b->button.emplace();
    b->button->SetAction([&counter] { ++counter; });
    return b;
  };
  View* first = makeButton("Under", under);
  makeButton("Over", over);
  host.Tap("Under");
  EXPECT_EQ(under, 0);
  EXPECT_EQ(over, 1) << "a later sibling covers the earlier one";

  // A blocker image without a button swallows the tap.
  View* blocker = canvas->AddChild("Blocker");
  blocker->rect.sizeDelta = {640, 1136};
  blocker->image.emplace();
  host.Tap("Over");
  EXPECT_EQ(over, 1);
  blocker->image->raycastTarget = false;
  host.Tap("Over");
  EXPECT_EQ(over, 2) << "unless it does not catch input";

  // A label child inside a button still presses the button.
  View* caption = first->AddChild("Caption");
  caption->label.emplace();
  // The canvas has three children, so 10 lies past the end and puts the button last. It is then
  // above both Over and the blocker, which the tap on its caption needs.
  first->SetSiblingIndex(10);
  host.Tap("Caption");
  EXPECT_EQ(under, 1);

  // Setting an action at run time replaces the old one.
  first->button->SetAction([&over] { over += 10; });
  // over stood at 2, so 12 means the new action ran once; under staying at 1 means the old one did
  // not run beside it.
  host.Tap("Under");
  EXPECT_EQ(under, 1);
  EXPECT_EQ(over, 12);
}

TEST_F(TreeTest, DragsScrollTheContentWithinItsBoundsAndAreNotTaps) {
  View* viewport = ScrollView("Viewport");
  View* content = viewport->scrollView->content.get();
  View* item = content->AddChild("Item");
  item->rect.sizeDelta = {400, 200};
  item->rect.anchorMin = item->rect.anchorMax = {0.5f, 1};
  item->rect.anchoredPosition = {0, -150};
  item->image.emplace();
  item->button.emplace();
  int presses = 0;
  item->button->SetAction([&presses] { ++presses; });

  host.Drag("Item", {0, 300});
  EXPECT_NEAR(content->rect.anchoredPosition.y, 300, 1e-3) << "the content follows the finger";
  EXPECT_EQ(presses, 0) << "a drag is not a tap";

  // From 300 the drag asks for 5300 and is held at 1200; the next one asks for -3800 and is held
  // at 0.
  host.Drag("Viewport", {0, 5000});
  EXPECT_NEAR(content->rect.anchoredPosition.y, 1200, 1e-3) << "stops at the bottom of the content";
  host.Drag("Viewport", {0, -5000});
  EXPECT_NEAR(content->rect.anchoredPosition.y, 0, 1e-3) << "and at its top";

  // Views scrolled out of the viewport cannot be hit.
  content->rect.anchoredPosition.y = 1500;
  // The position was set directly, past the 1200 that dragging allows, which moves the item out
  // above the viewport. It still has an image and a button, so clipping by the viewport is what
  // keeps it from being hit.
  EXPECT_EQ(host.input().HitTest(host.input().ScreenCenter(*item)), nullptr);
}

// Whatever numbers input brings (a drag of 1e39 pixels is infinite as a
// float), the content stays at a finite place: a clamped one keeps to its
// bounds, an unclamped one stays put.
TEST_F(TreeTest, NoInputMovesAViewToAPlaceThatIsNoNumber) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  for (bool clamp : {true, false}) {
    SCOPED_TRACE(clamp ? "clamped" : "unclamped");
    // Both passes add to the same canvas, and the drags find their view by name, so the names must
    // differ.
    View* viewport = ScrollView(clamp ? "Clamped" : "Free");
    viewport->scrollView->clamp = clamp;
    View* content = viewport->scrollView->content.get();
    struct Case {
      const char* what;
      std::function<void(InputRouter&, Vec2)> input;
    } cases[] = {
        {"a drag to infinity",
         [&](InputRouter&, Vec2) {
           host.Drag(viewport->name, {0, kInf});
         }},
        {"a drag past the floats",
         [&](InputRouter&, Vec2) {
           // 3e38 is still a finite float, as the largest is about 3.4e38. The overflow can come
           // from the arithmetic on it, so testing the input alone for infinity would not be
           // enough.
           host.Drag(viewport->name, {0, 3e38f});
         }},
        {"a move to NaN",
         [&](InputRouter& in, Vec2 at) {
           // An ordinary press and a move of 50 start a real drag first, so the NaN arrives in the
           // middle of one, where it could spread into the content's position.
           in.PointerDown(at);
           in.PointerMove(at + Vec2{0, 50});
           in.PointerMove({kNaN, 0});
           in.PointerUp({0, kNaN});
         }},
        {"a wheel of infinity", [&](InputRouter& in, Vec2 at) { in.Wheel(at, kInf); }},
        {"a wheel at NaN",
         [&](InputRouter& in, Vec2) {
           in.Wheel({kNaN, kNaN}, 10);
         }},
        {"a press at infinity",
         [&](InputRouter& in, Vec2) {
           in.PointerDown({kInf, -kInf});
         }},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // Puts the content back to a valid place inside the bounds, so a bad result from one case is
      // not carried into the next.
      content->rect.anchoredPosition = {0, 100};
      c.input(host.input(), host.input().ScreenCenter(*viewport));
      const Vec2 at = content->rect.anchoredPosition;
      EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y)) << at.x << ", " << at.y;
      if (clamp) {
        EXPECT_TRUE(at.y >= 0 && at.y <= 1200) << at.y;
      }
    }
    // Hides this viewport so that it does not lie in the same place as the next one and take part
    // in its input.
    viewport->SetActive(false);
  }
}

TEST_F(TreeTest, DragHandlersHearStartAndEnd) {
  View* strip = canvas->AddChild("Strip");
  strip->rect.sizeDelta = {640, 600};
  strip->image.emplace();
  strip->pointerEvents.emplace();
  std::vector<std::string> seen;
  strip->pointerEvents->onPointerDown = [&] { seen.push_back("down"); };
  strip->pointerEvents->onBeginDrag = [&] { seen.push_back("begin"); };
  strip->pointerEvents->onEndDrag = [&] { seen.push_back("end"); };
  host.Drag("Strip", {-300, 0});
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "begin", "end"}));
  seen.clear();
  host.Tap("Strip");
  EXPECT_EQ(seen, (std::vector<std::string>{"down"})) << "a tap has no drag";
}

TEST_F(TreeTest, AnimationsPlayOnceOrBackAndForthAndRestWhenStopped) {
  ViewAnimation anim;
  // Two keys 0.2 s apart: the scale goes from 1 to 1.2 and the offset from 0 to 10, which makes
  // the values in between easy to work out.
  anim.keys = {{0, {1, 1}, 0, {0, 0}, 1}, {0.2f, {1.2f, 1.2f}, 0, {0, 10}, 1}};
  View* marker = canvas->AddChild("Marker");
  marker->animation = anim;
  // The view holds its own copy of the animation, so it is that copy which must be played and
  // read; the local one is never advanced.
  ViewAnimation& a = *marker->animation;

  a.Play(AnimationWrap::Once);
  host.RunFor(0.1);
  // 0.1 s of 0.2 s gives 1.1. One frame of 1/60 s changes the scale by about 0.017, so the
  // tolerance allows for being a frame off.
  EXPECT_NEAR(a.Sample().scale.x, 1.1f, 0.02f) << "half way up";
  host.RunFor(0.15);
  EXPECT_FALSE(a.playing) << "a one-shot clip ends by itself";
  EXPECT_EQ(a.Sample().scale, Vec2(1, 1)) << "and rests on its first key";

  a.Play(AnimationWrap::PingPong);
  host.RunFor(0.3);
  EXPECT_TRUE(a.playing);
  // 0.2 s takes the offset up to 10 and the remaining 0.1 s brings it half way back, to 5. A frame
  // is worth about 0.83 here, within the tolerance of 1.
  EXPECT_NEAR(a.Sample().offset.y, 5, 1) << "0.3 s into a 0.2 s clip: on the way back";
  a.Stop();
  EXPECT_EQ(a.Sample().offset, Vec2(0, 0));

  marker->SetActive(false);
  a.Play(AnimationWrap::Loop);
  host.RunFor(0.1);
  EXPECT_FLOAT_EQ(a.time, 0) << "hidden views do not animate";
}

TEST_F(TreeTest, DestroyingFromAButtonTakesEffectBeforeTheNextStep) {
  View* panel = canvas->AddChild("Panel");
  panel->rect.sizeDelta = {100, 100};
  panel->image.emplace();
  panel->button.emplace();
  Ref<View> ref(panel);
  // The action belongs to the button of the view it destroys. If the view went at once, the
  // running function would be freed under its own feet, so the destruction has to wait until the
  // action has returned.
  panel->button->SetAction([panel] { panel->scene().Destroy(panel); });
  host.Tap("Panel");
  // Checked through the Ref, which turns empty when its view is gone; the plain panel pointer must
  // not be used from here on.
  EXPECT_FALSE(ref);
}

}  // namespace
}  // namespace earwise
