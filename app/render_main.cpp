// earwise-render: loads a template into a canvas, runs it on virtual time and
// writes the last frame as a PNG, with no display needed (it uses SDL's
// offscreen video driver unless told otherwise). It prints how long drawing
// a frame took.
//
//   earwise-render --resources DIR --template Prefabs/HelloDemo --out frame.png [--seconds 1]
//                  [--width 640 --height 1136]
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "hello_demo.h"
#include "host/desktop/desktop_host.h"
#include "platform/resources.h"
#include "platform/template.h"

namespace {

constexpr const char* kUsage =
    "usage: earwise-render [--resources DIR] --template PATH --out FILE.png [--seconds S]"
    " [--width W --height H]\n"
    "       earwise-render --help | --version\n";

// Help that was asked for goes to the output; a wrong command line to the errors.
int Usage(bool asked = false) {
  (asked ? std::cout : std::cerr) << kUsage;
  return asked ? 0 : 2;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace earwise;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  DesktopHost::Options options;
  std::string templatePath, out;
  double seconds = 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--help" || arg == "-h") return Usage(true);
    if (arg == "--version") {
      std::cout << "earwise-render " << EARWISE_VERSION << "\n";
      return 0;
    }
    if (arg == "--resources") options.resources = value();
    else if (arg == "--template") templatePath = value();
    else if (arg == "--out") out = value();
    else if (arg == "--seconds") seconds = std::atof(value().c_str());
    else if (arg == "--width") options.width = std::atoi(value().c_str());
    else if (arg == "--height") options.height = std::atoi(value().c_str());
    else return Usage();
  }
  if (templatePath.empty() || out.empty()) return Usage();
  // A developer's tool: it runs from its build folder, where the build's
  // resources are the fallback.
  if (options.resources.empty()) {
    std::error_code error;
    options.resources = Resources::Locate(std::filesystem::read_symlink("/proc/self/exe", error).parent_path(),
                                          EARWISE_DEFAULT_RESOURCES);
  }
  try {
    options.seed = 1;
    options.vsync = false;
    DesktopHost host(options);
#ifdef EARWISE_WITH_DEMO
    host.registry().Register<HelloDemo>("HelloDemo");
#endif
    View* canvas = host.scene().CreateRoot("MainCanvas");
    canvas->canvasScaler.emplace();
    canvas->canvasScaler->referenceResolution = {640, 1136};
    canvas->canvasScaler->matchWidthOrHeight = 0.5f;
    host.scene().Instantiate(templatePath, canvas);
    host.RunHeadless(seconds);
    // The first frames fill the caches; the steady ones are what a user sees.
    std::vector<double> times = host.frameTimes();
    if (times.size() > 2) times.erase(times.begin(), times.begin() + 2);
    if (!host.SaveScreenshot(out)) {
      std::cerr << "earwise-render: could not write " << out << ": " << SDL_GetError() << "\n";
      return 1;
    }
    SDL_Rect v = host.Viewport();
    const auto& counters = host.renderer().counters();
    std::cout << "wrote " << out << " (" << v.w << " x " << v.h << ", " << SDL_GetCurrentVideoDriver() << ")\n"
              << "frames " << host.frameTimes().size() << ", draw median " << Percentile(times, 0.5) * 1000
              << " ms, p99 " << Percentile(times, 0.99) * 1000 << " ms, first " << host.frameTimes().front() * 1000
              << " ms\n"
              << "textures made: text " << counters.textBuilds << ", shapes " << counters.shapeBuilds << ", pictures "
              << counters.pictureBuilds << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "earwise-render: " << e.what() << "\n";
    return 1;
  }
}
