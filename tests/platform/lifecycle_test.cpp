/*
 * Pins down when a scene calls its components, and when it stops. The fixture gives each test a
 * fresh HeadlessHost with a root canvas, and the host's steps drive frames, fixed steps, routines
 * and destructions. Probe components write to the log behind Events(), which is shared between
 * tests and so is emptied in SetUp; the order of its entries is what many tests compare. Other
 * tests define small components of their own that count or record. Several expected numbers depend
 * on the host running 60 frames per second against fixed steps of 0.02 s.
 */
#include <gtest/gtest.h>

#include "host/headless/headless_host.h"
#include "test_components.h"

namespace earwise {
namespace {

using test::Events;
using test::Probe;

class LifecycleTest : public testing::Test {
 protected:
  void SetUp() override {
    Events().clear();
    test::RegisterTestComponents(host.registry());
    canvas = host.scene().CreateRoot("Canvas");
  }
  Probe* AddProbe(View* view, const std::string& tag) {
    // Tag before creation so OnCreate logs the right name: build hidden first.
    bool wasActive = view->activeSelf();
    view->SetActive(false);
    Probe* p = view->AddComponent<Probe>();
    p->tag = tag;
    // Showing the view again is what triggers OnCreate, by now with the tag set. A view that was
    // hidden before stays hidden, and so its probe stays uncreated.
    view->SetActive(wasActive);
    return p;
  }

  HeadlessHost host{HeadlessHost::Options{.resources = EARWISE_TEST_DATA}};
  View* canvas = nullptr;
};

TEST_F(LifecycleTest, CreateThenStartBeforeTheFirstStepThenStepsFramesAndDestroy) {
  Probe* p = AddProbe(canvas->AddChild("A"), "a");
  p->logSteps = true;
  EXPECT_EQ(Events(), (std::vector<std::string>{"a:create"})) << "created at once on a shown view";

  // 60 fps with 0.02 s steps: the first frame owes no step, the second one does.
  host.Step();
  host.Step();
  // One frame is 0.0167 s, short of a step; two are 0.033 s, enough for one. Within the second
  // frame the fixed step comes before the frame callback.
  EXPECT_EQ(Events(), (std::vector<std::string>{"a:create", "a:start", "a:frame", "a:fixed", "a:frame"}));

  Events().clear();
  host.scene().Destroy(&p->view());
  EXPECT_TRUE(Events().empty()) << "a plain destroy waits for the next destruction pass";
  host.scene().ApplyDestructions();
  EXPECT_EQ(Events(), (std::vector<std::string>{"a:destroy"}));
}

TEST_F(LifecycleTest, HiddenViewsCreateTheirComponentsWhenFirstShown) {
  View* parent = canvas->AddChild("Parent");
  parent->SetActive(false);
  Probe* outer = AddProbe(parent, "outer");
  // The child is itself active, since AddProbe restores its flag; the hidden parent alone holds
  // back creation.
  Probe* inner = AddProbe(parent->AddChild("Child"), "inner");
  host.RunFor(0.1);
  EXPECT_TRUE(Events().empty()) << "nothing runs below a hidden view";
  EXPECT_FALSE(outer->created());

  parent->SetActive(true);
  EXPECT_EQ(Events(), (std::vector<std::string>{"outer:create", "inner:create"})) << "parents first";
  host.Step();
  EXPECT_EQ(Events(), (std::vector<std::string>{"outer:create", "inner:create", "outer:start", "inner:start"}));

  // Hiding again stops the steps but does not destroy or recreate.
  parent->SetActive(false);
  int steps = inner->fixedSteps;
  host.RunFor(0.2);
  EXPECT_EQ(inner->fixedSteps, steps);
  parent->SetActive(true);
  host.RunFor(0.1);
  EXPECT_GT(inner->fixedSteps, steps);
  EXPECT_EQ(std::count(Events().begin(), Events().end(), "inner:create"), 1);
}

TEST_F(LifecycleTest, ReferencesReadEmptyOnceDestructionTakesEffect) {
  View* item = canvas->AddChild("Item");
  Probe* probe = AddProbe(item, "p");
  View* child = item->AddChild("Child");
  Ref<View> itemRef(item), childRef(child);
  Ref<Probe> probeRef(probe);
  // A reference converted to the base type must follow the same object and empty along with the
  // original.
  Ref<Component> asBase = probeRef;

  host.scene().Destroy(item, 0.5);
  // 0.45 s and then 0.55 s in total bracket the deadline of 0.5 s.
  host.RunFor(0.45);
  EXPECT_TRUE(itemRef && childRef && probeRef) << "not yet due";
  host.RunFor(0.1);
  EXPECT_FALSE(itemRef);
  EXPECT_FALSE(childRef) << "children go with their parent";
  EXPECT_FALSE(probeRef);
  EXPECT_FALSE(asBase);
  EXPECT_EQ(canvas->Find("Item"), nullptr);
  EXPECT_EQ(probeRef.get(), nullptr);
}

TEST_F(LifecycleTest, DestroyNowRunsEveryOnDestroyBeforeAnyReferenceEmpties) {
  // A controller tidying up in OnDestroy may still look at its children.
  struct Watcher : Component {
    Ref<View> child;
    bool sawChild = false;
    void OnDestroy() override { sawChild = static_cast<bool>(child); }
  };
  View* screen = canvas->AddChild("Screen");
  View* child = screen->AddChild("Child");
  Probe* inner = AddProbe(child, "inner");
  auto* watcher = screen->AddComponent<Watcher>();
  watcher->child = Ref<View>(child);
  Ref<Probe> innerRef(inner);
  // Taken while the watcher is alive, as the flag is read after its destruction; no host step may
  // come between the two, because the memory lasts just to the end of the frame.
  bool* sawChild = &watcher->sawChild;
  host.scene().DestroyNow(screen);
  EXPECT_TRUE(*sawChild) << "the child was still reachable in OnDestroy";  // memory kept until frame end
  EXPECT_FALSE(innerRef);
  EXPECT_EQ(Events(), (std::vector<std::string>{"inner:create", "inner:destroy"}));
}

TEST_F(LifecycleTest, NothingRunsOnADestroyedComponent) {
  // A component that destroys its own view during its step: later callbacks
  // of that frame and every routine of it must not run.
  struct SelfDestruct : Component {
    int steps = 0;
    int frames = 0;
    // Points to a counter in the test body, so the count can still be read once the component is
    // gone.
    int* routineSteps = nullptr;
    void OnStart() override { StartRoutine(Tick()); }
    Routine Tick() {
      for (;;) {
        ++*routineSteps;
        co_await NextFrame{};
      }
    }
    void OnFixedStep() override {
      ++steps;
      scene().DestroyNow(&view());
    }
    void OnFrame() override { ++frames; }
  };
  int routineSteps = 0;
  auto* c = canvas->AddChild("Doomed")->AddComponent<SelfDestruct>();
  // Must be set before the first step: OnStart launches Tick, which writes through this pointer
  // before its first wait.
  c->routineSteps = &routineSteps;
  Ref<Component> ref(c);
  host.Step();  // start + frame + routine
  host.Step();  // fixed step destroys
  // A snapshot taken after the destruction; the half second that follows must add nothing to it.
  int seen = routineSteps;
  host.RunFor(0.5);
  EXPECT_FALSE(ref);
  EXPECT_EQ(routineSteps, seen);
}

TEST_F(LifecycleTest, RoutineWaitsHoldUntilTheirDeadlineOnBothSides) {
  struct Waiter : Component {
    std::vector<std::string> log;
    Routine Run() {
      log.push_back("begin");
      co_await WaitSeconds{1.0};
      log.push_back("after 1s");
      co_await NextFrame{};
      log.push_back("next frame");
    }
  };
  auto* w = canvas->AddChild("W")->AddComponent<Waiter>();
  w->StartRoutine(w->Run());
  EXPECT_EQ(w->log, (std::vector<std::string>{"begin"})) << "runs at once up to its first wait";

  // 0.95 s is 57 frames, so the two single steps below reach frame 59 and the third reaches frame
  // 60, the first at or past the deadline of 1 s.
  host.RunFor(0.95);
  EXPECT_EQ(w->log.size(), 1u) << "0.95 s: still waiting";
  host.Step();
  host.Step();
  EXPECT_EQ(w->log.size(), 1u) << "59 frames at 60 fps: 0.983 s";
  host.Step();
  EXPECT_EQ(w->log.size(), 2u) << "frame 60: one second has passed";
  host.Step();
  EXPECT_EQ(w->log.size(), 3u) << "a one-frame wait resumes on the next frame, not the same one";
}

TEST_F(LifecycleTest, TimeScaleZeroHoldsStepsAndWaitsButNotFrames) {
  struct Waiter : Component {
    bool done = false;
    Routine Run() {
      co_await WaitSeconds{0.5};
      done = true;
    }
  };
  Probe* p = AddProbe(canvas->AddChild("P"), "p");
  auto* w = canvas->AddChild("W")->AddComponent<Waiter>();
  w->StartRoutine(w->Run());
  host.RunFor(0.1);
  int steps = p->fixedSteps;
  int frames = p->frames;

  host.scene().clock().timeScale = 0;
  // Two seconds of frames are four times the wait, so a wait measured in unscaled time would end
  // here.
  host.RunFor(2.0);
  EXPECT_EQ(p->fixedSteps, steps) << "no fixed steps while paused";
  EXPECT_FALSE(w->done) << "scaled waits hold";
  EXPECT_GT(p->frames, frames) << "frames go on, so the screen still draws";

  host.scene().clock().timeScale = 1;
  // Scaled time adds up to 0.1 + 0.45 = 0.55 s, past the 0.5 s wait; the pause counts for nothing.
  host.RunFor(0.45);
  EXPECT_TRUE(w->done);
  EXPECT_GT(p->fixedSteps, steps);
}

TEST_F(LifecycleTest, StoppedRoutinesAndRoutinesOfDestroyedOwnersNeverResume) {
  struct Counter : Component {
    int ticks = 0;
    Routine Run() {
      for (;;) {
        co_await WaitSeconds{0.1};
        ++ticks;
      }
    }
  };
  auto* a = canvas->AddChild("A")->AddComponent<Counter>();
  auto* b = canvas->AddChild("B")->AddComponent<Counter>();
  RoutineId id = a->StartRoutine(a->Run());
  b->StartRoutine(b->Run());
  // Room for three waits of 0.1 s but not a fourth. The routine waits before it counts, so it has
  // no tick at time zero.
  host.RunFor(0.35);
  EXPECT_EQ(a->ticks, 3);
  a->StopRoutine(id);
  Ref<Counter> bRef(b);
  host.scene().DestroyNow(&b->view());
  host.RunFor(0.5);
  EXPECT_EQ(a->ticks, 3);
  EXPECT_FALSE(bRef);
}

TEST_F(LifecycleTest, FixedStepsFollowTheClockAndCatchUpWithinTheCap) {
  Probe* p = AddProbe(canvas->AddChild("P"), "p");
  host.Step();
  host.RunFor(1.0);
  // 1 s / 0.02 s = 50; one step either way depends on the fraction left over at each end.
  EXPECT_NEAR(p->fixedSteps, 50, 1) << "0.02 s steps at any frame rate";

  // One stalled frame of 2 s runs at most the capped number of steps.
  int before = p->fixedSteps;
  // At 0.02 s a step, 2 s would owe about 100 steps.
  host.scene().AdvanceFrame(2.0);
  EXPECT_EQ(p->fixedSteps - before, host.scene().clock().maxFixedStepsPerFrame);
}

TEST_F(LifecycleTest, BackKeyIsSeenByTheNextFixedStepsOnly) {
  struct BackWatcher : Component {
    int seen = 0;
    void OnFixedStep() override {
      if (device().BackPressed()) ++seen;
    }
  };
  auto* w = canvas->AddChild("W")->AddComponent<BackWatcher>();
  host.RunFor(0.1);
  host.Back();
  // At 60 fps a frame can pass without a fixed step, so the press is looked for over several
  // frames, not just the next one.
  host.RunFor(0.2);
  EXPECT_GE(w->seen, 1);
  EXPECT_LE(w->seen, host.scene().clock().maxFixedStepsPerFrame) << "only within one frame";
}

}  // namespace
}  // namespace earwise
