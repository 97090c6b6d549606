#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/data_manager.h"
#include "host/headless/headless_host.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/lesson/lesson_manager.h"
#include "start_scene.h"
#include "ui/color_helper.h"

namespace earwise::test {

using LessonState = LessonManager::LessonState;

// The whole app on the headless host, with the lesson screen opened the way
// the lesson map opens it: the home screen enters LessonMode, the template is
// made under "MainCanvas" and told its day.
class LessonFixture : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }

  // Starts (or restarts) the app; the store survives a restart. `before`
  // changes the records after they were loaded and before the maps are built.
  void Start(const std::function<void(DataManager&)>& before = {}) {
    if (!host_) {
      host_ = std::make_unique<HeadlessHost>();
      RegisterAppComponents(host_->registry());
    } else {
      host_->Restart();
    }
    scene_ = BuildStartScene(host_->scene());
    if (before) before(*DataManager::instance);
    host_->Step();
    // The intro is not what these tests look at: it goes, and the home
    // screen takes the resting state the intro would leave it in.
    if (scene_.intro && scene_.intro->IsAlive()) host_->scene().DestroyNow(scene_.intro);
    home().state = MainManager::MainState::ShowLessonNoteMenu;
    host_->Step();
  }

  LessonManager& Open(int day) {
    home().state = MainManager::MainState::LessonMode;
    View* panel = host_->scene().Instantiate("Prefabs/LessonPanel", home().mainCanvas.get());
    panel->rect.localScale = {1, 1};
    auto* lesson = panel->GetComponent<LessonManager>();
    if (!lesson) throw std::runtime_error("the lesson template has no LessonManager");
    lesson->LoadLesson(day);
    return *lesson;
  }

  // Opens a day and lets it glide in and finish any demonstration.
  LessonManager& OpenAndSettle(int day) {
    LessonManager& lesson = Open(day);
    EXPECT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 30));
    return lesson;
  }

  // Frames until `done` holds; false when it did not within `seconds`.
  template <class F>
  bool RunUntil(F done, double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      if (done()) return true;
      host_->Step();
    }
    return done();
  }

  // From the introduction into the first question's countdown.
  void EnterTest(LessonManager& lesson) {
    host_->Press("ReadyButton");
    ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::PlayQuestion; }, 10));
  }
  void WaitForQuestion(LessonManager& lesson) {
    ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::WaitAnswer; }, 10));
  }

  // A finger on a key of the test page ("Key-" + the note's catalog name).
  void PressTestKey(int note) { host_->PointerDown("KeyboardTest/" + KeyName(note)); }
  void PressIntroKey(int note) { host_->PointerDown("KeyboardIntro/" + KeyName(note)); }
  static std::string KeyName(int note) { return "Key-" + std::string(NoteEnumName(note)); }

  // The note the last question played, read from the log as a user would
  // hear it: each question logs the display name of its note.
  int LoggedNote() const {
    const auto& lines = host_->log().lines;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      for (int n = 0; n < kNotesPerOctave; ++n)
        if (*it == KeybordNote::GetNoteStringByInt(n)) return n;
    return -1;
  }

  std::vector<std::string> PlayedSince(size_t from) const {
    std::vector<std::string> all = host_->audio().PlayedClips();
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
  }
  size_t PlayedCount() const { return host_->audio().PlayedClips().size(); }

  std::string Text(const std::string& path) { return host_->Get(path).label->text; }
  bool Shown(const std::string& path) {
    View* v = Find(path);
    return v && v->activeInHierarchy();
  }
  View* Find(const std::string& name) {
    for (const auto& root : host_->scene().roots()) {
      if (root->name == name) return root.get();
      if (View* v = root->FindDescendant(name)) return v;
    }
    return nullptr;
  }
  Color IconColor(const std::string& name) { return Find(name)->iconLabel->color; }

  MainManager& home() {
    MainManager* m = MainManager::Instance().get();
    if (!m) throw std::runtime_error("no home controller");
    return *m;
  }
  DataManager& data() { return *DataManager::instance; }
  HeadlessHost& host() { return *host_; }

  std::unique_ptr<HeadlessHost> host_;
  StartScene scene_;
};

}  // namespace earwise::test
