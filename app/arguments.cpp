/*
 * Turns the command line into an Arguments value, or into the reason why there is no run, and
 * picks the profile folder. ParseArguments fills `problem` and `ask`; main answers a version
 * request itself and otherwise hands `problem` to Usage, whose return value becomes the exit
 * status. An empty `problem` is what tells Usage that help was requested, so a rejected option has
 * to leave text there. DataDir works later from the parsed arguments and the environment.
 */
#include "arguments.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <sstream>

#include "host/net/cloud_module.h"

namespace earwise {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: earwise [--data-dir DIR] [--resources DIR] [--script FILE] [--headless]\n"
    "               [--screenshot FILE.png] [--seconds N] [--seed N] [--key-hints on|off]\n"
    "               [--cloud-config FILE] [--screen WxH]\n"
    "       earwise --help | --version\n";

}  // namespace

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
    // The names come from the cloud module's own list, so a setting added there shows up in the
    // help without an edit here.
    for (const auto& [name, meaning] : net::CloudSettingNames()) std::cout << "  " << name << "  " << meaning << "\n";
    std::cout << "Without EARWISE_SYNC_URL everything stays on this computer.\n";
    return 0;
  }
  std::cerr << "earwise: " << problem << "\n" << kUsage;
  return 2;
}

// Reads left to right and stops at the first wrong option or help request, so nothing after it is
// checked. An option given twice keeps its last value.
std::optional<Arguments> ParseArguments(int argc, char** argv, std::string& problem, Ask& ask) {
  Arguments args;
  ask = Ask::Run;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument by advancing the loop's own `i`, so the loop doesn't read it again
    // as an option. Whatever follows is taken, even with leading dashes: `--script --headless`
    // names a script called "--headless".
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) {
        problem = arg + " needs a value";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    // strtod also reads "inf" and "nan", which no option means.
    auto number = [&](double& out, double most, bool whole) {
      // `out` is written even when the check fails, so callers read into a local and copy it to
      // `args` only on success.
      auto text = value();
      if (!text) return false;
      char* end = nullptr;
      out = std::strtod(text->c_str(), &end);
      // An empty text needs its own test, because strtod then leaves `end` on the terminating zero
      // as if all had been read. NaN would pass both range comparisons, hence isfinite. "12x"
      // stops at the x and is refused; "1e3" passes as the whole number 1000.
      if (text->empty() || *end != '\0' || !std::isfinite(out) || out < 0 || out > most ||
          (whole && out != std::floor(out))) {
        std::ostringstream range;
        // With the stream's default of six digits the seed's limit would print as 4.29497e+09
        // instead of 4294967295.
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
      // The range check keeps this cast defined, and a double holds every 32-bit whole number
      // exactly. Seed 0 acts as no seed given: HostOptions in main.cpp then uses 1 when headless.
      args.seed = static_cast<uint32_t>(seed);
    } else if (arg == "--key-hints") {
      auto text = value();
      if (!text) return std::nullopt;
      if (*text != "on" && *text != "off") {
        problem = "--key-hints is on or off, not \"" + *text + "\"";
        return std::nullopt;
      }
      // Left unset without the option, so that main overwrites the profile's stored choice only
      // when asked to.
      args.keyHints = *text == "on";
    } else if (arg == "--screen") {
      auto text = value();
      if (!text) return std::nullopt;
      int w = 0, h = 0;
      char x = 0, rest = 0;
      // The fourth conversion is there to catch trailing text: "1071x2379" converts three items
      // and passes, "1071x2379px" converts four and is refused, "1071" only one.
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

std::optional<fs::path> DataDir(const Arguments& args) {
  if (args.dataDir) return *args.dataDir;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty or relative XDG_DATA_HOME is ignored, as the XDG rules ask: "data" falls through to
  // $HOME/.local/share/earwise.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "earwise";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / "earwise";
  return std::nullopt;
}

}  // namespace earwise
