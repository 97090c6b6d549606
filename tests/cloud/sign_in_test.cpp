// Sign-in: the restore at start, the interactive sign-ins from the intro
// and the statistics screen, and how every ending reaches the screens.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cloud/fire_base_manager.h"
#include "cloud_test_support.h"
#include "platform/json.h"

namespace earwise {
namespace {

using State = MainManager::MainState;

class SignInTest : public test::CloudFixture {};

TEST_F(SignInTest, AFirstStartOnlyWritesTheSchemeAndLogsNothing) {
  Launch();
  ReleaseAll(0.5);
  EXPECT_EQ(host().store().GetString("LoginVersion"), "4.0");
  EXPECT_FALSE(host().store().HasKey("FireBaseToken"));
  EXPECT_TRUE(fake().auth.credentials.empty());
  EXPECT_TRUE(host().log().lines.empty() || !LoggedContaining("login")) << host().log().lines.front();
  EXPECT_TRUE(fake().database.reads.empty());
}

TEST_F(SignInTest, AnOlderSchemeSignsInInteractivelyOnceThenSilently) {
  SignedInBefore();
  host().store().DeleteKey("LoginVersion");
  Launch();
  EXPECT_EQ(host().store().GetString("LoginVersion"), "4.0");
  EXPECT_TRUE(fake().Holds("google.interactive"));
  EXPECT_FALSE(fake().Holds("google.silent"));
  ReleaseAll(3);
  EXPECT_NE(home().state, State::Intro);

  Launch();
  EXPECT_TRUE(fake().Holds("google.silent"));
  EXPECT_FALSE(fake().Holds("google.interactive"));
  EXPECT_EQ(fake().google.configuredWith, "web-client");
}

// Every way a restore can end leaves the loading view, writes nothing and
// keeps the stored progress.
TEST_F(SignInTest, EveryEndingOfARestoreLeavesTheLoadingView) {
  struct Case {
    const char* name;
    std::function<void(test::FakeCloud&)> arrange;
    const char* logged;
  };
  const Case cases[] = {
      {"silent sign-in cancelled", [](auto& f) { f.silentResult = {SignInOutcome::Cancelled, ""}; }, "User cancelled login"},
      {"silent sign-in failed", [](auto& f) { f.silentResult = {SignInOutcome::Failed, ""}; }, "User cancelled login"},
      {"silent start throws, picker cancelled",
       [](auto& f) {
         f.silentThrows = true;
         f.interactiveResult = {SignInOutcome::Cancelled, ""};
       },
       "User cancelled login"},
      {"no client configured", [](auto& f) { f.googleConfigureThrows = true; }, "User cancelled login"},
      {"no server configured",
       [](auto& f) {
         f.cloud.available = false;
         f.cloud.unavailableReason = "No sync server set up";
       },
       "User cancelled login"},
      {"credential sign-in cancelled", [](auto& f) { f.authResult = {SignInOutcome::Cancelled, {}, ""}; },
       "ERROR SignInWithCredentialAsync was canceled."},
      {"credential sign-in failed", [](auto& f) { f.authResult = {SignInOutcome::Failed, {}, "refused"}; },
       "ERROR SignInWithCredentialAsync encountered an error: refused"},
      {"cloud reads fail", [](auto& f) { f.database.failReads = true; }, "User signed in successfully: Ann (u1 https://pictures.test/ann.png)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renew();
    c.arrange(fake());
    SignedInBefore();
    StoreOpenNoteDay(4);
    const std::string score = host().store().GetString(kScoreKey);
    Launch();
    EXPECT_EQ(Get("IntroLoadingPanel").activeSelf(), true);
    bool left = RunUntil(
        [&] {
          while (!fake().pending.empty()) fake().Release(fake().pending.front().what);
          return home().state != State::Intro;
        },
        3);
    EXPECT_TRUE(left) << "still on the loading view";
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_EQ(host().store().GetString(kScoreKey), score);
    EXPECT_EQ(data().scoreData.currentUnlock, 4);
    EXPECT_TRUE(fake().database.writes.empty());
    TearDown();
  }
}

TEST_F(SignInTest, WithoutAnyCloudAStartWithTheMarkerStillLeavesTheLoadingView) {
  host_ = std::make_unique<HeadlessHost>();
  RegisterAppComponents(host_->registry());
  SignedInBefore();
  Launch();
  EXPECT_TRUE(RunUntil([&] { return home().state != State::Intro; }, 3));
  EXPECT_TRUE(Logged("User cancelled login"));
}

TEST_F(SignInTest, CancellingEitherProviderFromStatisticsEndsTheAttempt) {
  for (bool facebook : {false, true}) {
    SCOPED_TRACE(facebook ? "Facebook" : "Google");
    Renew();
    fake().interactiveResult = {SignInOutcome::Cancelled, ""};
    fake().facebookLoginSucceeds = false;
    LaterStart();
    ReleaseAll(0.1);
    OpenStatistics();
    host().Press(facebook ? "FacebookButton" : "GoogleButton");
    EXPECT_TRUE(StatisticsLoading());
    if (facebook) {
      EXPECT_TRUE(Logged("Count 0"));
      EXPECT_EQ(fake().facebook.permissions, std::vector<std::string>{"public_profile"});
      // The provider's page covers the app: its time stands still.
      EXPECT_EQ(host().scene().clock().timeScale, 0.0);
    }
    ASSERT_TRUE(Release(facebook ? "facebook.login" : "google.interactive"));
    Step();
    EXPECT_EQ(host().scene().clock().timeScale, 1.0);
    EXPECT_FALSE(StatisticsLoading());
    EXPECT_TRUE(Logged("User cancelled login"));
    EXPECT_FALSE(host().store().HasKey("FireBaseToken"));
    EXPECT_TRUE(fake().auth.credentials.empty());
    TearDown();
  }
}

TEST_F(SignInTest, AFailedCredentialAfterThePickerKeepsTheMarkerAndEndsTheAttempt) {
  fake().authResult = {SignInOutcome::Failed, {}, "the sync server refused the credential"};
  LaterStart();
  ReleaseAll(0.1);
  OpenStatistics();
  host().Press("GoogleButton");
  ASSERT_TRUE(Release("google.interactive"));
  EXPECT_TRUE(host().store().HasKey("FireBaseToken"));
  EXPECT_TRUE(StatisticsLoading());
  ASSERT_TRUE(Release("auth"));
  EXPECT_FALSE(StatisticsLoading());
  EXPECT_TRUE(Logged("ERROR SignInWithCredentialAsync encountered an error: the sync server refused the credential"));
  EXPECT_FALSE(FireBaseManager::instance->HasCurrentUser());
  EXPECT_EQ(fake().auth.credentials.at(0).provider, "google");
  EXPECT_EQ(fake().auth.credentials.at(0).token, "google-id-token");
}

TEST_F(SignInTest, ASignInFromStatisticsShowsTheNameAtOnceAndThePictureWhenItArrives) {
  LaterStart();
  ReleaseAll(0.1);
  ProfileManager& profile = OpenStatistics();
  host().Press("GoogleButton");
  Release("google.interactive");
  Release("auth");
  EXPECT_TRUE(Logged("User signed in successfully: Ann (u1 https://pictures.test/ann.png)"));
  EXPECT_EQ(Text("LoginNameText"), "Ann");
  EXPECT_FALSE(profile.loginGroup->activeSelf());
  auto player = DecodePlayerData(host().store().GetString(kPlayerKey));
  ASSERT_TRUE(player);
  EXPECT_EQ(player->ID, "u1");
  EXPECT_EQ(player->PhotoUrl.value_or(""), "https://pictures.test/ann.png");
  EXPECT_EQ(fake().database.address, "https://sync.test");
  EXPECT_EQ(fake().database.reads, (std::vector<std::string>{"scorechorddata/u1", "scoredata/u1", "profiledata/u1",
                                                             "profilechorddata/u1"}));
  EXPECT_TRUE(StatisticsLoading()) << "the statistics records have not arrived yet";
  EXPECT_TRUE(Release("picture"));
  EXPECT_EQ(profile.playerImage->image->picture, "Vevorer/2");
  EXPECT_EQ(data().playerImage, "Vevorer/2");
  ReleaseAll(0.2);
  EXPECT_FALSE(StatisticsLoading());
  EXPECT_TRUE(FireBaseManager::instance->HasCurrentUser());
}

TEST_F(SignInTest, AFacebookLoginKeptByTheClientIsRestoredAtStart) {
  SignedInBefore();
  fake().facebook.loggedIn = true;
  fake().silentResult = {SignInOutcome::Failed, ""};
  Launch();
  ASSERT_TRUE(Release("facebook.init"));
  ASSERT_TRUE(Release("auth"));
  EXPECT_EQ(fake().auth.credentials.back().provider, "facebook");
  EXPECT_EQ(fake().auth.credentials.back().token, "fb-token");
  EXPECT_TRUE(Logged("User signed in successfully: Ann (u1 https://pictures.test/ann.png)"));
  // The intro goes one second later, whatever the reads do.
  RunFor(1.1);
  EXPECT_FALSE(IntroOpen());
}

TEST_F(SignInTest, WithNoServerTheSignInButtonsSaySoInsteadOfWaiting) {
  fake().cloud.available = false;
  fake().cloud.unavailableReason = "No sync server set up";
  Launch();  // the first start: the carousel with its sign-in page
  host().Press("GoogleLoginButton");
  EXPECT_EQ(Text("SignInNotice"), "No sync server set up. Your stars stay safe on this device.");
  EXPECT_TRUE(Get("SignInNotice").activeSelf());
  EXPECT_TRUE(fake().pending.empty() || !fake().Holds("google"));
  EXPECT_TRUE(IntroManager::instance->afterLoginProcess);

  host().Restart();
  host().store().SetInt("hadPlayedIntro", 1);
  launched_ = false;
  Launch();
  ASSERT_TRUE(RunUntil([&] { return home().state != State::Intro; }, 3));
  OpenStatistics();
  host().Press("FacebookButton");
  EXPECT_EQ(Text("LoginNameText"), "No sync server set up");
  EXPECT_FALSE(Get("LoginGroup").activeSelf());
  EXPECT_FALSE(StatisticsLoading());
}

TEST_F(SignInTest, TheFacebookDeviceCodeShowsWhileTheLoginWaitsOnTheUser) {
  LaterStart();
  ReleaseAll(0.1);
  OpenStatistics();
  host().Press("FacebookButton");
  ASSERT_TRUE(fake().facebook.prompt);
  fake().facebook.prompt("Enter the code AB12CD\non facebook.test/device");
  EXPECT_EQ(Text("LoadingText"), "Signing in\u2026\nEnter the code AB12CD\non facebook.test/device");
  // Three lines in a card made for one: smaller, and wrapped if need be.
  const Label shown = *Get("LoadingText").label;
  EXPECT_TRUE(shown.wrap);
  fake().facebookLoginSucceeds = false;
  ASSERT_TRUE(Release("facebook.login"));
  EXPECT_EQ(Text("LoadingText"), "Signing in\u2026");
  EXPECT_GT(Get("LoadingText").label->fontSize, shown.fontSize) << "the card's own text, at its own size";
}

}  // namespace
}  // namespace earwise
