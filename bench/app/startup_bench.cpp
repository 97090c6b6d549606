// Start to first frame: the time from starting the `earwise` process to its
// first presented frame, with the instrument's clips loaded, over several
// runs, beside the same for a bare SDL2 window (app_bare_window) started in
// turn with them. Run it where the app gets a display (scripts/measure-app.sh
// runs it under Xvfb with SDL's software renderer).
//
//   app_startup_bench [RUNS] [EARWISE_BINARY]
// Another binary (an older build, say) is measured in place of this
// build's, against the same bare window.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

// Handed to posix_spawn in Start, so the child inherits the SDL variables that main sets with
// setenv.
extern char** environ;

namespace {

// The stages a start reports, in order, before its first frame.
const char* kStages[] = {"profile-open", "window-open", "scene-built"};

// Each figure stays at -1 until the child's output supplies it; main takes a negative firstFrameMs
// as a failed start.
struct Run {
  double firstFrameMs = -1;
  std::vector<double> stageMs;  // by kStages
  long clipKiB = -1;
  long peakKiB = -1;
};

// Nanoseconds on the steady clock. The app's stamps can be subtracted from this only because they
// are monotonic times too, not times since its own start.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads the number after the first "key " in the text, so "clip-kib 5120" gives 5120, and a
// missing key gives -1. The added space keeps a key from matching a longer one that begins with
// it.
long Figure(const std::string& text, const std::string& key) {
  size_t at = text.find(key + " ");
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size() + 1);
}

const char* appBinary = EARWISE_APP_BINARY;

Run Start(const std::filesystem::path& profile, bool bare = false) {
  std::string out = (profile / "out.txt").string();
  std::vector<std::string> args = {appBinary, "--data-dir", profile.string(), "--seconds", "0", "--report-times"};
  if (bare) args = {EARWISE_BARE_WINDOW_BINARY};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Run run;
  pid_t pid = 0;
  int64_t started = Now();
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  FILE* file = std::fopen(out.c_str(), "r");
  std::string text;
  if (file) {
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
  }
  long firstFrame = Figure(text, "first-frame-monotonic-ns");
  if (firstFrame > 0) run.firstFrameMs = static_cast<double>(firstFrame - started) / 1e6;
  for (const char* stage : kStages) {
    long at = Figure(text, std::string("stage-") + stage + "-monotonic-ns");
    run.stageMs.push_back(at > 0 ? static_cast<double>(at - started) / 1e6 : -1);
  }
  run.clipKiB = Figure(text, "clip-kib");
  run.peakKiB = Figure(text, "peak-resident-kib");
  return run;
}

// Takes a copy, so sorting leaves the caller's order alone. Of 11 values it picks index 5, the
// sixth smallest; an even count gives the upper of the middle two.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 11;
  if (argc > 2) appBinary = argv[2];
  // Where the clips come from matters: an unopened sound device would load none.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_RENDER_DRIVER", "software", 0);
  auto base = std::filesystem::temp_directory_path() / ("earwise-startup-" + std::to_string(getpid()));
  // Each round starts the app on a new profile, again on that profile, and
  // the bare window, so that all three see the machine as it is then.
  const char* names[] = {"first start", "later start", "bare SDL2"};
  std::vector<double> times[3];
  std::vector<std::vector<double>> stages[2];
  long clipKiB[2] = {0, 0}, peakKiB[2] = {0, 0};
  for (auto& s : stages) s.resize(std::size(kStages));
  for (int i = 0; i < runs; ++i) {
    auto profile = base / std::to_string(i);
    std::filesystem::create_directories(profile);
    for (int kind = 0; kind < 3; ++kind) {
      Run run = Start(profile, kind == 2);
      if (run.firstFrameMs < 0) {
        std::cerr << "app_startup_bench: " << names[kind] << " reported no first frame\n";
        return 1;
      }
      times[kind].push_back(run.firstFrameMs);
      if (kind == 2) continue;
      for (size_t k = 0; k < run.stageMs.size(); ++k) stages[kind][k].push_back(run.stageMs[k]);
      clipKiB[kind] = run.clipKiB;
      peakKiB[kind] = std::max(peakKiB[kind], run.peakKiB);
    }
  }
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<double> sorted = times[kind];
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-12s start to first frame: median %.1f ms, min %.1f, max %.1f over %d runs", names[kind],
                Median(sorted), sorted.front(), sorted.back(), runs);
    if (kind == 2) {
      std::printf("\n");
      continue;
    }
    std::printf("; clips %ld KiB; peak RSS %.1f MiB\n", clipKiB[kind], static_cast<double>(peakKiB[kind]) / 1024);
    std::printf("%-12s   medians:", "");
    for (size_t k = 0; k < stages[kind].size(); ++k)
      std::printf(" %s at %.1f ms,", kStages[k], Median(stages[kind][k]));
    std::printf(" first frame at %.1f ms\n", Median(sorted));
  }
  double bare = Median(times[2]);
  std::printf("against the bare SDL2 window: first start %.2f x, later start %.2f x (goal: <= 1.5 x)\n",
              Median(times[0]) / bare, Median(times[1]) / bare);
  std::filesystem::remove_all(base);
  return 0;
}
