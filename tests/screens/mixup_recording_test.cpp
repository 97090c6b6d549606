// Where mix-ups are counted: each answered question of a note lesson, a note
// game, a chord lesson and the note of the day adds one to the pair of what was asked and
// what was answered, and goes to the store with the screen's own saves.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "chord_lesson_test_support.h"
#include "core/mixups.h"
#include "game_test_support.h"
#include "lesson_test_support.h"

namespace earwise::test {
namespace {

using State = MainManager::MainState;

class LessonMixups : public LessonFixture {};

TEST_F(LessonMixups, AnsweredQuestionsCountTheirPairAndATimeOutCountsNothing) {
  LessonManager& lesson = OpenAndSettle(0);  // C and G
  EnterTest(lesson);

  WaitForQuestion(lesson);
  const int first = lesson.currentAnswer;
  const int other = first == 0 ? 7 : 0;
  PressTestKey(other);
  EXPECT_EQ(NoteMixupCount(data().mixupData, first, other), 1) << "a wrong answer: played down, answered across";

  WaitForQuestion(lesson);
  const int second = lesson.currentAnswer;
  PressTestKey(second);
  EXPECT_EQ(NoteMixupCount(data().mixupData, second, second), 1) << "a right answer sits on the diagonal";

  WaitForQuestion(lesson);
  const MixupData before = data().mixupData;
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::CooldownBabyCooldown; }, 6));
  EXPECT_EQ(Text("Lesson-Explain-Text"), "TIME OUT!");
  EXPECT_EQ(data().mixupData, before) << "nothing was answered";
  EXPECT_FALSE(host().store().HasKey(kMixupKey));

  // Leaving early keeps the statistics, and the mix-ups with them.
  host().Press("TestCloseButton");
  EXPECT_EQ(DecodeMixupData(host().store().GetString(kMixupKey)), data().mixupData);
}

TEST_F(LessonMixups, APerfectTestIsSavedWithTheSummaryAndComesBackAfterARestart) {
  LessonManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  for (int q = 0; q < lesson.questionAmount; ++q) {
    WaitForQuestion(lesson);
    PressTestKey(lesson.currentAnswer);
  }
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Summary; }, 5));
  const MixupData counted = data().mixupData;
  EXPECT_EQ(NoteMixupCount(counted, 0, 0) + NoteMixupCount(counted, 7, 7), lesson.questionAmount);
  EXPECT_TRUE(WorstNoteMixups(counted, 3).empty());
  Start();
  EXPECT_EQ(data().mixupData, counted);
}

class ChordLessonMixups : public ChordLessonFixture {};

TEST_F(ChordLessonMixups, AWrongChordCountsTheChordPairAndIsStoredOnTheWayOut) {
  LessonChordManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  Answer(lesson, false);
  const std::vector<MixupPair> pairs = WorstChordMixups(data().mixupChordData, 3);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].asked, lesson.currentAnswer);
  EXPECT_NE(pairs[0].answered, lesson.currentAnswer);
  EXPECT_EQ(pairs[0].count, 1);
  NextQuestion(lesson);
  Answer(lesson, true);
  EXPECT_EQ(data().mixupChordData.mixups.size(), 2u) << "the right answer adds its diagonal cell";
  host().Press("TestCloseButton");
  EXPECT_EQ(DecodeMixupChordData(host().store().GetString(kMixupChordKey)), data().mixupChordData);
  EXPECT_FALSE(host().store().HasKey(kMixupKey)) << "no note was answered";
}

class GameMixups : public GameFixture {};

// Each named note of a melody is one answered question, a rush answer too.
TEST_F(GameMixups, EveryNamedNoteCountsItsPairAndLeavingEarlyStoresThem) {
  GameLessonManager& game = OpenGameAndSettle(3);
  StartGame(game);
  const std::vector<HeardNote> heard = ListenToQuestion(game);
  ASSERT_GE(heard.size(), 2u);
  const int wrong = OtherNote(game, heard[0].note);
  PressGameKey(wrong);
  ASSERT_EQ(game.state, GameState::CooldownBaby);
  PressGameKey(heard[1].note);  // within the cooldown: a rush answer
  MixupData expected;
  CountNoteMixup(expected, heard[0].note, wrong);
  CountNoteMixup(expected, heard[1].note, heard[1].note);
  EXPECT_EQ(data().mixupData, expected);
  host().Press("GameCloseButton");
  EXPECT_EQ(DecodeMixupData(host().store().GetString(kMixupKey)), expected);
}

class NotdMixups : public AppFixture {
 protected:
  void StartChallenge() {
    StoreOpenNoteDay(4);
    LaterStart();
    ASSERT_TRUE(RunUntil([&] { return home().state == State::NOTD; }, 5));
    host().Tap("NOTDStartButton");
    ASSERT_EQ(home().NOTDStage, 2);
  }
  void PressKey(int note) { host().PointerDown("NOTDKeyboard/Key-" + std::string(NoteEnumName(note))); }
};

// One question, one count: the tries after a wrong answer are guesses among
// what is left, not what the learner heard.
TEST_F(NotdMixups, OnlyTheFirstAnswerOfTheChallengeCountsAndIsStoredAtOnce) {
  StartChallenge();
  const int asked = home().NOTDanwser;
  const int wrong = (asked + 1) % kNotesPerOctave;
  PressKey(wrong);
  PressKey((asked + 2) % kNotesPerOctave);
  PressKey(asked);
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Correct");
  MixupData expected;
  CountNoteMixup(expected, asked, wrong);
  EXPECT_EQ(data().mixupData, expected);
  EXPECT_EQ(DecodeMixupData(host().store().GetString(kMixupKey)), expected);
  PressKey(wrong);
  EXPECT_EQ(data().mixupData, expected) << "after the right answer a key only sounds";
}

TEST_F(NotdMixups, ARightFirstAnswerCountsOnTheDiagonal) {
  StartChallenge();
  const int asked = home().NOTDanwser;
  PressKey(asked);
  EXPECT_EQ(NoteMixupCount(data().mixupData, asked, asked), 1);
  EXPECT_TRUE(WorstNoteMixups(data().mixupData, 3).empty());
}

}  // namespace
}  // namespace earwise::test
