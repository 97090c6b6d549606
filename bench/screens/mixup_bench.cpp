// What the mix-ups view costs: building it over the statistics screen for a
// profile whose every pair has been counted (the template with its two heat
// maps, the sentences and every cell coloured), and a resting frame with it
// open, beside the statistics screen's own resting frame. The frames are the
// whole app's on the headless host, one fixed step per frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/data_manager.h"
#include "host/headless/headless_host.h"
#include "platform/scene.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/statistics/mixup_manager.h"
#include "screens/statistics/profile_manager.h"
#include "start_scene.h"

namespace earwise {
namespace {

struct App {
  App() {
    HeadlessHost::Options options;
    options.framesPerSecond = 50;  // one fixed step per frame
    host = std::make_unique<HeadlessHost>(options);
    RegisterAppComponents(host->registry());
    StartScene scene = BuildStartScene(host->scene());
    host->Step();
    if (scene.intro && scene.intro->IsAlive()) host->scene().DestroyNow(scene.intro);
    MainManager::instance->state = MainManager::MainState::ShowLessonNoteMenu;
    host->Step();
    // Every pair counted, so every cell is coloured and numbered.
    DataManager& data = *DataManager::instance;
    for (int asked = 0; asked < 12; ++asked)
      for (int answered = 0; answered < 12; ++answered)
        data.mixupData.counts[static_cast<size_t>(asked * 12 + answered)] = 1 + (asked * 7 + answered) % 23;
    MainManager::instance->SwapToMainProfile();
    profile = ProfileManager::instance.get();
    while (profile->state != ProfileManager::ProfileState::NoteProfileMode) host->Step();
  }
  MixupManager* OpenAndSettle() {
    profile->OpenMixups();
    MixupManager* mixups = MixupManager::instance.get();
    while (mixups->state != MixupManager::MixupState::Resting) host->Step();
    return mixups;
  }
  std::unique_ptr<HeadlessHost> host;
  ProfileManager* profile = nullptr;
};

void BM_StatisticsRestingStep(benchmark::State& state) {
  App app;
  for (auto _ : state) app.host->Step();
}
BENCHMARK(BM_StatisticsRestingStep);

// The Mix-ups button alone: the view built and filled, without its glide.
void BM_BuildMixupView(benchmark::State& state) {
  App app;
  for (auto _ : state) {
    app.profile->OpenMixups();
    state.PauseTiming();
    app.host->scene().DestroyNow(&MixupManager::instance->view());
    app.host->Step();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildMixupView)->Unit(benchmark::kMillisecond);

void BM_MixupViewRestingStep(benchmark::State& state) {
  App app;
  app.OpenAndSettle();
  for (auto _ : state) app.host->Step();
}
BENCHMARK(BM_MixupViewRestingStep);

}  // namespace
}  // namespace earwise

BENCHMARK_MAIN();
