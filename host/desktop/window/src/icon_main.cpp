// earwise-icon: the app's icon as PNG files of the sizes a desktop asks for,
// rasterised from its SVG at build time (no display needed).
//
//   earwise-icon ICON.svg OUT_DIR SIZE...   writes OUT_DIR/SIZExSIZE.png
#include <SDL_image.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "host/desktop/app_icon.h"

namespace {

// Turns each size on the command line into one square PNG. Sizes are taken in order, each parsed,
// rasterised, saved and freed before the next is looked at, so a bad one late in the list ends the
// run with the earlier files already written. The exit status is 2 for a wrong command line and 1
// for a failed read or write.
constexpr const char* kUsage =
    "usage: earwise-icon ICON.svg OUT_DIR SIZE...\n"
    "       earwise-icon --help | --version\n"
    "Writes OUT_DIR/<SIZE>x<SIZE>.png for each size (16 to 1024).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "earwise-icon " << EARWISE_VERSION << "\n";
    return 0;
  }
  if (argc < 4) {
    std::cerr << kUsage;
    return 2;
  }
  std::filesystem::path svg = argv[1], out = argv[2];
  std::error_code error;
  // This overload reports failure through the error code instead of throwing; a folder that could
  // not be made shows up as a failed save below.
  std::filesystem::create_directories(out, error);
  for (int i = 3; i < argc; ++i) {
    char* end = nullptr;
    long size = std::strtol(argv[i], &end, 10);
    // Parsing stops at the first character that is no digit, so "64px" is refused at the "p"; an
    // empty argument parses as 0 and fails the lower bound.
    if (*end != '\0' || size < 16 || size > 1024) {
      std::cerr << "earwise-icon: a size from 16 to 1024, not \"" << argv[i] << "\"\n" << kUsage;
      return 2;
    }
    SDL_Surface* icon = earwise::RasteriseIcon(svg, static_cast<int>(size));
    if (!icon) {
      std::cerr << "earwise-icon: cannot read " << svg.string() << ": " << SDL_GetError() << "\n";
      return 1;
    }
    // Named from the parsed number, so "064" also writes 64x64.png.
    std::filesystem::path png = out / (std::to_string(size) + "x" + std::to_string(size) + ".png");
    bool saved = IMG_SavePNG(icon, png.c_str()) == 0;
    // Freed before the result is tested, so the failure path releases it too.
    SDL_FreeSurface(icon);
    if (!saved) {
      std::cerr << "earwise-icon: cannot write " << png.string() << ": " << SDL_GetError() << "\n";
      return 1;
    }
  }
  return 0;
}
