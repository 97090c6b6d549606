#pragma once

// A desktop host on SDL's offscreen video driver with an empty canvas, for
// the tests of what it draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/desktop/desktop_host.h"

namespace earwise::test {

class DesktopFixture : public ::testing::Test {
 protected:
  // A window half the canvas size, so one pixel is two canvas units; wider
  // windows get bars at the sides. With `vsync` the renderer is asked for
  // presents that wait for the display, as the app asks.
  void Open(int width = 320, int height = 568, bool vsync = false) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    DesktopHost::Options options;
    options.width = width;
    options.height = height;
    options.seed = 1;
    options.vsync = vsync;
    host_ = std::make_unique<DesktopHost>(options);
    canvas_ = host_->scene().CreateRoot("MainCanvas");
    canvas_->canvasScaler.emplace();
    canvas_->canvasScaler->referenceResolution = {640, 1136};
    canvas_->canvasScaler->matchWidthOrHeight = 0.5f;
  }

  void SetUp() override { Open(); }

  View* Box(View* parent, const std::string& name, Vec2 pos, Vec2 size, Color color, float radius = 0) {
    View* view = parent->AddChild(name);
    view->rect.anchoredPosition = pos;
    view->rect.sizeDelta = size;
    view->image.emplace();
    view->image->color = color;
    view->image->cornerRadius = radius;
    return view;
  }

  void Frame() { host_->Frame(1.0 / 60); }

  std::unique_ptr<DesktopHost> host_;
  View* canvas_ = nullptr;
};

}  // namespace earwise::test
