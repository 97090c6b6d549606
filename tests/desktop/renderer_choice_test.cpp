// Which renderer a window gets: SDL's software renderer wherever OpenGL
// could only be drawn by the processor, told apart without loading OpenGL.
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop_fixture.h"
#include "host/desktop/renderer_choice.h"

namespace earwise {
namespace {

TEST(RendererChoiceTest, OpenGlOnTheProcessorMeansTheSoftwareRenderer) {
  GlFacts card;  // a card, and a Wayland display or an X server that hands it out
  card.gpuDevice = true;
  struct Case {
    const char* what;
    GlFacts facts;
    bool software;
  } cases[] = {
      {"a graphics card", card, false},
      {"no card at all", [] { return GlFacts{}; }(), true},
      {"Mesa told to draw in software",
       [&] {
         GlFacts f = card;
         f.alwaysSoftware = "1";
         return f;
       }(),
       true},
      {"LIBGL_ALWAYS_SOFTWARE=0 tells nothing",
       [&] {
         GlFacts f = card;
         f.alwaysSoftware = "0";
         return f;
       }(),
       false},
      {"Gallium's llvmpipe",
       [&] {
         GlFacts f = card;
         f.galliumDriver = "llvmpipe";
         return f;
       }(),
       true},
      {"Gallium's softpipe",
       [&] {
         GlFacts f = card;
         f.galliumDriver = "Softpipe";
         return f;
       }(),
       true},
      {"a Gallium card driver",
       [&] {
         GlFacts f = card;
         f.galliumDriver = "radeonsi";
         return f;
       }(),
       false},
      {"the loader held to swrast",
       [&] {
         GlFacts f = card;
         f.loaderOverride = "swrast";
         return f;
       }(),
       true},
      {"an X server that hands out the card",
       [&] {
         GlFacts f = card;
         f.x11 = true;
         return f;
       }(),
       false},
      {"an X server without direct rendering (Xvfb, ssh)",
       [&] {
         GlFacts f = card;
         f.x11 = true;
         f.xDirectRendering = false;
         return f;
       }(),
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
