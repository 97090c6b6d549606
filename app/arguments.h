#pragma once

// The desktop app's command line: what a run was asked to do.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/geometry.h"

namespace earwise {

struct Arguments {
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> resources;
  std::optional<std::filesystem::path> script;
  std::optional<std::filesystem::path> cloudConfig;
  std::optional<std::string> screenshot;
  std::optional<double> seconds;
  uint32_t seed = 0;
  std::optional<bool> keyHints;
  std::optional<Vec2> screen;  // a phone's screen in pixels, instead of the canvas fitted
  bool headless = false;
  bool reportTimes = false;  // for the start-up measurement
};

// What a question about the program itself (not a run) asked for.
enum class Ask { Run, Help, Version };

// The arguments of a run; nothing, with `ask` saying why, when the command
// line asks for help or the version or is wrong (then `problem` says how).
std::optional<Arguments> ParseArguments(int argc, char** argv, std::string& problem, Ask& ask);

// Prints the help that was asked for (an empty `problem`) to the output and
// returns 0, or the problem and the usage to the errors and returns 2.
int Usage(const std::string& problem);

// Where the profile lives: --data-dir, else as the XDG base directories
// have it; nothing without $HOME or $XDG_DATA_HOME.
std::optional<std::filesystem::path> DataDir(const Arguments& args);

}  // namespace earwise
