// earwise: the desktop app.
//
//   earwise [--data-dir DIR] [--resources DIR] [--script FILE] [--headless]
//           [--screenshot FILE.png] [--seconds N] [--seed N] [--key-hints on|off]
//           [--cloud-config FILE] [--screen WxH]
//   earwise --help | --version
//
// The profile is an SQLite file under $XDG_DATA_HOME/earwise (else
// ~/.local/share/earwise); the resources are found beside the binary.
// With --headless a script runs on virtual time as fast as it can, drawing
// every frame off screen; without it the script plays in the window.
// --key-hints off stops showing the computer keys' letters on the on-screen
// keys (the choice is kept in the profile; on brings them back).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "host/desktop/desktop_host.h"
#include "host/desktop/image_library.h"
#include "host/desktop/quit_signals.h"
#include "host/desktop/sdl_mixer_audio.h"
#include "host/net/cloud_module.h"
#include "host/store/profile_lock.h"
#include "host/store/retrying_store.h"
#include "host/store/sqlite_store.h"
#include "keyboard/real_keys.h"
#include "platform/resources.h"
#include "platform/template.h"
#include "save_notice.h"
#include "script.h"
#include "start_scene.h"

namespace {

using namespace earwise;
namespace fs = std::filesystem;

struct Arguments {
  std::optional<fs::path> dataDir;
  std::optional<fs::path> resources;
  std::optional<fs::path> script;
  std::optional<fs::path> cloudConfig;
  std::optional<std::string> screenshot;
  std::optional<double> seconds;
  uint32_t seed = 0;
  std::optional<bool> keyHints;
  std::optional<Vec2> screen;  // a phone's screen in pixels, instead of the canvas fitted
  bool headless = false;
  bool reportTimes = false;  // for the start-up measurement
};

constexpr const char* kUsage =
    "usage: earwise [--data-dir DIR] [--resources DIR] [--script FILE] [--headless]\n"
    "               [--screenshot FILE.png] [--seconds N] [--seed N] [--key-hints on|off]\n"
    "               [--cloud-config FILE] [--screen WxH]\n"
    "       earwise --help | --version\n";

// What a question about the program itself (not a run) asked for.
enum class Ask { Run, Help, Version };

// Help that was asked for goes to the output and is no failure; a wrong
// command line goes to the errors.
int Usage(const std::string& problem) {
  if (problem.empty()) {
    std::cout << kUsage
              << "  --data-dir DIR        the profile (store.sqlite) in DIR\n"
                 "  --resources DIR       catalogs, templates and pictures from DIR\n"
                 "  --script FILE         drive the app by the lines of FILE (see earwise(1))\n"
                 "  --headless            off screen on virtual time, silent unless SDL_AUDIODRIVER says\n"
                 "  --screenshot FILE.png write the last frame shown\n"
                 "  --seconds N           run N seconds without a script (1 by default)\n"
                 "  --seed N              the random seed (1 by default when headless)\n"
                 "  --key-hints on|off    show the computer keys' letters on the piano keys (kept in the profile)\n"
                 "  --cloud-config FILE   sign-in and sync settings (below)\n"
                 "  --screen WxH          a screen of W x H pixels filled, as on a phone (--screen 1071x2379)\n"
                 "  --version             the version of Earwise\n"
                 "Escape presses the screen's close or back button; Ctrl+Q (or closing the window) quits.\n"
                 "A S D F G H J and W E T Y U play the piano keys, Space presses the main button; so do\n"
                 "the notes of a MIDI keyboard.\n"
                 "\n"
                 "Sign-in and sync need an earwise-sync server (see earwise-sync(8)). Point the\n"
                 "app at it with these settings, as environment variables or NAME = value lines\n"
                 "in --cloud-config FILE (else $EARWISE_CLOUD_CONFIG, else\n"
                 "$XDG_CONFIG_HOME/earwise/cloud.conf); the environment wins:\n";
    for (const auto& [name, meaning] : net::CloudSettingNames()) std::cout << "  " << name << "  " << meaning << "\n";
    std::cout << "Without EARWISE_SYNC_URL everything stays on this computer.\n";
    return 0;
  }
  std::cerr << "earwise: " << problem << "\n" << kUsage;
  return 2;
}

std::optional<Arguments> Parse(int argc, char** argv, std::string& problem, Ask& ask) {
  Arguments args;
  ask = Ask::Run;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) {
        problem = arg + " needs a value";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    // strtod also reads "inf" and "nan", which no option means.
    auto number = [&](double& out, double most, bool whole) {
      auto text = value();
      if (!text) return false;
      char* end = nullptr;
      out = std::strtod(text->c_str(), &end);
      if (text->empty() || *end != '\0' || !std::isfinite(out) || out < 0 || out > most ||
          (whole && out != std::floor(out))) {
        std::ostringstream range;
        range.precision(12);
        range << (whole ? " needs a whole number from 0 to " : " needs a number from 0 to ") << most;
        problem = arg + range.str() + ", not \"" + *text + "\"";
        return false;
      }
      return true;
    };
    if (arg == "--headless") {
      args.headless = true;
    } else if (arg == "--report-times") {
      args.reportTimes = true;
    } else if (arg == "--data-dir" || arg == "--resources" || arg == "--script" || arg == "--screenshot" ||
               arg == "--cloud-config") {
      auto text = value();
      if (!text) return std::nullopt;
      if (arg == "--data-dir") args.dataDir = *text;
      else if (arg == "--cloud-config") args.cloudConfig = *text;
      else if (arg == "--resources") args.resources = *text;
      else if (arg == "--script") args.script = *text;
      else args.screenshot = *text;
    } else if (arg == "--seconds") {
      double seconds = 0;
      // A week of frames is a typo, not a run.
      if (!number(seconds, 7 * 24 * 3600, false)) return std::nullopt;
      args.seconds = seconds;
    } else if (arg == "--seed") {
      double seed = 0;
      if (!number(seed, std::numeric_limits<uint32_t>::max(), true)) return std::nullopt;
      args.seed = static_cast<uint32_t>(seed);
    } else if (arg == "--key-hints") {
      auto text = value();
      if (!text) return std::nullopt;
      if (*text != "on" && *text != "off") {
        problem = "--key-hints is on or off, not \"" + *text + "\"";
        return std::nullopt;
      }
      args.keyHints = *text == "on";
    } else if (arg == "--screen") {
      auto text = value();
      if (!text) return std::nullopt;
      int w = 0, h = 0;
      char x = 0, rest = 0;
      if (std::sscanf(text->c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') || w < 64 ||
          h < 64 || w > 8192 || h > 8192) {
        problem = "--screen is WIDTHxHEIGHT in pixels, each from 64 to 8192, not \"" + *text + "\"";
        return std::nullopt;
      }
      args.screen = Vec2{static_cast<float>(w), static_cast<float>(h)};
    } else if (arg == "--help" || arg == "-h" || arg == "--version") {
      ask = arg == "--version" ? Ask::Version : Ask::Help;
      problem.clear();
      return std::nullopt;
    } else {
      problem = "unknown option " + arg;
      return std::nullopt;
    }
  }
  return args;
}

// Where the profile lives, as the XDG base directories have it.
std::optional<fs::path> DataDir(const Arguments& args) {
  if (args.dataDir) return *args.dataDir;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "earwise";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / "earwise";
  return std::nullopt;
}

fs::path ExecutableDir(const char* argv0) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) self = fs::absolute(argv0, error);
  return self.parent_path();
}

bool HaveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// The host as a script sees it: virtual time when headless, the clock on
// the wall in the window. A headless run whose sound is recorded to a file
// (SDL's disk driver) keeps pace with the mixer, frame by frame, so the
// recording holds the notes at the moments the script played them.
class HostTarget : public ScriptTarget {
 public:
  HostTarget(DesktopHost& host, KeyValueStore& store, bool headless, SdlMixerAudio& audio)
      : host_(host), store_(store), headless_(headless),
        recording_(headless && audio.RecordsToFile() ? &audio : nullptr),
        soundAt_(recording_ ? recording_->MixedSeconds() : 0) {}
  Scene& scene() override { return host_.scene(); }
  InputRouter& input() override { return host_.input(); }
  const ComponentRegistry& registry() override { return host_.registry(); }
  KeyValueStore& store() override { return store_; }
  void Advance(double seconds) override {
    if (!headless_) {
      host_.RunFor(seconds);
      return;
    }
    if (!recording_) {
      host_.RunHeadless(seconds);
      return;
    }
    int frames = static_cast<int>(std::ceil(seconds * 60 - 1e-9));
    for (int i = 0; i < frames && !Quitting(); ++i) {
      if (!recording_) {  // given up on below: the rest runs unpaced
        host_.RunHeadless(1.0 / 60);
        continue;
      }
      // The mixer may run ahead of a slow frame; held, it waits for it.
      recording_->HoldMixer();
      host_.RunHeadless(1.0 / 60);
      recording_->ReleaseMixer();
      soundAt_ += 1.0 / 60;
      if (!recording_->WaitUntilMixed(soundAt_, 2.0)) {
        std::cerr << "earwise: the sound recording stalled; going on without it\n";
        recording_ = nullptr;
      }
    }
  }
  void Back() override { host_.PressBack(); }
  bool Shot(const std::string& file, std::string& error) override {
    fs::path parent = fs::path(file).parent_path();
    std::error_code missing;
    if (!parent.empty() && !fs::is_directory(parent, missing)) {
      error = "there is no folder " + parent.string();
      return false;
    }
    return host_.SaveScreenshot(file, &error);
  }
  bool Quitting() override { return host_.device().QuitRequested(); }
  bool Reseed(uint32_t seed) override {
    host_.random().Reseed(seed);
    return true;
  }

 private:
  DesktopHost& host_;
  KeyValueStore& store_;
  bool headless_;
  SdlMixerAudio* recording_;
  double soundAt_;  // where in the recording the run is
};

int64_t MonotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

int Run(const Arguments& args, const char* argv0) {
  // SIGTERM and SIGINT end the run from any state, through the same saves
  // as closing the window.
  QuitSignals quitSignals;
  std::vector<ScriptCommand> commands;
  if (args.script) {
    std::error_code kind;
    // A folder opens as an empty stream, which would run no script at all.
    if (fs::is_directory(*args.script, kind)) {
      std::cerr << "earwise: the script " << args.script->string() << " is a folder; give a script file\n";
      return 2;
    }
    std::ifstream file(*args.script, std::ios::binary);
    if (!file) {
      std::cerr << "earwise: cannot read the script " << args.script->string() << "\n";
      return 2;
    }
    // Read up to the limit and a little past it, whatever the file is.
    std::string text;
    char piece[64 * 1024];
    while (file && text.size() <= kMaxScriptBytes) {
      file.read(piece, sizeof piece);
      text.append(piece, static_cast<size_t>(file.gcount()));
    }
    if (text.size() > kMaxScriptBytes) {
      std::cerr << "earwise: the script " << args.script->string() << " is too large: " << ScriptTooLarge() << "\n";
      return 2;
    }
    try {
      commands = ParseScript(text);
    } catch (const ScriptError& e) {
      std::cerr << args.script->string() << ": " << e.what() << "\n";
      return 2;
    }
  }

  if (args.headless) {
    // Nothing shows and nothing is heard: frames go to an off-screen window
    // and the mixer to a device that plays nowhere, at full speed.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  } else if (!HaveDisplay() && !std::getenv("SDL_VIDEODRIVER")) {
    std::cerr << "earwise: no display ($DISPLAY and $WAYLAND_DISPLAY are empty); "
                 "use --headless --screenshot FILE.png to see a frame without one\n";
    return 1;
  }

  // The environment is set before the first thread starts, then SDL_mixer
  // and SDL_image are opened on threads while the profile and the window
  // open.
  PrepareDesktopEnvironment();
  SdlMixerAudio::LoadLibrarySoon();
  ImageLibrarySoon();

  fs::path resourcesDir = args.resources ? *args.resources : Resources::Locate(ExecutableDir(argv0));
  if (!fs::is_directory(resourcesDir)) {
    std::cerr << "earwise: no resources folder at " << resourcesDir.string() << " (give one with --resources)\n";
    return 1;
  }

  std::optional<fs::path> dataDir = DataDir(args);
  if (!dataDir) {
    std::cerr << "earwise: no $HOME or $XDG_DATA_HOME for the profile; give a folder with --data-dir\n";
    return 1;
  }
  // One app per profile: a second one would save its records over the
  // first one's. Being open already is not an error, just nothing to do.
  std::optional<ProfileLock> lock;
  try {
    std::string holder;
    lock = ProfileLock::Take(*dataDir, &holder);
    if (!lock) {
      std::cerr << "earwise: "
                << ProfileLock::InUseMessage("the profile " + dataDir->string() +
                                             (holder.empty() ? "" : " (process " + holder + ")"))
                << "; use that window, or give another profile with --data-dir\n";
      return 0;
    }
  } catch (const ProfileLock::Error& e) {
    std::cerr << "earwise: cannot open the profile: " << e.what() << "\n";
    return 1;
  }
  std::unique_ptr<SqliteStore> disk;
  try {
    disk = std::make_unique<SqliteStore>(*dataDir / "store.sqlite");
  } catch (const std::exception& e) {
    std::cerr << "earwise: cannot open the profile: " << e.what() << "\n";
    return 1;
  }
  // A save that fails (a full disk) keeps the app and its records going and
  // is tried again with the next one.
  RetryingStore retrying(*disk);
  RetryingStore* store = &retrying;

  if (args.keyHints) store->SetInt(kKeyHintsSetting, *args.keyHints ? 1 : 0);

  // The mixer outlives the host: the scene's clips and outputs go first. It
  // opens once the window is open, by when SDL_mixer has been loaded.
  Resources resources(resourcesDir);
  std::optional<SdlMixerAudio> audio;

  // Sign-in outlives the host too: its threads end after the last scene.
  net::CloudSettings cloudSettings;
  std::string cloudProblem;
  try {
    auto file = args.cloudConfig ? args.cloudConfig : net::DefaultCloudConfig();
    if (file && !args.cloudConfig && !fs::exists(*file)) file.reset();
    if (args.cloudConfig && !fs::exists(*args.cloudConfig))
      throw net::SettingsError("no file " + args.cloudConfig->string());
    cloudSettings = net::LoadCloudSettings(file);
  } catch (const net::SettingsError& e) {
    std::cerr << "earwise: sign-in is off: " << e.what() << "\n";
    cloudSettings = {};
    cloudProblem = "Sign-in settings are broken";
  }

  DesktopHost::Options options;
  options.resources = resourcesDir;
  if (args.screen) {
    // The screen is the whole window, and its shape the layout's, as a
    // phone's screen (or the web app's page) is.
    options.canvas = *args.screen;
    options.width = static_cast<int>(args.screen->x);
    options.height = static_cast<int>(args.screen->y);
  }
  net::NetCloud::Options cloudOptions;
  cloudOptions.settings = cloudSettings;
  cloudOptions.pictureDir = *dataDir / "pictures";
  // Sign-in keeps its tokens for this profile, not for the desktop user.
  if (cloudSettings.hasServer()) {
    try {
      cloudOptions.profileId = net::ProfileId(*dataDir);
    } catch (const std::exception& e) {
      std::cerr << "earwise: sign-in keeps nothing between starts: " << e.what() << "\n";
    }
  }
  // The keeper is the desktop's secret service, made inside the module.
  net::CloudModule netCloud(ExecutableDir(argv0), cloudOptions);
  if (!netCloud.problem().empty()) std::cerr << "earwise: sign-in is off: " << netCloud.problem() << "\n";
  if (!cloudProblem.empty()) netCloud.cloud()->unavailableReason = cloudProblem;
  options.cloud = netCloud.cloud();

  options.store = store;
  options.seed = args.seed ? args.seed : (args.headless ? 1u : 0u);
  // Headless frames go as fast as they can; waiting for a display refresh
  // would only slow the script down.
  options.vsync = !args.headless;
  // A scripted run plays the same every time, whatever is plugged in.
  options.midi = !args.headless;
  // Where a start spends its time, for the start-up benchmark.
  auto stage = [&](const char* name) {
    if (args.reportTimes) std::cout << "stage-" << name << "-monotonic-ns " << MonotonicNanoseconds() << "\n";
  };
  stage("profile-open");
  // Parsed while SDL waits on the display and opens the window.
  std::jthread parsing = TemplateLoader::ParseAhead(resources, StartSceneTemplates());
  std::unique_ptr<DesktopHost> host;
  try {
    host = std::make_unique<DesktopHost>(options);
  } catch (const std::exception& e) {
    std::cerr << "earwise: " << e.what() << "\n";
    if (!args.headless) std::cerr << "earwise: without a display, try --headless\n";
    return 1;
  }
  stage("window-open");
  audio.emplace(resources);
  host->scene().services().audio = &*audio;
  // The host's own resources are the ones its renderer reads.
  netCloud.SetPictureResources(&host->resources());
  RegisterAppComponents(host->registry());
  try {
    BuildStartScene(host->scene());
    WatchSaves(host->scene(), retrying);
  } catch (const StoreError& e) {
    std::cerr << "earwise: cannot read the profile: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "earwise: the start scene is broken: " << e.what() << "\n";
    return 1;
  }
  // The notice and the log belong to the host; the store outlives both.
  struct StopWatching {
    RetryingStore& store;
    ~StopWatching() { store.SetListener({}); }
  } stopWatching{retrying};

  stage("scene-built");
  // The first frame: every controller starts and the screen shows.
  host->Frame(args.headless ? 1.0 / 60 : 0.0);
  if (args.reportTimes)
    std::cout << "first-frame-monotonic-ns " << MonotonicNanoseconds() << "\nclip-kib " << audio->LiveClipBytes() / 1024
              << std::endl;

  HostTarget target(*host, *store, args.headless, *audio);
  int status = 0;
  if (!commands.empty()) {
    ScriptOutcome outcome = RunScript(commands, target, std::cout);
    if (!outcome.passed) {
      std::cerr << args.script->string() << ": line " << outcome.line << ": " << outcome.message << "\n";
      status = 1;
    } else if (outcome.quit && outcome.line > 0) {
      std::cerr << "earwise: the app quit before line " << outcome.line << " of the script\n";
    }
  }

  // With a script the run ends where it ends; without one it runs its
  // seconds (one when headless or capturing, else until the window closes).
  if (commands.empty() && !target.Quitting()) {
    bool capture = args.headless || args.screenshot;
    double seconds = args.seconds.value_or(capture ? 1.0 : std::numeric_limits<double>::infinity());
    target.Advance(seconds);
  } else if (!target.Quitting() && !args.headless && !args.screenshot && status == 0) {
    // A script played in the window leaves the app to the user, unless told
    // how long to stay.
    host->RunFor(args.seconds.value_or(std::numeric_limits<double>::infinity()));
  }

  if (args.screenshot) {
    std::string error;
    if (!target.Shot(*args.screenshot, error)) {
      std::cerr << "earwise: could not write " << *args.screenshot << ": " << error << "\n";
      status = status ? status : 1;
    }
  }
  if (args.reportTimes) {
    std::cout << "peak-resident-kib " << PeakResidentKiB() << std::endl;
  }
  if (!retrying.Flush()) {
    std::cerr << "earwise: " << retrying.heldWrites() << " unsaved change(s) to " << disk->file().string()
              << " are lost: " << retrying.trouble().reason << "\n";
    status = status ? status : 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string problem;
  Ask ask = Ask::Run;
  std::optional<Arguments> args = Parse(argc, argv, problem, ask);
  if (ask == Ask::Version) {
    std::cout << "earwise " << EARWISE_VERSION << "\n";
    return 0;
  }
  if (!args) return Usage(problem);
  try {
    return Run(*args, argv[0]);
  } catch (const std::exception& e) {
    std::cerr << "earwise: " << e.what() << "\n";
    return 1;
  }
}
