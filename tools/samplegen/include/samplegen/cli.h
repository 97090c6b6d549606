// What every tool answers before it does any work: --help (or -h) prints the
// usage on the output, --version "NAME VERSION"; both exit with 0.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace earwise::samplegen {

inline void answerHelpOrVersion(std::string_view arg, const char* name, void (*usage)(std::FILE*)) {
  if (arg == "--help" || arg == "-h") {
    usage(stdout);
    std::exit(0);
  }
  if (arg == "--version") {
    std::printf("%s %s\n", name, EARWISE_VERSION);
    std::exit(0);
  }
}

}  // namespace earwise::samplegen
