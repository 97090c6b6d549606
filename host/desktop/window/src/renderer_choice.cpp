/*
 * Judges from the environment, the device files and the X server whether OpenGL would be drawn in
 * software. ReadGlFacts gathers everything from outside into a GlFacts, and OnlySoftwareGl decides
 * from that alone, so its answer depends on nothing but the facts passed in.
 */
#include "host/desktop/renderer_choice.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace earwise {

namespace {

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool GpuDevice() {
  std::error_code error;
  // With `error` passed, a missing directory gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  return std::filesystem::exists("/dev/nvidia0", error);
}

#ifdef EARWISE_WITH_X11
bool XDirectRendering(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads this version to know the struct's layout, so it must be set before the call below.
  SDL_VERSION(&info.version);
  // When X cannot be asked, the answer is true, so that OnlySoftwareGl does not count it as
  // software.
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return true;
  int opcode = 0, event = 0, error = 0;
  for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
    if (XQueryExtension(info.info.x11.display, extension, &opcode, &event, &error)) return true;
  return false;
}
#endif

}  // namespace

bool OnlySoftwareGl(const GlFacts& facts) {
  const std::string always = Lower(facts.alwaysSoftware);
  if (!always.empty() && always != "0" && always != "false") return true;
  for (std::string_view rasteriser : {"llvmpipe", "softpipe", "swrast"})
    if (Lower(facts.galliumDriver) == rasteriser) return true;
  const std::string loader = Lower(facts.loaderOverride);
  if (loader == "swrast" || loader == "kms_swrast") return true;
  if (!facts.gpuDevice) return true;
  // Direct rendering matters under X11 only; elsewhere its value is ignored.
  return facts.x11 && !facts.xDirectRendering;
}

GlFacts ReadGlFacts(SDL_Window* window) {
  GlFacts facts;
  facts.alwaysSoftware = Env("LIBGL_ALWAYS_SOFTWARE");
  facts.galliumDriver = Env("GALLIUM_DRIVER");
  facts.loaderOverride = Env("MESA_LOADER_DRIVER_OVERRIDE");
  facts.gpuDevice = GpuDevice();
  const char* driver = SDL_GetCurrentVideoDriver();
  facts.x11 = driver && std::string_view(driver) == "x11";
#ifdef EARWISE_WITH_X11
  if (facts.x11) facts.xDirectRendering = XDirectRendering(window);
#else
  (void)window;
#endif
  return facts;
}

}  // namespace earwise
