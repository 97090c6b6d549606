// The statistics screen: its bars for both tracks, its states and glides,
// the sign-in section, and the rebuilds after a cloud merge.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app_test_support.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/json.h"
#include "platform/utf8.h"
#include "screens/statistics/profile_manager.h"
#include "screens/training/training_manager.h"
#include "ui/color_helper.h"
#include "ui/scale_manager.h"

namespace earwise {
namespace {

using State = MainManager::MainState;
using PState = ProfileManager::ProfileState;

// The fill colour the bar template gives 50 % to 69 %.
Color TemplateFill() { return Color::FromBytes(255, 207, 33); }

// Fixture for tests that write asked and right counts into the data manager, open the screen and
// read the bars back by child name. Records set before OpenStatistics show without further calls.
// Tests that change them while the screen is open call UpdateProfileDataFromCloud or its chord
// twin before reading the bars again.
class StatisticsTest : public test::AppFixture {
 protected:
  ProfileManager& profile() { return *ProfileManager::instance; }

  // k is the note number, 0 to 11, in both containers. The chord bars also follow note order,
  // although the chord catalog they sum has another order.
  View& NoteBar(int k) { return Bar(kNoteBars, k); }
  View& ChordBar(int k) { return Bar(kChordBars, k); }
  View& Bar(const char* container, int k) {
    // Bars are created in note order after the list's own heading.
    return *Get(container).children().at(static_cast<size_t>(k) + 1);
  }
  static std::string Caption(View& bar) { return bar.Find("Text")->label->text; }
  static std::string Figure(View& bar) { return bar.Find("Percent")->label->text; }
  // The colour and the reach both sit on "Amount", which lies deeper in the bar than its direct
  // children "Text" and "Percent", hence FindDescendant here and Find above.
  static Color Fill(View& bar) { return bar.FindDescendant("Amount")->image->color; }
  // How far the fill reaches, 0..1, from the right offset of "Amount".
  static float Reach(View& bar) { return 1 + bar.FindDescendant("Amount")->rect.offsetMax().x / 520; }
  // Counts direct children only and skips those no longer alive, so a bar that has been destroyed
  // but is still listed is not taken for a duplicate.
  int Count(View& parent, const std::string& name) {
    int n = 0;
    for (const auto& child : parent.children()) n += child->IsAlive() && child->name == name ? 1 : 0;
    return n;
  }

  static constexpr const char* kNoteBars = "note-bar-Panel-2";
  static constexpr const char* kChordBars = "chord-bar-Panel-2";
};

TEST_F(StatisticsTest, NoteBarsShowTheShareOfRightAnswersAndTheAverageOfPlayedNotesOnly) {
  LaterStart();
  struct Case {
    int note, asked, right;
    const char* figure;
    Color fill;
  };
  const Case cases[] = {
      {0, 3, 2, "66%", TemplateFill()},            // 66.67 cut toward zero, between 50 and 70
      {2, 10, 7, "70%", ColorHelper::GreenColor},  // 70 and above is green
      {4, 3, 1, "33%", ColorHelper::RedColor},     // below 50 is red
      {7, 100, 29, "29%", ColorHelper::RedColor},  // cut exactly, not 28.999…
      {9, 4, 2, "50%", TemplateFill()},
      {11, 2, 5, "100%", ColorHelper::GreenColor},  // more right than asked: a damaged record stays in the bar
  };
  for (const Case& c : cases) {
    // The counts go in after the start and before the screen opens, so the bars are built from
    // them and no update call is needed.
    data().profileData.allPlayed[static_cast<size_t>(c.note)] = c.asked;
    data().profileData.rightPlayed[static_cast<size_t>(c.note)] = c.right;
  }
  OpenStatistics();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    View& bar = NoteBar(c.note);
    EXPECT_EQ(Caption(bar), KeybordNote::GetNoteStringByInt(c.note));
    EXPECT_EQ(Figure(bar), c.figure);
    EXPECT_EQ(Fill(bar), c.fill);
    // stof stops at the percent sign, so "66%" reads as 66 and the fill must reach 0.66, not
    // 0.6667: the bar follows the figure as cut. In offsets that is 520 * (0.66 - 1), or -176.8.
    EXPECT_NEAR(Reach(bar), std::stof(c.figure) / 100, 1e-5);
    EXPECT_FALSE(bar.FindDescendant("NotebarStar")->activeSelf());
    // Bars hang 75 apart by note number, whether played or not: note 0 at -130, note 2 at -280.
    EXPECT_NEAR(bar.localPosition().y, -130 - 75.0f * static_cast<float>(c.note), 1e-3);
  }
  // Note 1 has no answers at all, so its share would be 0 / 0. It must come out as an empty red
  // bar reading 0%.
  View& never = NoteBar(1);
  EXPECT_EQ(Figure(never), "0%");
  EXPECT_EQ(Fill(never), ColorHelper::RedColor);
  EXPECT_FLOAT_EQ(Reach(never), 0);

  View& summary = Get("notebar2");
  EXPECT_EQ(Figure(summary), "58%") << "(66 + 70 + 33 + 29 + 50 + 100) / 6, the six notes never asked left out";
  EXPECT_EQ(Caption(summary), "");
  EXPECT_NEAR(summary.localPosition().y, 90, 1e-3);
  // 58 falls between 50 and 70, so the summary bar follows the same colour steps as the single
  // notes.
  EXPECT_EQ(Fill(summary), TemplateFill());
}

TEST_F(StatisticsTest, TheAverageLeavesOutNotesNeverAskedAndIsZeroWhenNothingWas) {
  LaterStart();
  OpenStatistics();
  EXPECT_EQ(Figure(Get("notebar2")), "0%");

  // Note 2 was asked three times and never answered right. It still counts as played, so the
  // average divides by 3; dividing by all twelve notes would give the 10 named below.
  data().profileData.allPlayed = {5, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  data().profileData.rightPlayed = {4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The screen is already open, so the changed counts reach the bars only through this rebuild.
  // The summary bar is then looked up afresh instead of being kept from before.
  profile().UpdateProfileDataFromCloud();
  EXPECT_EQ(Figure(Get("notebar2")), "43%") << "80, 50 and 0: 130 / 3, not 10";
}

TEST_F(StatisticsTest, StarBarsCountAgainstEveryEntryOfTheirCatalog) {
  LaterStart();
  data().scoreData.starAmount = 12;
  data().scoreChordData.starAmount = 7;
  OpenStatistics();
  struct Case {
    const char* bar;
    const char* figure;
    float reach;
  };
  // The figures end in spaces that are part of the label's text, so the comparison needs them.
  for (Case c : {Case{"notebar1", "12/129     ", 12.0f / 129}, Case{"chordbar1", "7/126     ", 7.0f / 126}}) {
    SCOPED_TRACE(c.bar);
    View& bar = Get(c.bar);
    EXPECT_EQ(Figure(bar), c.figure);
    EXPECT_EQ(Caption(bar), "");
    // Unlike the share bars, the fill is not cut to a whole percent: 12 / 129 is about 0.0930, and
    // a reach of 0.09 would miss the tolerance.
    EXPECT_NEAR(Reach(bar), c.reach, 1e-5);
    // Star bars stay green at any of these amounts; 12 of 129 is about 9 %, which would be red on
    // a share bar.
    EXPECT_EQ(Fill(bar), ColorHelper::GreenColor);
    EXPECT_TRUE(bar.FindDescendant("NotebarStar")->activeSelf());
    EXPECT_NEAR(bar.localPosition().y, 240, 1e-3);
  }
  // Ties the 129 in the figure to the catalog: 43 lessons at three stars each. Adding or removing
  // a lesson changes both this and the text expected above.
  EXPECT_EQ(data().lessonData.lessonInfo.size() * 3, 129u);
}

TEST_F(StatisticsTest, AChordRootBarSumsItsBlockOfFiveAndNamesItsFirstChord) {
  LaterStart();
  const std::vector<Chord>& chords = AudioManager::instance->chords;
  // D is note 2; its block is the second one, chords 5 to 9.
  const int asked[5] = {4, 1, 2, 2, 1}, right[5] = {4, 0, 1, 2, 0};
  for (int i = 0; i < 5; ++i) {
    data().profileChordData.allPlayed[static_cast<size_t>(5 + i)] = asked[i];
    data().profileChordData.rightPlayed[static_cast<size_t>(5 + i)] = right[i];
  }
  // Counted into D's block by mistake, these nine would turn 7 of 10 into 7 of 19, or 36%. With
  // none right, they also make E a played root at 0%, which pulls the summary down to 35.
  data().profileChordData.allPlayed[10] = 9;  // E's block: not D's
  OpenStatistics();
  View& d = ChordBar(2);
  EXPECT_EQ(Figure(d), "70%") << "7 right of 10 asked";
  EXPECT_EQ(Caption(d), "All chords in " + chords[5].flatName);
  // Bar order and block order differ: D flat is note 1, but its chords start at 7 * 5 = 35. A bar
  // that took its block from the note number would name chord 5 here.
  EXPECT_EQ(Caption(ChordBar(1)), "All chords in " + chords[35].flatName) << "D flat's block is the eighth";
  EXPECT_EQ(Figure(Get("chordbar2")), "35%") << "the played roots D (70) and E (0)";
}

TEST_F(StatisticsTest, ARebuildAfterACloudMergeReplacesTheBarsAndKeepsAHiddenGroupHidden) {
  LaterStart();
  OpenStatistics();
  View& chords = Get("ProfileChordPanel");
  ASSERT_FALSE(chords.activeSelf());
  data().profileChordData.allPlayed[0] = 2;
  data().profileChordData.rightPlayed[0] = 2;
  data().scoreChordData.starAmount = 9;
  profile().UpdateProfileChordDataFromCloud();
  // The second call runs against bars that were themselves made by a rebuild, so leftovers from
  // either round would show up in the counts below.
  profile().UpdateProfileChordDataFromCloud();
  EXPECT_FALSE(chords.activeSelf());
  View& list = Get(kChordBars);
  // No frame is stepped in between, so the old bars have to be out of the list as soon as the
  // rebuild returns.
  EXPECT_EQ(list.children().size(), 13u) << "its heading and twelve bars, not more";
  // The heading has to stay first, since Bar() reaches note k at child k + 1.
  EXPECT_EQ(list.children().front()->name, "Text");
  EXPECT_EQ(Count(chords, "chordbar1"), 1);
  EXPECT_EQ(Count(chords, "chordbar2"), 1);
  EXPECT_EQ(Figure(ChordBar(0)), "100%");
  EXPECT_EQ(Figure(*chords.Find("chordbar1")), "9/126     ");

  // The note rebuild is checked on the visible group, which must stay shown. One question asked
  // and none right gives 0%.
  data().profileData.allPlayed[3] = 1;
  profile().UpdateProfileDataFromCloud();
  EXPECT_TRUE(Get("ProfileNotePanel").activeSelf());
  EXPECT_EQ(Get(kNoteBars).children().size(), 13u);
  EXPECT_EQ(Figure(NoteBar(3)), "0%");
}

TEST_F(StatisticsTest, TheGroupSwitchGlidesOneGroupInAndTheOtherOut) {
  LaterStart();
  ProfileManager& p = OpenStatistics();
  View& notes = Get("ProfileNotePanel");
  View& chords = Get("ProfileChordPanel");
  EXPECT_TRUE(notes.activeSelf());
  EXPECT_FALSE(chords.activeSelf());
  EXPECT_TRUE(Shown("ProfileSelectNoteModeImage"));
  EXPECT_FALSE(Shown("ProfileSelectChordModeImage"));

  host().Tap("ProfileChordModeButton");
  EXPECT_EQ(p.state, PState::MoveChordProfileMode);
  ASSERT_TRUE(RunUntil([&] { return p.state == PState::ChordProfileMode; }, 5));
  // Compared exactly: the glide has to end on ShowPost itself, not merely near it.
  EXPECT_EQ(chords.localPosition().x, p.ShowPost.x);
  // The two groups leave to opposite sides, notes to 1.1 times HidePost.x and chords to -1.1 times
  // it, and each is switched off once it is out.
  EXPECT_FLOAT_EQ(notes.localPosition().x, 1.1f * p.HidePost.x);
  EXPECT_FALSE(notes.activeSelf());
  EXPECT_TRUE(Shown("ProfileSelectChordModeImage"));

  host().Tap("ProfileNoteModeButton");
  ASSERT_TRUE(RunUntil([&] { return p.state == PState::NoteProfileMode; }, 5));
  EXPECT_EQ(notes.localPosition().x, p.ShowPost.x);
  EXPECT_FLOAT_EQ(chords.localPosition().x, -1.1f * p.HidePost.x);
  EXPECT_FALSE(chords.activeSelf());
}

TEST_F(StatisticsTest, OpenedFromTheChordMapItShowsTheChordGroup) {
  // The stored mode has to be in place before the start, which then comes to rest on the chord
  // map; the assertion after it confirms this.
  host().store().SetInt("modeselect", 1);
  LaterStart();
  ASSERT_EQ(home().state, State::ShowLessonChordMenu);
  home().SwapToMainProfile();
  ASSERT_TRUE(RunUntil([&] { return home().state == State::ProfileMenu; }, 5));
  EXPECT_TRUE(Get("ProfileChordPanel").activeSelf());
  EXPECT_FALSE(Get("ProfileNotePanel").activeSelf());
  EXPECT_FALSE(Shown("ProfileSelectNoteModeImage"));
  EXPECT_EQ(Get("ProfileChordPanel").localPosition().x, profile().ShowPost.x);
  // Opening places the hidden group at HidePost.x itself. The factor 1.1 belongs only to a group
  // that has glided out.
  EXPECT_EQ(Get("ProfileNotePanel").localPosition().x, profile().HidePost.x);
}

TEST_F(StatisticsTest, TheSideMenuLeadsBackToTheMapsOrOnToTrainingAndOnlyWhileItIsOpen) {
  LaterStart();
  ProfileManager& p = OpenStatistics();
  // Called directly, not through buttons, because the menu is closed. Both calls have to leave the
  // screen's state and the home screen's state untouched.
  p.SwapBackTotraining();
  p.SwapBackToLessonSelect();
  EXPECT_EQ(p.state, PState::NoteProfileMode) << "both act only from the open menu";
  EXPECT_EQ(home().state, State::ProfileMenu);

  host().Tap("ProfileMenuButton");
  EXPECT_EQ(p.state, PState::ShowModeMenu);
  ASSERT_TRUE(RunUntil([&] { return p.state == PState::ModeMenu; }, 5));
  EXPECT_TRUE(Shown("ProfileRaycast"));
  host().Press("ProfileRaycast");  // the shade beside the menu
  ASSERT_TRUE(RunUntil([&] { return p.state == PState::NoteProfileMode; }, 5));
  EXPECT_FALSE(Shown("ProfileRaycast"));
  EXPECT_EQ(Get("ProfileMenuPanel").rect.anchoredPosition, ScaleManager::HideMenuPosition);

  host().Tap("ProfileMenuButton");
  ASSERT_TRUE(RunUntil([&] { return p.state == PState::ModeMenu; }, 5));
  host().Tap("ProfileTrainingButton");
  // The home screen changes state at the tap itself, while the statistics screen is still gliding
  // out; the two waits below follow each side to its end.
  EXPECT_EQ(home().state, State::MoveTrainingMenu);
  ASSERT_TRUE(RunUntil([&] { return !ProfileManager::instance; }, 5)) << "it glides out and removes itself";
  ASSERT_TRUE(RunUntil([&] { return home().state == State::TrainingMenu; }, 5));
  EXPECT_TRUE(TrainingManager::instance);
}

TEST_F(StatisticsTest, TheLessonsButtonHandsBackToTheHomeScreen) {
  LaterStart();
  ProfileManager& p = OpenStatistics();
  host().Tap("ProfileMenuButton");
  ASSERT_TRUE(RunUntil([&] { return p.state == PState::ModeMenu; }, 5));
  host().Tap("ProfileLessonsButton");
  EXPECT_EQ(home().state, State::ExitProfileMenu);
  ASSERT_TRUE(RunUntil([&] { return home().state == State::ShowLessonNoteMenu; }, 5));
  // One more frame runs before the check, so the statistics screen need not be gone in the very
  // frame in which the home screen reaches its map.
  Step();
  EXPECT_FALSE(ProfileManager::instance);
}

TEST_F(StatisticsTest, ATourFromTheMenuHandsBackToTheStatisticsScreen) {
  LaterStart();
  ProfileManager& p = OpenStatistics();
  // Set only once the statistics screen is open, so that the end of the tour is the moment at
  // which a challenge could appear.
  data().scoreData.currentUnlock = 5;  // the challenge would be due now
  host().Tap("ProfileMenuButton");
  ASSERT_TRUE(RunUntil([&] { return p.state == PState::ModeMenu; }, 5));
  host().Tap("ProfileTourButton");
  View* tour = Find("IntroCanvas2(Clone)");
  ASSERT_NE(tour, nullptr);
  // The tour is a sibling of the statistics view, not a child of it.
  EXPECT_EQ(tour->parent(), p.view().parent());
  RunFor(2);
  host().Press("TourCloseButton");
  ASSERT_TRUE(RunUntil([&] { return !Find("IntroCanvas2(Clone)"); }, 10));
  EXPECT_EQ(home().state, State::ProfileMenu) << "no challenge over the statistics screen";
  EXPECT_TRUE(ProfileManager::instance);
  EXPECT_TRUE(p.view().activeInHierarchy());
}

// A name stored by a sign-in of an earlier start is no sign-in of this one:
// until this run has signed in again, its saves stay on the device, so the
// section offers the ways to sign in. (Signed in, it shows the player:
// the sign-in tests.)
TEST_F(StatisticsTest, TheSignInSectionOffersSignInUntilThisRunHasSignedIn) {
  // Stored before the start, so this run finds a player record from the beginning and must still
  // show "Guest".
  PlayerData player;
  player.DisplayName = "Ada";
  host().store().SetString(kPlayerKey, EncodeRecord(player));
  LaterStart();
  data().playerImage = "Vevorer/6";
  ProfileManager& p = OpenStatistics();
  EXPECT_EQ(Text("LoginNameText"), "Guest");
  EXPECT_TRUE(Get("LoginGroup").activeSelf());
  // The picture set above is ignored as well: a guest row shows its own picture, not the player's.
  EXPECT_EQ(Get("PlayerIcon").image->picture, "Vevorer/3");
  EXPECT_FALSE(Get("LoadingPanel").activeSelf());

  // Giving the row a name is enough to hide the ways to sign in.
  p.UpdatePlayerName("Grace");
  EXPECT_EQ(Text("LoginNameText"), "Grace");
  EXPECT_FALSE(Get("LoginGroup").activeSelf());
}

// A browser that may clear the page's storage: the screen says so above
// the sign-in row, in the room below the bars, and only there.
TEST_F(StatisticsTest, AStoreTheBrowserMayClearIsNamedAboveTheWaysToSignIn) {
  for (bool mayBeCleared : {false, true}) {
    SCOPED_TRACE(mayBeCleared ? "may be cleared" : "kept");
    // Set before the start in each pass, so both the start and the opening of the screen see the
    // device's answer.
    host().device().storageMayBeCleared = mayBeCleared;
    LaterStart();
    OpenStatistics();
    EXPECT_EQ(Shown("StorageNote"), mayBeCleared);
    EXPECT_TRUE(Shown("LoginGroup"));
    if (mayBeCleared) {
      EXPECT_EQ(Text("StorageNoteText"), "Progress on this device may be cleared by the browser; sign in to keep it.");
      const View& note = Get("StorageNote");
      const View& row = Get("ProfileSignIn");
      // y grows upward here, so the row's position plus its height is its top edge, and the note
      // has to begin at or above it.
      EXPECT_GE(note.rect.anchoredPosition.y, row.rect.anchoredPosition.y + row.rect.sizeDelta.y)
          << "the note stands on the sign-in row";
    }
  }
}

// A provider's name can be of any length: it stays within its row, set
// smaller while that is enough and cut short after that.
TEST_F(StatisticsTest, ALongPlayerNameStaysWithinItsRow) {
  LaterStart();
  ProfileManager& p = OpenStatistics();
  // Read before any name is set, so it is the label's untouched size, against which shrinking is
  // judged.
  const float templateSize = Get("LoginNameText").label->fontSize;
  const float width = Get("LoginNameText").rect.sizeDelta.x;
  struct Case {
    std::string name;
    bool smaller;
    bool cut;
  };
  // "Ada" comes back at the end to show that the size set for a long name does not stick: each
  // fitting has to start again from the template size.
  const Case cases[] = {{"Ada", false, false},
                        {"Alexandra Konstantinopoulou", true, false},
                        {"Maria Alexandra Konstantinopoulou-Papadimitriou", true, true},
                        {"Ada", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.UpdatePlayerName(c.name);
    const Label& label = *Get("LoginNameText").label;
    EXPECT_LE(host().text().LineWidth(label.text, label.fontSize, label.bold), width);
    EXPECT_EQ(label.fontSize < templateSize, c.smaller);
    if (c.cut) {
      // The ellipsis takes three bytes in UTF-8, so the last three bytes are compared and then
      // removed. What remains must be a prefix of the full name, which is what rfind at position 0
      // tests.
      EXPECT_EQ(label.text.substr(label.text.size() - 3), "\xE2\x80\xA6");
      EXPECT_EQ(c.name.rfind(label.text.substr(0, label.text.size() - 3), 0), 0u) << label.text;
    } else {
      EXPECT_EQ(label.text, c.name);
    }
  }
}

// Counts what is measured, and stops a fitting that measures far more than
// the name could ever show (a fitting in time quadratic in the name's
// length once froze the screen for minutes).
class BudgetedText : public TextMetrics {
 public:
  // Keeps a reference to the real metrics, which therefore have to outlive this object.
  BudgetedText(const TextMetrics& real, size_t budget) : real_(real), budget_(budget) {}
  bool Available() const override { return true; }
  float LineWidth(std::string_view utf8, float size, bool bold) const override {
    // Charged before measuring, so a text over the budget throws without the real metrics ever
    // working through it.
    Spend(utf8.size());
    return real_.LineWidth(utf8, size, bold);
  }
  int WrappedLines(std::string_view utf8, float size, bool bold, float width) const override {
    Spend(utf8.size());
    return real_.WrappedLines(utf8, size, bold, width);
  }
  // Mutable because the measuring methods are const in the interface. Public so that a test can
  // reset it between names.
  mutable size_t spent = 0;

 private:
  void Spend(size_t bytes) const {
    spent += bytes;
    if (spent > budget_) throw std::runtime_error("measured " + std::to_string(spent) + " bytes of text");
  }
  const TextMetrics& real_;
  size_t budget_;
};

// However long the name, fitting it measures no more than a few times what
// its one line can hold.
TEST_F(StatisticsTest, FittingAnyNameMeasuresOnlyWhatCouldShow) {
  LaterStart();
  ProfileManager& p = OpenStatistics();
  const float width = Get("LoginNameText").rect.sizeDelta.x;
  // Only what the screen measures through the scene's services is charged. The checks below use
  // host().text() directly and cost nothing.
  BudgetedText budgeted(host().text(), 20000);
  TextMetrics* const before = host().scene().services().text;
  host().scene().services().text = &budgeted;
  // With a budget of 20000 bytes, the first name could be measured whole once but not again, and
  // the second not even once. The third is mostly leading spaces. The last is a run of lead bytes
  // without their continuation bytes, so it is not valid UTF-8.
  const std::string names[] = {std::string(20000, 'W'), std::string(5 * 1024 * 1024, 'n'),
                               std::string(3000, ' ') + "Ada", "Ada " + std::string(100000, '\xE2')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    // Each name gets the full budget, whatever the one before it used.
    budgeted.spent = 0;
    ASSERT_NO_THROW(p.UpdatePlayerName(name));
    const Label& label = *Get("LoginNameText").label;
    EXPECT_LE(host().text().LineWidth(label.text, label.fontSize, label.bold), width);
    EXPECT_EQ(label.text.substr(label.text.size() - 3), "\xE2\x80\xA6");
    // The extra 1 is the ellipsis, a single UTF-16 unit.
    EXPECT_LE(Utf16Length(label.text), kMaxDisplayNameBytes + 1);
  }
  // The budgeted metrics are local to this test, so the scene gets its own pointer back before
  // they are destroyed.
  host().scene().services().text = before;
}

TEST_F(StatisticsTest, WithNoStoredPlayerTheSignInButtonsShow) {
  LaterStart();
  OpenStatistics();
  EXPECT_TRUE(Shown("GoogleButton"));
  EXPECT_TRUE(Shown("FacebookButton"));
  EXPECT_EQ(Text("LoginNameText"), "Guest");
  // This host has no sign-in: the buttons reach the sign-in controller,
  // which ends the attempt at once, and the row says why.
  host().Tap("GoogleButton");
  EXPECT_FALSE(Shown("LoadingPanel"));
  // The sign-in buttons stay hidden after the failed attempt, while the name label carries the
  // reason.
  EXPECT_FALSE(Shown("LoginGroup"));
  EXPECT_EQ(Text("LoginNameText"), "Sign-in is not set up");
}

TEST_F(StatisticsTest, TheTopGroupFitsTheScreen) {
  struct Case {
    const char* what;
    Vec2 screen;
    float scale;
    Vec2 at;
    float hideY;
  };
  // The reference phone's scale works out to about 0.934. The tablet and the tall phone have fixed
  // values instead, and the distance to the hiding place differs as well.
  const Case cases[] = {
      {"the reference phone", {640, 1136}, 1136.0f / 1350 * 1.11f, {0, 8}, -10},
      {"a tablet keeps the height", {1536, 2048}, 0.88f, {0, 8}, -14},
      {"a tall phone", {1080, 2340}, 1.05f, {0, 20}, -50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The screen size is set before the start, and the app starts again for each case, so the
    // layout is worked out afresh and not carried over.
    host().device().screenSize = c.screen;
    LaterStart();
    ProfileManager& p = OpenStatistics();
    View& top = Get("profile-ui-center-top");
    EXPECT_NEAR(top.rect.localScale.x, c.scale, 1e-4);
    EXPECT_NEAR(top.localPosition().y, c.at.y, 1e-3);
    EXPECT_FLOAT_EQ(p.HidePost.y, c.hideY);
  }
}

}  // namespace
}  // namespace earwise
