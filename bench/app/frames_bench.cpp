// Frame times of the home screen while it glides (side menu in and out, the
// switch between the note and chord maps) and while a finger scrolls the map,
// and the resident memory with the whole start scene and an instrument's
// clips loaded. A frame is the scene's work plus drawing and presenting, on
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
#include "platform/input.h"
#include "platform/view.h"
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

struct Bench {
  DesktopHost& host;
  std::vector<double> times;

  double Frame() {
    auto start = std::chrono::steady_clock::now();
    host.Frame(1.0 / 60);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    times.push_back(ms);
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
};

void Report(const char* what, const std::vector<double>& times) {
  std::printf("%-28s frames %5zu  median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", what, times.size(),
              Percentile(times, 0.5), Percentile(times, 0.99), times.empty() ? 0 : *std::max_element(times.begin(), times.end()));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  bool software = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--software") software = true;
    else rounds = std::atoi(argv[i]);
  }
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  try {
    MemoryStore store;
    store.SetInt("hadPlayedIntro", 1);  // a later start: the loading view, then home
    Resources resources(Resources::Locate(EARWISE_DEFAULT_RESOURCES, EARWISE_DEFAULT_RESOURCES));
    SdlMixerAudio audio(resources);
    DesktopHost::Options options;
    options.store = &store;
    options.audio = &audio;
    options.seed = 1;
    options.vsync = false;
    options.softwareRenderer = software;
    // Otherwise SDL_RENDER_DRIVER picks the renderer where there is a display.
    DesktopHost host(options);
    RegisterAppComponents(host.registry());
    BuildStartScene(host.scene());
    Bench bench{host, {}};
    bench.Frames(4);  // the loading view and its hand-over

    std::vector<double> menu, maps, scroll;
    for (int r = 0; r < rounds; ++r) {
      bench.times.clear();
      bench.Tap("MenuButton");
      bench.Frames(0.7);
      bench.Tap("MenuCloseButton");
      bench.Frames(0.7);
      menu.insert(menu.end(), bench.times.begin(), bench.times.end());

      bench.times.clear();
      bench.Tap("ChordModeButton");
      bench.Frames(1);
      bench.Tap("NoteModeButton");
      bench.Frames(1);
      maps.insert(maps.end(), bench.times.begin(), bench.times.end());

      // A finger pulls the map up by 600 px over a second and back again.
      bench.times.clear();
      View& list = bench.Find("maincanvas-content-mid-center");
      Vec2 at = host.input().ScreenCenter(list);
      for (float direction : {1.0f, -1.0f}) {
        host.input().PointerDown(at);
        Vec2 finger = at;
        for (int i = 0; i < 60; ++i) {
          finger.y += direction * 10;
          host.input().PointerMove(finger);
          bench.Frame();
        }
        host.input().PointerUp(finger);
        bench.Frames(0.2);
      }
      scroll.insert(scroll.end(), bench.times.begin(), bench.times.end());
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(host.sdlRenderer(), &info);
    std::printf("video driver %s, renderer %s, %d rounds\n", SDL_GetCurrentVideoDriver(), info.name, rounds);
    Report("side menu in and out", menu);
    Report("note/chord map switch", maps);
    Report("scrolling the map", scroll);
    std::vector<double> all = menu;
    all.insert(all.end(), maps.begin(), maps.end());
    all.insert(all.end(), scroll.begin(), scroll.end());
    Report("all of the above", all);
    std::printf("resident memory now %.1f MiB, peak %.1f MiB; clips %zu KiB\n", StatusKiB("VmRSS:") / 1024.0,
                StatusKiB("VmHWM:") / 1024.0, audio.LiveClipBytes() / 1024);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "app_frames_bench: %s\n", e.what());
    return 1;
  }
}
