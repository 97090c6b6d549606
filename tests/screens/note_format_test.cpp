// The note-name switch as a learner uses it: the side menu's toggles, the
// maps, the statistics screen and the note of the day, across a restart.
#include <gtest/gtest.h>

#include <string>

#include "app_test_support.h"
#include "keyboard/keybord_note.h"
#include "music/note.h"
#include "platform/json.h"
#include "screens/statistics/profile_manager.h"

namespace earwise {
namespace {

using State = MainManager::MainState;

const std::string kSharp = "\u266F";
const std::string kFlat = "\u266D";

class NoteFormatTest : public test::AppFixture {
 protected:
  View& NoteItem(int day) { return *home().noteLessonButtons.at(static_cast<size_t>(day)); }
  View& ChordItem(int day) { return *home().chordLessonButtons.at(static_cast<size_t>(day)); }
  static std::string Label(View& item, const std::string& path) { return item.Find(path)->label->text; }

  void PickFormat(const char* toggle) {
    host().Press("MenuButton");
    ASSERT_TRUE(RunUntil([&] { return home().state == State::ModeMenu; }, 5));
    host().SetToggle(toggle, true);
    host().Press("MenuCloseButton");
    ASSERT_TRUE(RunUntil([&] { return home().state == State::ShowLessonNoteMenu; }, 5));
  }
};

TEST_F(NoteFormatTest, SwitchingToSharpsRelabelsLockedLessonsChordDaysFrom23AndTheStatistics) {
  LaterStart();
  ASSERT_EQ(home().state, State::ShowLessonNoteMenu);
  EXPECT_EQ(host().store().GetInt("noteformat"), 0) << "a first run is in flats";
  EXPECT_EQ(Label(NoteItem(26), "LessonText"), "D" + kFlat + " F B" + kFlat + " ");

  // Marks on two chord days show which ones the switch writes again.
  ChordItem(22).Find("LessonText")->label->text = "mark";
  ChordItem(23).Find("RequirePanel/RequireTextDetail")->label->text = "mark";
  PickFormat("ToggleSharp");
  EXPECT_EQ(host().store().GetInt("noteformat"), 1);
  EXPECT_FALSE(KeybordNote::keyboardNoteFlat);
  EXPECT_EQ(Label(NoteItem(26), "LessonText"), "C" + kSharp + " F A" + kSharp + " ") << "locked, and relabelled";
  EXPECT_EQ(Label(ChordItem(22), "LessonText"), "mark") << "chord days before 23 are left as they are";
  EXPECT_EQ(Label(ChordItem(23), "RequirePanel/RequireTextDetail"), "Passed F B LEVEL 3");
  EXPECT_EQ(Label(ChordItem(24), "MainText"), "C\u266F Major Minor Sus4");

  // The statistics screen built now names the notes and roots with sharps.
  data().profileChordData.allPlayed[35] = 2;
  host().Press("MenuButton");
  ASSERT_TRUE(RunUntil([&] { return home().state == State::ModeMenu; }, 5));
  host().Tap("StatisticsButton");
  ASSERT_TRUE(RunUntil([&] { return home().state == State::ProfileMenu; }, 5));
  View& noteBars = Get("note-bar-Panel-2");
  View& chordBars = Get("chord-bar-Panel-2");
  EXPECT_EQ(Label(*noteBars.children().at(2), "Text"), "C" + kSharp);
  EXPECT_EQ(Label(*chordBars.children().at(2), "Text"), "All chords in C\u266F");

  // The choice outlives the run.
  Launch();
  ASSERT_TRUE(RunUntil([&] { return home().state == State::ShowLessonNoteMenu; }, 5));
  EXPECT_TRUE(Get("ToggleSharp").toggle->isOn);
  EXPECT_EQ(Label(NoteItem(26), "LessonText"), "C" + kSharp + " F A" + kSharp + " ");
}

TEST_F(NoteFormatTest, TheNoteOfTheDayNamesItsAnswerInTheChosenForm) {
  host().store().SetInt("noteformat", 1);
  StoreOpenNoteDay(22);  // "C Eb G" is among the days drawn from
  LaterStart();
  ASSERT_EQ(home().state, State::ShowNOTD);
  for (auto& day : data().lessonData.lessonInfo) day.notes = "Eb";
  ASSERT_TRUE(RunUntil([&] { return home().state == State::NOTD; }, 5));
  host().Tap("NOTDStartButton");
  EXPECT_EQ(Label(*Get("NOTDKeyboard").Find("Key-Eb"), "Key-Eb-Text"), "D" + kSharp) << "the offered key";
  host().PointerDown("NOTDKeyboard/Key-Eb");
  EXPECT_EQ(Text("NOTD-Awnser-Text"), "D" + kSharp);
}

}  // namespace
}  // namespace earwise
