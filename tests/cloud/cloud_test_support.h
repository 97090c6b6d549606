#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "fake_cloud.h"
#include "screens/home/intro_manager.h"
#include "screens/statistics/profile_manager.h"

namespace earwise::test {

// The whole app on the headless host with the fake cloud behind it.
class CloudFixture : public AppFixture {
 protected:
  void SetUp() override {
    HeadlessHost::Options options;
    options.cloud = &fake().cloud;
    host_ = std::make_unique<HeadlessHost>(options);
    RegisterAppComponents(host_->registry());
  }
  // The host hands its queue back to the cloud as it goes, so it goes first.
  void TearDown() override { host_.reset(); }

  // A start after the first one, on a device that signed in before.
  void SignedInBefore() {
    host_->store().SetInt("hadPlayedIntro", 1);
    host_->store().SetString("FireBaseToken", "signed-in");
    host_->store().SetString("LoginVersion", "4.0");
  }

  // Frames, releasing every held completion as it comes, for `seconds`.
  void ReleaseAll(double seconds = 1) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      while (!fake().pending.empty()) fake().Release(fake().pending.front().what);
      Step();
    }
  }
  bool Release(const std::string& what) {
    bool held = fake().Release(what);
    Step();
    return held;
  }

  bool Logged(const std::string& line) {
    const auto& lines = host_->log().lines;
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool LoggedContaining(const std::string& part) {
    for (const auto& line : host_->log().lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // The statistics screen over the resting note map.
  ProfileManager& OpenStatistics() {
    host().Press("MenuButton");
    EXPECT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::ModeMenu; }, 5));
    host().Tap("StatisticsButton");
    EXPECT_TRUE(RunUntil(
        [&] {
          return ProfileManager::instance &&
                 ProfileManager::instance->state == ProfileManager::ProfileState::NoteProfileMode;
        },
        5));
    return *ProfileManager::instance;
  }
  bool StatisticsLoading() {
    ProfileManager* p = ProfileManager::instance.get();
    return p && p->loadingPanel && p->loadingPanel->activeSelf();
  }
  bool IntroOpen() { return IntroManager::instance.get() != nullptr; }

  FakeCloud& fake() { return *fake_; }
  // A fresh app and fake cloud, for tests that walk a table of cases.
  void Renew() {
    TearDown();
    fake_ = std::make_unique<FakeCloud>();
    launched_ = false;
    SetUp();
  }

 private:
  std::unique_ptr<FakeCloud> fake_ = std::make_unique<FakeCloud>();
};

}  // namespace earwise::test
