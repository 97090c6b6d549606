// Frame times of the home screen while it glides (side menu in and out, the
// switch between the note and chord maps) and while a finger scrolls the map,
// on a new profile and with every day open and starred; of the first lesson
// (its intro, a test left to time out, the summary); and the resident memory
// with the whole start scene and an instrument's clips loaded. Per scene it
// also prints how many frames were drawn at all, how much of the window each
// redrew, the pixels drawn by kind of work, and those moved with a scrolled
// list instead of drawn. A frame is the scene's work plus drawing and presenting, on
// SDL's software renderer (the offscreen driver unless a display is given;
// with a display, --software or SDL_RENDER_DRIVER=software asks for it).
//
//   app_frames_bench [--software] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/desktop/desktop_host.h"
#include "host/desktop/sdl_mixer_audio.h"
#include "host/store/memory_store.h"
#include "music/note.h"
#include "platform/input.h"
#include "platform/view.h"
#include "screens/lesson/lesson_manager.h"
#include "start_scene.h"

namespace {

using namespace earwise;

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::string(key).size(), nullptr, 10);
  return 0;
}

// The frames of a scene run alone, kept out of line so that a profiler can
// count them by name.
[[gnu::noinline]] void MeasuredFrame(DesktopHost& host) { host.Frame(1.0 / 60); }

// FNV-1a over the frame's pixels, a pixel at a time.
uint64_t FrameHash(DesktopHost& host) {
  SDL_Rect v = host.Viewport();
  std::vector<uint32_t> rgba(static_cast<size_t>(v.w) * static_cast<size_t>(v.h));
  if (SDL_RenderReadPixels(host.sdlRenderer(), &v, SDL_PIXELFORMAT_RGBA32, rgba.data(), v.w * 4) != 0) return 0;
  uint64_t hash = 1469598103934665603ull;
  for (uint32_t pixel : rgba) hash = (hash ^ pixel) * 1099511628211ull;
  return hash;
}

struct Bench {
  DesktopHost& host;
  std::vector<double> times;
  ViewRenderer::Counters counters{};  // at the start of the current scene
  bool measured = false;              // frames go through MeasuredFrame
  std::FILE* hashes = nullptr;        // a line per frame, when given

  double Frame() {
    auto start = std::chrono::steady_clock::now();
    if (measured) MeasuredFrame(host);
    else host.Frame(1.0 / 60);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    times.push_back(ms);
    if (hashes) std::fprintf(hashes, "%016llx\n", static_cast<unsigned long long>(FrameHash(host)));
    return ms;
  }
  void Frames(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) Frame();
  }
  View& Find(const char* name) {
    View* view = host.scene().Find(name);
    if (!view) throw std::runtime_error(std::string("no view ") + name);
    return *view;
  }
  void Tap(const char* name) {
    host.input().Tap(Find(name));
    host.scene().ApplyDestructions();
  }
  void Begin() {
    times.clear();
    counters = host.renderer().counters();
  }
};

struct Measured {
  std::string name;
  std::vector<double> times;
  double drawnShare = 0;                                  // of the frames, those drawn at all
  double damagedShare = 0;                                // of the window's pixels, redrawn per frame drawn
  double opaque = 0, blended = 0, plain = 0, tinted = 0;  // kilopixels per frame drawn
  double moved = 0;                                       // kilopixels per frame drawn, moved with a scrolled list
};

void Add(std::vector<Measured>& scenes, const std::string& name, const Bench& bench) {
  Measured* scene = nullptr;
  for (auto& s : scenes)
    if (s.name == name) scene = &s;
  if (!scene) {
    scene = &scenes.emplace_back();
    scene->name = name;
  }
  const auto& now = bench.host.renderer().counters();
  const auto& was = bench.counters;
  double drawn = static_cast<double>(now.framesDrawn - was.framesDrawn);
  SDL_Rect v = bench.host.Viewport();
  double frames = static_cast<double>(bench.times.size());
  double n = static_cast<double>(scene->times.size());
  auto blend = [&](double& into, double value) { into = (into * n + value * frames) / std::max(1.0, n + frames); };
  blend(scene->drawnShare, frames > 0 ? drawn / frames : 0);
  double per = std::max(1.0, drawn) * 1000;
  blend(scene->damagedShare,
        static_cast<double>(now.damagedPixels - was.damagedPixels) / std::max(1.0, drawn) / (v.w * v.h));
  blend(scene->opaque, static_cast<double>(now.opaqueFillPixels - was.opaqueFillPixels) / per);
  blend(scene->blended, static_cast<double>(now.blendedFillPixels - was.blendedFillPixels) / per);
  blend(scene->plain, static_cast<double>(now.plainCopyPixels - was.plainCopyPixels) / per);
  blend(scene->tinted, static_cast<double>(now.tintedCopyPixels - was.tintedCopyPixels) / per);
  blend(scene->moved, static_cast<double>(now.scrolledPixels - was.scrolledPixels) / per);
  scene->times.insert(scene->times.end(), bench.times.begin(), bench.times.end());
}

void Report(const Measured& scene) {
  const auto& t = scene.times;
  std::printf(
      "%-30s frames %5zu  median %6.2f ms  p99 %6.2f ms  max %6.2f ms  | drawn %3.0f %%, %3.0f %% of the "
      "window each; kpx opaque %.0f blended %.0f copied %.0f tinted %.0f moved %.0f\n",
      scene.name.c_str(), t.size(), Percentile(t, 0.5), Percentile(t, 0.99),
      t.empty() ? 0 : *std::max_element(t.begin(), t.end()), 100 * scene.drawnShare, 100 * scene.damagedShare,
      scene.opaque, scene.blended, scene.plain, scene.tinted, scene.moved);
}

// Every day of both tracks open and starred: the longest maps there are.
void FillMaps(MemoryStore& store) {
  std::string notes = "{\"starAmount\":129,\"currentUnlock\":42,\"score\":[";
  for (int d = 0; d < 43; ++d) notes += d ? ",3" : "3";
  store.SetString("ScoreJsonData", notes + "]}");
  std::string unlock, score;
  for (int d = 0; d < 42; ++d) {
    unlock += (d ? "," : "") + std::to_string(d);
    score += d ? ",3" : "3";
  }
  store.SetString("ScoreChordJsonData",
                  "{\"starAmount\":126,\"unlockList\":[" + unlock + "],\"score\":[" + score + "]}");
  // A profile this far in would open on the note of the day, which holds
  // the map still: it was answered a moment ago (far in the future).
  store.SetString("NOTDTimeTick", "9000000000000000000");
}

// A finger pulls the map up by 600 px over a second and back again.
void PullMap(Bench& bench, View& list) {
  Vec2 at = bench.host.input().ScreenCenter(list);
  for (float direction : {1.0f, -1.0f}) {
    bench.host.input().PointerDown(at);
    Vec2 finger = at;
    for (int i = 0; i < 60; ++i) {
      finger.y += direction * 10;
      bench.host.input().PointerMove(finger);
      bench.Frame();
    }
    bench.host.input().PointerUp(finger);
    bench.Frames(0.2);
  }
}

// The side menu in and out, the switch between the maps and a finger
// scrolling the map, `rounds` times.
void HomeScenes(Bench& bench, std::vector<Measured>& scenes, const std::string& suffix, int rounds) {
  for (int r = 0; r < rounds; ++r) {
    bench.Begin();
    bench.Tap("MenuButton");
    bench.Frames(0.7);
    bench.Tap("MenuCloseButton");
    bench.Frames(0.7);
    Add(scenes, "side menu in and out" + suffix, bench);

    bench.Begin();
    bench.Tap("ChordModeButton");
    bench.Frames(1);
    bench.Tap("NoteModeButton");
    bench.Frames(1);
    Add(scenes, "note/chord map switch" + suffix, bench);

    bench.Begin();
    PullMap(bench, bench.Find("maincanvas-content-mid-center"));
    Add(scenes, "scrolling the map" + suffix, bench);
  }
}

// Day 0 opened from the map: its glide in and demonstration, a test left to
// time out (the ring runs down every question), and the summary gliding in
// and resting.
void LessonScenes(Bench& bench, std::vector<Measured>& scenes) {
  using State = LessonManager::LessonState;
  auto state = [] { return LessonManager::instance ? LessonManager::instance->state : State::Exit; };
  bench.Begin();
  bench.Tap("selectedPanel0");
  bench.Frames(4.5);
  Add(scenes, "lesson: intro", bench);
  bench.Begin();
  bench.Tap("ReadyButton");
  for (int i = 0; i < 60 * 60 && state() < State::ExitLessonTest; ++i) bench.Frame();
  Add(scenes, "lesson: answering", bench);
  bench.Begin();
  for (int i = 0; i < 60 * 10 && state() != State::Summary; ++i) bench.Frame();
  bench.Frames(2);
  Add(scenes, "lesson: summary", bench);
}

// Day 0's test with every question answered right as it comes, 1.2 s into
// its five: the countdown, the ring running down, the keys and the answer's
// pulses, as bench/app/app-cpu.sh plays it in a window.
void LessonTestAnswered(Bench& bench, std::vector<Measured>& scenes) {
  using State = LessonManager::LessonState;
  auto lesson = [] { return LessonManager::instance.get(); };
  bench.Tap("selectedPanel0");
  for (int i = 0; i < 60 * 4.5; ++i) bench.host.Frame(1.0 / 60);
  bench.Tap("ReadyButton");
  bench.Begin();
  bench.measured = true;
  int waited = 0;  // frames into the current question's answer time
  for (int i = 0; i < 60 * 60 && lesson() && lesson()->state < State::ExitLessonTest; ++i) {
    waited = lesson()->state == State::WaitAnswer ? waited + 1 : 0;
    if (waited == 72) {
      std::string key = "Key-" + std::string(NoteEnumName(lesson()->currentAnswer));
      View* pressed = bench.Find("KeyboardTest").FindDescendant(key);
      if (!pressed) throw std::runtime_error("no key " + key);
      bench.host.input().Tap(*pressed);
      bench.host.scene().ApplyDestructions();
    }
    bench.Frame();
  }
  bench.measured = false;
  Add(scenes, "lesson: test answered", bench);
}

// A finger pulling the map up and back by 600 px, as often as `rounds`.
void ScrollAlone(Bench& bench, std::vector<Measured>& scenes, int rounds) {
  bench.Begin();
  bench.measured = true;
  View& list = bench.Find("maincanvas-content-mid-center");
  for (int r = 0; r < rounds; ++r) PullMap(bench, list);
  bench.measured = false;
  Add(scenes, "scrolling the map", bench);
}

std::unique_ptr<DesktopHost> StartApp(MemoryStore& store, SdlMixerAudio& audio, const Resources& resources,
                                      bool software) {
  store.SetInt("hadPlayedIntro", 1);  // a later start: the loading view, then home
  DesktopHost::Options options;
  options.store = &store;
  options.audio = &audio;
  options.seed = 1;
  options.vsync = false;
  options.softwareRenderer = software;
  options.resources = resources.root();
  // Otherwise SDL_RENDER_DRIVER picks the renderer where there is a display.
  auto host = std::make_unique<DesktopHost>(options);
  RegisterAppComponents(host->registry());
  BuildStartScene(host->scene());
  // The loading view and its hand-over to the home screen.
  for (int i = 0; i < 60 * 4; ++i) host->Frame(1.0 / 60);
  return host;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  bool software = false;
  std::string only, hashFile;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--software") software = true;
    else if (arg == "--only" && i + 1 < argc) only = argv[++i];
    else if (arg == "--hashes" && i + 1 < argc) hashFile = argv[++i];
    else rounds = std::atoi(argv[i]);
  }
  if (!only.empty() && only != "lesson-test" && only != "scroll") {
    std::fprintf(stderr, "app_frames_bench: no scene %s to run alone (lesson-test or scroll)\n", only.c_str());
    return 2;
  }
  std::FILE* hashes = nullptr;
  if (!hashFile.empty() && !(hashes = std::fopen(hashFile.c_str(), "w"))) {
    std::fprintf(stderr, "app_frames_bench: cannot write %s\n", hashFile.c_str());
    return 1;
  }
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // Before the mixer's loader thread starts: a variable set while another
  // thread reads the environment can crash it (the host would set them).
  PrepareDesktopEnvironment();
  try {
    Resources resources(Resources::Locate(EARWISE_DEFAULT_RESOURCES, EARWISE_DEFAULT_RESOURCES));
    SdlMixerAudio audio(resources);
    std::vector<Measured> scenes;
    std::string renderer;
    if (!only.empty()) {
      MemoryStore store;
      auto host = StartApp(store, audio, resources, software);
      audio.WaitUntilLoaded();
      Bench bench{*host, {}};
      bench.hashes = hashes;
      if (only == "lesson-test") LessonTestAnswered(bench, scenes);
      else ScrollAlone(bench, scenes, std::max(1, rounds));
      if (hashes) std::fclose(hashes);
      for (const Measured& scene : scenes) Report(scene);
      return 0;
    }
    {
      MemoryStore store;
      auto host = StartApp(store, audio, resources, software);
      Bench bench{*host, {}};
      bench.hashes = hashes;
      HomeScenes(bench, scenes, "", rounds);
      audio.WaitUntilLoaded();
      std::printf("resident memory with the home screen up: %.1f MiB (peak so far %.1f MiB); clips %zu KiB\n",
                  StatusKiB("VmRSS:") / 1024.0, StatusKiB("VmHWM:") / 1024.0, audio.LiveClipBytes() / 1024);
      LessonScenes(bench, scenes);
      SDL_RendererInfo info{};
      SDL_GetRendererInfo(host->sdlRenderer(), &info);
      renderer = std::string("video driver ") + SDL_GetCurrentVideoDriver() + ", renderer " + info.name;
    }
    {
      MemoryStore store;
      FillMaps(store);
      auto host = StartApp(store, audio, resources, software);
      Bench bench{*host, {}};
      bench.hashes = hashes;
      HomeScenes(bench, scenes, ", full map", std::max(1, rounds / 2));
    }
    if (hashes) std::fclose(hashes);
    std::printf("%s, %d rounds\n", renderer.c_str(), rounds);
    Measured all;
    all.name = "every frame above";
    for (const Measured& scene : scenes) {
      Report(scene);
      all.times.insert(all.times.end(), scene.times.begin(), scene.times.end());
    }
    std::vector<double> worst;
    for (const Measured& scene : scenes) worst.push_back(Percentile(scene.times, 0.99));
    std::printf("%-30s frames %5zu  median %6.2f ms  p99 %6.2f ms; worst scene p99 %.2f ms\n", all.name.c_str(),
                all.times.size(), Percentile(all.times, 0.5), Percentile(all.times, 0.99),
                *std::max_element(worst.begin(), worst.end()));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "app_frames_bench: %s\n", e.what());
    return 1;
  }
}
