#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lesson_test_support.h"
#include "screens/chordlesson/lesson_chord_manager.h"

namespace earwise::test {

using ChordState = LessonChordManager::LessonChordState;

// The whole app on the headless host with the chord track selected and a
// chord lesson opened the way the chord map opens it.
class ChordLessonFixture : public LessonFixture {
 protected:
  void SetUp() override {
    LessonFixture::SetUp();
    home().Mode = 1;
    home().state = MainManager::MainState::ShowLessonChordMenu;
  }

  LessonChordManager& Open(int day) {
    home().state = MainManager::MainState::LessonChordMode;
    View* panel = host().scene().Instantiate("Prefabs/LessonChordPanel", home().mainCanvas.get());
    panel->rect.localScale = {1, 1};
    auto* lesson = panel->GetComponent<LessonChordManager>();
    if (!lesson) throw std::runtime_error("the chord lesson template has no LessonChordManager");
    lesson->LoadLesson(day);
    return *lesson;
  }

  // Opens a day and lets the screen glide in.
  LessonChordManager& OpenAndSettle(int day) {
    LessonChordManager& lesson = Open(day);
    EXPECT_TRUE(RunUntil([&] { return lesson.state == ChordState::ListenToChord; }, 10));
    return lesson;
  }

  void EnterTest(LessonChordManager& lesson) {
    host().Press("ReadyButton");
    ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::PlayQuestion; }, 10));
  }
  void WaitForQuestion(LessonChordManager& lesson) {
    ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::WaitAnswer; }, 10));
  }

  const std::vector<AudioManager::Chord>& Chords() { return AudioManager::instance->chords; }
  std::string Name(int chord) { return KeybordNote::GetChordString(Chords().at(static_cast<size_t>(chord))); }

  // The chord the last question played, read from the log as a user would
  // hear it: each question logs its chord's flat name.
  int LoggedChord() {
    const auto& lines = host().log().lines;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      for (size_t c = 0; c < Chords().size(); ++c)
        if (*it == Chords()[c].flatName) return static_cast<int>(c);
    return -1;
  }

  // The shown answer panel of the test page.
  View* AnswerPanel() {
    for (const char* name : {"3ChordIntroPanelTest", "4ChordIntroPanelTest", "5ChordIntroPanelTest"})
      if (Shown(name)) return Find(name);
    return nullptr;
  }
  // The labels of a panel's buttons in button order ("" for a hidden one).
  std::vector<std::string> ButtonLabels(View* panel) {
    std::vector<std::string> labels;
    for (int b = 0; panel; ++b) {
      View* button = panel->Find("Chord" + std::to_string(b));
      if (!button) break;
      labels.push_back(button->activeSelf() ? button->FindDescendant("Chord" + std::to_string(b) + "-Text")->label->text
                                            : "");
    }
    return labels;
  }
  // Presses the answer button that reads `name`; false when none does.
  bool PressAnswer(const std::string& name) {
    View* panel = AnswerPanel();
    std::vector<std::string> labels = ButtonLabels(panel);
    auto at = std::find(labels.begin(), labels.end(), name);
    if (at == labels.end()) return false;
    // A finger on the button, so a view covering it would show.
    host().Tap(panel->name + "/Chord" + std::to_string(at - labels.begin()));
    return true;
  }
  // Answers the current question on its buttons, right or with another chord.
  void Answer(LessonChordManager& lesson, bool right) {
    WaitForQuestion(lesson);
    const int asked = LoggedChord();
    ASSERT_EQ(asked, lesson.currentAnswer);
    std::vector<std::string> labels = ButtonLabels(AnswerPanel());
    std::string pressed = Name(asked);
    if (!right)
      for (const std::string& label : labels)
        if (label != Name(asked)) pressed = label;
    ASSERT_TRUE(PressAnswer(pressed)) << "no answer button reads " << pressed;
    ASSERT_EQ(lesson.state, ChordState::CooldownBabyCooldown);
  }
  // Waits for the next question's countdown after a cooldown.
  void NextQuestion(LessonChordManager& lesson) {
    ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::PlayQuestion; }, 3));
  }

  // The three clips a chord sounds, in output order.
  std::vector<std::string> ChordClips(int chord) {
    std::vector<std::string> clips;
    for (int v : Chords().at(static_cast<size_t>(chord)).notes)
      clips.push_back(v >= 0 ? "Audio/piano/3/" + std::string(NoteFileName(v))
                             : "Audio/piano/2/" + std::string(NoteFileName(~v)));
    return clips;
  }
};

}  // namespace earwise::test
