#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "lesson_test_support.h"
#include "music/note.h"
#include "platform/controls.h"
#include "screens/training/training_manager.h"
#include "ui/scale_manager.h"

namespace earwise::test {

using TrainingState = TrainingManager::TrainingState;

// The whole app on the headless host with the training screen opened from
// the home screen's side menu, as a user opens it.
class TrainingFixture : public LessonFixture {
 protected:
  // The side menu, then its Training button; returns once the screen rests.
  TrainingManager& OpenTraining() {
    host().Press("MenuButton");
    EXPECT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::ModeMenu; }, 5));
    host().Tap("TrainingButton");
    TrainingManager* training = TrainingManager::instance.get();
    if (!training) throw std::runtime_error("the side menu opened no training screen");
    EXPECT_TRUE(RunUntil([&] { return training->WaitsOnSelection(); }, 5)) << "the training screen never came to rest";
    return *training;
  }

  TrainingManager& training() {
    TrainingManager* t = TrainingManager::instance.get();
    if (!t) throw std::runtime_error("no training screen");
    return *t;
  }

  bool RunUntilState(TrainingState s, double seconds = 5) {
    return RunUntil([&] { return TrainingManager::instance && training().state == s; }, seconds);
  }

  // The selection panel waits for the user again.
  bool RunUntilResting(double seconds = 5) {
    return RunUntil([&] { return TrainingManager::instance && training().WaitsOnSelection(); }, seconds);
  }

  // Frames until at least one fixed step has run (at 60 frames per second
  // some frames owe none).
  void FixedStep() {
    do host().Step();
    while (host().scene().clock().fixedStepsLastFrame == 0);
  }

  // A tap on a toggle of the shown selection group ("Note-4", "Root-7",
  // "BassToggle").
  void Toggle(const std::string& name, bool on) { host().SetToggle(name, on); }
  // A label's text, shown or hidden.
  std::string AnyText(const std::string& name) {
    View* v = Find(name);
    return v && v->label ? v->label->text : "(no label " + name + ")";
  }
  bool On(const std::string& name) {
    View* v = Find(name);
    return v && v->toggle && v->toggle->isOn;
  }

  // Starts a run and waits for its first question.
  void StartRun() {
    host().Tap("TrainingStartButton");
    ASSERT_EQ(training().state, TrainingState::MoveSecondPanel);
    ASSERT_TRUE(RunUntilState(TrainingState::WaitingAnwser)) << "no first question";
  }

  // Answers the question on screen, right or wrong, and waits for the next
  // one (or for the summary after the last).
  void Answer(bool right) {
    ASSERT_EQ(training().state, TrainingState::WaitingAnwser);
    const bool same = training().currentAnswer == training().currentQuestion;
    host().Tap(same == right ? "TrainingYesButton" : "TrainingNoButton");
    ASSERT_EQ(training().state, TrainingState::AskQuestion);
    ASSERT_TRUE(RunUntil(
        [&] { return training().state == TrainingState::WaitingAnwser || training().state == TrainingState::Summary; },
        5));
  }

  // The note a clip sounds ("Audio/piano/3/D#" is 3), -1 for another clip.
  static int ClipNote(const std::string& clip) {
    const std::string name = clip.substr(clip.find_last_of('/') + 1);
    for (int n = 0; n < kNotesPerOctave; ++n)
      if (name == NoteFileName(n)) return n;
    return -1;
  }
  // The octave folder of a note clip ("Audio/piano/3/C" is 3).
  static int ClipOctave(const std::string& clip) {
    const size_t end = clip.find_last_of('/');
    return clip[end - 1] - '0';
  }
  std::string LastPlayed() const {
    auto clips = host_->audio().PlayedClips();
    return clips.empty() ? "" : clips.back();
  }

  // The instrument folder every bank holds now ("" when they differ).
  std::string BankFolder() {
    AudioManager* audio = AudioManager::instance.get();
    std::string folder;
    for (int octave = 0; octave < 3; ++octave) {
      const auto& clip = (*audio->BankOfOctaveIndex(octave))[0];
      if (!clip) return "";
      std::string path = clip->path();
      std::string f = path.substr(6, path.find('/', 6) - 6);
      if (octave > 0 && f != folder) return "";
      folder = f;
    }
    return folder;
  }

  float Volume() { return AudioManager::instance->Output(1)->volume(); }

  // The stored records that training must never touch.
  std::map<std::string, std::string> Records() {
    std::map<std::string, std::string> out;
    for (const char* key : {"ScoreJsonData", "ProfileJsonData", "ScoreChordJsonData", "ProfileChordJsonData",
                            "MixupJsonData", "MixupChordJsonData"})
      out[key] = host().store().HasKey(key) ? host().store().GetString(key) : "(absent)";
    return out;
  }
};

}  // namespace earwise::test
