// Engine costs on scenes the size of a busy screen: a 2,000-view tree with
// 200 components, searches across it, broadcasts and template instancing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "host/headless/headless_host.h"
#include "platform/registry.h"
#include "platform/template.h"

namespace earwise {
namespace {

// A component with the work of a typical controller step: read the clock,
// nudge a view toward a target.
class Glider : public Component {
 public:
  static void Describe(ClassBuilder<Glider>& c) { c.Handler("Refresh", &Glider::Refresh); }
  void Refresh() { ++refreshed; }
  int refreshed = 0;

 protected:
  void OnFixedStep() override {
    Vec2& p = view().rect.anchoredPosition;
    p = p + (Vec2{0, 100} - p) * 0.2f;
  }
};

// Canvas with 20 panels of 99 views each (2,000 views in all), every tenth
// view carrying a Glider (200 components).
View* BuildScene(HeadlessHost& host) {
  host.registry().Register<Glider>("Glider");
  View* canvas = host.scene().CreateRoot("Canvas");
  int made = 1;
  for (int panel = 0; made < 2000; ++panel) {
    View* p = canvas->AddChild("Panel" + std::to_string(panel));
    ++made;
    for (int i = 0; i < 98 && made < 2000; ++i, ++made) {
      View* v = p->AddChild("View" + std::to_string(made));
      v->image.emplace();
      if (made % 10 == 0) v->AddComponent<Glider>();
    }
  }
  return canvas;
}

void BM_FrameWithOneFixedStep(benchmark::State& state) {
  HeadlessHost host;
  BuildScene(host);
  host.Step();
  for (auto _ : state) host.scene().AdvanceFrame(host.scene().clock().fixedDeltaTime);
  state.SetLabel("2000 views, 200 components");
}
BENCHMARK(BM_FrameWithOneFixedStep);

void BM_FindByNameAcrossScene(benchmark::State& state) {
  HeadlessHost host;
  BuildScene(host);
  for (auto _ : state) benchmark::DoNotOptimize(host.scene().Find("View1999"));
  state.SetLabel("last view of 2000");
}
BENCHMARK(BM_FindByNameAcrossScene);

void BM_BroadcastTo100Components(benchmark::State& state) {
  HeadlessHost host;
  View* canvas = BuildScene(host);
  // Ten panels of the twenty hold 100 of the Gliders.
  View* holder = host.scene().CreateRoot("Holder");
  for (int i = 0; i < 10; ++i) canvas->Find("Panel" + std::to_string(i))->SetParent(holder, false);
  for (auto _ : state) host.scene().Broadcast(*holder, "Refresh");
  state.SetLabel("990 shown views, 100 receivers");
}
BENCHMARK(BM_BroadcastTo100Components);

void BM_Instantiate300ViewTemplate(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / "earwise-bench-templates";
  fs::create_directories(root / "Prefabs");
  {
    Json rows = Json::array();
    for (int i = 0; i < 299; ++i)
      rows.push_back({{"name", "Row" + std::to_string(i)},
                      {"rect", {{"pos", {0, -40 * i}}, {"size", {576, 36}}}},
                      {"label", {{"text", "Row " + std::to_string(i)}, {"size", 28}}}});
    Json file = {{"root", {{"name", "Big"}, {"rect", {{"stretch", true}}}, {"children", rows}}}};
    std::ofstream(root / "Prefabs/Big.json") << file.dump();
  }
  HeadlessHost host{HeadlessHost::Options{.resources = root}};
  View* canvas = host.scene().CreateRoot("Canvas");
  for (auto _ : state) {
    View* instance = host.scene().Instantiate("Prefabs/Big", canvas);
    host.scene().DestroyNow(instance);
    host.Step();  // frees the destroyed instance
  }
  state.SetLabel("300 views, parsed once, built each time");
}
BENCHMARK(BM_Instantiate300ViewTemplate);

}  // namespace
}  // namespace earwise

BENCHMARK_MAIN();
