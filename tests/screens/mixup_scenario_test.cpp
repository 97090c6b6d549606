// Whole-app scenarios of the mix-ups: lessons answered the way a learner who
// hears E for E♭ answers them, the statistics screen's Mix-ups view after
// them, and the practice run it presets; a fresh profile; a damaged record.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app_test_support.h"
#include "core/mixups.h"
#include "keyboard/keybord_note.h"
#include "screens/lesson/lesson_manager.h"
#include "screens/statistics/mixup_manager.h"
#include "screens/statistics/profile_manager.h"
#include "screens/training/training_manager.h"
#include "ui/color_helper.h"

namespace earwise::test {
namespace {

using State = MainManager::MainState;
using LessonState = LessonManager::LessonState;

constexpr int C = 0, Eb = 3, E = 4;
// The first lesson with both E♭ and E: all twelve notes, each asked once.
constexpr int kTwelveNoteDay = 39;

class MixupScenario : public AppFixture {
 protected:
  // A start as a learner makes it: the intro's start button on the first
  // one, the loading view later. The note of the day was answered just now.
  void StartApp(bool first) {
    host().store().SetString("NOTDTimeTick", std::to_string(host().device().LocalTicks()));
    if (first) {
      Launch();
      if (host().TryGet("StartButton")) host().Tap("StartButton");
    } else {
      LaterStart();
    }
    ASSERT_TRUE(RunUntil([&] { return home().state == State::ShowLessonNoteMenu; }, 15));
  }

  // One lesson of the day, every note named right except E♭, named E.
  void PlayHearingEForEFlat(int day) {
    home().SelectLesson(day);  // what the day's map item calls
    LessonManager* lesson = LessonManager::instance.get();
    ASSERT_TRUE(lesson);
    ASSERT_TRUE(RunUntil([&] { return lesson->state == LessonState::ListenToNote; }, 40));
    host().Press("ReadyButton");
    for (int q = 0; q < lesson->questionAmount; ++q) {
      ASSERT_TRUE(RunUntil([&] { return lesson->state == LessonState::WaitAnswer; }, 10));
      const int pressed = lesson->currentAnswer == Eb ? E : lesson->currentAnswer;
      host().PointerDown("KeyboardTest/Key-" + std::string(NoteEnumName(pressed)));
    }
    ASSERT_TRUE(RunUntil([&] { return lesson->state == LessonState::Summary; }, 5));
    host().Press("SummaryButton");
    ASSERT_TRUE(RunUntil([&] { return !LessonManager::instance && home().state == State::ShowLessonNoteMenu; }, 5));
  }

  MixupManager& OpenMixupsFromTheMenu() {
    OpenStatistics();
    host().Tap("ProfileMixupsButton");
    MixupManager* mixups = MixupManager::instance.get();
    if (!mixups) throw std::runtime_error("no mix-ups view");
    EXPECT_TRUE(RunUntil([&] { return mixups->state == MixupManager::MixupState::Resting; }, 3));
    return *mixups;
  }

  // The stored records, as text.
  std::map<std::string, std::string> Records() {
    std::map<std::string, std::string> out;
    for (const char* key : {kScoreKey, kProfileKey, kScoreChordKey, kProfileChordKey, kMixupKey, kMixupChordKey})
      out[key] = host().store().HasKey(key) ? host().store().GetString(key) : "(absent)";
    return out;
  }
};

TEST_F(MixupScenario, LessonsWhereEFlatIsHeardAsEShowThatPairFirstAndPractiseItWithE) {
  // Some weeks in: day 39 is open and E♭ has been asked twice before.
  ScoreData score;
  score.currentUnlock = kTwelveNoteDay;
  host().store().SetString(kScoreKey, EncodeRecord(score));
  ProfileData before;
  before.allPlayed[Eb] = before.rightPlayed[Eb] = 2;
  host().store().SetString(kProfileKey, EncodeRecord(before));
  host().store().SetInt("hadPlayedIntro", 1);
  StartApp(false);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("lesson " + std::to_string(run + 1));
    PlayHearingEForEFlat(kTwelveNoteDay);
  }
  EXPECT_EQ(data().profileData.allPlayed[Eb], 5);
  EXPECT_EQ(data().scoreData.score[kTwelveNoteDay], 2) << "one life lost in each";

  // After a restart, as the records come from the store.
  StartApp(false);
  OpenMixupsFromTheMenu();
  EXPECT_EQ(Text("MixupPair0Text"), "You hear E when it's E\u266d \u2014 3 times");
  EXPECT_FALSE(Shown("MixupPair1")) << "no other mix-up";
  EXPECT_EQ(Get("MixupGridCell-3-4").image->color, MixupManager::HeatColor(3, 3));
  EXPECT_EQ(Text("MixupGridCount-3-4"), "3");
  EXPECT_EQ(Get("MixupGridCell-0-0").image->color, MixupManager::DiagonalCellColor());

  host().Tap("MixupPractiseButton");
  ASSERT_TRUE(RunUntil(
      [&] {
        return !ProfileManager::instance && TrainingManager::instance && TrainingManager::instance->WaitsOnSelection();
      },
      5));
  TrainingManager& training = *TrainingManager::instance;
  EXPECT_EQ(training.noteSelecteds, (std::vector<int>{Eb, E}));
  EXPECT_TRUE(training.noteToggle[Eb]->toggle->isOn);
  EXPECT_TRUE(training.noteToggle[E]->toggle->isOn);
  EXPECT_FALSE(training.noteToggle[C]->toggle->isOn);
  // The quiz is the training quiz as it is: every question names E♭ or E.
  host().Tap("TrainingStartButton");
  ASSERT_TRUE(RunUntil([&] { return training.state == TrainingManager::TrainingState::WaitingAnwser; }, 5));
  const std::string asked = Text("Training-Explain-Text");
  EXPECT_TRUE(asked == "IS THIS E\u266d ?" || asked == "IS THIS E ?") << asked;
}

TEST_F(MixupScenario, AFreshProfileShowsTheEmptyState) {
  StartApp(true);
  OpenMixupsFromTheMenu();
  EXPECT_TRUE(Shown("MixupEmpty"));
  EXPECT_EQ(Text("MixupEmptyTitle"), "No mix-ups yet");
  EXPECT_FALSE(Shown("MixupContent"));
  EXPECT_EQ(Text("MixupPractiseText"), "Too few answers yet for weak notes");
  EXPECT_FALSE(host().store().HasKey(kMixupKey)) << "looking stores nothing";
}

TEST_F(MixupScenario, AMalformedMixupRecordFallsBackAndTheOtherRecordsStayAsTheyAre) {
  ScoreData score;
  score.currentUnlock = 2;
  score.score[0] = score.score[1] = 3;
  ProfileData statistics;
  statistics.allPlayed[C] = 3;
  statistics.rightPlayed[C] = 2;
  ProfileChordData chords;
  chords.allPlayed[0] = 4;
  host().store().SetString(kScoreKey, EncodeRecord(score));
  host().store().SetString(kProfileKey, EncodeRecord(statistics));
  host().store().SetString(kProfileChordKey, EncodeRecord(chords));
  host().store().SetString(kMixupKey, "{\"counts\":[3,-1");
  host().store().SetString(kMixupChordKey, R"({"mixups":[{"asked":0,"answered":1,"count":2},{"asked":99}]})");
  host().store().SetInt("hadPlayedIntro", 1);
  const auto stored = Records();
  StartApp(false);
  EXPECT_EQ(data().mixupData, MixupData{}) << "nothing of a text that is not JSON";
  EXPECT_EQ(data().mixupChordData, (MixupChordData{{{0, 1, 2}}})) << "the readable chord cell";
  EXPECT_EQ(data().profileData, statistics);
  EXPECT_EQ(data().scoreData.starAmount, 6);

  OpenMixupsFromTheMenu();
  EXPECT_TRUE(Shown("MixupEmpty"));
  View& barOfC = *Get("note-bar-Panel-2").children().at(1);
  EXPECT_EQ(barOfC.Find("Percent")->label->text, "66%");
  StartApp(false);
  EXPECT_EQ(Records(), stored) << "nothing was written over";
}

}  // namespace
}  // namespace earwise::test
