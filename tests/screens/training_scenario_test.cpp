// Whole-app scenarios of free training: from a start through the intro and
// the side menu into training, runs answered as a learner answers them (by
// what was named and what sounded), and back to the map, with the stored
// progress checked byte for byte. The host's seeded random source decides
// the runs; a queued value fixes the number of "yes" questions.
#include <set>

#include "core/records.h"
#include "platform/json.h"
#include "training_test_support.h"

namespace earwise::test {
namespace {

constexpr int C = 0, Eb = 3, E = 4, F = 5, G = 7;

class TrainingScenario : public TrainingFixture {
 protected:
  // Starts the app as a learner does: the intro's start button on the first
  // start, the loading view on later ones.
  void SetUp() override {
    host_ = std::make_unique<HeadlessHost>();
    RegisterAppComponents(host_->registry());
  }
  void StartApp() {
    if (started_) host_->Restart();
    started_ = true;
    // The note of the day is not what these scenarios look at: it was
    // answered just now, so it stays away.
    host_->store().SetString("NOTDTimeTick", std::to_string(host_->device().LocalTicks()));
    scene_ = BuildStartScene(host_->scene());
    host_->Step();
    if (scene_.intro && host_->TryGet("StartButton")) host_->Tap("StartButton");
    ASSERT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::ShowLessonNoteMenu; }, 15));
  }

  // The note named by the question on screen, read from "IS THIS E ?".
  int NamedNote() {
    const std::string text = Text("Training-Explain-Text");
    const std::string name = text.substr(8, text.size() - 10);
    for (int n = 0; n < kNotesPerOctave; ++n)
      if (KeybordNote::GetNoteStringByInt(n) == name) return n;
    return -1;
  }

  // Answers a note question by ear: YES when the note that sounded is the
  // one named. Returns the note heard.
  int AnswerByEar(bool right) {
    const int heard = ClipNote(LastPlayed());
    const bool same = heard == NamedNote();
    host().Tap(same == right ? "TrainingYesButton" : "TrainingNoButton");
    EXPECT_TRUE(RunUntil(
        [&] { return training().state == TrainingState::WaitingAnwser || training().state == TrainingState::Summary; },
        5));
    return heard;
  }

  void LeaveToTheMap() {
    host().Tap("TrainingMenuButton");
    ASSERT_TRUE(RunUntilState(TrainingState::ModeMenu));
    host().Tap("TrainingLessonsButton");
    ASSERT_TRUE(RunUntil([&] { return !TrainingManager::instance; }, 5));
    EXPECT_EQ(home().state, MainManager::MainState::ShowLessonNoteMenu);
  }

  bool started_ = false;
};

TEST_F(TrainingScenario, AFifthNoteDropsTheFirstAndTheLastNoteStaysOn) {
  StartApp();
  OpenTraining();
  for (const char* note : {"Note-2", "Note-4", "Note-5", "Note-7"}) host().Tap(note);
  EXPECT_EQ(training().noteSelecteds, (std::vector<int>{2, E, F, G}));
  EXPECT_FALSE(On("Note-0")) << "C, chosen first, was dropped";
  for (const char* note : {"Note-2", "Note-4", "Note-5", "Note-7"}) host().Tap(note);
  EXPECT_EQ(training().noteSelecteds, std::vector<int>{G});
  EXPECT_TRUE(On("Note-7")) << "the last note cannot be turned off";
  EXPECT_TRUE(Shown("Note-7On"));
}

TEST_F(TrainingScenario, TenQuestionsOnEOnlyPlayFOrEFlatForEveryNoAndScoreTenOfTen) {
  StartApp();
  OpenTraining();
  host().Tap("Note-4");
  host().Tap("Note-0");
  ASSERT_EQ(training().noteSelecteds, std::vector<int>{E});
  host().random().Queue({7});  // seven "yes" entries among the eleven
  StartRun();
  int yes = 0;
  for (int q = 1; q <= 10; ++q) {
    SCOPED_TRACE("question " + std::to_string(q));
    EXPECT_EQ(Text("Training-Question-Counter-Text"), std::to_string(q) + "/10");
    EXPECT_EQ(Text("Training-Explain-Text"), "IS THIS E ?");
    EXPECT_EQ(Text("Training-Note-Text"), "?");
    EXPECT_EQ(ClipOctave(LastPlayed()), 3) << "octave 3 is the one switched on";
    const int heard = AnswerByEar(true);
    EXPECT_TRUE(heard == E || heard == F || heard == Eb) << "heard " << heard;
    yes += heard == E ? 1 : 0;
    // The score label closes its gap once the score has two digits.
    if (q < 10) {
      EXPECT_EQ(Text("Training-Score"), "SCORE :  " + std::to_string(q));
    }
  }
  EXPECT_EQ(Text("Training-Score"), "SCORE : 10");
  EXPECT_TRUE(yes == 6 || yes == 7) << "entry 0 is never asked: " << yes;
  EXPECT_EQ(training().state, TrainingState::Summary);
  EXPECT_EQ(Text("Training-Result-Message"), "10/10");
  EXPECT_EQ(LastPlayed(), "Audio/positive");
}

TEST_F(TrainingScenario, AChordRunOnCAndGMajorAndMinorPlaysNoChordsFromNeighbouringBlocksOnly) {
  StartApp();
  OpenTraining();
  host().Tap("TrainingChordModeButton");
  ASSERT_TRUE(RunUntilState(TrainingState::ChordContent));
  host().Tap("Root-7");
  host().Tap("MinorToggle");
  const std::set<int> named{0, 1, 20, 21};       // C, Cm, G, Gm
  const std::set<int> blocks{0, 1, 2, 3, 4, 5};  // C, D, E, F, G, A
  const std::map<int, std::string> names{{0, "C"}, {1, "Cm"}, {20, "G"}, {21, "Gm"}};
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    host().random().Reseed(seed);
    StartRun();
    for (int q = 1; q <= 10; ++q) {
      SCOPED_TRACE("question " + std::to_string(q));
      TrainingManager& t = training();
      ASSERT_TRUE(named.count(t.currentAnswer)) << t.currentAnswer;
      EXPECT_EQ(Text("Training-Explain-Text"), "IS THIS " + names.at(t.currentAnswer) + " ?");
      EXPECT_TRUE(blocks.count(t.currentQuestion / 5)) << t.currentQuestion;
      EXPECT_LE(t.currentQuestion % 5, 1) << "only the types switched on";
      Answer(true);
    }
    EXPECT_EQ(Text("Training-Result-Message"), "10/10");
    host().Tap("TrainingSummaryButton");
    ASSERT_TRUE(RunUntilResting());
  }
}

TEST_F(TrainingScenario, ADoubleTapScoresOnce) {
  StartApp();
  OpenTraining();
  StartRun();
  const std::string button = ClipNote(LastPlayed()) == NamedNote() ? "TrainingYesButton" : "TrainingNoButton";
  host().Tap(button);
  host().Step();
  host().Tap(button);
  EXPECT_EQ(training().score, 1);
  EXPECT_EQ(Text("Training-Score"), "SCORE :  1");
  EXPECT_EQ(Text("Training-Explain-Text"), "Correct");
}

TEST_F(TrainingScenario, LeavingMidRunDropsTheRunAndTheSelectionIsUsableAgain) {
  StartApp();
  OpenTraining();
  StartRun();
  AnswerByEar(true);
  host().Tap("TrainingQuizCloseButton");
  ASSERT_TRUE(RunUntilState(TrainingState::NoteContent));
  EXPECT_EQ(training().secondPanel->localPosition(), training().hidePosition);
  host().Tap("Note-9");
  EXPECT_EQ(training().noteSelecteds, (std::vector<int>{C, 9}));
  StartRun();
  EXPECT_EQ(Text("Training-Question-Counter-Text"), "1/10") << "a fresh run";
  EXPECT_EQ(Text("Training-Score"), "SCORE :  0");
  host().Tap("TrainingQuizCloseButton");
  ASSERT_TRUE(RunUntilState(TrainingState::NoteContent));
  LeaveToTheMap();
}

TEST_F(TrainingScenario, TheInstrumentChosenInTrainingIsUndoneOnLeaving) {
  host().store().SetInt("SoundType", 1);
  StartApp();
  ASSERT_EQ(BankFolder(), "guitar");
  OpenTraining();
  host().Tap("BassToggle");
  StartRun();
  EXPECT_EQ(LastPlayed().rfind("Audio/bass/", 0), 0u) << LastPlayed();
  AnswerByEar(true);
  EXPECT_EQ(LastPlayed().rfind("Audio/bass/", 0), 0u) << LastPlayed();
  host().Tap("TrainingQuizCloseButton");
  ASSERT_TRUE(RunUntilState(TrainingState::NoteContent));
  LeaveToTheMap();
  EXPECT_EQ(BankFolder(), "guitar");
  EXPECT_EQ(host().store().GetInt("SoundType"), 1);
  EXPECT_FLOAT_EQ(Volume(), 0.85f);
}

TEST_F(TrainingScenario, WholeRunsLeaveTheStoredProgressAndStatisticsByteForByte) {
  ScoreData score;
  score.score[0] = 3;
  score.score[1] = 2;
  score.currentUnlock = 2;
  score.starAmount = 5;
  ProfileData profile;
  profile.allPlayed[C] = 12;
  profile.rightPlayed[C] = 9;
  profile.allPlayed[G] = 7;
  profile.rightPlayed[G] = 7;
  ProfileChordData chords;
  chords.allPlayed[0] = 4;
  chords.rightPlayed[0] = 3;
  host().store().SetString("ScoreJsonData", Json(score).dump());
  host().store().SetString("ProfileJsonData", Json(profile).dump());
  host().store().SetString("ProfileChordJsonData", Json(chords).dump());
  host().store().SetInt("hadPlayedIntro", 1);
  StartApp();
  ASSERT_EQ(data().profileData, profile) << "the stored records were read";
  const auto before = Records();

  OpenTraining();
  StartRun();
  for (int q = 0; q < 10; ++q) AnswerByEar(q % 3 != 0);
  ASSERT_EQ(training().state, TrainingState::Summary);
  host().Tap("TrainingSummaryButton");
  ASSERT_TRUE(RunUntilState(TrainingState::NoteContent));
  host().Tap("TrainingChordModeButton");
  ASSERT_TRUE(RunUntilState(TrainingState::ChordContent));
  StartRun();
  for (int q = 0; q < 10; ++q) Answer(q % 2 == 0);
  ASSERT_EQ(training().state, TrainingState::Summary);
  host().Tap("TrainingSummaryButton");
  ASSERT_TRUE(RunUntilResting());
  LeaveToTheMap();

  EXPECT_EQ(Records(), before);
  EXPECT_EQ(data().profileData, profile);
  EXPECT_EQ(data().profileChordData, chords);
  EXPECT_EQ(data().scoreData.score, score.score);
  StartApp();
  EXPECT_EQ(Records(), before) << "and after a restart";
}

}  // namespace
}  // namespace earwise::test
