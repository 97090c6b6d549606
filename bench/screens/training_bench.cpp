// What the training screen costs: opening it (the template with its 24 note
// and root toggles, built and glided in), a tap on a toggle with its
// selection rule, a resting step, and one whole question (asked, answered,
// marked, and the wait to the next). Each step figure is the whole app's
// frame on the headless host (one fixed step per frame at 50 frames a
// second), so the idle home screen's frame is printed beside it.
#include <benchmark/benchmark.h>

#include <memory>

#include "host/headless/headless_host.h"
#include "platform/controls.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/training/training_manager.h"
#include "start_scene.h"

namespace earwise {
namespace {

using TrainingState = TrainingManager::TrainingState;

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
  }
  TrainingManager* OpenAndSettle() {
    MainManager::instance->SwapToMainTraining();
    TrainingManager* training = TrainingManager::instance.get();
    while (!training->WaitsOnSelection()) host->Step();
    return training;
  }
  std::unique_ptr<HeadlessHost> host;
};

void BM_HomeScreenIdleStep(benchmark::State& state) {
  App app;
  for (auto _ : state) app.host->Step();
}
BENCHMARK(BM_HomeScreenIdleStep);

// From the side menu's button until the screen rests: the template is built
// and the panel glides in.
void BM_OpenTrainingUntilItRests(benchmark::State& state) {
  App app;
  for (auto _ : state) {
    TrainingManager* training = app.OpenAndSettle();
    state.PauseTiming();
    app.host->scene().DestroyNow(&training->view());
    app.host->Step();
    MainManager::instance->state = MainManager::MainState::ShowLessonNoteMenu;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenTrainingUntilItRests)->Unit(benchmark::kMillisecond);

// Building the screen alone, without its glide.
void BM_BuildTrainingScreen(benchmark::State& state) {
  App app;
  for (auto _ : state) {
    MainManager::instance->SwapToMainTraining();
    state.PauseTiming();
    app.host->scene().DestroyNow(&TrainingManager::instance->view());
    app.host->Step();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildTrainingScreen)->Unit(benchmark::kMillisecond);

void BM_TrainingRestingStep(benchmark::State& state) {
  App app;
  app.OpenAndSettle();
  for (auto _ : state) app.host->Step();
}
BENCHMARK(BM_TrainingRestingStep);

// A tap on a note toggle, its rule, and the rule's own toggle changes: with
// four notes chosen, each tap on a fifth drops the first.
void BM_TrainingNoteToggleTap(benchmark::State& state) {
  App app;
  TrainingManager* training = app.OpenAndSettle();
  int next = 1;
  for (auto _ : state) {
    ClickToggle(*training->noteToggle[static_cast<size_t>(next)]);
    next = (next + 1) % 12;
  }
  benchmark::DoNotOptimize(training->noteSelecteds.size());
}
BENCHMARK(BM_TrainingNoteToggleTap);

// One question from its asking to the next one's: the ask step (a name, a
// sound, the disc's animation), the answer with its two colour pulses, and
// the second of steps between.
void BM_TrainingOneQuestion(benchmark::State& state) {
  App app;
  TrainingManager* training = app.OpenAndSettle();
  training->ShowSecoundPanelChord_Button();
  while (training->state != TrainingState::WaitingAnwser) app.host->Step();
  for (auto _ : state) {
    training->questionCounter = 1;  // never reach the summary
    training->Yes();
    while (training->state != TrainingState::WaitingAnwser) app.host->Step();
  }
}
BENCHMARK(BM_TrainingOneQuestion)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace earwise

BENCHMARK_MAIN();
