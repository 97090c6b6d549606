// Whole-app scenarios of the note game: from the start scene through the map
// into a quiz day, played by ear (the notes of each question are read from the
// clips that sounded), and back to the map, with the records checked on the
// map and after a restart. The host's seeded random source makes every run
// the same.
#include <gtest/gtest.h>

#include <string>

#include "core/lesson_map_view.h"
#include "game_test_support.h"

namespace earwise::test {
namespace {

using MainState = MainManager::MainState;

// Counts what the progression rules report to the map, and passes it on to
// the real map so the items change as they would.
class RecordingMap : public Component, public LessonMapView {
 public:
  struct Star {
    int stage, score, starAmount;
    bool operator==(const Star&) const = default;
  };
  std::vector<Star> stars;
  std::vector<std::string> opened;

  void UpdateStarPanel(int stage, int score, int starAmount) override {
    stars.push_back({stage, score, starAmount});
    Home().UpdateStarPanel(stage, score, starAmount);
  }
  void UpdateStarChordPanel(int stage, int score, int starAmount) override {
    Home().UpdateStarChordPanel(stage, score, starAmount);
  }
  void EnableLesson(View* item, const LessonInformation& entry) override {
    opened.push_back(item ? item->name : "");
    Home().EnableLesson(item, entry);
  }
  void EnableQuiz(View* item, const LessonInformation& entry) override {
    opened.push_back(item ? item->name : "");
    Home().EnableQuiz(item, entry);
  }
  void EnableChordLesson(View* item, const LessonChordInformation& entry) override {
    Home().EnableChordLesson(item, entry);
  }
  void EnableQuizChord(View* item, const LessonChordInformation& entry) override {
    Home().EnableQuizChord(item, entry);
  }

 private:
  static MainManager& Home() { return *MainManager::Instance(); }
};

class GameScenarioTest : public GameFixture {
 protected:
  void SetUp() override {
    host_ = std::make_unique<HeadlessHost>();
    RegisterAppComponents(host_->registry());
  }
  void TearDown() override { KeybordNote::showingExampleOctave = false; }

  // Stored progress from an earlier run: the note track open up to `unlock`
  // with `stars` on every day before it.
  void StoreProgress(int unlock, int stars) {
    std::string scores;
    int total = 0;
    for (int d = 0; d < 43; ++d) {
      const int s = d < unlock ? stars : 0;
      total += s;
      scores += (d ? "," : "") + std::to_string(s);
    }
    host().store().SetString("ScoreJsonData", "{\"starAmount\":" + std::to_string(total) + ",\"currentUnlock\":" +
                                                  std::to_string(unlock) + ",\"score\":[" + scores + "]}");
    host().store().SetInt("hadPlayedIntro", 1);
    // The note of the day was answered just now, so the map rests at start.
    host().store().SetString("NOTDTimeTick", std::to_string(host().device().LocalTicks()));
  }

  // Starts the app (again, keeping the store) and waits, as a learner does,
  // for the loading view to hand over to the note map; the rules then report
  // to a recording map.
  void StartApp() {
    if (started_) host().Restart();
    started_ = true;
    scene_ = BuildStartScene(host().scene());
    host().Step();
    if (host().TryGet("StartButton")) host().Tap("StartButton");
    ASSERT_TRUE(RunUntil([&] { return home().state == MainState::ShowLessonNoteMenu; }, 15));
    map_ = scene_.app->AddComponent<RecordingMap>();
    data().SetLessonMap(map_);
  }

  // A tap on a quiz item; the game it opens, on its instruction page.
  GameLessonManager& OpenFromMap(int day) {
    host().Tap("selectedPanel" + std::to_string(day));
    EXPECT_EQ(home().state, MainState::GameMode);
    GameLessonManager* game = GameLessonManager::instance.get();
    if (!game) throw std::runtime_error("no game opened");
    EXPECT_EQ(game->gameLevel, day);
    EXPECT_TRUE(RunUntil([&] { return game->state == GameState::ReadInstrunction; }, 10));
    return *game;
  }

  // The stored progress, the app started on it, the day opened from the map
  // and its game started.
  GameLessonManager& PlayFromMap(int day, int starsBefore) {
    StoreProgress(day, starsBefore);
    StartApp();
    GameLessonManager& game = OpenFromMap(day);
    StartGame(game);
    return game;
  }

  // Every question of the game named right, checking the markers as it goes.
  void PlayAllRight(GameLessonManager& game) {
    for (int q = 1; q <= game.questionAmount; ++q) {
      SCOPED_TRACE("question " + std::to_string(q));
      const std::vector<HeardNote> heard = ListenToQuestion(game);
      EXPECT_EQ(Text("Game-Question-Counter-Text"), std::to_string(q) + "/" + std::to_string(game.questionAmount));
      for (size_t k = 0; k < heard.size(); ++k) {
        EXPECT_EQ(Text("Game-Note" + std::to_string(k) + "-Text"), "?");
        if (k > 0) {
          ASSERT_TRUE(RunUntil([&] { return game.state == GameState::WaitAnwser; }, 2));
        }
        AnswerNote(game, heard[k], true);
        EXPECT_EQ(Text("Game-Note" + std::to_string(k) + "-Text"), KeybordNote::GetNoteStringByInt(heard[k].note));
      }
      if (q < game.questionAmount) {
        ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 2));
      }
    }
  }

  // From the summary back to the resting map.
  void Continue() {
    host().Press("SummaryButton");
    ASSERT_TRUE(RunUntil([&] { return !GameLessonManager::instance; }, 5));
    EXPECT_EQ(home().state, MainState::ShowLessonNoteMenu);
  }

  View& Item(int day) { return *home().noteLessonButtons.at(static_cast<size_t>(day)); }
  int Stars(int day) {
    int n = 0;
    for (int j = 0; j < 3; ++j) n += Item(day).FindDescendant("start-image-" + std::to_string(j))->activeSelf() ? 1 : 0;
    return n;
  }
  bool LessonOpen(int day) { return Item(day).Find("EnablePanel")->activeSelf(); }

  RecordingMap* map_ = nullptr;
  bool started_ = false;
};

TEST_F(GameScenarioTest, AFiveQuestionQuizAllRightEarnsThreeStarsOnce) {
  StoreProgress(3, 2);  // six stars: enough for the quiz of day 3
  StartApp();
  ASSERT_FALSE(LessonOpen(4));
  GameLessonManager& game = OpenFromMap(3);
  EXPECT_FALSE(game.isOctave);
  StartGame(game);
  PlayAllRight(game);
  ASSERT_TRUE(RunUntil([&] { return Text("Game-Explain-Text") == "EXAM PASSED!"; }, 1));
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::Summary; }, 5));
  EXPECT_EQ(Text("Lesson-Result-Headline"), "BRAVO!");
  EXPECT_EQ(Text("Lesson-Result-Message"), "You've mastered this quiz.");
  EXPECT_EQ(Find("SummaryBearImage")->image->picture, "Vevorer/6");
  // The rules heard of one result, three stars, and opened the next lesson.
  EXPECT_EQ(map_->stars, (std::vector<RecordingMap::Star>{{3, 3, 9}}));
  EXPECT_EQ(map_->opened, std::vector<std::string>{"selectedPanel4"});
  EXPECT_EQ(EffectsPlayed("Audio/positive"), 1);
  bool octaveThree = true;
  for (const std::string& clip : PlayedSince(0))
    if (auto note = Heard(clip)) octaveThree = octaveThree && note->octave == 3;
  EXPECT_TRUE(octaveThree) << "a day of one octave sounds in octave 3";
  Continue();
  EXPECT_EQ(Stars(3), 3);
  EXPECT_TRUE(LessonOpen(4));
  EXPECT_EQ(home().starCountText->label->text, "x9");

  StartApp();
  EXPECT_EQ(data().scoreData.score[3], 3);
  EXPECT_EQ(data().scoreData.currentUnlock, 4);
  EXPECT_EQ(Stars(3), 3);
  EXPECT_EQ(home().starCountText->label->text, "x9");
}

TEST_F(GameScenarioTest, TheThirdWrongNoteFailsTheGameInTheMiddleOfAQuestion) {
  GameLessonManager& game = PlayFromMap(3, 2);
  PlayQuestion(game, {true, false});
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 2));
  PlayQuestion(game, {false, true, false});  // the third note of question 2 is the third mistake
  EXPECT_EQ(game.lifeQuota, 0);
  EXPECT_EQ(game.answerCounter, 3);
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::Summary; }, 5));
  EXPECT_EQ(Text("Game-Question-Counter-Text"), "2/5");
  EXPECT_EQ(Text("Lesson-Result-Headline"), "FAILED!");
  EXPECT_FALSE(Shown("SummaryStarPanel"));
  EXPECT_EQ(Find("SummaryBearImage")->image->picture, "Vevorer/5");
  EXPECT_FLOAT_EQ(Find("SummaryBearImage")->rect.localScale.x, 0.5f);
  EXPECT_EQ(EffectsPlayed("Audio/negative"), 1);
  EXPECT_TRUE(map_->stars.empty()) << "no better score than the stored 0";
  EXPECT_EQ(map_->opened, std::vector<std::string>{"selectedPanel4"}) << "finishing the newest day opens the next";
  Continue();
  EXPECT_EQ(Stars(3), 0);
  EXPECT_EQ(home().starCountText->label->text, "x6");
}

TEST_F(GameScenarioTest, ARushAnswerInTheCooldownCountsForTheNextNote) {
  GameLessonManager& game = PlayFromMap(3, 2);
  const std::vector<HeardNote> heard = ListenToQuestion(game);
  AnswerNote(game, heard[0], true);
  const double first = host().scene().clock().time;
  host().RunFor(0.2);
  AnswerNote(game, heard[1], true);
  EXPECT_LT(host().scene().clock().time - first, 0.6);
  EXPECT_EQ(game.answerCounter, 2);
  EXPECT_EQ(Text("Game-Note1-Text"), KeybordNote::GetNoteStringByInt(heard[1].note));
  EXPECT_EQ(game.lifeQuota, 3);
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 2));
  EXPECT_EQ(Text("Game-Question-Counter-Text"), "2/5");
}

TEST_F(GameScenarioTest, OnAnOctaveDayEachAnswerKeySoundsInTheOctaveOfItsNote) {
  GameLessonManager& game = PlayFromMap(10, 2);  // twenty stars: the two-octave quiz of day 10
  ASSERT_TRUE(game.isOctave);
  int wrong = 0;
  for (int q = 1; q <= game.questionAmount; ++q) {
    SCOPED_TRACE("question " + std::to_string(q));
    const std::vector<HeardNote> heard = ListenToQuestion(game);
    for (size_t k = 0; k < heard.size(); ++k) {
      EXPECT_TRUE(heard[k].octave == 3 || heard[k].octave == 4);
      if (k > 0) {
        ASSERT_TRUE(RunUntil([&] { return game.state == GameState::WaitAnwser; }, 2));
      }
      const bool right = !(k == 1 && wrong < 2 && q % 2 == 1);
      wrong += right ? 0 : 1;
      const size_t before = PlayedCount();
      AnswerNote(game, heard[k], right);
      const std::vector<std::string> played = PlayedSince(before);
      ASSERT_EQ(played.size(), 1u);
      EXPECT_EQ(Heard(played[0])->octave, heard[k].octave) << "note " << k + 1;
    }
    if (q < game.questionAmount) {
      ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 2));
    }
  }
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::Summary; }, 5));
  EXPECT_EQ(Text("Lesson-Result-Headline"), "PASSED!");
  Continue();
  EXPECT_EQ(Stars(10), 1);
  EXPECT_FALSE(KeybordNote::showingExampleOctave) << "the octave keys are back to normal";
}

TEST_F(GameScenarioTest, LeavingMidGameKeepsTheStatisticsAndLeavesTheMapAsItWas) {
  GameLessonManager& game = PlayFromMap(3, 2);
  PlayQuestion(game, {true, false});
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 2));
  ListenToQuestion(game);
  host().Press("GameCloseButton");
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::ReadInstrunction; }, 5));
  EXPECT_EQ(game.lifeQuota, 3);
  EXPECT_EQ(Text("Game-Question-Counter-Text"), "0/5");
  host().Press("GameBackButton");
  ASSERT_TRUE(RunUntil([&] { return !GameLessonManager::instance; }, 5));
  EXPECT_EQ(home().state, MainState::ShowLessonNoteMenu);
  EXPECT_TRUE(map_->stars.empty());
  EXPECT_TRUE(map_->opened.empty());
  EXPECT_FALSE(LessonOpen(4));
  EXPECT_EQ(home().starCountText->label->text, "x6");

  StartApp();
  EXPECT_EQ(data().scoreData.currentUnlock, 3);
  int answered = 0, right = 0;
  for (int n : data().profileData.allPlayed) answered += n;
  for (int n : data().profileData.rightPlayed) right += n;
  EXPECT_EQ(answered, 2) << "the two notes named were counted and kept";
  EXPECT_EQ(right, 1);
}

TEST_F(GameScenarioTest, TheLastQuizOfTheTrackOpensNothingFurther) {
  GameLessonManager& game = PlayFromMap(42, 2);  // twelve notes in three octaves, ten questions
  EXPECT_TRUE(game.isOctave);
  EXPECT_EQ(game.noteReference.size(), 35u);
  PlayAllRight(game);
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::Summary; }, 5));
  EXPECT_EQ(Text("Lesson-Result-Headline"), "BRAVO!");
  EXPECT_EQ(map_->stars, (std::vector<RecordingMap::Star>{{42, 3, 87}}));
  EXPECT_TRUE(map_->opened.empty());
  Continue();
  EXPECT_EQ(data().scoreData.currentUnlock, 42);
  EXPECT_EQ(Stars(42), 3);
  EXPECT_EQ(home().starCountText->label->text, "x87");

  StartApp();
  EXPECT_EQ(data().scoreData.currentUnlock, 42);
  EXPECT_EQ(data().scoreData.score[42], 3);
  EXPECT_EQ(Stars(42), 3);
  EXPECT_EQ(Stars(41), 2);
  EXPECT_EQ(home().starCountText->label->text, "x87");
  // The day can be played again.
  EXPECT_EQ(OpenFromMap(42).gameLevel, 42);
}

}  // namespace
}  // namespace earwise::test
