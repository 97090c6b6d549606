// What a host may sleep through: the scene says whether anything is due at
// every frame and, if not, when its next deadline is; steps skipped while
// it rests are counted, so the clocks stay exact.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/headless/headless_host.h"
#include "test_components.h"

namespace earwise {
namespace {

// What the scene reports when nothing is pending; infinity equals itself, so it can be compared
// exactly.
constexpr double kNever = std::numeric_limits<double>::infinity();

// Steps every fixed step, resting when told to.
class Stepper : public Component {
 public:
  bool resting = false;
  int steps = 0;

 protected:
  void OnFixedStep() override { ++steps; }
  bool Resting() const override { return resting; }
};

// Acts only on calls and routines: no step or frame of its own.
class Caller : public Component {
 public:
  bool woke = false;
  Routine WaitThenWake(double seconds) {
    co_await WaitSeconds{seconds};
    woke = true;
  }
  Routine EveryFrame() {
    while (true) co_await NextFrame{};
  }
};

class ScheduleTest : public testing::Test {
 protected:
  void SetUp() override { canvas = host.scene().CreateRoot("Canvas"); }
  // Asks the scene afresh on each call, so a changed flag shows at once without a frame in
  // between.
  Scene::Schedule Next() { return host.scene().NextWork(); }

  HeadlessHost host{HeadlessHost::Options{.resources = EARWISE_TEST_DATA}};
  View* canvas = nullptr;
};

TEST_F(ScheduleTest, ComponentsWithoutStepsRestAtOnceAndOthersOnlyWhenTheySaySo) {
  auto* caller = canvas->AddChild("Caller")->AddComponent<Caller>();
  EXPECT_TRUE(Next().busy) << "a component still to start";
  host.Step();
  EXPECT_TRUE(Next().busy) << "not yet seen through a fixed step";
  // One 60 fps frame of 0.0167 s is too short for a 0.02 s step. 0.05 s is sure to contain one,
  // after which the scene knows that this component has no step of its own.
  host.RunFor(0.05);
  EXPECT_FALSE(Next().busy) << "no step or frame of its own: nothing to do";
  EXPECT_EQ(Next().nextDeadline, kNever);
  EXPECT_EQ(host.scene().SecondsUntilWork(), kNever);

  auto* stepper = canvas->AddChild("Stepper")->AddComponent<Stepper>();
  host.Step();
  EXPECT_TRUE(Next().busy) << "a step of its own, and no word that it rests";
  EXPECT_EQ(host.scene().SecondsUntilWork(), 0);
  stepper->resting = true;
  EXPECT_FALSE(Next().busy);
  // Resting is switched off again first, so that being disabled, and later being hidden, must each
  // account for the quiet scene alone.
  stepper->resting = false;
  stepper->enabled = false;
  EXPECT_FALSE(Next().busy) << "disabled components are not stepped";
  stepper->enabled = true;
  stepper->view().SetActive(false);
  EXPECT_FALSE(Next().busy) << "nor are hidden ones";
  (void)caller;
}

TEST_F(ScheduleTest, DeadlinesOfRoutinesAndDelayedDestructionsAndWhatIsDueEveryFrame) {
  auto* caller = canvas->AddChild("Caller")->AddComponent<Caller>();
  host.RunFor(0.05);
  double now = host.scene().clock().time;

  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool busy;
    double deadlineAfterNow;
  };
  View* doomed = canvas->AddChild("Doomed");
  View* animated = canvas->AddChild("Animated");
  // Set up before the cases, two of which expect a scene that is not busy: an animation that
  // exists but does not play must not count as work.
  animated->animation.emplace();
  animated->animation->keys = {{}, {.time = 1}};
  // The cases build on each other, and no frame runs between them, so now stays valid. The 1.5 s
  // wait is still pending when the destruction at 0.5 s arrives, and the nearer one wins. The
  // per-frame routine then makes the scene busy and its deadline the present moment.
  const Case cases[] = {
      {"a wait of 1.5 s", [&] { caller->StartRoutine(caller->WaitThenWake(1.5)); }, false, 1.5},
      {"an earlier destruction", [&] { host.scene().Destroy(doomed, 0.5); }, false, 0.5},
      {"a routine waiting a frame", [&] { caller->StartRoutine(caller->EveryFrame()); }, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_EQ(Next().busy, c.busy);
    EXPECT_NEAR(Next().nextDeadline - now, c.deadlineAfterNow, 1e-9);
  }
  // Drops the wait and the per-frame routine, but not the delayed destruction, which supplies the
  // deadline used at the end of this test.
  caller->StopAllRoutines();
  EXPECT_FALSE(Next().busy);
  animated->animation->Play();
  EXPECT_TRUE(Next().busy) << "a playing animation";
  animated->animation->Stop();

  host.scene().mainThread().Post([] {});
  EXPECT_TRUE(Next().busy) << "work posted from another thread";
  host.Step();
  EXPECT_FALSE(Next().busy);

  host.scene().clock().timeScale = 0;
  EXPECT_EQ(host.scene().SecondsUntilWork(), kNever) << "scaled time stands still";
  host.scene().clock().timeScale = 2;
  // Deadlines are in scaled time, the host sleeps in real time. One frame after now, 0.5 - 0.0167
  // = 0.483 s remain on the clock, which at double speed pass in about 0.242 s.
  EXPECT_NEAR(host.scene().SecondsUntilWork(), (Next().nextDeadline - host.scene().clock().time) / 2, 1e-9);
}

TEST_F(ScheduleTest, PostingWakesTheHostThroughItsHook) {
  int wakes = 0;
  host.scene().mainThread().SetWakeUp([&] { ++wakes; });
  host.scene().mainThread().Post([] {});
  EXPECT_EQ(wakes, 1);
  // The hook refers to the local wakes, and the host outlives the test body, so it has to be
  // removed before wakes goes out of scope.
  host.scene().mainThread().SetWakeUp(nullptr);
}

// A host that slept 10 s hands the scene one long frame: the deadline in
// the middle of it is met, every resting step is counted without being
// run, and a busy component still gets the capped catch-up.
TEST_F(ScheduleTest, ALongFrameAfterRestingKeepsTheClocksExact) {
  auto* caller = canvas->AddChild("Caller")->AddComponent<Caller>();
  auto* stepper = canvas->AddChild("Stepper")->AddComponent<Stepper>();
  stepper->resting = true;
  host.RunFor(0.05);
  caller->StartRoutine(caller->WaitThenWake(4));
  ASSERT_FALSE(Next().busy);
  const Clock& clock = host.scene().clock();
  // Rounded, not truncated: the quotient of two doubles can fall just under the whole number of
  // steps.
  int64_t stepsBefore = static_cast<int64_t>(std::llround(clock.fixedTime / clock.fixedDeltaTime));
  int ranBefore = stepper->steps;

  host.scene().AdvanceFrame(10.0);
  EXPECT_TRUE(caller->woke);
  // 10 s / 0.02 s = 500 steps, of which 499 are counted as skipped and one is run. The routine's
  // deadline at 4 s falls inside the same frame.
  EXPECT_EQ(stepper->steps - ranBefore, 1) << "only the last step runs, for what came with the frame";
  EXPECT_NEAR(clock.time - clock.fixedTime, 0, clock.fixedDeltaTime) << "no step debt dropped";
  int64_t counted = static_cast<int64_t>(std::llround(clock.fixedTime / clock.fixedDeltaTime)) - stepsBefore;
  EXPECT_EQ(counted, 500);
  EXPECT_EQ(clock.fixedStepsSkipped, 499);

  stepper->resting = false;
  int busyBefore = stepper->steps;
  host.scene().AdvanceFrame(10.0);
  // The same 10 s, but now the stepper does not rest: its steps may not be skipped as idle, so the
  // cap decides how many run.
  EXPECT_EQ(stepper->steps - busyBefore, clock.maxFixedStepsPerFrame) << "busy: a stall is capped as before";
}

}  // namespace
}  // namespace earwise
