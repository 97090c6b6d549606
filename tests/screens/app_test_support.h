#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/data_manager.h"
#include "core/records.h"
#include "host/headless/headless_host.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/statistics/profile_manager.h"
#include "start_scene.h"

namespace earwise::test {

// 100-ns ticks of the local clock.
inline constexpr int64_t kTicksPerHour = 3600LL * 10'000'000;

// The whole app on the headless host, started (and restarted, keeping the
// store) with the intro as a learner meets it.
class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<HeadlessHost>();
    RegisterAppComponents(host_->registry());
  }

  // Builds the start scene; the first frame creates every controller.
  void Launch() {
    if (launched_) host_->Restart();
    launched_ = true;
    scene_ = BuildStartScene(host_->scene());
    Step();
  }

  // A start after the first one: the loading view shows for two seconds and
  // goes; then the home screen takes its first state.
  void LaterStart() {
    host_->store().SetInt("hadPlayedIntro", 1);
    Launch();
    ASSERT_TRUE(RunUntil([&] { return home().state != MainManager::MainState::Intro; }, 5))
        << "the loading view never went";
  }

  // The note track opened up to `day`, as a stored record.
  void StoreOpenNoteDay(int day) {
    ScoreData score;
    score.currentUnlock = day;
    host_->store().SetString(kScoreKey, EncodeRecord(score));
  }

  // While set, the local clock reads these ticks whatever the frames do.
  void HoldClockAt(int64_t ticks) { heldTicks_ = ticks; }
  void ReleaseClock() { heldTicks_ = -1; }

  void Step() {
    if (heldTicks_ >= 0) {
      // The host adds the frame time before the frame runs; set the start so
      // that the sum lands on the held value.
      HeadlessDevice& device = host_->device();
      double next = device.elapsedSeconds + 1.0 / 60;
      device.startTicks = heldTicks_ - static_cast<int64_t>(next * 1e7);
    }
    host_->Step();
  }

  // Frames until `done` holds; false when it did not within `seconds`.
  template <class F>
  bool RunUntil(F done, double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  void RunFor(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) Step();
  }

  bool Shown(const std::string& name) {
    View* v = Find(name);
    return v && v->activeInHierarchy();
  }
  View* Find(const std::string& name) {
    for (const auto& root : host_->scene().roots()) {
      if (root->name == name) return root.get();
      if (View* v = root->FindDescendant(name)) return v;
    }
    return nullptr;
  }
  View& Get(const std::string& name) {
    View* v = Find(name);
    if (!v) throw std::runtime_error("no view " + name);
    return *v;
  }
  std::string Text(const std::string& name) { return Get(name).label->text; }

  // From the resting map through the side menu, as a learner opens the
  // statistics screen; returns once it rests.
  ProfileManager& OpenStatistics() {
    host_->Press("MenuButton");
    EXPECT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::ModeMenu; }, 5));
    host_->Tap("StatisticsButton");
    EXPECT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::ProfileMenu; }, 5));
    ProfileManager* profile = ProfileManager::instance.get();
    if (!profile) throw std::runtime_error("no statistics screen");
    EXPECT_TRUE(RunUntil([&] { return profile->state == ProfileManager::ProfileState::NoteProfileMode; }, 2));
    return *profile;
  }

  MainManager& home() {
    MainManager* m = MainManager::Instance().get();
    if (!m) throw std::runtime_error("no home controller");
    return *m;
  }
  DataManager& data() { return *DataManager::instance; }
  HeadlessHost& host() { return *host_; }
  int64_t Now() { return host_->device().LocalTicks(); }

  std::unique_ptr<HeadlessHost> host_;
  StartScene scene_;
  bool launched_ = false;
  int64_t heldTicks_ = -1;
};

}  // namespace earwise::test
