// The training screen on the whole app: its creation and layout, the
// selection rules, instrument, octaves and question count, the tutorial and
// the side menu, and the quiz with its summary.
#include <set>
#include <stdexcept>

#include "screens/statistics/profile_manager.h"
#include "training_test_support.h"

namespace earwise::test {
namespace {

// Runs the training screen inside the started app by tapping views by name, stepping time, and
// reading back labels, toggles, panel positions and logged sounds. Tests usually get the manager
// from OpenTraining, wait for a state after each glide, and go on with StartRun and Answer when
// they need a quiz. Where chance would decide a case, they queue or reseed the random source, or
// write the manager's public fields directly. The note constants count semitones up from C, and
// the same numbers appear in the toggle names "Note-n" and "Root-n".
constexpr int C = 0, D = 2, Eb = 3, E = 4, F = 5, G = 7, A = 9, Bb = 10, B = 11;

class TrainingTest : public TrainingFixture {
 protected:
  // Compares the three colour channels with a tolerance of 0.08 and leaves alpha out, so a colour
  // sampled close to a pulse's peak or end still matches. A channel off by 0.05 passes, one off by
  // 0.1 fails.
  static bool NearColor(Color a, Color b) {
    return std::abs(a.r - b.r) < 0.08f && std::abs(a.g - b.g) < 0.08f && std::abs(a.b - b.b) < 0.08f;
  }
  std::vector<int> Selected() { return training().noteSelecteds; }
  // Counts the "yes" entries of the generated list, where 1 stands for a question whose sound is
  // the one named. The list has one entry more than the run has questions, so a run can ask one
  // "yes" fewer than this count.
  int Ones() { return static_cast<int>(std::count(training().questionList.begin(), training().questionList.end(), 1)); }
};

// --- creation and layout ----------------------------------------------------------

TEST_F(TrainingTest, OpensOnTheNoteGroupWithItsPanelsInPlace) {
  TrainingManager& t = OpenTraining();
  EXPECT_EQ(t.state, TrainingState::NoteContent);
  EXPECT_EQ(t.Mode, 0);
  // Every resting and hidden place of the two panels shares this y, so the moves between them are
  // purely horizontal. The expected values are built from the canvas constants and follow a change
  // of canvas size.
  const float w = ScaleManager::CanvasWidth, y = -0.5f * ScaleManager::AdJustValue;
  EXPECT_EQ(t.trainingPanel->localPosition(), Vec2(0, y));
  EXPECT_EQ(t.secondPanel->localPosition(), Vec2(2 * w, y)) << "the quiz panel waits off to the right";
  EXPECT_EQ(t.hidePosition, Vec2(2 * w, y));
  EXPECT_EQ(t.ShowPost, Vec2(0, y));
  EXPECT_EQ(t.HidePost, Vec2(-w, y));
  EXPECT_EQ(t.hideTutorialPoisition, Vec2(0, -1200));
  EXPECT_FLOAT_EQ(t.tutorialPanel->rect.localScale.x, ScaleManager::Scale);
  EXPECT_FLOAT_EQ(t.summaryPanel->rect.localScale.x, ScaleManager::Scale);
  EXPECT_EQ(t.menuPanel->rect.anchoredPosition, Vec2(-0.65f * w, 0));
  EXPECT_FALSE(t.menuPanel->activeSelf()) << "the home screen hides the menu it opens the screen with";
  EXPECT_FALSE(t.menuRaycast->activeSelf());

  EXPECT_TRUE(Shown("NoteSelect"));
  EXPECT_FALSE(Shown("ChordSelect"));
  EXPECT_EQ(t.noteContent->localPosition().x, 0);
  EXPECT_EQ(t.chordContent->localPosition().x, w) << "the chord group waits on the right";
  EXPECT_TRUE(Shown("TrainingSelectNoteModeImage"));
  EXPECT_FALSE(Shown("TrainingSelectChordModeImage"));
  EXPECT_EQ(t.noteSelecteds, std::vector<int>{C});
  EXPECT_EQ(t.chordSelecteds, std::vector<int>{C});
  EXPECT_EQ(t.questionMax, 10);
  EXPECT_TRUE(On("Note-0") && On("PianoToggle") && On("Octave3Toggle") && On("Q10"));
}

TEST_F(TrainingTest, OpensOnTheChordGroupWhenTheHomeScreenShowsChords) {
  host().Tap("ChordModeButton");
  // The home screen's state decides which group training opens on, so the switch to chords has to
  // be finished before the screen is opened.
  ASSERT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::ShowLessonChordMenu; }, 5));
  TrainingManager& t = OpenTraining();
  EXPECT_EQ(t.state, TrainingState::ChordContent);
  EXPECT_EQ(t.Mode, 1);
  EXPECT_TRUE(Shown("ChordSelect"));
  EXPECT_FALSE(Shown("NoteSelect"));
  EXPECT_EQ(t.noteContent->localPosition().x, -ScaleManager::CanvasWidth) << "the note group waits on the left";
  EXPECT_TRUE(Shown("TrainingSelectChordModeImage"));
  EXPECT_FALSE(Shown("TrainingSelectNoteModeImage"));
}

TEST_F(TrainingTest, TheSelectionShrinksOnShortAndSquatCanvases) {
  struct Case {
    float match, height, scale;
    Vec2 position;
  };
  // With match 0 the scale follows the height: 1136 / 1350 * 1.09 is about 0.917, while at 1400 it
  // stays at 1. The tablet case has the same height as the phone and differs only in match, which
  // shows that match alone selects the 0.88 scale and the lower position.
  const Case cases[] = {
      {0, 1136, 1136.0f / 1350 * 1.09f, {0, -35}},  // the reference phone
      {0, 1400, 1, {0, -22}},                       // a tall phone keeps the template's place
      {1, 1136, 0.88f, {0, -50}},                   // a tablet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "match " << c.match << ", height " << c.height);
    // The canvas values must be set before the screen is created, because the centre is checked
    // straight after creation with no step in between. Destroying the screen at the end of each
    // pass makes the next case lay out a new one.
    ScaleManager::CanvasMatch = c.match;
    ScaleManager::CanvasHieght = c.height;
    home().SwapToMainTraining();
    View* center = training().view().FindDescendant("training-ui-center");
    EXPECT_NEAR(center->rect.localScale.x, c.scale, 1e-4);
    EXPECT_NEAR(center->localPosition().x, c.position.x, 1e-3);
    EXPECT_NEAR(center->localPosition().y, c.position.y, 1e-3);
    host().scene().DestroyNow(&training().view());
  }
}

TEST_F(TrainingTest, TwelveTogglesPerGroupAreLargeEnoughToHitOnThePhone) {
  TrainingManager& t = OpenTraining();
  // The horizontal limits are half the canvas width on either side of the root's centre. A group
  // therefore has to be measured at rest: the chord group waits one canvas width to the right
  // until its glide is over and would fail the limits there.
  auto check = [&](const std::vector<Ref<View>>& toggles) {
    ASSERT_EQ(toggles.size(), 12u);
    for (size_t i = 0; i < toggles.size(); ++i) {
      SCOPED_TRACE(i);
      const Rect r = toggles[i]->RootRect();
      EXPECT_GE(r.size.x, 48);
      EXPECT_GE(r.size.y, 48);
      EXPECT_GE(r.min.x, -320) << "inside the 640 canvas";
      EXPECT_LE(r.max().x, 320);
    }
  };
  check(t.noteToggle);
  host().Tap("TrainingChordModeButton");
  ASSERT_TRUE(RunUntilState(TrainingState::ChordContent));
  check(t.chordToggle);
}

// --- selection rules ---------------------------------------------------------------

TEST_F(TrainingTest, AFifthNoteDropsTheFirstAndTheLastCannotBeSwitchedOff) {
  OpenTraining();
  // C is already on when the screen opens, so these three fill the selection to its limit of four.
  // The list keeps the order of choosing, which is why the next note pushes out C and not the
  // lowest or the latest one.
  for (int n : {D, E, F}) Toggle("Note-" + std::to_string(n), true);
  EXPECT_EQ(Selected(), (std::vector<int>{C, D, E, F}));
  Toggle("Note-7", true);
  EXPECT_EQ(Selected(), (std::vector<int>{D, E, F, G}));
  EXPECT_FALSE(On("Note-0")) << "the dropped note's toggle goes off";

  // Off again in any order; the last one stays.
  for (int n : {E, D, F}) Toggle("Note-" + std::to_string(n), false);
  EXPECT_EQ(Selected(), std::vector<int>{G});
  Toggle("Note-7", false);
  EXPECT_EQ(Selected(), std::vector<int>{G});
  EXPECT_TRUE(On("Note-7"));
}

TEST_F(TrainingTest, ChordRootsFollowTheSameRule) {
  OpenTraining();
  host().Tap("TrainingChordModeButton");
  ASSERT_TRUE(RunUntilState(TrainingState::ChordContent));
  // With C on from the start, D is the fifth root and drops C. Switching off in the same order
  // then removes G, A and B and leaves D as the last one, whose switch-off is refused.
  for (int n : {G, A, B, D}) Toggle("Root-" + std::to_string(n), true);
  EXPECT_EQ(training().chordSelecteds, (std::vector<int>{G, A, B, D}));
  EXPECT_FALSE(On("Root-0"));
  for (int n : {G, A, B, D}) Toggle("Root-" + std::to_string(n), false);
  EXPECT_EQ(training().chordSelecteds, std::vector<int>{D});
  EXPECT_TRUE(On("Root-2"));
  EXPECT_EQ(training().noteSelecteds, std::vector<int>{C}) << "the note selection is its own";
}

TEST_F(TrainingTest, TheLastChordTypeAndTheLastOctaveComeBack) {
  OpenTraining();
  // Octave 3 is on from the start, so all three are on before the next loop switches them off.
  // Octave 4 is the last to go, yet octave 3 is what comes back: unlike notes, this group falls
  // back to a fixed default and does not keep the last one on.
  for (const char* name : {"Octave2Toggle", "Octave4Toggle"}) Toggle(name, true);
  for (const char* name : {"Octave2Toggle", "Octave3Toggle", "Octave4Toggle"}) Toggle(name, false);
  EXPECT_FALSE(On("Octave2Toggle"));
  EXPECT_TRUE(On("Octave3Toggle")) << "octave 3 comes back";
  EXPECT_FALSE(On("Octave4Toggle"));

  host().Tap("TrainingChordModeButton");
  ASSERT_TRUE(RunUntilState(TrainingState::ChordContent));
  for (const char* name : {"MinorToggle", "AugToggle", "DimToggle", "Sus4Toggle"}) Toggle(name, true);
  // Major goes off first and sus4 last, so finding major on at the end shows a fallback to a fixed
  // type, not a refusal to switch off the last one.
  for (const char* name : {"MajorToggle", "MinorToggle", "AugToggle", "DimToggle", "Sus4Toggle"}) Toggle(name, false);
  EXPECT_TRUE(On("MajorToggle")) << "major comes back";
  for (const char* name : {"MinorToggle", "AugToggle", "DimToggle", "Sus4Toggle"}) EXPECT_FALSE(On(name)) << name;
}

// --- instrument, octave labels and question count --------------------------------------

TEST_F(TrainingTest, TheInstrumentLoadsItsBanksAndRelabelsTheOctavesWithoutBeingStored) {
  host().store().SetInt("SoundType", 0);
  OpenTraining();
  struct Case {
    const char* toggle;
    const char* folder;
    const char* labels[3];
  };
  // The piano comes last because it is the instrument training opens with; only after another one
  // does choosing it change anything. The toggle names keep the numbers 2 to 4 for every
  // instrument, while the bass shows them one lower: "Octave2Toggle" reads "1".
  const Case cases[] = {{"BassToggle", "bass", {"1", "2", "3"}},
                        {"GuitarToggle", "guitar", {"2", "3", "4"}},
                        {"PianoToggle", "piano", {"2", "3", "4"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toggle);
    Toggle(c.toggle, true);
    EXPECT_EQ(BankFolder(), c.folder);
    for (int o = 0; o < 3; ++o) {
      const std::string name = "Octave" + std::to_string(o + 2) + "Toggle";
      EXPECT_EQ(Text(name + "Text"), c.labels[o]);
      EXPECT_EQ(AnyText(name + "OnText"), c.labels[o]);
    }
    EXPECT_EQ(host().store().GetInt("SoundType"), 0) << "training never stores the instrument";
  }
}

TEST_F(TrainingTest, LoadSoundTypeSetsOneToggleAndIgnoresUnknownInstruments) {
  TrainingManager& t = OpenTraining();
  t.LoadSoundType(1);
  EXPECT_TRUE(On("GuitarToggle"));
  EXPECT_FALSE(On("PianoToggle"));
  EXPECT_FALSE(On("BassToggle"));
  EXPECT_EQ(BankFolder(), "guitar");
  t.LoadSoundType(7);
  EXPECT_TRUE(On("GuitarToggle")) << "an unknown instrument changes no toggle";
  EXPECT_FALSE(On("PianoToggle"));
  EXPECT_EQ(BankFolder(), "guitar") << "the banks follow the toggle that is on";
}

TEST_F(TrainingTest, NoteAndRootTogglesFollowTheNoteNameFormat) {
  // Setting the format before opening tests the labels made at creation, and the later
  // SetupSoundFormat call tests relabelling a screen that is already open. Note 1 shows both
  // spellings: C sharp in format 1, D flat in format 0.
  home().ChangeNoteFormat(1);  // sharps
  TrainingManager& t = OpenTraining();
  EXPECT_EQ(Text("Note-1Text"), "C\u266f");
  EXPECT_EQ(t.chordToggle[10]->FindDescendant("Root-10OnText")->label->text, "A\u266f");
  home().ChangeNoteFormat(0);
  t.SetupSoundFormat();
  EXPECT_EQ(Text("Note-1Text"), "D\u266d");
  EXPECT_EQ(AnyText("Note-1OnText"), "D\u266d");
}

TEST_F(TrainingTest, QuestionCountIsStoredButEveryScreenAndModeSwitchStartsAtTen) {
  TrainingManager& t = OpenTraining();
  Toggle("Q20", true);
  EXPECT_EQ(t.questionMax, 20);
  EXPECT_EQ(host().store().GetInt("questionamount"), 20);
  EXPECT_FALSE(On("Q10"));

  host().Tap("TrainingChordModeButton");
  // Read before the glide has finished: the count is reset by the press itself, not on arrival.
  // Each group has its own count toggles, the chord group's ending in "Chord", and the reset has
  // to show on those of the group being entered.
  EXPECT_EQ(t.questionMax, 10) << "a mode switch goes back to ten";
  EXPECT_TRUE(On("Q10"));
  EXPECT_FALSE(On("Q20"));
  ASSERT_TRUE(RunUntilState(TrainingState::ChordContent));
  Toggle("Q15Chord", true);
  EXPECT_EQ(t.questionMax, 15);
  host().Tap("TrainingNoteModeButton");
  EXPECT_EQ(t.questionMax, 10);
  EXPECT_TRUE(On("Q10Chord"));

  // A count of no questions would leave a run with a list of negative size.
  for (int bad : {0, -5}) {
    t.UpdateMaxQuestion(bad);
    EXPECT_EQ(t.questionMax, 10) << bad;
    EXPECT_EQ(host().store().GetInt("questionamount"), 10) << bad;
  }

  // Leaves 20 in the store, so the reopened screen has something it could wrongly pick up. Finding
  // 10 on the screen and 20 still stored shows that opening neither reads the stored count nor
  // overwrites it.
  Toggle("Q20", true);
  host().scene().DestroyNow(&t.view());
  home().SwapToMainTraining();
  EXPECT_EQ(training().questionMax, 10) << "the stored count is not read back";
  EXPECT_EQ(host().store().GetInt("questionamount"), 20);
}

TEST_F(TrainingTest, TheModeSwitchGlidesOneGroupInAndTheOtherOut) {
  TrainingManager& t = OpenTraining();
  const float w = ScaleManager::CanvasWidth;
  host().Tap("TrainingChordModeButton");
  EXPECT_EQ(t.state, TrainingState::MoveChordContent);
  EXPECT_TRUE(Shown("ChordSelect"));
  EXPECT_TRUE(Shown("TrainingSelectChordModeImage"));
  // Glides advance in fixed steps, so a single one is enough to show the direction of both groups
  // while neither has arrived.
  FixedStep();
  EXPECT_LT(t.noteContent->localPosition().x, 0) << "the note group leaves to the left";
  EXPECT_LT(t.chordContent->localPosition().x, w);
  ASSERT_TRUE(RunUntilState(TrainingState::ChordContent));
  EXPECT_EQ(t.chordContent->localPosition().x, 0);
  // The leaving group stops at 1.1 canvas widths, a little beyond the one width at which a waiting
  // group sits when the screen opens, and is then switched off. The comparison is exact, so this
  // expression has to round as the screen's own arithmetic does.
  EXPECT_EQ(t.noteContent->localPosition().x, 1.1f * -w);
  EXPECT_FALSE(t.noteContent->activeSelf());

  host().Tap("TrainingNoteModeButton");
  EXPECT_EQ(t.state, TrainingState::MoveNoteContent);
  ASSERT_TRUE(RunUntilState(TrainingState::NoteContent));
  EXPECT_EQ(t.noteContent->localPosition().x, 0);
  EXPECT_EQ(t.chordContent->localPosition().x, 1.1f * w);
  EXPECT_FALSE(t.chordContent->activeSelf());
  EXPECT_EQ(t.Mode, 0);
}

// --- tutorial and menu ------------------------------------------------------------------

TEST_F(TrainingTest, TheTutorialRisesToTheMiddleTurnsThreePagesAndGoesBack) {
  TrainingManager& t = OpenTraining();
  EXPECT_FALSE(Shown("TrainingTutorialRaycast"));
  host().Tap("TrainingHelpButton");
  EXPECT_EQ(t.state, TrainingState::MoveTutorialPanel);
  ASSERT_TRUE(RunUntilState(TrainingState::Tutorial));
  // The shade keeps the controls under the card out of reach.
  host().Tap("TrainingStartButton");
  host().Tap("TrainingChordModeButton");
  EXPECT_EQ(t.state, TrainingState::Tutorial);
  EXPECT_NEAR(t.tutorialPanel->RootPosition().x, 0, 1e-3);
  EXPECT_NEAR(t.tutorialPanel->RootPosition().y, 0, 1e-3) << "centred on the screen";

  struct Page {
    const char* title;
    const char* button;
    size_t shown;
    TrainingState state;
  };
  // Each row is what one press of the card's button leaves behind, starting from page 1. The third
  // press, on "OK!", already puts page 1 and "NEXT" back while the card is only starting to leave,
  // so the next opening begins at the first page.
  const Page pages[] = {{"TUTORIAL2", "NEXT", 1, TrainingState::Tutorial},
                        {"TUTORIAL3", "OK!", 2, TrainingState::Tutorial},
                        {"TUTORIAL1", "NEXT", 0, TrainingState::ExitTutorial}};
  ASSERT_EQ(t.tutorialPageTexts.size(), 3u);
  EXPECT_EQ(Text("TrainingTutorialText"), t.tutorialPageTexts[0]);
  for (const Page& p : pages) {
    SCOPED_TRACE(p.title);
    host().Tap("TrainingTutorialButton");
    EXPECT_EQ(Text("TrainingTutorialImage"), p.title);
    EXPECT_EQ(Text("TrainingTutorialButtonText"), p.button);
    EXPECT_EQ(t.state, p.state);
    EXPECT_EQ(Text("TrainingTutorialText"), t.tutorialPageTexts[p.shown]);
  }
  EXPECT_EQ(t.tutorialPageCurrent, 0);
  ASSERT_TRUE(RunUntilState(TrainingState::NoteContent));
  EXPECT_EQ(t.tutorialPanel->localPosition(), Vec2(0, -1200));
  EXPECT_FALSE(Shown("TrainingTutorialRaycast"));
  host().Tap("TrainingStartButton");
  EXPECT_EQ(t.state, TrainingState::MoveSecondPanel) << "the controls answer again";
}

TEST_F(TrainingTest, TheMenuOpensClosesAndIgnoresItsWaysOutWhileClosed) {
  TrainingManager& t = OpenTraining();
  // Outside the open menu the ways out do nothing.
  t.SwapBackToProfile();
  t.SwapBackToLessonSelect();
  EXPECT_EQ(t.state, TrainingState::NoteContent);
  EXPECT_EQ(home().state, MainManager::MainState::TrainingMenu);

  host().Tap("TrainingMenuButton");
  EXPECT_EQ(t.state, TrainingState::ShowModeMenu);
  EXPECT_TRUE(t.menuPanel->activeSelf());
  t.ShowMenu();
  EXPECT_EQ(t.state, TrainingState::ShowModeMenu) << "a second press while it glides does nothing";
  ASSERT_TRUE(RunUntilState(TrainingState::ModeMenu));
  EXPECT_EQ(t.menuPanel->rect.anchoredPosition, Vec2(0, 0));
  EXPECT_TRUE(Shown("TrainingMenuRaycast"));

  host().Press("TrainingMenuRaycast");  // the shade beside the menu
  EXPECT_EQ(t.state, TrainingState::HideModeMenu);
  ASSERT_TRUE(RunUntilState(TrainingState::NoteContent));
  EXPECT_EQ(t.menuPanel->rect.anchoredPosition, ScaleManager::HideMenuPosition);
  EXPECT_FALSE(Shown("TrainingMenuRaycast"));

  // HideMenu always starts the hide glide, which ends at once when hidden.
  t.HideMenu();
  EXPECT_EQ(t.state, TrainingState::HideModeMenu);
  FixedStep();
  EXPECT_EQ(t.state, TrainingState::NoteContent);
}

TEST_F(TrainingTest, OpeningTheMenuRemovesALingeringStatisticsScreen) {
  TrainingManager& t = OpenTraining();
  // The statistics screen is put in by hand, because the menu's own way to it would leave
  // training. The assertion after it makes sure there is an instance to remove, and the result is
  // read one fixed step after ShowMenu, so the removal need not be immediate.
  host().scene().Instantiate("Prefabs/ProfileCanvas", &home().view());
  ASSERT_TRUE(ProfileManager::instance);
  t.ShowMenu();
  FixedStep();
  EXPECT_FALSE(ProfileManager::instance);
}

TEST_F(TrainingTest, LessonsInTheMenuHandsBackToTheHomeScreenWithItsInstrument) {
  // Stored type 1 is the guitar, and it is set before Start so that the home screen comes up with
  // it. The test then passes through the piano and the bass, so a guitar bank at the end can only
  // come from restoring the stored instrument.
  host().store().SetInt("SoundType", 1);
  Start();
  ASSERT_EQ(BankFolder(), "guitar") << "the start-up made no stray bank change";
  TrainingManager& t = OpenTraining();
  EXPECT_EQ(BankFolder(), "piano") << "training starts on the piano";
  Toggle("BassToggle", true);
  t.ShowMenu();
  ASSERT_TRUE(RunUntilState(TrainingState::ModeMenu));
  host().Tap("TrainingLessonsButton");
  EXPECT_EQ(home().state, MainManager::MainState::ExitTrainingMenu);
  ASSERT_TRUE(RunUntil([&] { return !TrainingManager::instance; }, 5));
  EXPECT_EQ(home().state, MainManager::MainState::ShowLessonNoteMenu);
  EXPECT_EQ(BankFolder(), "guitar");
  EXPECT_EQ(host().store().GetInt("SoundType"), 1);
}

TEST_F(TrainingTest, StatisticsInTheMenuGlidesAwayToTheLeftAndRestoresTheInstrument) {
  // Stored type 2 is the bass. The guitar is chosen in training so that three moments can be told
  // apart: the piano at opening, the guitar while the screen glides away, and the bass once it is
  // gone.
  host().store().SetInt("SoundType", 2);
  Start();
  TrainingManager& t = OpenTraining();
  Toggle("GuitarToggle", true);
  t.ShowMenu();
  ASSERT_TRUE(RunUntilState(TrainingState::ModeMenu));
  host().Tap("TrainingStatisticsButton");
  EXPECT_EQ(t.state, TrainingState::ExitTrainingToProfile);
  EXPECT_EQ(home().state, MainManager::MainState::MoveProfileMenu);
  ASSERT_TRUE(ProfileManager::instance) << "the statistics screen opens at once";
  FixedStep();
  EXPECT_LT(t.trainingPanel->localPosition().x, 0);
  EXPECT_EQ(BankFolder(), "guitar") << "the instrument comes back when the glide ends";
  ASSERT_TRUE(RunUntil([&] { return !TrainingManager::instance; }, 5));
  EXPECT_EQ(BankFolder(), "bass");
  EXPECT_TRUE(ProfileManager::instance);
}

TEST_F(TrainingTest, TheTourOpensBesideTheScreen) {
  TrainingManager& t = OpenTraining();
  t.TakeATour();
  View* tour = Find("IntroCanvas2(Clone)");
  ASSERT_NE(tour, nullptr);
  // The tour is a sibling of the training view, not a child, so it is not bound to that view being
  // shown or kept.
  EXPECT_EQ(tour->parent(), t.view().parent());
}

TEST_F(TrainingTest, EnableAndDisableShowAndHideTheScreen) {
  TrainingManager& t = OpenTraining();
  t.Disable();
  EXPECT_FALSE(t.view().activeSelf());
  t.Enable();
  EXPECT_TRUE(t.view().activeSelf());
  // Enable puts the quiz panel at its hidden place and enters Waiting. The following fixed step
  // finds the panel there and moves on to the selection, so the state is checked on both sides of
  // that step.
  EXPECT_EQ(t.state, TrainingState::Waiting);
  EXPECT_EQ(t.secondPanel->localPosition(), t.hidePosition);
  FixedStep();
  EXPECT_EQ(t.state, TrainingState::NoteContent) << "the panel is already in place";
}

TEST_F(TrainingTest, TheBackKeyQuitsFromEveryState) {
  TrainingManager& t = OpenTraining();
  home().enabled = false;  // the home screen quits on the key too
  // Walks the states by number and ends at MoveChordContent, so a state added after that one would
  // not be covered. The quit flag is cleared in every pass, since the request of the pass before
  // would otherwise satisfy the check. The skipped state is overwritten by the next pass before
  // any step runs.
  for (int s = 0; s <= static_cast<int>(TrainingState::MoveChordContent); ++s) {
    SCOPED_TRACE(s);
    host().device().quitRequested = false;
    t.state = static_cast<TrainingState>(s);
    if (t.state == TrainingState::ExitTrainingToProfile) continue;  // it may destroy the screen on its way
    host().Back();
    FixedStep();
    EXPECT_TRUE(host().device().quitRequested);
  }
}

// --- generating a run ----------------------------------------------------------------------

TEST_F(TrainingTest, TheYesCountIsDrawnFromItsRangeForEachQuestionCount) {
  TrainingManager& t = OpenTraining();
  struct Case {
    int questions, low, high;
  };
  // The list has one entry more than there are questions, so the "yes" entries are 5 to 7 of 11, 7
  // to 11 of 16 and 10 to 16 of 21. Setting questionMax directly keeps the count toggles out of
  // the test.
  for (const Case& c : {Case{10, 5, 7}, Case{15, 7, 11}, Case{20, 10, 16}}) {
    SCOPED_TRACE(c.questions);
    t.questionMax = c.questions;
    for (int yes : {c.low, c.high}) {
      host().random().Queue({yes});
      t.GenerateQuestion();
      EXPECT_EQ(t.questionList.size(), static_cast<size_t>(c.questions + 1));
      EXPECT_EQ(Ones(), yes);
    }
    // A value beside either end is outside the range asked for.
    for (int outside : {c.low - 1, c.high + 1}) {
      // The random source throws when a queued value does not fit the range it is asked for. For
      // ten questions 5 and 7 are accepted while 4 and 8 throw, which pins both ends of the range
      // without sampling it.
      host().random().Queue({outside});
      EXPECT_THROW(t.GenerateQuestion(), std::logic_error) << outside;
    }
  }
}

TEST_F(TrainingTest, TheShuffleMovesEveryEntry) {
  TrainingManager& t = OpenTraining();
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    host().random().Reseed(seed);
    // Eleven different values, as many entries as a run of ten questions has. A real list of zeros
    // and ones could not show whether an entry moved, because an exchange of two equal values
    // looks like no move.
    std::vector<int> before(11);
    for (int i = 0; i < 11; ++i) before[static_cast<size_t>(i)] = i;
    t.questionList = before;
    t.ShuffleQuestionList();
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NE(t.questionList[i], before[i]) << "seed " << seed;
    EXPECT_TRUE(std::is_permutation(before.begin(), before.end(), t.questionList.begin()));
  }
  t.questionList = {0, 1};
  // With two entries the swap is the only order in which neither stays in place, so the result
  // does not depend on the seed.
  t.ShuffleQuestionList();
  EXPECT_EQ(t.questionList, (std::vector<int>{1, 0})) << "two entries always swap";
}

TEST_F(TrainingTest, TheNoPoolHoldsEachSelectionWithItsNeighbours) {
  TrainingManager& t = OpenTraining();
  struct Case {
    std::vector<int> notes, pool;
  };
  // Each note brings the one above and the one below, and a note already in the pool is not added
  // twice. For E and F that gives 4, 5, 3 and 6: E brings F and E flat, and F has only 6 left to
  // add. At the ends the missing neighbour is replaced by the note two steps inwards, 11 giving 9
  // and 0 giving 2. The order is checked too.
  const Case cases[] = {
      {{E}, {E, F, Eb}},
      {{B}, {B, A, Bb}},  // above B folds down to A
      {{C}, {C, 1, D}},   // below C folds up to D
      {{E, F}, {E, F, Eb, 6}},
  };
  for (const Case& c : cases) {
    t.noteSelecteds = c.notes;
    t.GenerateQuestion();
    EXPECT_EQ(t.randomNotes, c.pool);
    EXPECT_EQ(t.randomCount, static_cast<int>(c.pool.size()));
    EXPECT_EQ(t.selectedCount, static_cast<int>(c.notes.size()));
  }

  // Chords: neighbouring blocks of the chord list, as block bases.
  struct ChordCase {
    std::vector<int> roots, pool;
  };
  // A chord's number is its block times five plus its type, so the pool holds multiples of five.
  // Blocks do not follow the semitones: G, note 7, is block 4, and B flat, note 10, is block 11.
  // Each root is listed with its upper and then its lower neighbour before the next root: C gives
  // 0, 5, 10, then G gives 20, 25, 15.
  const ChordCase chordCases[] = {
      {{C, G}, {0, 5, 10, 20, 25, 15}},  // C is block 0 (below it folds to block 2), G is block 4
      {{Bb}, {55, 45, 50}},              // B♭ is the last block 11 (above it folds to block 9)
  };
  for (const ChordCase& c : chordCases) {
    t.chordSelecteds = c.roots;
    t.GenerateQuestionChord();
    EXPECT_EQ(t.randomNotes, c.pool);
  }
}

TEST_F(TrainingTest, ChordTypesListInTheirOrder) {
  TrainingManager& t = OpenTraining();
  host().Tap("TrainingChordModeButton");
  ASSERT_TRUE(RunUntilState(TrainingState::ChordContent));
  // Sus4 is switched on before minor, but the list comes out as 1, 4, by type number and not by
  // order of choosing. Major can go off afterwards because other types are on by then.
  for (const char* name : {"Sus4Toggle", "MinorToggle"}) Toggle(name, true);
  Toggle("MajorToggle", false);
  t.GenerateQuestionChord();
  EXPECT_EQ(t.typeList, (std::vector<int>{1, 4}));
}

// --- asking and answering ---------------------------------------------------------------------

TEST_F(TrainingTest, ARunStartsOnAFreshPanelAndAsksAsSoonAsItArrives) {
  TrainingManager& t = OpenTraining();
  // E has to go on before C goes off, since the only selected note cannot be switched off. With E
  // alone selected, the named note is known without fixing the random source.
  Toggle("Note-4", true);
  Toggle("Note-0", false);
  host().Tap("TrainingStartButton");
  EXPECT_EQ(t.state, TrainingState::MoveSecondPanel);
  EXPECT_EQ(Text("Training-Note-Text"), "?");
  EXPECT_EQ(Text("Training-Question-Counter-Text"), "1/10");
  EXPECT_EQ(Text("Training-Score"), "SCORE :  0");
  EXPECT_EQ(Text("Training-Explain-Text"), "IS THIS - ?");
  EXPECT_EQ(t.summaryPanel->localPosition(), t.hidePosition);
  EXPECT_FLOAT_EQ(Volume(), 0.85f);

  ASSERT_TRUE(RunUntilState(TrainingState::AskQuestion));
  EXPECT_EQ(t.secondPanel->localPosition(), Vec2(0, -0.5f * ScaleManager::AdJustValue));
  // Counted after the panel has arrived and before the step that asks, so the difference is
  // exactly the first question's one sound.
  const size_t played = PlayedCount();
  FixedStep();
  EXPECT_EQ(t.state, TrainingState::WaitingAnwser) << "the first question comes at once";
  EXPECT_EQ(PlayedCount(), played + 1);
  EXPECT_EQ(Text("Training-Explain-Text"), "IS THIS E ?");
  EXPECT_EQ(Text("Training-Question-Counter-Text"), "1/10");
  // The counter already points at the next question while the label still shows the current one.
  EXPECT_EQ(t.questionCounter, 2);
  EXPECT_TRUE(t.noteImage->animation->playing) << "the disc pops with the question";
}

TEST_F(TrainingTest, EachAnswerIsMarkedThenTheNextQuestionComesOneSecondLater) {
  TrainingManager& t = OpenTraining();
  StartRun();
  struct Case {
    bool same;
    const char* button;
    const char* text;
    int points;
    Color pulse;
  };
  // Both buttons are pressed on a matching and on a different sound. "No" has to score as well as
  // "yes", so points depend on the judgement being right and not on the button.
  const Case cases[] = {{true, "TrainingYesButton", "Correct", 1, ColorHelper::GreenColor},
                        {true, "TrainingNoButton", "Wrong", 0, ColorHelper::RedColor},
                        {false, "TrainingNoButton", "Correct", 1, ColorHelper::GreenColor},
                        {false, "TrainingYesButton", "Wrong", 0, ColorHelper::RedColor}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.same ? " on the named sound" : " on another sound"));
    ASSERT_EQ(t.state, TrainingState::WaitingAnwser);
    // The case decides what was played.
    t.currentQuestion = c.same ? t.currentAnswer : (t.currentAnswer + 1) % 12;
    const int before = t.score;
    host().Tap(c.button);
    EXPECT_EQ(Text("Training-Explain-Text"), c.text);
    EXPECT_EQ(t.score, before + c.points);
    EXPECT_EQ(Text("Training-Note-Text"), KeybordNote::GetNoteStringByInt(t.currentQuestion)) << "what was played";
    EXPECT_EQ(t.state, TrainingState::AskQuestion);
    // The colours are sampled 0.3 s after the answer, during the pulse. Another 0.66 s brings the
    // time to 0.96 s, where the next question must not have come yet, and the last wait allows 0.1
    // s more, so it has to arrive by about 1.06 s.
    host().RunFor(0.3);
    EXPECT_TRUE(NearColor(t.noteImage->image->color, c.pulse));
    EXPECT_TRUE(NearColor(t.trainingExplainImage->image->color, c.pulse));
    // The next question: not before one second, then at once.
    host().RunFor(0.66);
    EXPECT_EQ(t.state, TrainingState::AskQuestion);
    ASSERT_TRUE(RunUntilState(TrainingState::WaitingAnwser, 0.1));
    EXPECT_TRUE(NearColor(t.noteImage->image->color, ColorHelper::Grey3Color)) << "the pulse is over";
  }
}

TEST_F(TrainingTest, AnswersOutsideAQuestionAreIgnoredSoADoubleTapScoresOnce) {
  TrainingManager& t = OpenTraining();
  host().Tap("TrainingStartButton");
  t.Yes();  // while the panel glides in
  t.No();
  EXPECT_EQ(t.score, 0);
  ASSERT_TRUE(RunUntilState(TrainingState::WaitingAnwser));
  // Makes the named note the one that sounded, so "yes" is right and a second accepted press would
  // raise the score to 2. The first press has already moved the state on to AskQuestion, which is
  // why the second one counts for nothing.
  t.currentQuestion = t.currentAnswer;
  host().Tap("TrainingYesButton");
  host().Tap("TrainingYesButton");
  EXPECT_EQ(t.score, 1);
  EXPECT_EQ(t.state, TrainingState::AskQuestion);
  const size_t played = PlayedCount();
  t.PlayAgain();
  EXPECT_EQ(PlayedCount(), played) << "no replay between questions";
}

TEST_F(TrainingTest, NotesSoundInTheOctavesSwitchedOnAndPlayAgainKeepsTheOctave) {
  TrainingManager& t = OpenTraining();
  struct Case {
    std::vector<int> on;
  };
  const Case cases[] = {{{2}}, {{3}}, {{4}}, {{2, 3}}, {{2, 4}}, {{3, 4}}, {{2, 3, 4}}};
  for (const Case& c : cases) {
    std::string trace;
    for (int o : c.on) trace += std::to_string(o);
    SCOPED_TRACE("octaves " + trace);
    // The wanted octaves go on before the others go off. The other way round, going from octave 3
    // alone to octave 4 alone would switch off the last one, and octave 3 would come straight
    // back.
    for (int o : c.on) Toggle("Octave" + std::to_string(o) + "Toggle", true);
    for (int o : {2, 3, 4})
      if (std::find(c.on.begin(), c.on.end(), o) == c.on.end()) Toggle("Octave" + std::to_string(o) + "Toggle", false);
    std::set<int> heard;
    // Twelve draws are meant to bring up every octave that is on. That rests on the random
    // sequence: with three octaves and even, independent draws, about 2 sequences in 100 would
    // miss one, so a change in how many values are drawn earlier can affect the count below.
    for (int q = 0; q < 12; ++q) {
      t.PlaySound(E);
      const int octave = ClipOctave(LastPlayed());
      heard.insert(octave);
      EXPECT_NE(std::find(c.on.begin(), c.on.end(), octave), c.on.end()) << LastPlayed();
      // Played again, the note keeps its octave.
      t.currentQuestion = E;
      // PlayAgain answers only while a question is waiting, so the state is forced for it here. It
      // goes back to NoteContent after the loop, before the next case works the octave toggles.
      t.state = TrainingState::WaitingAnwser;
      t.PlayAgain();
      EXPECT_EQ(ClipOctave(LastPlayed()), octave);
      EXPECT_EQ(ClipNote(LastPlayed()), E);
    }
    EXPECT_EQ(heard.size(), c.on.size()) << "every octave switched on comes up";
    t.state = TrainingState::NoteContent;
  }
}

TEST_F(TrainingTest, ChordRunsSetTheChordVolumeAndNameChordsInTheCurrentSpelling) {
  TrainingManager& t = OpenTraining();
  host().Tap("TrainingChordModeButton");
  ASSERT_TRUE(RunUntilState(TrainingState::ChordContent));
  Toggle("Root-1", true);
  Toggle("Root-0", false);
  StartRun();
  EXPECT_FLOAT_EQ(Volume(), 0.45f);
  EXPECT_EQ(t.currentAnswer, 35) << "D♭ major: block 7";
  EXPECT_EQ(Text("Training-Explain-Text"), "IS THIS D\u266d ?");
  // Every chord sounds as three notes at once.
  const auto& events = host().audio().events;
  int starts = 0;
  // Counts back from the newest event to the first one that is not a start, so it relies on the
  // three starts being logged one after the other with something else before them.
  for (auto it = events.rbegin(); it != events.rend() && it->kind == AudioEvent::Play; ++it) ++starts;
  EXPECT_EQ(starts, 3);
  // One above D flat major, 35, is D flat minor, 36, in the same block. The sound then differs
  // from the name, and the disc has to show the chord that sounded, not the one asked about.
  t.currentQuestion = t.currentAnswer + 1;
  host().Tap("TrainingYesButton");
  EXPECT_EQ(Text("Training-Note-Text"), "D\u266dm");
}

// A chord run leaves the chord volume behind; whichever way the user goes
// home from it, the note map then plays at its own volume, and the run's
// closing jingle was as loud as on any other screen.
TEST_F(TrainingTest, AChordRunLeftThroughStatisticsLeavesTheNoteMapAtItsVolume) {
  TrainingManager& t = OpenTraining();
  host().Tap("TrainingChordModeButton");
  ASSERT_TRUE(RunUntilState(TrainingState::ChordContent));
  StartRun();
  EXPECT_FLOAT_EQ(Volume(), 0.45f);
  for (int q = 0; q < 10; ++q) Answer(true);
  ASSERT_EQ(t.state, TrainingState::Summary);
  const AudioEvent& jingle = host().audio().events.back();
  ASSERT_EQ(jingle.clip, "Audio/positive");
  // The product is compared, not the volume alone: whatever level the chord run has left behind,
  // the clip's gain has to make up for it. The reference points into the event log, so it is read
  // before the next tap can add to the log.
  EXPECT_FLOAT_EQ(jingle.volume * jingle.clipGain, AudioManager::kEffectLevel);
  host().Tap("TrainingSummaryButton");
  ASSERT_TRUE(RunUntilResting());

  t.ShowMenu();
  ASSERT_TRUE(RunUntilState(TrainingState::ModeMenu));
  host().Tap("TrainingStatisticsButton");
  ASSERT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::ProfileMenu; }, 5));
  // The home screen and the statistics screen each keep their own state, and both have to settle
  // before the statistics menu button is pressed. The training screen is left on this way, so its
  // reference is not used from here on.
  ASSERT_TRUE(
      RunUntil([&] { return ProfileManager::instance->state == ProfileManager::ProfileState::NoteProfileMode; }, 1));
  host().Tap("ProfileMenuButton");
  ASSERT_TRUE(RunUntil([&] { return ProfileManager::instance->state == ProfileManager::ProfileState::ModeMenu; }, 5));
  host().Tap("ProfileLessonsButton");
  ASSERT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::ShowLessonNoteMenu; }, 5));
  for (int k = 1; k <= 3; ++k) EXPECT_FLOAT_EQ(AudioManager::instance->Output(k)->volume(), 0.85f) << k;
}

TEST_F(TrainingTest, TheSummaryShowsTheResultAndAlwaysSoundsPositive) {
  TrainingManager& t = OpenTraining();
  StartRun();
  for (int q = 0; q < 10; ++q) {
    SCOPED_TRACE(q);
    Answer(false);
  }
  EXPECT_EQ(t.state, TrainingState::Summary);
  EXPECT_EQ(LastPlayed(), "Audio/positive") << "also for a score of 0";
  EXPECT_EQ(Text("Training-Result-Message"), "0/10");
  EXPECT_EQ(t.summaryPanel->localPosition(), Vec2(0, 0));

  host().Tap("TrainingSummaryButton");
  EXPECT_EQ(t.state, TrainingState::ExitSecondPanelToFirstPanel);
  ASSERT_TRUE(RunUntilState(TrainingState::NoteContent));
  EXPECT_EQ(t.secondPanel->localPosition(), t.hidePosition);
  EXPECT_EQ(t.summaryPanel->localPosition(), Vec2(0, 0)) << "it goes back with the next run";
  host().Tap("TrainingStartButton");
  EXPECT_EQ(t.summaryPanel->localPosition(), t.hidePosition);
}

TEST_F(TrainingTest, ACountChangedUnderARunningQuizEndsItInsteadOfReadingPastTheList) {
  TrainingManager& t = OpenTraining();
  StartRun();
  // The list was built for ten questions and has entries 0 to 10, so going by the new count alone
  // would ask for entry 11. The run has to end after the tenth answer, while the result is written
  // with the count as it now stands.
  t.questionMax = 20;  // only the template's toggles change it, but nothing stops a call
  for (int q = 0; q < 10; ++q) Answer(true);
  EXPECT_EQ(t.state, TrainingState::Summary);
  EXPECT_EQ(Text("Training-Result-Message"), "10/20");
}

}  // namespace
}  // namespace earwise::test
