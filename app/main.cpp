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
//
// A run goes through its steps in order; each step that fails says why and
// gives the status the run ends with.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "host/desktop/desktop_host.h"
#include "host/desktop/image_library.h"
#include "host/desktop/quit_signals.h"
#include "host/desktop/sdl_mixer_audio.h"
#include "host/net/cloud_module.h"
#include "host/store/profile_lock.h"
#include "host/store/retrying_store.h"
#include "host/store/sqlite_store.h"
#include "host_target.h"
#include "keyboard/real_keys.h"
#include "platform/resources.h"
#include "platform/template.h"
#include "save_notice.h"
#include "script.h"
#include "start_scene.h"

namespace {

using namespace earwise;
namespace fs = std::filesystem;

// The status a failed step ends the run with; nothing when it went well.
using Failed = std::optional<int>;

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

// The lines of --script, read whole and checked before anything opens.
Failed ReadScript(const Arguments& args, std::vector<ScriptCommand>& commands) {
  if (!args.script) return {};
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
  return {};
}

// Where frames and sound go, set before the first thread starts; then
// SDL_mixer and SDL_image are opened on threads while the profile and the
// window open.
Failed PrepareDisplay(const Arguments& args) {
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
  PrepareDesktopEnvironment();
  SdlMixerAudio::LoadLibrarySoon();
  ImageLibrarySoon();
  return {};
}

// The profile's folder, taken for this app alone, and its store.
struct Profile {
  fs::path dir;
  std::optional<ProfileLock> lock;
  std::unique_ptr<SqliteStore> disk;
};

Failed OpenProfile(const Arguments& args, Profile& profile) {
  std::optional<fs::path> dataDir = DataDir(args);
  if (!dataDir) {
    std::cerr << "earwise: no $HOME or $XDG_DATA_HOME for the profile; give a folder with --data-dir\n";
    return 1;
  }
  profile.dir = *dataDir;
  // One app per profile: a second one would save its records over the
  // first one's. Being open already is not an error, just nothing to do.
  try {
    std::string holder;
    profile.lock = ProfileLock::Take(profile.dir, &holder);
    if (!profile.lock) {
      std::cerr << "earwise: "
                << ProfileLock::InUseMessage("the profile " + profile.dir.string() +
                                             (holder.empty() ? "" : " (process " + holder + ")"))
                << "; use that window, or give another profile with --data-dir\n";
      return 0;
    }
  } catch (const ProfileLock::Error& e) {
    std::cerr << "earwise: cannot open the profile: " << e.what() << "\n";
    return 1;
  }
  try {
    profile.disk = std::make_unique<SqliteStore>(profile.dir / "store.sqlite");
  } catch (const std::exception& e) {
    std::cerr << "earwise: cannot open the profile: " << e.what() << "\n";
    return 1;
  }
  return {};
}

// Sign-in's settings; broken ones leave sign-in off with the reason.
net::CloudSettings ReadCloudSettings(const Arguments& args, std::string& problem) {
  try {
    auto file = args.cloudConfig ? args.cloudConfig : net::DefaultCloudConfig();
    if (file && !args.cloudConfig && !fs::exists(*file)) file.reset();
    if (args.cloudConfig && !fs::exists(*args.cloudConfig))
      throw net::SettingsError("no file " + args.cloudConfig->string());
    return net::LoadCloudSettings(file);
  } catch (const net::SettingsError& e) {
    std::cerr << "earwise: sign-in is off: " << e.what() << "\n";
    problem = "Sign-in settings are broken";
    return {};
  }
}

net::NetCloud::Options CloudOptions(const net::CloudSettings& settings, const fs::path& dataDir) {
  net::NetCloud::Options options;
  options.settings = settings;
  options.pictureDir = dataDir / "pictures";
  // Sign-in keeps its tokens for this profile, not for the desktop user.
  if (settings.hasServer()) {
    try {
      options.profileId = net::ProfileId(dataDir);
    } catch (const std::exception& e) {
      std::cerr << "earwise: sign-in keeps nothing between starts: " << e.what() << "\n";
    }
  }
  return options;
}

DesktopHost::Options HostOptions(const Arguments& args, const fs::path& resourcesDir, KeyValueStore* store,
                                 Cloud* cloud) {
  DesktopHost::Options options;
  options.resources = resourcesDir;
  if (args.screen) {
    // The screen is the whole window, and its shape the layout's, as a
    // phone's screen (or the web app's page) is.
    options.canvas = *args.screen;
    options.width = static_cast<int>(args.screen->x);
    options.height = static_cast<int>(args.screen->y);
  }
  options.cloud = cloud;
  options.store = store;
  options.seed = args.seed ? args.seed : (args.headless ? 1u : 0u);
  // Headless frames go as fast as they can; waiting for a display refresh
  // would only slow the script down.
  options.vsync = !args.headless;
  // A scripted run plays the same every time, whatever is plugged in.
  options.midi = !args.headless;
  return options;
}

Failed BuildScene(DesktopHost& host, RetryingStore& retrying) {
  RegisterAppComponents(host.registry());
  try {
    BuildStartScene(host.scene());
    WatchSaves(host.scene(), retrying);
  } catch (const StoreError& e) {
    std::cerr << "earwise: cannot read the profile: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "earwise: the start scene is broken: " << e.what() << "\n";
    return 1;
  }
  return {};
}

// The script, or the seconds asked for, then the screenshot; the status
// of the run so far.
int Play(const Arguments& args, const std::vector<ScriptCommand>& commands, DesktopHost& host, HostTarget& target) {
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
    host.RunFor(args.seconds.value_or(std::numeric_limits<double>::infinity()));
  }

  if (args.screenshot) {
    std::string error;
    if (!target.Shot(*args.screenshot, error)) {
      std::cerr << "earwise: could not write " << *args.screenshot << ": " << error << "\n";
      status = status ? status : 1;
    }
  }
  return status;
}

int Run(const Arguments& args, const char* argv0) {
  // SIGTERM and SIGINT end the run from any state, through the same saves
  // as closing the window.
  QuitSignals quitSignals;
  std::vector<ScriptCommand> commands;
  if (Failed failed = ReadScript(args, commands)) return *failed;
  if (Failed failed = PrepareDisplay(args)) return *failed;

  fs::path resourcesDir = args.resources ? *args.resources : Resources::Locate(ExecutableDir(argv0));
  if (!fs::is_directory(resourcesDir)) {
    std::cerr << "earwise: no resources folder at " << resourcesDir.string() << " (give one with --resources)\n";
    return 1;
  }

  Profile profile;
  if (Failed failed = OpenProfile(args, profile)) return *failed;
  // A save that fails (a full disk) keeps the app and its records going and
  // is tried again with the next one.
  RetryingStore retrying(*profile.disk);
  if (args.keyHints) retrying.SetInt(kKeyHintsSetting, *args.keyHints ? 1 : 0);

  // The mixer outlives the host: the scene's clips and outputs go first. It
  // opens once the window is open, by when SDL_mixer has been loaded.
  Resources resources(resourcesDir);
  std::optional<SdlMixerAudio> audio;

  // Sign-in outlives the host too: its threads end after the last scene.
  // The keeper is the desktop's secret service, made inside the module.
  std::string cloudProblem;
  const net::CloudSettings cloudSettings = ReadCloudSettings(args, cloudProblem);
  net::CloudModule netCloud(ExecutableDir(argv0), CloudOptions(cloudSettings, profile.dir));
  if (!netCloud.problem().empty()) std::cerr << "earwise: sign-in is off: " << netCloud.problem() << "\n";
  if (!cloudProblem.empty()) netCloud.cloud()->unavailableReason = cloudProblem;

  // Where a start spends its time, for the start-up benchmark.
  auto stage = [&](const char* name) {
    if (args.reportTimes) std::cout << "stage-" << name << "-monotonic-ns " << MonotonicNanoseconds() << "\n";
  };
  stage("profile-open");
  // Parsed while SDL waits on the display and opens the window.
  std::jthread parsing = TemplateLoader::ParseAhead(resources, StartSceneTemplates());
  std::unique_ptr<DesktopHost> host;
  try {
    host = std::make_unique<DesktopHost>(HostOptions(args, resourcesDir, &retrying, netCloud.cloud()));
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
  if (Failed failed = BuildScene(*host, retrying)) return *failed;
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

  HostTarget target(*host, retrying, args.headless, *audio);
  int status = Play(args, commands, *host, target);
  if (args.reportTimes) std::cout << "peak-resident-kib " << PeakResidentKiB() << std::endl;
  if (!retrying.Flush()) {
    std::cerr << "earwise: " << retrying.heldWrites() << " unsaved change(s) to " << profile.disk->file().string()
              << " are lost: " << retrying.trouble().reason << "\n";
    status = status ? status : 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string problem;
  Ask ask = Ask::Run;
  std::optional<Arguments> args = ParseArguments(argc, argv, problem, ask);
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
