// What one fixed step of the lesson screen costs, in the phases where it does
// the most: the glide in, the demonstration, and the question cycle. Each
// figure is the whole app's frame on the headless host (one fixed step per
// frame at 50 steps and 50 frames a second), so the baseline of an idle home
// screen is printed beside it.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/data_manager.h"
#include "host/headless/headless_host.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/lesson/lesson_manager.h"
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
  }
  LessonManager* Open(int day) {
    MainManager::instance->state = MainManager::MainState::LessonMode;
    View* panel = host->scene().Instantiate("Prefabs/LessonPanel", MainManager::instance->mainCanvas.get());
    auto* lesson = panel->GetComponent<LessonManager>();
    lesson->LoadLesson(day);
    return lesson;
  }
  std::unique_ptr<HeadlessHost> host;
};

void BM_HomeScreenIdleStep(benchmark::State& state) {
  App app;
  for (auto _ : state) app.host->Step();
}
BENCHMARK(BM_HomeScreenIdleStep);

// A lesson kept in one phase: after every step it is put back if it left.
void RunLessonPhase(benchmark::State& state, LessonManager::LessonState phase) {
  App app;
  LessonManager* lesson = app.Open(0);
  using S = LessonManager::LessonState;
  for (int i = 0; i < 600 && lesson->state != S::ListenToNote; ++i) app.host->Step();
  if (phase == S::PlayQuestion || phase == S::WaitAnswer) {
    lesson->EnterTest();
    for (int i = 0; i < 600 && lesson->state != S::PlayQuestion; ++i) app.host->Step();
  }
  for (auto _ : state) {
    lesson->state = phase;
    lesson->leftQuestionTime = LessonManager::maxQuestionTime;
    lesson->leftAnwserTime = 0;
    app.host->Step();
  }
}

void BM_LessonDemonstrationStep(benchmark::State& state) {
  RunLessonPhase(state, LessonManager::LessonState::AutoPlayNote);
}
void BM_LessonFreePlayStep(benchmark::State& state) { RunLessonPhase(state, LessonManager::LessonState::ListenToNote); }
void BM_LessonCountdownStep(benchmark::State& state) {
  RunLessonPhase(state, LessonManager::LessonState::PlayQuestion);
}
void BM_LessonAnswerWaitStep(benchmark::State& state) { RunLessonPhase(state, LessonManager::LessonState::WaitAnswer); }
BENCHMARK(BM_LessonDemonstrationStep);
BENCHMARK(BM_LessonFreePlayStep);
BENCHMARK(BM_LessonCountdownStep);
BENCHMARK(BM_LessonAnswerWaitStep);

// The glide in, from the moment the map opens the screen until it rests.
void BM_OpenLessonUntilItRests(benchmark::State& state) {
  App app;
  app.host->store().SetInt("hadPlayed0", 1);
  for (auto _ : state) {
    LessonManager* lesson = app.Open(0);
    while (lesson->state != LessonManager::LessonState::ListenToNote) app.host->Step();
    state.PauseTiming();
    app.host->scene().DestroyNow(&lesson->view());
    app.host->Step();
    MainManager::instance->state = MainManager::MainState::ShowLessonNoteMenu;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenLessonUntilItRests)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace earwise

BENCHMARK_MAIN();
