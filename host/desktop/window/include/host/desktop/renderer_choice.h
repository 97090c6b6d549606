#pragma once

#include <SDL.h>

#include <string>

namespace earwise {

// What tells whether OpenGL would be drawn by the processor here (Mesa's
// llvmpipe, softpipe or swrast) rather than by a graphics card. Read
// without loading OpenGL, which is what costs: Mesa and LLVM are some
// 90 MiB and 100 ms of a start.
struct GlFacts {
  std::string alwaysSoftware;    // $LIBGL_ALWAYS_SOFTWARE
  std::string galliumDriver;     // $GALLIUM_DRIVER
  std::string loaderOverride;    // $MESA_LOADER_DRIVER_OVERRIDE
  bool gpuDevice = false;        // a /dev/dri/card*, /dev/dri/renderD* or /dev/nvidia* to draw with
  bool x11 = false;              // the window is on an X server...
  bool xDirectRendering = true;  // ...that lets clients draw on a card (DRI2, DRI3 or NVIDIA's GLX)
};

// Whether OpenGL could only be a software rasteriser: told so, no card at
// all, or an X server that hands none to its clients (Xvfb, Xvnc, X over
// ssh).
bool OnlySoftwareGl(const GlFacts& facts);

// The facts for `window`'s display and this process's environment.
GlFacts ReadGlFacts(SDL_Window* window);

}  // namespace earwise
