/*
 * Pins how the piano keys look and what a press does, both inside a note lesson and on keyboards
 * built straight from the prefab. The lesson tests open a day through the shared fixture, find
 * keys by name in the view tree and follow the lesson by its state. Sound checks save the count of
 * played clips, press, and compare what came after it. The spelling flag and the table of
 * registered keys are static, so they are shared between tests.
 */
#include <string>
#include <vector>

#include "lesson_test_support.h"

namespace earwise::test {
namespace {

class KeyboardTest : public LessonFixture {
 protected:
  void TearDown() override { KeybordNote::keyboardNoteFlat = false; }
  // The search starts at KeyboardIntro because KeyboardTest has keys of the same names. The result
  // is dereferenced at once, so a lesson must be open.
  View& IntroKey(int note) { return *Find("KeyboardIntro")->FindDescendant(KeyName(note)); }
};

TEST_F(KeyboardTest, LessonKeysGreyOutEveryNoteOutsideTheLesson) {
  data().scoreData.currentUnlock = 1;
  Open(1);  // C, E and G
  const std::vector<int> inLesson{0, 4, 7};
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE(KeyName(n));
    View& key = IntroKey(n);
    View* label = key.FindDescendant(KeyName(n) + "-Text");
    const bool in = std::find(inLesson.begin(), inLesson.end(), n) != inLesson.end();
    const bool black = IsBlackKey(n);
    // Outside the lesson the black keys are the lighter ones: n=4 (in, white) gives 220, n=6 (out,
    // black) gives 193 and n=5 (out, white) gives 173.
    const Color expected = in ? (black ? Color::FromBytes(133, 133, 133) : Color::FromBytes(220, 220, 220))
                              : (black ? Color::FromBytes(193, 193, 193) : Color::FromBytes(173, 173, 173));
    EXPECT_EQ(key.image->color, expected);
    EXPECT_EQ(label->activeSelf(), in);
    EXPECT_EQ(label->label->text, KeybordNote::GetNoteStringByInt(n));
    if (in) {
      EXPECT_EQ(label->label->color, ColorHelper::GreenColor);
    }
  }
}

TEST_F(KeyboardTest, KeysShowTheirNamesInTheChosenSpelling) {
  // One key carries both names; its label view is called Key-Gb-Text whichever spelling it shows.
  const std::pair<bool, const char*> rows[] = {{true, "G\u266D"}, {false, "F\u266F"}};
  for (const auto& [flat, name] : rows) {
    SCOPED_TRACE(name);
    KeybordNote::keyboardNoteFlat = flat;
    LessonManager& lesson = Open(0);
    EXPECT_EQ(IntroKey(6).FindDescendant("Key-Gb-Text")->label->text, name);
    host().scene().DestroyNow(&lesson.view());
  }
}

TEST_F(KeyboardTest, OnlyTheIntroductionKeyboardRegistersAndASecondKeyOfANoteRemovesItself) {
  Open(0);
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE(KeyName(n));
    ASSERT_TRUE(KeybordNote::instance[static_cast<size_t>(n)]);
    EXPECT_EQ(&KeybordNote::instance[static_cast<size_t>(n)]->view(), &IntroKey(n));
  }
  // Two registering keys of one note on one screen: the second one goes.
  View* holder = host().scene().roots().front()->AddChild("Holder");
  // The holder is hidden while the key is added, so needInstance is set before the key wakes up;
  // showing the holder then lets it try to register.
  holder->SetActive(false);
  // A Ref turns empty once its view is destroyed, which a raw pointer could not show.
  Ref<View> extra = holder->AddChild("ExtraC");
  auto* key = extra->AddComponent<KeybordNote>();
  key->needInstance = true;
  holder->SetActive(true);
  host().Step();
  EXPECT_FALSE(extra) << "the second key of C destroyed its own view";
  EXPECT_EQ(&KeybordNote::instance[0]->view(), &IntroKey(0));
}

// What one press of a lesson key does in each phase of the lesson.
TEST_F(KeyboardTest, LessonKeyPressesFollowTheLessonState) {
  LessonManager& lesson = Open(0);  // C and G, demonstration due
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::AutoPlayNote; }, 5));
  // The press comes right as the demonstration begins, half a second ahead of its first clip, so
  // an empty list means the key itself stayed silent.
  size_t before = PlayedCount();
  PressIntroKey(0);
  EXPECT_EQ(PlayedSince(before), std::vector<std::string>{}) << "silent during the demonstration";
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 5));
  before = PlayedCount();
  PressIntroKey(0);
  PressIntroKey(2);  // D is greyed out
  EXPECT_EQ(PlayedSince(before), std::vector<std::string>{"Audio/piano/3/C"});
  EXPECT_EQ(lesson.state, LessonState::ListenToNote);

  EnterTest(lesson);
  WaitForQuestion(lesson);
  before = PlayedCount();
  PressTestKey(2);  // greyed out: no answer either
  EXPECT_EQ(lesson.state, LessonState::WaitAnswer);
  EXPECT_EQ(PlayedCount(), before);
  PressTestKey(lesson.currentAnswer);
  EXPECT_EQ(lesson.state, LessonState::CooldownBabyCooldown);
  EXPECT_EQ(PlayedSince(before),
            std::vector<std::string>{"Audio/piano/3/" + std::string(NoteFileName(lesson.currentAnswer))});
}

TEST_F(KeyboardTest, KeysOutsideALessonRouteByTheHomeState) {
  // A keyboard of each other kind, made hidden so its fields are set first.
  View* root = host().scene().roots().front().get();
  struct Row {
    MainManager::MainState home;
    KeybordNote::Mode mode;
    bool labelShown;
    std::vector<std::string> clips;
  };
  // The first and third rows differ in the label alone: a chord key with a hidden label is silent.
  // The two chord modes sound the same E from folders 2 and 3.
  const Row rows[] = {
      {MainManager::MainState::LessonChordMode, KeybordNote::Mode::LesonChord, true, {"Audio/piano/2/E"}},
      {MainManager::MainState::LessonChordMode, KeybordNote::Mode::LesonChord2, true, {"Audio/piano/3/E"}},
      {MainManager::MainState::LessonChordMode, KeybordNote::Mode::LesonChord, false, {}},
      {MainManager::MainState::NOTD, KeybordNote::Mode::NOTD, true, {"Audio/piano/3/E"}},  // not the answer page
      {MainManager::MainState::ShowLessonNoteMenu, KeybordNote::Mode::Lesson, true, {}},
      {MainManager::MainState::LessonMode, KeybordNote::Mode::Lesson, true, {}},  // no lesson open
  };
  int made = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(made);
    View* holder = root->AddChild("TestKeys" + std::to_string(made++));
    holder->SetActive(false);
    View* keyboard = host().scene().Instantiate("Prefabs/Keyboard", holder);
    View* keyView = keyboard->Find("Key-E");
    auto* key = keyView->GetComponent<KeybordNote>();
    key->mode = row.mode;
    holder->SetActive(true);
    // Set after the holder wakes, so start-up work on the key cannot undo the row's choice.
    keyView->Find("Key-E-Text")->SetActive(row.labelShown);
    home().state = row.home;
    home().NOTDStage = 0;
    const size_t before = PlayedCount();
    key->PlaySound();
    EXPECT_EQ(PlayedSince(before), row.clips);
    host().scene().DestroyNow(holder);
  }
}

}  // namespace
}  // namespace earwise::test
