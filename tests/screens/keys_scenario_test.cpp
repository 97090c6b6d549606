// Whole-app scenarios played on a real keyboard: from the map, a note
// lesson, a chord lesson and a note game each go to their summaries and
// back with nothing but note keys and the main-button key, answering by ear
// (the notes are read from what the app logged or sounded).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_test_support.h"
#include "screens/chordlesson/lesson_chord_manager.h"

namespace earwise::test {
namespace {

using MainState = MainManager::MainState;

class KeysScenarioTest : public GameFixture {
 protected:
  void SetUp() override {
    host_ = std::make_unique<HeadlessHost>();
    RegisterAppComponents(host_->registry());
  }
  void TearDown() override { KeybordNote::showingExampleOctave = false; }

  // A learner who has been here before, with the note track open up to
  // `unlock` and the note of the day answered just now.
  void StoreProgress(int unlock) {
    ScoreData score;
    score.currentUnlock = unlock;
    host().store().SetString(kScoreKey, EncodeRecord(score));
    host().store().SetInt("hadPlayedIntro", 1);
    host().store().SetString("NOTDTimeTick", std::to_string(host().device().LocalTicks()));
  }

  void StartApp(MainState resting) {
    scene_ = BuildStartScene(host().scene());
    ASSERT_TRUE(RunUntil([&] { return home().state == resting; }, 15)) << "the map never came to rest";
  }

  // The summary's CONTINUE, and the map at rest again.
  void ContinueToMap(MainState resting) {
    host().MainButton();
    ASSERT_TRUE(RunUntil([&] { return home().state == resting; }, 5));
  }

  // The chord the last question played, as its logged name.
  int LoggedChord() {
    const auto& chords = AudioManager::instance->chords;
    const auto& lines = host().log().lines;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      for (size_t c = 0; c < chords.size(); ++c)
        if (*it == chords[c].flatName) return static_cast<int>(c);
    return -1;
  }
};

TEST_F(KeysScenarioTest, ANoteLessonFromTheMapToItsSummary) {
  StoreProgress(0);
  StartApp(MainState::ShowLessonNoteMenu);
  host().Tap("selectedPanel0");
  LessonManager* lesson = LessonManager::instance.get();
  ASSERT_TRUE(lesson);
  // The demonstration first; READY shows when it is over.
  ASSERT_TRUE(RunUntil([&] { return lesson->state == LessonState::ListenToNote; }, 20));
  host().MainButton();
  for (int q = 1; q <= lesson->questionAmount; ++q) {
    SCOPED_TRACE("question " + std::to_string(q));
    WaitForQuestion(*lesson);
    host().NoteKey(LoggedNote());
    ASSERT_EQ(lesson->state, LessonState::CooldownBabyCooldown);
  }
  ASSERT_TRUE(RunUntil([&] { return lesson->state == LessonState::Summary; }, 5));
  EXPECT_EQ(Text("Lesson-Result-Headline"), "BRAVO!");
  EXPECT_EQ(data().scoreData.score[0], 3);
  ContinueToMap(MainState::ShowLessonNoteMenu);
  EXPECT_FALSE(LessonManager::instance);
}

TEST_F(KeysScenarioTest, AChordLessonFromTheMapToItsSummary) {
  host().store().SetInt("hadPlayedIntro", 1);
  host().store().SetInt("modeselect", 1);
  StartApp(MainState::ShowLessonChordMenu);
  host().Tap("selectedChordPanel0");
  LessonChordManager* lesson = LessonChordManager::instance.get();
  ASSERT_TRUE(lesson);
  using ChordState = LessonChordManager::LessonChordState;
  ASSERT_TRUE(RunUntil([&] { return lesson->state == ChordState::ListenToChord; }, 10));
  host().MainButton();
  for (int q = 1; q <= lesson->questionAmount; ++q) {
    SCOPED_TRACE("question " + std::to_string(q));
    ASSERT_TRUE(RunUntil([&] { return lesson->state == ChordState::WaitAnswer; }, 10));
    // The chord as a pianist plays it: its notes, one key after another.
    const int asked = LoggedChord();
    for (int n : AudioManager::instance->chords.at(static_cast<size_t>(asked)).notes) host().NoteKey(n >= 0 ? n : ~n);
    ASSERT_EQ(lesson->state, ChordState::CooldownBabyCooldown);
  }
  ASSERT_TRUE(RunUntil([&] { return lesson->state == ChordState::Summary; }, 5));
  EXPECT_EQ(Text("Lesson-Result-Headline"), "BRAVO!");
  EXPECT_EQ(data().scoreChordData.score[0], 3);
  ContinueToMap(MainState::ShowLessonChordMenu);
  EXPECT_FALSE(LessonChordManager::instance);
}

TEST_F(KeysScenarioTest, ANoteGameFromTheMapToItsSummary) {
  StoreProgress(3);
  StartApp(MainState::ShowLessonNoteMenu);
  host().Tap("selectedPanel3");
  GameLessonManager* game = GameLessonManager::instance.get();
  ASSERT_TRUE(game);
  ASSERT_TRUE(RunUntil([&] { return game->state == GameState::ReadInstrunction; }, 10));
  host().MainButton();
  for (int q = 1; q <= game->questionAmount; ++q) {
    SCOPED_TRACE("question " + std::to_string(q));
    const std::vector<HeardNote> heard = ListenToQuestion(*game);
    ASSERT_FALSE(heard.empty());
    // Named as fast as a player who knows them: the later notes arrive in
    // the cooldown after each answer.
    for (const HeardNote& note : heard) host().NoteKey(note.note);
    ASSERT_EQ(game->answerCounter, static_cast<int>(heard.size()));
  }
  ASSERT_TRUE(RunUntil([&] { return game->state == GameState::Summary; }, 10));
  EXPECT_EQ(game->lifeQuota, 3);
  EXPECT_EQ(data().scoreData.score[3], 3);
  ContinueToMap(MainState::ShowLessonNoteMenu);
  EXPECT_FALSE(GameLessonManager::instance);
}

}  // namespace
}  // namespace earwise::test
