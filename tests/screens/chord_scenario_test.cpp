// Whole-app scenarios on the chord track: from the start scene through the
// chord map into a chord lesson or quiz and back, the way a learner goes,
// with the records checked on the map and in the store.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "chord_lesson_test_support.h"

namespace earwise::test {
namespace {

using HomeState = MainManager::MainState;

// Runs the real app on the headless host and moves through it mostly by taps. A scenario can write
// stored progress first, then StartApp builds the start scene, OpenFromMap taps a day,
// EnterTestByTap and PlayTest work through the questions, and Continue returns to the map.
// StoreProgress must come before StartApp, since SetUp creates the host but starts nothing. A
// lesson reference holds only until LessonChordManager::instance is cleared, so tests read the
// lesson before Continue and the map after it.
class ChordScenarioTest : public ChordLessonFixture {
 protected:
  // Does not call the base SetUp, which puts the home screen into the chord map state by hand.
  // Here the app has to reach that state through its own start.
  void SetUp() override {
    host_ = std::make_unique<HeadlessHost>();
    RegisterAppComponents(host_->registry());
    // A learner who has been here before, on the chord track.
    host().store().SetInt("hadPlayedIntro", 1);
    host().store().SetInt("modeselect", 1);
  }
  // The spelling flag is static and outlives the host, so the flats chosen in the final quiz
  // scenario would otherwise leak into later tests.
  void TearDown() override { KeybordNote::keyboardNoteFlat = false; }

  // Progress as a stored record: `unlocked` days opened, `scores` by day.
  void StoreProgress(const std::vector<int>& unlocked, const std::vector<std::pair<int, int>>& scores) {
    ScoreChordData record;
    record.unlockList = unlocked;
    for (const auto& [day, score] : scores) record.score[static_cast<size_t>(day)] = score;
    // The total is derived from the scores so the two agree: {{0, 1}} stores 1 star, and six days
    // of 3 store 18.
    for (int s : record.score) record.starAmount += s;
    host().store().SetString("ScoreChordJsonData", Json(record).dump());
  }

  // Starts the app (again, keeping the store) and waits for the chord map.
  void StartApp() {
    if (started_) host().Restart();
    started_ = true;
    scene_ = BuildStartScene(host().scene());
    ASSERT_TRUE(RunUntil([&] { return home().state == HomeState::ShowLessonChordMenu; }, 15))
        << "the chord map never came to rest";
  }

  View& Item(int day) { return *home().chordLessonButtons.at(static_cast<size_t>(day)); }
  // Map items come in two layouts. One has an EnablePanel that shows when the day is open; one
  // without it is open when its RequirePanel is hidden.
  bool DayOpen(int day) {
    View& item = Item(day);
    if (View* enable = item.Find("EnablePanel")) return enable->activeSelf();
    return !item.Find("RequirePanel")->activeSelf();
  }
  // Counts the star images lit on the map item, so it checks what the learner sees rather than the
  // record.
  int Stars(int day) {
    int n = 0;
    for (int j = 0; j < 3; ++j) n += Item(day).FindDescendant("start-image-" + std::to_string(j))->activeSelf() ? 1 : 0;
    return n;
  }

  // A tap on a chord map item; the chord lesson it opens, glided in.
  LessonChordManager& OpenFromMap(int day) {
    host().Tap("selectedChordPanel" + std::to_string(day));
    EXPECT_EQ(home().state, HomeState::LessonChordMode);
    LessonChordManager* lesson = LessonChordManager::instance.get();
    // ASSERT macros need a void function, and this one returns a reference, so a missing lesson is
    // reported by throwing.
    if (!lesson) throw std::runtime_error("no chord lesson opened");
    EXPECT_TRUE(RunUntil([&] { return lesson->state == ChordState::ListenToChord; }, 10));
    return *lesson;
  }
  void EnterTestByTap(LessonChordManager& lesson) {
    host().Tap("ReadyButton");
    // A failed ASSERT ends only this helper; the calling test carries on.
    ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::PlayQuestion; }, 10));
  }
  void Continue() {
    host().Tap("SummaryButton");
    ASSERT_TRUE(RunUntil([&] { return !LessonChordManager::instance; }, 5));
    EXPECT_EQ(home().state, HomeState::ShowLessonChordMenu);
  }
  // Answers every question right, except the numbers in `wrong` (from 1)
  // and those in `timeOut`, which run out.
  void PlayTest(LessonChordManager& lesson, const std::set<int>& wrong = {}, const std::set<int>& timeOut = {}) {
    // Stops early when the lives run out: with wrong = {1, 2, 3} the third miss takes lifeQuota
    // from 3 to 0 and questions 4 to 10 are not played.
    for (int q = 1; q <= lesson.questionAmount && lesson.lifeQuota > 0; ++q) {
      SCOPED_TRACE("question " + std::to_string(q));
      if (timeOut.count(q)) {
        WaitForQuestion(lesson);
        // Six seconds outlast a lesson's five-second limit. A quiz has no limit, so timeOut is of
        // use only on lesson days.
        ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::CooldownBabyCooldown; }, 6));
      } else {
        Answer(lesson, !wrong.count(q));
      }
      // After the last question or the last life the summary follows, so waiting for another
      // question would fail.
      if (q < lesson.questionAmount && lesson.lifeQuota > 0) NextQuestion(lesson);
    }
    ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::Summary; }, 5));
  }

  bool started_ = false;
};

TEST_F(ChordScenarioTest, APerfectFourChordLessonEarnsThreeStarsAndOpensTheNextDay) {
  StoreProgress({1}, {{0, 1}});
  StartApp();
  ASSERT_TRUE(DayOpen(1));
  ASSERT_FALSE(DayOpen(2));
  LessonChordManager& lesson = OpenFromMap(1);
  EXPECT_EQ(host().store().GetInt("lastChordPlayStage", -1), 1);
  EXPECT_TRUE(Shown("4ChordIntroPanel"));
  EnterTestByTap(lesson);
  PlayTest(lesson);
  EXPECT_EQ(Text("Lesson-Result-Headline"), "BRAVO!");
  EXPECT_EQ(data().scoreChordData.score[1], 3) << "UpdateScoreChord received 3";
  // The map behind the summary already shows it.
  EXPECT_EQ(Stars(1), 3);
  EXPECT_TRUE(DayOpen(2));
  // One stored star from day 0 plus the three just earned on day 1.
  EXPECT_EQ(home().starCountText->label->text, "x4");
  Continue();

  // Starting again rebuilds the map from the store, which proves the result was saved and not only
  // shown.
  StartApp();
  EXPECT_EQ(Stars(1), 3);
  EXPECT_TRUE(DayOpen(2));
  EXPECT_EQ(data().scoreChordData.unlockList, (std::vector<int>{1, 2}));
}

TEST_F(ChordScenarioTest, AWrongAnswerAndATimeOutPassWithOneStar) {
  StartApp();
  LessonChordManager& lesson = OpenFromMap(0);
  EnterTestByTap(lesson);
  // The wrong answer and the time-out cost a life each, leaving one of three: one star and one
  // yellow ear.
  PlayTest(lesson, {1}, {2});
  EXPECT_EQ(Text("Lesson-Result-Headline"), "PASSED!");
  EXPECT_EQ(IconColor("Lesson-Ear1-Result"), ColorHelper::YellowColor);
  EXPECT_EQ(IconColor("Lesson-Ear2-Result"), ColorHelper::RedColor);
  EXPECT_EQ(IconColor("Lesson-Ear3-Result"), ColorHelper::RedColor);
  Continue();
  EXPECT_EQ(Stars(0), 1);
  EXPECT_TRUE(DayOpen(1)) << "a first star opens the next day";
}

TEST_F(ChordScenarioTest, ThreeWrongAnswersFailAndOpenNothing) {
  StartApp();
  LessonChordManager& lesson = OpenFromMap(0);
  EnterTestByTap(lesson);
  PlayTest(lesson, {1, 2, 3});
  EXPECT_EQ(Text("Lesson-Result-Headline"), "FAILED!");
  EXPECT_EQ(Text("Question-Counter-Text"), "3/10");
  Continue();
  EXPECT_EQ(Stars(0), 0);
  EXPECT_FALSE(DayOpen(1));
  host().Tap("selectedChordPanel1");
  EXPECT_EQ(home().state, HomeState::ShowLessonChordMenu) << "a locked day does not open";
}

TEST_F(ChordScenarioTest, AQuizDayDrawsFiveSortedChoicesAndNeverTimesOut) {
  StoreProgress({1, 2, 3, 4, 5, 9}, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}});
  // Opening a day writes this key, so the app starts as if day 9 had been the last one opened.
  host().store().SetInt("lastChordPlayStage", 9);
  StartApp();
  LessonChordManager& lesson = OpenFromMap(9);
  EXPECT_TRUE(lesson.isQuiz);
  EXPECT_TRUE(Shown("2ChordIntroPanel"));
  EnterTestByTap(lesson);
  for (int q = 1; q <= lesson.questionAmount; ++q) {
    SCOPED_TRACE("question " + std::to_string(q));
    WaitForQuestion(lesson);
    if (q == 1) {
      host().RunFor(8);  // longer than a lesson's five seconds
      ASSERT_EQ(lesson.state, ChordState::WaitAnswer) << "no time-out in a quiz";
    }
    std::vector<std::string> labels = ButtonLabels(AnswerPanel());
    ASSERT_EQ(labels.size(), 5u);
    std::vector<int> shown;
    // Turns labels back into chord indices, because the order checked is by index, not by name. A
    // label that matches no chord makes the count fall short of five.
    for (const std::string& label : labels)
      for (int c = 0; c < 60; ++c)
        if (Name(c) == label) shown.push_back(c);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), LoggedChord()), 1);
    Answer(lesson, q != 4);
    // The names give way to question marks once answered, so the labels had to be read before
    // Answer.
    EXPECT_EQ(ButtonLabels(AnswerPanel()), std::vector<std::string>(5, "?"));
    if (q < lesson.questionAmount) NextQuestion(lesson);
  }
  ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::Summary; }, 5));
  EXPECT_EQ(Text("Lesson-Result-Headline"), "CONGRATS!");
  Continue();
  EXPECT_EQ(Stars(9), 2);
}

TEST_F(ChordScenarioTest, LeavingDuringAQuestionAndEnteringAgainStartsAFreshTest) {
  StartApp();
  LessonChordManager& lesson = OpenFromMap(0);
  EnterTestByTap(lesson);
  // Spends a life first, so the later check for three lives shows a real reset.
  Answer(lesson, false);
  NextQuestion(lesson);
  WaitForQuestion(lesson);
  host().Tap("TestCloseButton");
  ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::ListenToChord; }, 5));
  EXPECT_EQ(lesson.lifeQuota, 3);
  EnterTestByTap(lesson);
  EXPECT_EQ(Text("Question-Counter-Text"), "1/10");
  PlayTest(lesson);
  EXPECT_EQ(Text("Lesson-Result-Headline"), "BRAVO!");
  Continue();
  EXPECT_EQ(Stars(0), 3);
  // Leaving the introduction records nothing more.
  LessonChordManager& again = OpenFromMap(0);
  host().Tap("BackButton");
  // Read straight after the tap, while the lesson still exists; the next wait runs until it is
  // gone.
  EXPECT_EQ(again.state, ChordState::Exit);
  ASSERT_TRUE(RunUntil([&] { return !LessonChordManager::instance; }, 5));
  EXPECT_EQ(home().state, HomeState::ShowLessonChordMenu);
  EXPECT_EQ(data().scoreChordData.score[0], 3);
}

TEST_F(ChordScenarioTest, TheFinalQuizAsksFromAllSixtyChords) {
  StoreProgress({41}, {});
  host().store().SetInt("lastChordPlayStage", 41);
  StartApp();
  // Set before the day opens, so that its buttons are labelled with flats.
  KeybordNote::keyboardNoteFlat = true;
  LessonChordManager& lesson = OpenFromMap(41);
  EXPECT_EQ(lesson.chordDataUnShuffle.size(), 60u);
  EXPECT_EQ(ButtonLabels(Find("12ChordIntroPanel")),
            (std::vector<std::string>{"C", "D\u266D", "D", "E\u266D", "E", "F", "G\u266D", "G", "A\u266D", "A",
                                      "B\u266D", "B"}));
  EnterTestByTap(lesson);
  std::set<int> asked;
  PlayTest(lesson);
  for (int c : lesson.chordQuestionData) asked.insert(c);
  EXPECT_EQ(lesson.questionAmount, 20);
  // Twelve buttons could give at most 12 different chords, so a 13th proves a wider source. The
  // set merges repeats among the 20 questions.
  EXPECT_GT(asked.size(), 12u) << "the questions come from the whole list, not the twelve buttons";
  EXPECT_EQ(Text("Lesson-Result-Headline"), "BRAVO!");
  EXPECT_EQ(Text("Lesson-Result-Message"), "You've mastered FINAL QUIZ.");
  Continue();
  EXPECT_EQ(Stars(41), 3);
}

}  // namespace
}  // namespace earwise::test
