// Which renderer a window gets: SDL's software renderer wherever OpenGL
// could only be drawn by the processor, told apart without loading OpenGL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "desktop_fixture.h"
#include "host/desktop/renderer_choice.h"

namespace earwise {
namespace {

TEST(RendererChoiceTest, OpenGlOnTheProcessorMeansTheSoftwareRenderer) {
  // A card, and a Wayland display or an X server that hands it out; then
  // each case changes one thing.
  auto card = [](const std::function<void(GlFacts&)>& change = {}) {
    GlFacts facts;
    facts.gpuDevice = true;
    if (change) change(facts);
    return facts;
  };
  struct Case {
    const char* what;
    GlFacts facts;
    bool software;
  } cases[] = {
      {"a graphics card", card(), false},
      {"no card at all", GlFacts{}, true},
      {"Mesa told to draw in software", card([](GlFacts& f) { f.alwaysSoftware = "1"; }), true},
      {"LIBGL_ALWAYS_SOFTWARE=0 tells nothing", card([](GlFacts& f) { f.alwaysSoftware = "0"; }), false},
      {"Gallium's llvmpipe", card([](GlFacts& f) { f.galliumDriver = "llvmpipe"; }), true},
      {"Gallium's softpipe", card([](GlFacts& f) { f.galliumDriver = "Softpipe"; }), true},
      {"a Gallium card driver", card([](GlFacts& f) { f.galliumDriver = "radeonsi"; }), false},
      {"the loader held to swrast", card([](GlFacts& f) { f.loaderOverride = "swrast"; }), true},
      {"an X server that hands out the card", card([](GlFacts& f) { f.x11 = true; }), false},
      {"an X server without direct rendering (Xvfb, ssh)", card([](GlFacts& f) {
         f.x11 = true;
         f.xDirectRendering = false;
       }),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OnlySoftwareGl(c.facts), c.software);
  }
}

TEST(RendererChoiceTest, TheEnvironmentIsRead) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("choice", 0, 0, 32, 32, 0);
  ASSERT_NE(window, nullptr);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  GlFacts facts = ReadGlFacts(window);
  unsetenv("GALLIUM_DRIVER");
  EXPECT_EQ(facts.galliumDriver, "llvmpipe");
  EXPECT_TRUE(OnlySoftwareGl(facts));
  EXPECT_FALSE(facts.x11) << "the offscreen driver is no X server";
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace earwise
