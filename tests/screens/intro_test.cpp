// The intro on the whole app: the start scene on the headless host, driven
// the way a user drives it (taps and drags by view name), checked by what the
// user sees and what ends up in the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "platform/view.h"
#include "screens/home/intro_manager.h"
#include "screens/home/main_manager.h"
#include "start_scene.h"
#include "ui/color_helper.h"

namespace earwise {
namespace {

using State = MainManager::MainState;

constexpr int kPageCount = 5;
constexpr float kPageWidth = 640;

class IntroTest : public ::testing::Test {
 protected:
  IntroTest() { RegisterAppComponents(host.registry()); }

  // A start of the app with whatever the store holds from earlier starts.
  void Start() {
    host.log().lines.clear();
    BuildStartScene(host.scene());
    host.Step();
  }

  MainManager& Home() {
    auto home = MainManager::Instance();
    EXPECT_TRUE(home) << "the start scene has no home controller";
    return *home;
  }

  bool Shown(const std::string& name) { return host.TryGet(name) != nullptr; }

  float StripX() { return host.Get("IntroStrip").rect.anchoredPosition.x; }

  // The page whose dot is lit, -1 when none or more than one is.
  int LitDot() {
    int lit = -1;
    for (int i = 0; i < kPageCount; ++i) {
      const Color& c = host.Get("IntroDots/IntroDot" + std::to_string(i)).image->color;
      if (c == ColorHelper::GreenColor) {
        if (lit != -1) return -1;
        lit = i;
      } else if (!(c == ColorHelper::GreyColor)) {
        return -1;
      }
    }
    return lit;
  }

  int Count(const std::string& line) {
    return static_cast<int>(std::count(host.log().lines.begin(), host.log().lines.end(), line));
  }

  // A finger drag across the carousel, then time for the strip to settle.
  void Swipe(float dx) {
    host.Drag("IntroCarousel", {dx, 0});
    host.RunFor(1.0);
  }

  // Swipes left page by page until `page` shows.
  void GoToPage(int page) {
    for (int i = 0; i < page; ++i) Swipe(-300);
  }

  HeadlessHost host;
};

TEST_F(IntroTest, FirstStartShowsTheCarouselOverAHiddenHomeScreen) {
  Start();
  for (int i = 0; i < kPageCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(host.Get("IntroStrip/IntroPage" + std::to_string(i)).activeInHierarchy());
  }
  EXPECT_TRUE(Shown("StartButton"));
  EXPECT_TRUE(Shown("IntroDots"));
  EXPECT_FALSE(Shown("IntroLoadingPanel"));
  EXPECT_EQ(LitDot(), 0);
  EXPECT_FLOAT_EQ(StripX(), 0);
  EXPECT_FALSE(Shown("MainPanel")) << "the home panel draws beneath the intro";
  EXPECT_EQ(Home().state, State::Intro);
  host.RunFor(5);
  EXPECT_EQ(Home().state, State::Intro) << "the first intro waits for the user";
  EXPECT_FALSE(host.store().HasKey("hadPlayedIntro"));
}

TEST_F(IntroTest, SwipesPastTheThresholdTurnThePageAndShortOnesSnapBack) {
  Start();
  struct Case {
    float dx;
    int page;
    const char* logged;  // nullptr: nothing logged
  };
  // Pixels equal canvas units on the 640 x 1136 headless screen.
  // Every page rests exactly on the centre once it has settled, so a drag
  // of exactly 100 ends exactly on the threshold, on the first page and on
  // one reached by a snap.
  const std::vector<Case> cases = {
      {-100, 0, nullptr}, {100, 0, nullptr},  {-60, 0, nullptr},  {-150, 1, "RIGHT"}, {-300, 2, "RIGHT"},
      {-60, 2, nullptr},  {60, 2, nullptr},   {150, 1, "LEFT"},   {-100, 1, nullptr}, {100, 1, nullptr},
      {-101, 2, "RIGHT"}, {-200, 3, "RIGHT"}, {-200, 4, "RIGHT"}, {-150, 4, "RIGHT"}, {101, 3, "LEFT"},
      {200, 2, "LEFT"},   {200, 1, "LEFT"},   {200, 0, "LEFT"},   {200, 0, "LEFT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("drag " + std::to_string(c.dx) + " to page " + std::to_string(c.page));
    host.log().lines.clear();
    Swipe(c.dx);
    EXPECT_EQ(Count("RIGHT"), c.logged && std::string(c.logged) == "RIGHT" ? 1 : 0);
    EXPECT_EQ(Count("LEFT"), c.logged && std::string(c.logged) == "LEFT" ? 1 : 0);
    EXPECT_NEAR(StripX(), -kPageWidth * c.page, 0.01);
    EXPECT_EQ(StripX(), -kPageWidth * static_cast<float>(c.page)) << "the snap lands exactly";
    EXPECT_EQ(LitDot(), c.page);
    // The page that settled sits in the middle of the screen.
    View& page = host.Get("IntroStrip/IntroPage" + std::to_string(c.page));
    EXPECT_NEAR(page.RootPosition().x, 0, 0.01);
  }
}

TEST_F(IntroTest, TheStripFollowsTheFingerWhileDraggingAndSnapsWhenLetGo) {
  Start();
  InputRouter& input = host.input();
  Vec2 at = input.ScreenCenter(host.Get("IntroCarousel"));
  input.PointerDown(at);
  for (int i = 1; i <= 8; ++i) input.PointerMove(at + Vec2{-10.0f * i, 0});
  host.RunFor(0.5);
  EXPECT_NEAR(StripX(), -80, 0.01) << "while the finger is down the strip stays where it was dragged";
  input.PointerUp(at + Vec2{-80, 0});
  host.RunFor(1.0);
  EXPECT_NEAR(StripX(), 0, 0.01);
  EXPECT_EQ(LitDot(), 0);
}

TEST_F(IntroTest, StartButtonSlidesTheIntroAwayAndHandsOverToTheRestingStateOfTheTrack) {
  struct Case {
    int mode;
    State resting;
  };
  // A stored track other than the two (an old or hand-edited profile) means
  // the note track, not a home screen without a map.
  for (const Case& c : {Case{0, State::ShowLessonNoteMenu}, Case{1, State::ShowLessonChordMenu},
                        Case{2, State::ShowLessonNoteMenu}, Case{-1, State::ShowLessonNoteMenu}}) {
    SCOPED_TRACE("modeselect " + std::to_string(c.mode));
    host.store().SetInt("modeselect", c.mode);
    host.store().DeleteKey("hadPlayedIntro");
    Start();
    GoToPage(2);
    host.Tap("StartButton");
    EXPECT_TRUE(Shown("MainPanel")) << "the home screen shows beneath the sliding intro";
    EXPECT_EQ(Home().state, State::Intro);
    host.RunFor(0.1);
    EXPECT_GT(host.Get("IntroMainPanel").localPosition().y, 100) << "the intro slides up";
    host.RunFor(2.0);
    EXPECT_FALSE(IntroManager::instance);
    EXPECT_EQ(host.TryGet("IntroMainPanel"), nullptr);
    EXPECT_EQ(host.store().GetInt("hadPlayedIntro", 0), 1);
    EXPECT_EQ(Home().state, c.resting);
    EXPECT_TRUE(Shown("MainPanel"));
    EXPECT_TRUE(Shown(c.mode == 1 ? "maincanvas-content-container-chord" : "maincanvas-content-container"));
    host.Restart();
  }
}

TEST_F(IntroTest, LaterStartShowsTheLoadingViewForTwoSecondsThenTheHomeScreen) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE("modeselect " + std::to_string(mode));
    host.store().SetInt("modeselect", mode);
    host.store().SetInt("hadPlayedIntro", 1);
    Start();
    EXPECT_TRUE(Shown("IntroLoadingPanel"));
    EXPECT_FALSE(Shown("IntroMainPanel"));
    EXPECT_FALSE(Shown("StartButton"));
    EXPECT_FALSE(Shown("MainPanel"));
    host.RunFor(1.8);
    EXPECT_TRUE(Shown("IntroLoadingPanel"));
    EXPECT_EQ(Home().state, State::Intro);
    host.RunFor(0.3);
    EXPECT_FALSE(Shown("IntroLoadingPanel"));
    EXPECT_TRUE(Shown("MainPanel"));
    EXPECT_EQ(Home().state, Home().RestingState());
    EXPECT_EQ(Home().state, mode ? State::ShowLessonChordMenu : State::ShowLessonNoteMenu);
    host.Restart();
  }
}

TEST_F(IntroTest, WithASignInTokenTheLoadingViewWaitsForTheSignInToEnd) {
  host.store().SetInt("hadPlayedIntro", 1);
  host.store().SetString("FireBaseToken", "token");
  Start();
  host.RunFor(5);
  ASSERT_TRUE(IntroManager::instance);
  EXPECT_TRUE(Shown("IntroLoadingPanel"));
  EXPECT_EQ(Home().state, State::Intro);
  IntroManager::instance->AfterLogin();
  host.RunFor(1.5);
  // Telling it again does not restart the two seconds.
  IntroManager::instance->AfterLogin();
  host.RunFor(0.4);
  ASSERT_TRUE(IntroManager::instance);
  host.RunFor(0.2);
  EXPECT_FALSE(IntroManager::instance);
  EXPECT_EQ(Home().state, State::ShowLessonNoteMenu);
}

TEST_F(IntroTest, SignInFinishingOnTheFirstStartEndsTheIntroAndRemembersIt) {
  Start();
  ASSERT_TRUE(IntroManager::instance);
  host.RunFor(3);
  EXPECT_TRUE(IntroManager::instance) << "the two seconds count only once sign-in has ended";
  IntroManager::instance->AfterLogin();
  host.RunFor(2.1);
  EXPECT_FALSE(IntroManager::instance);
  EXPECT_EQ(host.store().GetInt("hadPlayedIntro", 0), 1);
  EXPECT_EQ(Home().state, State::ShowLessonNoteMenu);
}

TEST_F(IntroTest, SignInButtonsOnTheLastPageAskTheSignInController) {
  Start();
  GoToPage(4);
  struct Case {
    const char* button;
    int countZero;  // the Facebook attempt logs "Count 0" as it starts
  };
  for (const Case& c : {Case{"FacebookLoginButton", 1}, Case{"GoogleLoginButton", 0}}) {
    SCOPED_TRACE(c.button);
    host.log().lines.clear();
    host.Tap(c.button);
    EXPECT_EQ(Count("Count 0"), c.countZero);
    // This host has no sign-in: the card says so, in place of its text.
    EXPECT_EQ(host.Get("SignInNotice").label->text, "Sign-in is not set up. Your stars stay safe on this device.");
    EXPECT_FALSE(host.Get("IntroStrip/IntroPage4/Card/Body").activeSelf());
  }
  ASSERT_TRUE(IntroManager::instance);
  EXPECT_TRUE(IntroManager::instance->afterLoginProcess) << "the attempt ends instead of leaving the intro waiting";
}

TEST_F(IntroTest, TheBackKeyQuitsWhileTheIntroOrTheLoadingViewShows) {
  for (bool later : {false, true}) {
    SCOPED_TRACE(later ? "loading view" : "carousel");
    if (later) host.store().SetInt("hadPlayedIntro", 1);
    Start();
    host.device().quitRequested = false;
    host.Back();
    host.Step();
    EXPECT_TRUE(host.device().quitRequested);
    host.Restart();
  }
}

// ---- the tour ------------------------------------------------------------

class TourTest : public IntroTest {
 protected:
  // A later start that has reached the home screen, then the tour.
  void OpenTour() {
    host.store().SetInt("hadPlayedIntro", 1);
    Start();
    host.RunFor(2.5);
    ASSERT_EQ(Home().state, Home().RestingState());
    Home().TakeATour();
    host.Step();
  }
};

TEST_F(TourTest, TheTourSlidesDownOverTheHomeScreenThenRunsTheCarousel) {
  OpenTour();
  ASSERT_TRUE(IntroManager::instance);
  EXPECT_TRUE(IntroManager::instance->dontDestroy);
  EXPECT_GT(host.Get("IntroMainPanel").localPosition().y, 1000) << "it starts above the screen";
  EXPECT_TRUE(Shown("MainPanel")) << "the home screen shows while the tour slides down";
  host.RunFor(1.0);
  EXPECT_FLOAT_EQ(host.Get("IntroMainPanel").localPosition().y, 0);
  EXPECT_FALSE(Shown("MainPanel"));
  EXPECT_EQ(LitDot(), 0);
  Swipe(-200);
  EXPECT_EQ(Count("RIGHT"), 1);
  EXPECT_NEAR(StripX(), -kPageWidth, 0.01);
  EXPECT_EQ(LitDot(), 1);
}

TEST_F(TourTest, ClosingOrStartingLeavesTheTourAndReturnsToTheRestingState) {
  struct Case {
    const char* button;
    bool remembers;  // whether leaving writes "hadPlayedIntro"
  };
  for (const Case& c : {Case{"TourCloseButton", false}, Case{"StartButton", true}}) {
    SCOPED_TRACE(c.button);
    OpenTour();
    host.RunFor(1.0);
    host.store().DeleteKey("hadPlayedIntro");
    host.Tap(c.button);
    EXPECT_TRUE(Shown("MainPanel")) << "the home screen shows beneath the tour sliding up";
    host.RunFor(0.1);
    EXPECT_TRUE(IntroManager::instance);
    host.RunFor(2.0);
    EXPECT_FALSE(IntroManager::instance);
    EXPECT_EQ(host.TryGet("IntroMainPanel"), nullptr);
    EXPECT_EQ(host.store().HasKey("hadPlayedIntro"), c.remembers);
    EXPECT_EQ(Home().state, Home().RestingState());
    EXPECT_TRUE(Shown("MainPanel"));
    host.Restart();
  }
}

TEST_F(TourTest, ATourClosedOverTheTrainingScreenLeavesItInCharge) {
  OpenTour();
  host.RunFor(1.0);
  Home().state = State::TrainingMenu;
  host.Tap("TourCloseButton");
  host.RunFor(2.0);
  EXPECT_FALSE(IntroManager::instance);
  EXPECT_EQ(Home().state, State::TrainingMenu);
}

TEST_F(TourTest, ASecondTourWhileOneRunsRemovesItselfAndLeavesTheFirstAlone) {
  OpenTour();
  host.RunFor(1.0);
  Ref<IntroManager> first = IntroManager::instance;
  Home().TakeATour();
  host.RunFor(0.5);
  EXPECT_EQ(IntroManager::instance, first);
  EXPECT_FALSE(Shown("MainPanel")) << "the removed duplicate must not bring the home screen back";
  Swipe(-200);
  EXPECT_EQ(LitDot(), 1);
}

}  // namespace
}  // namespace earwise
