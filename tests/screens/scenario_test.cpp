// Whole-app scenarios: from the start scene through the map, a note lesson
// and back to the map, the way a learner goes, with the records checked on
// the map and after a restart.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/data_manager.h"
#include "host/headless/headless_host.h"
#include "host/store/retrying_store.h"
#include "keyboard/keybord_note.h"
#include "platform/view.h"
#include "save_notice.h"
#include "screens/home/main_manager.h"
#include "screens/lesson/lesson_manager.h"
#include "start_scene.h"
#include "store_test_support.h"

namespace earwise {
namespace {

using State = MainManager::MainState;
using LessonState = LessonManager::LessonState;

class ScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override { UseStore(nullptr); }

  // A host on `store` (null: the host's own in-memory one).
  void UseStore(KeyValueStore* store) {
    HeadlessHost::Options options;
    options.store = store;
    host_ = std::make_unique<HeadlessHost>(options);
    RegisterAppComponents(host_->registry());
    started_ = false;
  }

  // Starts the app (again, keeping the store) and gets past the intro the
  // way a learner does: the start button on the first run, the loading view
  // on later ones.
  void StartApp() {
    if (started_) host_->Restart();
    started_ = true;
    // The note of the day is not what these scenarios look at: it was
    // answered just now, so it stays away.
    host_->store().SetString("NOTDTimeTick", std::to_string(host_->device().LocalTicks()));
    scene_ = BuildStartScene(host_->scene());
    host_->Step();
    if (scene_.intro && host_->TryGet("StartButton")) host_->Tap("StartButton");
    ASSERT_TRUE(RunUntil([&] { return home().state == State::ShowLessonNoteMenu; }, 15))
        << "the note map never came to rest";
  }

  template <class F>
  bool RunUntil(F done, double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      if (done()) return true;
      host_->Step();
    }
    return done();
  }

  // A tap on a map item; the lesson screen it opens, once its demonstration
  // (if any) is over.
  LessonManager& OpenFromMap(int day) {
    host_->Tap("selectedPanel" + std::to_string(day));
    EXPECT_EQ(home().state, State::LessonMode);
    EXPECT_NE(home().mainCanvas->Find("LessonPanel(Clone)"), nullptr);
    LessonManager* lesson = LessonManager::instance.get();
    if (!lesson) throw std::runtime_error("no lesson opened");
    EXPECT_TRUE(RunUntil([&] { return lesson->state == LessonState::ListenToNote; }, 40));
    return *lesson;
  }

  void EnterTest(LessonManager& lesson) {
    host_->Press("ReadyButton");
    ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::PlayQuestion; }, 10));
  }

  // Answers the next question, right or wrong, on the test keyboard.
  void Answer(LessonManager& lesson, bool right) {
    ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::WaitAnswer; }, 10));
    int pressed = lesson.currentAnswer;
    if (!right)
      for (int n : lesson.noteDataUnShuffle)
        if (n != lesson.currentAnswer) pressed = n;
    host_->PointerDown("KeyboardTest/Key-" + std::string(NoteEnumName(pressed)));
    ASSERT_EQ(lesson.state, LessonState::CooldownBabyCooldown);
  }

  // From the summary back to the resting map.
  void Continue() {
    host_->Press("SummaryButton");
    ASSERT_TRUE(RunUntil([&] { return !LessonManager::instance; }, 5));
    EXPECT_EQ(home().state, State::ShowLessonNoteMenu);
  }

  MainManager& home() { return *MainManager::Instance(); }
  DataManager& data() { return *DataManager::instance; }
  View& Item(int day) { return *home().noteLessonButtons.at(static_cast<size_t>(day)); }
  int Stars(int day) {
    int n = 0;
    for (int j = 0; j < 3; ++j) n += Item(day).FindDescendant("start-image-" + std::to_string(j))->activeSelf() ? 1 : 0;
    return n;
  }
  bool Open(int day) { return Item(day).Find("EnablePanel")->activeSelf(); }

  std::unique_ptr<HeadlessHost> host_;
  StartScene scene_;
  bool started_ = false;
};

TEST_F(ScenarioTest, DayZeroFromAFreshStartThroughAPerfectTestToTheNextDayAfterARestart) {
  StartApp();
  EXPECT_TRUE(Open(0));
  EXPECT_FALSE(Open(1));
  LessonManager& lesson = OpenFromMap(0);
  EXPECT_EQ(lesson.dateNumber, 0);
  EXPECT_EQ(host_->store().GetInt("hadPlayed0", 0), 1) << "the demonstration played";
  EnterTest(lesson);
  for (int q = 0; q < lesson.questionAmount; ++q) {
    SCOPED_TRACE("question " + std::to_string(q + 1));
    Answer(lesson, true);
  }
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Summary; }, 5));
  EXPECT_EQ(host_->Get("Lesson-Result-Headline").label->text, "BRAVO!");
  // The map behind the summary already shows the result.
  EXPECT_EQ(Stars(0), 3);
  EXPECT_TRUE(Open(1));
  EXPECT_EQ(home().starCountText->label->text, "x3");
  Continue();

  StartApp();
  EXPECT_EQ(data().scoreData.currentUnlock, 1);
  EXPECT_EQ(Stars(0), 3);
  EXPECT_TRUE(Open(1));
  EXPECT_TRUE(Item(1).Find("StarPanel")->activeSelf());
  EXPECT_FALSE(Open(2));
  EXPECT_EQ(home().starCountText->label->text, "x3");
  // The next day opens from the map too.
  LessonManager& next = OpenFromMap(1);
  EXPECT_EQ(next.dateNumber, 1);
}

TEST_F(ScenarioTest, AFailedTestOpensOnlyTheNextDayAndEarnsNoStars) {
  StartApp();
  LessonManager& lesson = OpenFromMap(0);
  EnterTest(lesson);
  for (int q = 0; q < 3; ++q) {
    SCOPED_TRACE("wrong answer " + std::to_string(q + 1));
    Answer(lesson, false);
  }
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Summary; }, 5));
  EXPECT_EQ(host_->Get("Lesson-Result-Headline").label->text, "FAILED!");
  Continue();
  EXPECT_EQ(Stars(0), 0);
  EXPECT_TRUE(Open(1));
  EXPECT_FALSE(Open(2));
  EXPECT_EQ(home().starCountText->label->text, "x0");
  // Day 2 is still locked: a tap on it does nothing.
  host_->Tap("selectedPanel2");
  EXPECT_EQ(home().state, State::ShowLessonNoteMenu);
}

TEST_F(ScenarioTest, ATimedOutQuestionCostsALife) {
  StartApp();
  LessonManager& lesson = OpenFromMap(0);
  EnterTest(lesson);
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::WaitAnswer; }, 10));
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::CooldownBabyCooldown; }, 6));
  EXPECT_EQ(lesson.lifeQuota, 2);
  for (int q = 1; q < lesson.questionAmount; ++q) {
    SCOPED_TRACE("question " + std::to_string(q + 1));
    Answer(lesson, true);
  }
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Summary; }, 5));
  Continue();
  EXPECT_EQ(Stars(0), 2);
  EXPECT_TRUE(Open(1));
}

TEST_F(ScenarioTest, LeavingDuringAQuestionLeavesTheMapAsItWas) {
  StartApp();
  LessonManager& lesson = OpenFromMap(0);
  EnterTest(lesson);
  Answer(lesson, true);
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::WaitAnswer; }, 10));
  host_->Press("TestCloseButton");
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 5));
  lesson.Exit();
  ASSERT_TRUE(RunUntil([&] { return !LessonManager::instance; }, 5));
  EXPECT_EQ(home().state, State::ShowLessonNoteMenu);
  EXPECT_EQ(Stars(0), 0);
  EXPECT_FALSE(Open(1));
  EXPECT_EQ(data().scoreData.currentUnlock, 0);
}

TEST_F(ScenarioTest, AnOctaveLessonOnTheBassEarnsItsStarsOnTheMap) {
  host_->store().SetInt("SoundType", 2);
  host_->store().SetInt("hadPlayedIntro", 1);
  std::string zeros = "0";
  for (int d = 1; d < 43; ++d) zeros += ",0";
  host_->store().SetString("ScoreJsonData", "{\"starAmount\":0,\"currentUnlock\":7,\"score\":[" + zeros + "]}");
  StartApp();
  ASSERT_EQ(data().scoreData.currentUnlock, 7) << "the stored record was read";
  LessonManager& lesson = OpenFromMap(7);
  EXPECT_TRUE(lesson.isOctave);
  EnterTest(lesson);
  for (int q = 0; q < lesson.questionAmount; ++q) {
    SCOPED_TRACE("question " + std::to_string(q + 1));
    Answer(lesson, true);
  }
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Summary; }, 5));
  bool bass = false;
  for (const auto& clip : host_->audio().PlayedClips()) bass = bass || clip.rfind("Audio/bass/", 0) == 0;
  EXPECT_TRUE(bass) << "the lesson sounded on the bass";
  Continue();
  EXPECT_EQ(Stars(7), 3);
  EXPECT_TRUE(Open(8));
}

// The disk fills up just as a perfect test ends: the app keeps running with
// the result in memory and says it was not saved; the next save, leaving
// another lesson, writes it all, and a restart shows the stars.
TEST_F(ScenarioTest, AFullDiskAtTheLessonsEndKeepsTheResultAndSavesItLater) {
  testutil::FlakyStore disk;
  RetryingStore store(disk);
  UseStore(&store);
  StartApp();
  WatchSaves(host_->scene(), store);
  LessonManager& lesson = OpenFromMap(0);
  EnterTest(lesson);
  disk.full = true;
  for (int q = 0; q < lesson.questionAmount; ++q) Answer(lesson, true);
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Summary; }, 5));
  ASSERT_TRUE(RunUntil([&] { return store.failing(); }, 3)) << "the summary saves";
  ASSERT_NE(host_->TryGet("SaveNoticePanel"), nullptr);
  EXPECT_EQ(host_->Get("SaveNoticeText").label->text, SaveNotice::FailedText(true));
  EXPECT_EQ(Stars(0), 3);
  EXPECT_EQ(data().scoreData.currentUnlock, 1);
  EXPECT_FALSE(disk.inner.HasKey(kScoreKey));
  Continue();
  ASSERT_NE(host_->TryGet("SaveNoticePanel"), nullptr) << "still there on the map";
  const Rect notice = host_->Get("SaveNoticePanel").RootRect();
  EXPECT_GE(notice.min.y, host_->Get("ModeSwitch").RootRect().max().y) << "the map's switch stays in sight";
  host_->RunFor(6);
  EXPECT_EQ(host_->TryGet("SaveNoticePanel"), nullptr) << "the notice goes after a few seconds";

  disk.full = false;
  LessonManager& next = OpenFromMap(1);
  next.Exit();
  ASSERT_TRUE(RunUntil([&] { return !LessonManager::instance; }, 5));
  EXPECT_FALSE(store.failing());
  EXPECT_EQ(host_->Get("SaveNoticeText").label->text, SaveNotice::SavedText());
  auto saved = ReadScoreData(disk.inner.GetString(kScoreKey));
  EXPECT_TRUE(saved.clean());
  EXPECT_EQ(saved.record.score[0], 3);
  EXPECT_EQ(saved.record.currentUnlock, 1);

  store.SetListener({});
  StartApp();
  EXPECT_EQ(Stars(0), 3);
  EXPECT_TRUE(Open(1));
  host_.reset();  // before the stores it writes to
}

}  // namespace
}  // namespace earwise
