// The mix-ups view of the statistics screen (the worst pairs in words, the
// heat map, the empty state) and the weak-notes preset it and the training
// screen offer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_test_support.h"
#include "core/mixups.h"
#include "keyboard/keybord_note.h"
#include "platform/json.h"
#include "screens/statistics/mixup_manager.h"
#include "screens/statistics/profile_manager.h"
#include "screens/training/training_manager.h"
#include "ui/color_helper.h"

namespace earwise::test {
namespace {

using State = MainManager::MainState;
using PState = ProfileManager::ProfileState;
using MState = MixupManager::MixupState;

// Note numbers count semitones up from C as 0. The same number indexes the statistics arrays and
// names a row or column of the heat map.
constexpr int C = 0, Db = 1, D = 2, Eb = 3, E = 4, G = 7, A = 9, B = 11;

// The Store helpers write encoded records to the store, so a test calls them before LaterStart(),
// which brings the app up on what is stored. OpenMixups() needs the statistics screen to be open
// already.
class MixupViewTest : public AppFixture {
 protected:
  // The record is a flat 12 by 12 table with the asked note as the row: E♭ heard as E goes to 3 *
  // 12 + 4 = 40, and a right E to 4 * 12 + 4 = 52, on the diagonal. Each call replaces the whole
  // record, and a pair listed twice keeps its last count.
  void StoreMixups(std::initializer_list<MixupPair> cells) {
    MixupData record;
    for (const MixupPair& cell : cells)
      record.counts[static_cast<size_t>(cell.asked * 12 + cell.answered)] = cell.count;
    host().store().SetString(kMixupKey, EncodeRecord(record));
  }
  // Each tuple is note, times asked, times right. Notes left out keep the defaults of ProfileData,
  // and a second call replaces the first record.
  void StoreStatistics(std::initializer_list<std::tuple<int, int, int>> notes) {
    ProfileData statistics;
    for (auto [note, asked, right] : notes) {
      statistics.allPlayed[static_cast<size_t>(note)] = asked;
      statistics.rightPlayed[static_cast<size_t>(note)] = right;
    }
    host().store().SetString(kProfileKey, EncodeRecord(statistics));
  }

  // The statistics screen's Mix-ups button, then the view once it rests.
  MixupManager& OpenMixups() {
    host().Tap("ProfileMixupsButton");
    MixupManager* mixups = MixupManager::instance.get();
    // The ASSERT macros return void, so they cannot be used in a helper that returns a reference.
    // Throwing ends the test as a failure before the null pointer is used.
    if (!mixups) throw std::runtime_error("the button opened no mix-ups view");
    EXPECT_TRUE(RunUntil([&] { return mixups->state == MState::Resting; }, 3)) << "it never glided in";
    return *mixups;
  }

  // Hidden rows are skipped, so the length of the result is the number of rows on show. Comparing
  // the whole list therefore also proves that no further row is visible.
  std::vector<std::string> Pairs() {
    std::vector<std::string> shown;
    for (int k = 0; k < 3; ++k)
      if (Shown("MixupPair" + std::to_string(k))) shown.push_back(Text("MixupPair" + std::to_string(k) + "Text"));
    return shown;
  }
  // The grid argument is the name prefix, so "MixupGrid", 3, 4 reads the view "MixupGridCell-3-4".
  // The row is the asked note, the column the answer.
  Color CellColor(const std::string& grid, int r, int c) {
    return Get(grid + "Cell-" + std::to_string(r) + "-" + std::to_string(c)).image->color;
  }
  std::string CellText(const std::string& grid, int r, int c) {
    return Text(grid + "Count-" + std::to_string(r) + "-" + std::to_string(c));
  }
};

TEST_F(MixupViewTest, AFreshProfileShowsTheEmptyStateAndOffersNothingToPractise) {
  LaterStart();
  OpenStatistics();
  MixupManager& mixups = OpenMixups();
  EXPECT_EQ(Text("MixupGroupText"), "NOTES");
  EXPECT_TRUE(Shown("MixupEmpty"));
  EXPECT_FALSE(Shown("MixupContent"));
  EXPECT_EQ(Text("MixupEmptyTitle"), "No mix-ups yet");
  EXPECT_FALSE(Shown("MixupPractiseButton"));
  EXPECT_TRUE(Shown("MixupPractiseText"));
  EXPECT_EQ(Text("MixupPractiseText"), "Too few answers yet for weak notes");
  // The button is hidden, so the handler is called directly to show that it also does nothing by
  // itself when there are no weak notes.
  mixups.PractiseWeakNotes();
  EXPECT_FALSE(TrainingManager::instance) << "nothing to practise, nowhere to go";

  host().Tap("MixupBackButton");
  EXPECT_EQ(mixups.state, MState::MoveOut);
  // The instance goes away once the view has left, so the mixups reference must not be used after
  // this wait.
  ASSERT_TRUE(RunUntil([&] { return !MixupManager::instance; }, 3)) << "it never glided out";
  EXPECT_EQ(ProfileManager::instance->state, PState::NoteProfileMode);
  EXPECT_TRUE(Shown("ProfileNotePanel"));
}

TEST_F(MixupViewTest, TheWorstPairsReadInWordsInTheCurrentSpellingAboveTheHeatMap) {
  // The 40 right answers on E are the largest count by far and must affect neither the list nor
  // the heat scale. E♭ and B tie at 7, and the lower asked note is expected first. D heard as D♭
  // comes fourth, so it is missing from the three rows but still shows on the map.
  StoreMixups({{Eb, E, 7}, {E, E, 40}, {B, C, 7}, {D, Db, 2}, {G, A, 9}});
  LaterStart();
  struct Case {
    int format;  // 0 flats, 1 sharps
    std::vector<std::string> pairs;
    const char* head3;
  } cases[] = {
      {0,
       {"You hear A when it's G \u2014 9 times", "You hear E when it's E\u266d \u2014 7 times",
        "You hear C when it's B \u2014 7 times"},
       "E\u266d"},
      {1,
       {"You hear A when it's G \u2014 9 times", "You hear E when it's D\u266f \u2014 7 times",
        "You hear C when it's B \u2014 7 times"},
       "D\u266f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format ? "sharps" : "flats");
    // The spelling changes before the statistics screen opens, and each round ends by leaving that
    // screen, so the second round opens it anew with sharps.
    home().ChangeNoteFormat(c.format);
    OpenStatistics();
    OpenMixups();
    EXPECT_TRUE(Shown("MixupContent"));
    EXPECT_FALSE(Shown("MixupEmpty"));
    EXPECT_EQ(Pairs(), c.pairs);
    EXPECT_EQ(Text("MixupGridRowHead-3"), c.head3);
    EXPECT_EQ(Text("MixupGridColHead-3"), c.head3);

    // The most frequent mix-up is the deepest heat, fewer are paler, none
    // is the empty colour; the diagonal is muted and carries no number.
    const Color deepest = MixupManager::HeatColor(9, 9);
    // HeatColor takes the count and the largest count. The largest here is 9, the worst mix-up,
    // not the 40 on the diagonal.
    EXPECT_EQ(CellColor("MixupGrid", G, A), deepest);
    EXPECT_EQ(CellText("MixupGrid", G, A), "9");
    const Color seven = CellColor("MixupGrid", Eb, E), two = CellColor("MixupGrid", D, Db);
    // Green serves as the measure of paleness: the paler the heat, the higher its green value.
    EXPECT_GT(seven.g, deepest.g);
    EXPECT_GT(two.g, seven.g) << "two mix-ups are paler than seven";
    EXPECT_EQ(CellText("MixupGrid", Eb, E), "7");
    // The mirror cell stays empty because E was never answered with E♭. Swapped rows and columns
    // would show the 7 here.
    EXPECT_EQ(CellColor("MixupGrid", E, Eb), MixupManager::EmptyCellColor()) << "played down, answered across";
    EXPECT_EQ(CellText("MixupGrid", E, Eb), "");
    EXPECT_EQ(CellColor("MixupGrid", E, E), MixupManager::DiagonalCellColor());
    EXPECT_EQ(CellText("MixupGrid", E, E), "");

    host().Tap("MixupBackButton");
    ASSERT_TRUE(RunUntil([&] { return !MixupManager::instance; }, 3));
    host().Tap("ProfileMenuButton");
    ASSERT_TRUE(RunUntil([&] { return ProfileManager::instance->state == PState::ModeMenu; }, 3));
    host().Tap("ProfileLessonsButton");
    ASSERT_TRUE(RunUntil([&] { return !ProfileManager::instance; }, 5));
  }
}

TEST_F(MixupViewTest, OnlyRightAnswersShowTheMapAndSaySo) {
  StoreMixups({{C, C, 5}, {G, G, 3}});
  LaterStart();
  OpenStatistics();
  OpenMixups();
  EXPECT_TRUE(Shown("MixupContent"));
  // The message stands in the first pair row, so Pairs() returns it as its only entry.
  EXPECT_EQ(Pairs(), std::vector<std::string>{"No mix-ups yet: every answer was right"});
  EXPECT_FALSE(Shown("MixupPair0Mark"));
  EXPECT_EQ(CellColor("MixupGrid", C, C), MixupManager::DiagonalCellColor());
}

TEST_F(MixupViewTest, TheChordGroupMapsRootsAndChordTypesOfTheSamePairs) {
  MixupChordData chords;
  for (int i = 0; i < 4; ++i) CountChordMixup(chords, 0, 1);    // C heard as Cm
  for (int i = 0; i < 2; ++i) CountChordMixup(chords, 20, 25);  // G heard as A
  CountChordMixup(chords, 20, 20);
  host().store().SetString(kMixupChordKey, EncodeRecord(chords));
  LaterStart();
  OpenStatistics();
  // The view takes its group from the mode the statistics screen is in, so the switch to chords
  // has to finish before the view opens.
  host().Tap("ProfileChordModeButton");
  ASSERT_TRUE(RunUntil([&] { return ProfileManager::instance->state == PState::ChordProfileMode; }, 3));
  OpenMixups();
  EXPECT_EQ(Text("MixupGroupText"), "CHORDS");
  EXPECT_EQ(Pairs(), (std::vector<std::string>{"You hear Cm when it's C \u2014 4 times",
                                               "You hear A when it's G \u2014 twice"}));
  EXPECT_FALSE(Shown("MixupPractiseButton")) << "weak notes are a note matter";
  EXPECT_TRUE(Shown("MixupSwitch"));

  // Roots: C heard as Cm is another chord on the same root, a mix-up on the
  // diagonal and the worst of them; the right G counts nowhere.
  EXPECT_TRUE(Shown("MixupGrid"));
  EXPECT_FALSE(Shown("MixupTypeGrid"));
  EXPECT_EQ(CellColor("MixupGrid", C, C), MixupManager::HeatColor(4, 4));
  EXPECT_EQ(CellText("MixupGrid", C, C), "4");
  EXPECT_EQ(CellText("MixupGrid", G, A), "2");
  EXPECT_GT(CellColor("MixupGrid", G, A).g, CellColor("MixupGrid", C, C).g) << "two are paler than four";
  EXPECT_EQ(CellText("MixupGrid", G, G), "") << "the right answer";
  // In the note map this cell would have the muted diagonal colour. Here the diagonal can hold
  // mix-ups, so an unused cell on it looks like any other empty one.
  EXPECT_EQ(CellColor("MixupGrid", G, G), MixupManager::EmptyCellColor());
  // Types: major heard as minor.
  host().Tap("MixupTypesButton");
  EXPECT_TRUE(Shown("MixupTypeGrid"));
  EXPECT_FALSE(Shown("MixupGrid"));
  EXPECT_TRUE(Shown("MixupTypesImage"));
  EXPECT_EQ(Text("MixupTypeGridRowHead-1"), "Min");
  EXPECT_EQ(CellColor("MixupTypeGrid", 0, 1), MixupManager::HeatColor(4, 4));
  EXPECT_EQ(CellText("MixupTypeGrid", 0, 1), "4");
  // Unlike the roots, the types leave their diagonal blank even when a mix-up falls on it.
  EXPECT_EQ(CellText("MixupTypeGrid", 0, 0), "") << "G heard as A is major heard as major";
  host().Tap("MixupRootsButton");
  EXPECT_TRUE(Shown("MixupGrid"));
}

TEST_F(MixupViewTest, PractiseWeakNotesOpensTrainingWithThemAndTheNotesTheyAreTakenFor) {
  // E♭ is right 2 times in 8 and counts as weak. B was never right, but 3 answers are too few to
  // judge it. E joins E♭ as the note it is most often taken for, 5 times against once for D.
  StoreStatistics({{Eb, 8, 2}, {A, 10, 10}, {B, 3, 0}});
  StoreMixups({{Eb, E, 5}, {Eb, D, 1}});
  LaterStart();
  // From the chord map, so training would open on chords.
  home().SelectChordMode();
  ASSERT_TRUE(RunUntil([&] { return home().state == State::ShowLessonChordMenu; }, 5));
  OpenStatistics();
  host().Tap("ProfileNoteModeButton");
  ASSERT_TRUE(RunUntil([&] { return ProfileManager::instance->state == PState::NoteProfileMode; }, 3));
  MixupManager& mixups = OpenMixups();
  EXPECT_EQ(mixups.weakNotes, (std::vector<int>{Eb, E}));
  ASSERT_TRUE(Shown("MixupPractiseButton"));
  EXPECT_FALSE(Shown("MixupPractiseText"));

  host().Tap("MixupPractiseButton");
  TrainingManager* training = TrainingManager::instance.get();
  ASSERT_TRUE(training) << "training opened";
  EXPECT_EQ(home().state, State::MoveTrainingMenu);
  // Training exists right after the tap, while the statistics screen is still there. The selection
  // is checked only when that screen is gone and training waits for input.
  ASSERT_TRUE(RunUntil([&] { return !ProfileManager::instance && training->WaitsOnSelection(); }, 5));
  EXPECT_EQ(home().state, State::TrainingMenu);
  EXPECT_EQ(training->Mode, 0);
  EXPECT_TRUE(Shown("NoteSelect"));
  EXPECT_FALSE(Shown("ChordSelect"));
  EXPECT_EQ(training->noteSelecteds, (std::vector<int>{Eb, E}));
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(training->noteToggle[static_cast<size_t>(n)]->toggle->isOn, n == Eb || n == E);
  }
}

TEST_F(MixupViewTest, TrainingsOwnButtonPresetsTheNotesOrSaysWhyItCannot) {
  // A null reason means that the button is offered. In the last row G is weak at 4 right out of 5,
  // and A comes along as the note it is taken for.
  const struct {
    const char* what;
    std::vector<std::tuple<int, int, int>> statistics;
    std::vector<int> selected;
    const char* reason;
  } cases[] = {
      {"a fresh profile", {}, {C}, "Too few answers yet for weak notes"},
      {"notes asked often enough and always right", {{C, 9, 9}, {G, 6, 6}}, {C}, "No weak notes yet"},
      {"two weak notes", {{Eb, 8, 2}, {G, 5, 4}}, {Eb, E, G, A}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The store outlives a start of the app, so each round empties it to keep the records of the
    // round before out of the next one.
    for (const auto& entry : host().store().Entries()) host().store().DeleteKey(entry.first);
    ProfileData statistics;
    for (auto [note, asked, right] : c.statistics) {
      statistics.allPlayed[static_cast<size_t>(note)] = asked;
      statistics.rightPlayed[static_cast<size_t>(note)] = right;
    }
    host().store().SetString(kProfileKey, EncodeRecord(statistics));
    // The same mix-ups are stored in every round. The first two rows still offer nothing, which
    // shows that the statistics alone decide whether a note is weak.
    StoreMixups({{Eb, E, 5}, {G, A, 1}});
    LaterStart();
    host().Press("MenuButton");
    ASSERT_TRUE(RunUntil([&] { return home().state == State::ModeMenu; }, 5));
    host().Tap("TrainingButton");
    TrainingManager& training = *TrainingManager::instance;
    ASSERT_TRUE(RunUntil([&] { return training.WaitsOnSelection(); }, 5));
    EXPECT_EQ(Shown("TrainingWeakNotesButton"), c.reason == nullptr);
    EXPECT_EQ(Shown("TrainingWeakNotesText"), c.reason != nullptr);
    if (c.reason) {
      EXPECT_EQ(Text("TrainingWeakNotesText"), c.reason);
      // With the button hidden, the direct call must leave the selection at the C that training
      // starts with.
      training.PractiseWeakNotes();
    } else {
      host().Tap("TrainingWeakNotesButton");
    }
    EXPECT_EQ(training.noteSelecteds, c.selected);
  }
}

}  // namespace
}  // namespace earwise::test
