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

// Adds nothing to the shared fixture. The tests prepare the store and the fake cloud, call Launch,
// and then answer requests one at a time: the fake keeps each request pending under a name such as
// "google.silent" until Release or ReleaseAll lets it go. That makes the state between two steps
// visible to a test.
class SignInTest : public test::CloudFixture {};

TEST_F(SignInTest, AFirstStartOnlyWritesTheSchemeAndLogsNothing) {
  Launch();
  ReleaseAll(0.5);
  EXPECT_EQ(host().store().GetString("LoginVersion"), "4.0");
  // FireBaseToken is the marker of an earlier sign-in. A start without it has nothing to restore,
  // so no credential and no database read may follow.
  EXPECT_FALSE(host().store().HasKey("FireBaseToken"));
  EXPECT_TRUE(fake().auth.credentials.empty());
  // The streamed front() is evaluated when the check fails, and it can't fail with an empty log,
  // so front() has a line to return.
  EXPECT_TRUE(host().log().lines.empty() || !LoggedContaining("login")) << host().log().lines.front();
  EXPECT_TRUE(fake().database.reads.empty());
}

// The stored LoginVersion chooses the path: with a marker but no version, the start opens the
// interactive sign-in; with "4.0" stored, it goes the silent way.
TEST_F(SignInTest, AnOlderSchemeSignsInInteractivelyOnceThenSilently) {
  SignedInBefore();
  host().store().DeleteKey("LoginVersion");
  Launch();
  // The version is already written while the interactive sign-in is still waiting, so the upgrade
  // doesn't depend on how that sign-in ends.
  EXPECT_EQ(host().store().GetString("LoginVersion"), "4.0");
  EXPECT_TRUE(fake().Holds("google.interactive"));
  EXPECT_FALSE(fake().Holds("google.silent"));
  ReleaseAll(3);
  EXPECT_NE(home().state, State::Intro);

  // The same store is used again, now holding the version from the first launch, which is what
  // moves this start to the silent path.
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
      {"silent sign-in cancelled",
       [](auto& f) {
         f.silentResult = {SignInOutcome::Cancelled, "", ""};
       },
       "User cancelled login"},
      {"silent sign-in failed",
       [](auto& f) {
         f.silentResult = {SignInOutcome::Failed, "", ""};
       },
       "User cancelled login"},
      {"silent start throws, picker cancelled",
       [](auto& f) {
         f.silentThrows = true;
         f.interactiveResult = {SignInOutcome::Cancelled, "", ""};
       },
       "User cancelled login"},
      {"no client configured", [](auto& f) { f.googleConfigureThrows = true; }, "User cancelled login"},
      {"no server configured",
       [](auto& f) {
         f.cloud.available = false;
         f.cloud.unavailableReason = "No sync server set up";
       },
       "User cancelled login"},
      {"credential sign-in cancelled",
       [](auto& f) {
         f.authResult = {SignInOutcome::Cancelled, {}, ""};
       },
       "ERROR SignInWithCredentialAsync was canceled."},
      {"credential sign-in failed",
       [](auto& f) {
         f.authResult = {SignInOutcome::Failed, {}, "refused"};
       },
       "ERROR SignInWithCredentialAsync encountered an error: refused"},
      {"cloud reads fail", [](auto& f) { f.database.failReads = true; },
       "User signed in successfully: Ann (u1 https://pictures.test/ann.png)"},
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

// A restore against a server or provider that takes connections and never
// answers ends at the attempt's deadline, at whichever step it stalls, as
// a failed one does; the answers that come after it change nothing.
TEST_F(SignInTest, ARestoreThatGetsNoAnswerEndsAtTheDeadlineAndLateAnswersChangeNothing) {
  struct Case {
    const char* name;
    bool facebook;
    std::vector<std::string> answered;  // released in time, in order
    const char* logged;                 // null: the sign-in itself succeeded, so the intro went at once
  };
  // Each row answers the first steps and leaves the next one hanging. In the last row two of the
  // four reads get their answer, while scoredata and profilechorddata stay open, so the merge is
  // caught halfway.
  const Case cases[] = {
      {"the provider's refresh", false, {}, "User cancelled login"},
      {"the credential sign-in",
       false,
       {"google.silent"},
       "ERROR SignInWithCredentialAsync encountered an error: no answer in time from the sync server"},
      {"a Facebook restore's credential sign-in",
       true,
       {"facebook.init"},
       "ERROR SignInWithCredentialAsync encountered an error: no answer in time from the sync server"},
      {"two reads of four", false, {"google.silent", "auth", "read scorechorddata", "read profiledata"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renew();
    // Taken from the fake instead of written as a number, so the waits below follow the configured
    // deadline.
    const double deadline = fake().cloud.attemptDeadline;
    // Google's own restore stalls as well: the two share one deadline.
    fake().facebook.loggedIn = c.facebook;
    SignedInBefore();
    StoreOpenNoteDay(4);
    // The late reads bring records that would win a merge.
    ScoreData ahead;
    // An unlock of 9 would beat the stored 4 in a merge, so the 4 expected at the end shows that
    // the late read was dropped.
    ahead.currentUnlock = 9;
    fake().database.nodes["scoredata/u1"] = EncodeRecord(ahead);
    Launch();
    // Asserted, because a step that was not waiting would leave the restore stalled somewhere
    // other than where the row says.
    for (const std::string& what : c.answered) ASSERT_TRUE(Release(what)) << what;
    // Taken after the answered steps, so the comparison below covers just what the deadline and
    // the late answers do.
    const std::string score = host().store().GetString(kScoreKey);
    const std::string profile = host().store().GetString(kProfileKey);

    if (c.logged) {
      // The two waits bracket the deadline: half a second before it the attempt must still be
      // open, and one second later, half a second past it, it must have ended.
      RunFor(deadline - 0.5);
      // The intro has to be open before its instance is used on the next line.
      ASSERT_TRUE(IntroOpen());
      EXPECT_FALSE(IntroManager::instance->afterLoginProcess) << "ended before the deadline";
      RunFor(1);
      ASSERT_TRUE(IntroOpen());
      EXPECT_TRUE(IntroManager::instance->afterLoginProcess) << "the deadline passed and the intro still waits";
      EXPECT_TRUE(Logged(c.logged));
      // The intro goes after its own delay, as after any failed restore.
      EXPECT_TRUE(RunUntil([&] { return home().state != State::Intro; }, 2.5));
    } else {
      // Signed in, the intro is gone already; the reads still end at the deadline.
      RunFor(deadline + 0.5);
      EXPECT_NE(home().state, State::Intro);
    }

    // The log length is the measure of silence: a late answer that was still handled would add a
    // success or error line.
    const size_t after = host().log().lines.size();
    ReleaseAll(0.5);  // every late answer: the sign-in, the records ahead in the cloud
    EXPECT_EQ(host().log().lines.size(), after) << host().log().lines.back();
    EXPECT_EQ(host().store().GetString(kScoreKey), score);
    EXPECT_EQ(host().store().GetString(kProfileKey), profile);
    EXPECT_EQ(data().scoreData.currentUnlock, 4);
    // Half-merged, nothing goes up: not now and not on the next save.
    data().SaveData();
    EXPECT_TRUE(fake().database.writes.empty());
    TearDown();
  }
}

// The user's own wait in the provider's page has no deadline; the part
// after their answer has it in full, and the next sign-in starts clean.
TEST_F(SignInTest, TheDeadlineCountsFromTheUsersAnswerAndTheNextSignInStartsClean) {
  const double deadline = fake().cloud.attemptDeadline;
  LaterStart();
  ReleaseAll(0.1);
  ProfileManager& profile = OpenStatistics();
  host().Press("GoogleButton");
  // Two seconds past the full deadline with the picker unanswered. The loading view must stay,
  // since this part of the wait belongs to the user.
  RunFor(deadline + 2);
  EXPECT_TRUE(StatisticsLoading()) << "the user's wait was cut short";
  ASSERT_TRUE(Release("google.interactive"));
  // The count starts at the release of the picker's answer, not at the button press, so the
  // attempt is still open at half a second before the deadline and closed half a second after it.
  RunFor(deadline - 0.5);
  EXPECT_TRUE(StatisticsLoading());
  RunFor(1);
  EXPECT_FALSE(StatisticsLoading());
  EXPECT_TRUE(Logged("ERROR SignInWithCredentialAsync encountered an error: no answer in time from the sync server"));
  ASSERT_TRUE(Release("auth"));  // late: no name, no reads
  EXPECT_TRUE(profile.loginGroup->activeSelf());
  EXPECT_TRUE(fake().database.reads.empty());

  // The second attempt runs through the same button. If the timed-out one had left state behind,
  // the loading view, the name or the four reads would be missing here.
  host().Press("GoogleButton");
  EXPECT_TRUE(StatisticsLoading());
  ReleaseAll(0.5);
  EXPECT_FALSE(StatisticsLoading());
  EXPECT_EQ(Text("LoginNameText"), "Ann");
  EXPECT_EQ(fake().database.reads.size(), 4u);
  // Runs past the point where the finished attempt's deadline would have fallen; a deadline still
  // armed would end the signed-in state here.
  RunFor(deadline + 1);
  EXPECT_EQ(Text("LoginNameText"), "Ann") << "a finished sign-in has no deadline left to pass";
  data().UpdateScore(0, 2);
  data().SaveData();
  EXPECT_FALSE(fake().database.writes.empty()) << "signed in, the saves go up again";
}

TEST_F(SignInTest, WithoutAnyCloudAStartWithTheMarkerStillLeavesTheLoadingView) {
  // Replaces the fixture's host with a bare one that gets no fake cloud. The components are
  // registered again because the registry belongs to the host. The marker still makes the start
  // try a restore, which has to end by itself.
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
    fake().interactiveResult = {SignInOutcome::Cancelled, "", ""};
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
  // Checked between the two releases: the marker is written once the picker succeeds, before the
  // credential is accepted. It therefore outlives a refusal and stands for a sign-in that was
  // tried, not for a current user.
  EXPECT_TRUE(host().store().HasKey("FireBaseToken"));
  EXPECT_TRUE(StatisticsLoading());
  ASSERT_TRUE(Release("auth"));
  EXPECT_FALSE(StatisticsLoading());
  EXPECT_TRUE(Logged("ERROR SignInWithCredentialAsync encountered an error: the sync server refused the credential"));
  EXPECT_FALSE(FireBaseManager::instance->HasCurrentUser());
  // at() throws on an empty list, so a credential that was never sent fails the test instead of
  // reading past the end.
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
  // Comparing whole vectors fixes the order of the reads as well as their paths; the user id from
  // the sign-in ends each path.
  EXPECT_EQ(fake().database.reads,
            (std::vector<std::string>{"scorechorddata/u1", "scoredata/u1", "profiledata/u1", "profilechorddata/u1"}));
  EXPECT_TRUE(StatisticsLoading()) << "the statistics records have not arrived yet";
  // The picture is answered while the four reads are still open, which shows that it reaches the
  // screen without waiting for them.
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
  fake().silentResult = {SignInOutcome::Failed, "", ""};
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
  // On the intro the reason appears as a notice with a reassurance added, and the intro is marked
  // as done with the login at once, with no request left waiting at Google.
  host().Press("GoogleLoginButton");
  EXPECT_EQ(Text("SignInNotice"), "No sync server set up. Your stars stay safe on this device.");
  EXPECT_TRUE(Get("SignInNotice").activeSelf());
  EXPECT_TRUE(fake().pending.empty() || !fake().Holds("google"));
  EXPECT_TRUE(IntroManager::instance->afterLoginProcess);

  host().Restart();
  // Set between the restart and the launch, so this start passes the carousel and reaches the
  // screens from which statistics can be opened.
  host().store().SetInt("hadPlayedIntro", 1);
  launched_ = false;
  Launch();
  ASSERT_TRUE(RunUntil([&] { return home().state != State::Intro; }, 3));
  OpenStatistics();
  host().Press("FacebookButton");
  // Statistics has no notice of its own: the bare reason takes the place of the player's name, and
  // the login buttons' group is hidden.
  EXPECT_EQ(Text("LoginNameText"), "No sync server set up");
  EXPECT_FALSE(Get("LoginGroup").activeSelf());
  EXPECT_FALSE(StatisticsLoading());
}

TEST_F(SignInTest, TheFacebookDeviceCodeShowsWhileTheLoginWaitsOnTheUser) {
  LaterStart();
  ReleaseAll(0.1);
  OpenStatistics();
  host().Press("FacebookButton");
  // The prompt callback is called on the next line, so it must have been set by the button press.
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

// What a profile kept restores only its own account: should the service
// answer with another one (a keyring entry written by another profile), it
// is signed out again and no record of this profile goes into its nodes.
TEST_F(SignInTest, ARestoreAsAnotherAccountIsRefusedAndMergesNothing) {
  SignedInBefore();
  host().store().SetString(kPlayerKey, EncodeRecord(PlayerData{"Alice", std::string(), "alice-id"}));
  fake().authResult = {SignInOutcome::Succeeded, {"Bob", "bob-id", ""}, ""};
  Launch();
  ReleaseAll(3);
  EXPECT_NE(home().state, State::Intro);
  EXPECT_TRUE(
      LoggedContaining("SignInWithCredentialAsync encountered an error: the kept sign-in is another account's"));
  EXPECT_EQ(fake().auth.signOuts, 1);
  EXPECT_FALSE(FireBaseManager::instance->HasCurrentUser());
  EXPECT_TRUE(fake().database.reads.empty());
  data().UpdateScore(0, 3);
  data().SaveData();
  EXPECT_TRUE(fake().database.writes.empty()) << "Alice's record went to Bob's nodes";
  EXPECT_EQ(DecodePlayerData(host().store().GetString(kPlayerKey))->ID, "alice-id");

  // Signing in with the user is choosing the account: that one is taken.
  OpenStatistics();
  host().Press("GoogleButton");
  ReleaseAll(0.5);
  EXPECT_EQ(data().playerData.ID, "bob-id");
}

// Without a secret service the restore finds nothing to sign in with: the
// statistics screen and the tour then offer sign-in again, whatever name
// an earlier start left, and their buttons work.
TEST_F(SignInTest, WhenTheRestoreFailsStatisticsAndTheTourOfferSignIn) {
  SignedInBefore();
  host().store().SetString(kPlayerKey, EncodeRecord(PlayerData{"Ann", std::string(), "u1"}));
  fake().silentResult = {SignInOutcome::Failed, "", ""};
  Launch();
  ReleaseAll(3);
  ASSERT_TRUE(Logged("User cancelled login"));
  ProfileManager& profile = OpenStatistics();
  EXPECT_TRUE(profile.loginGroup->activeSelf());
  EXPECT_EQ(Text("LoginNameText"), "Guest");

  profile.TakeATour();
  ASSERT_TRUE(RunUntil([&] { return IntroOpen() && !IntroManager::instance->moveToShowPost; }, 5));
  EXPECT_TRUE(Get("GoogleLoginButton").activeInHierarchy());
  EXPECT_FALSE(Get("SignInHint").activeSelf());
  host().Press("GoogleLoginButton");
  EXPECT_TRUE(fake().Holds("google.interactive")) << "the tour's button did nothing";
  ReleaseAll(0.5);
  EXPECT_TRUE(FireBaseManager::instance->HasCurrentUser());
  EXPECT_FALSE(Get("GoogleLoginButton").activeSelf()) << "signed in, the tour still offers sign-in";
  EXPECT_TRUE(Get("SignInHint").activeSelf());
}

// A sign-in that waits on the user in the browser can be given up from the
// screen that started it: the intro's button of that provider says so, the
// statistics screen's loading card has its own.
TEST_F(SignInTest, ASignInThatWaitsOnTheBrowserCanBeCancelled) {
  Launch();  // the first start's carousel
  host().Press("FacebookLoginButton");
  EXPECT_EQ(Text("FacebookLoginButtonText"), "Cancel sign-in");
  EXPECT_EQ(Text("GoogleLoginButtonText"), "Sign in with Google");
  host().Press("FacebookLoginButton");
  Step();
  EXPECT_TRUE(Logged("User cancelled login"));
  EXPECT_EQ(Text("FacebookLoginButtonText"), "Sign in with Facebook");
  EXPECT_FALSE(fake().facebook.IsLoggedIn());

  for (const char* button : {"GoogleButton", "FacebookButton"}) {
    SCOPED_TRACE(button);
    Renew();
    LaterStart();
    ReleaseAll(0.1);
    OpenStatistics();
    EXPECT_FALSE(Get("LoadingCancelButton").activeSelf());
    host().Press(button);
    EXPECT_TRUE(StatisticsLoading());
    ASSERT_TRUE(Get("LoadingCancelButton").activeInHierarchy());
    host().Press("LoadingCancelButton");
    Step();
    EXPECT_FALSE(StatisticsLoading());
    EXPECT_FALSE(Get("LoadingCancelButton").activeSelf());
    EXPECT_TRUE(Logged("User cancelled login"));
    EXPECT_TRUE(fake().auth.credentials.empty());
  }
}

// Names and addresses from outside are logged without their control
// characters: a newline in a name cannot forge a log line.
TEST_F(SignInTest, AHostileNameCannotForgeALogLine) {
  fake().authResult = {SignInOutcome::Succeeded, {"Eve\nERROR forged line\x1b[2J", "u1", "https://p.test/e.png"}, ""};
  LaterStart();
  ReleaseAll(0.1);
  OpenStatistics();
  host().Press("GoogleButton");
  ReleaseAll(0.5);
  EXPECT_TRUE(Logged("User signed in successfully: EveERROR forged line[2J (u1 https://p.test/e.png)"));
  for (const auto& line : host().log().lines) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_NE(line.rfind("ERROR forged", 0), 0u) << line;
  }
}

}  // namespace
}  // namespace earwise
