#pragma once

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/desktop/renderer.h"
#include "host/desktop/sdl_input.h"
#include "host/desktop/sdl_services.h"
#include "host/store/memory_store.h"
#include "host/text/ttf_text_metrics.h"
#include "platform/input.h"
#include "platform/key_input.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/services.h"

namespace earwise {

// The device as a browser page sees it: the browser's own description of
// itself for the model, and a quit that ends the page's loop (a script
// cannot close a tab it did not open).
class WebDevice : public DesktopDevice {
 public:
  std::string Model() const override { return model; }
  bool StorageMayBeCleared() const override { return storageMayBeCleared; }
  std::string model = "Web";
  // Until the browser has said that it keeps the page's storage.
  bool storageMayBeCleared = true;
};

// The web host: the desktop's SDL code in a browser page. SDL's Emscripten
// video turns the canvas's touches, mouse and keys into the same events the
// desktop handles (host/desktop/sdl_input.h), and the view tree is drawn by
// the desktop's renderer with SDL's software renderer, into pixels the page
// shows with putImageData, only where a frame changed them.
//
// The scene's screen is the page's safe area (clear of notches) in device
// pixels, so the canvas fills a phone's screen by the screen-scale rules and
// is sharp at its pixel ratio. The screen-scale values are final once the app
// has started, so when the page changes shape later (a phone turned) the
// start's shape is fitted into the new area, as the desktop fits its canvas
// into a resized window.
//
// The page drives the loop: it calls LiveFrame on an animation frame while
// the scene has work, and otherwise waits for the next deadline or input.
class WebHost {
 public:
  struct Options {
    std::filesystem::path resources;  // empty: "resources" in the page's file system
    KeyValueStore* store = nullptr;   // null: an in-memory store
    AudioSystem* audio = nullptr;     // null: silent
    Cloud* cloud = nullptr;           // sign-in and sync; null: none
    uint32_t seed = 0;                // 0: from the system's random device
    std::string model = "Web";        // the device model string
  };

  explicit WebHost(Options options);
  ~WebHost();
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  Scene& scene() { return *scene_; }
  ComponentRegistry& registry() { return registry_; }
  Resources& resources() { return resources_; }
  InputRouter& input() { return *input_; }
  WebDevice& device() { return device_; }
  DesktopRandom& random() { return *random_; }
  KeyInput& keys() { return keys_; }

  // A frame of the live loop at `nowSeconds` (any steady clock): input, the
  // scene on the time since the last frame, drawing what changed. Returns
  // the seconds the page may wait before the next frame has work: 0 for the
  // next animation frame, and below 0 once the app has quit.
  double LiveFrame(double nowSeconds);
  // One frame of `seconds`: input, the scene, drawing and showing it.
  void Frame(double seconds);
  // The same without drawing: input and the scene only.
  void Advance(double seconds);
  // `seconds` of virtual time at 60 frames a second as fast as it can, for
  // scripts; frames are drawn only when captured.
  void RunHeadless(double seconds);
  // The page shows again after it was hidden: the next frame counts no
  // time from before, and draws everything anew.
  void Resume();
  // The back key: seen by the steps of the next frame that runs any.
  void PressBack() { backPending_ = true; }
  // Draws the scene (without showing it); false when nothing changed.
  bool Render();
  // Seconds until the scene has work: 0 while it is busy or input has just come.
  double SecondsToSleep() const;

  // The canvas pixels that show the scene, and a window point (CSS pixels
  // of the canvas, as SDL's events give them) in the scene's screen pixels.
  SDL_Rect Viewport() const;
  Vec2 WindowToScreen(Vec2 windowPoint) const;
  Vec2 ScreenToWindow(Vec2 screen) const;

  // Draws the current frame and reads the scene's area back; writes it as a
  // PNG (false, with the reason, when it cannot).
  Capture CaptureFrame();
  bool SaveScreenshot(const std::string& pngPath, std::string* error = nullptr);

  // How long drawing took per frame drawn, in seconds (see DesktopHost).
  const std::vector<double>& frameTimes() const { return frameTimes_; }
  void ClearFrameTimes() { frameTimes_.clear(); }
  // The frames drawn and shown since the start.
  int64_t framesShown() const { return framesShown_; }

 private:
  Services MakeServices();
  void HandleEvent(const SDL_Event& event);
  void PumpEvents();
  // Matches the drawing surface to the canvas's pixels.
  void FitCanvas();
  void SyncScreenSize();
  void Present();
  Vec2 PixelsPerPoint() const;

  Options options_;
  Resources resources_;
  ComponentRegistry registry_;
  MemoryStore memoryStore_;
  std::unique_ptr<DesktopRandom> random_;
  WebDevice device_;
  StderrLog log_;
  KeyInput keys_;
  std::unique_ptr<SilentAudio> silentAudio_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* pixels_ = nullptr;  // the canvas's pixels, RGBA as the page wants them
  SDL_Renderer* renderer_ = nullptr;
  std::shared_future<FontFiles> fonts_;
  std::unique_ptr<ViewRenderer> viewRenderer_;
  std::unique_ptr<TtfTextMetrics> textMetrics_;
  std::unique_ptr<Scene> scene_;
  std::unique_ptr<InputRouter> input_;
  std::unique_ptr<SdlInputEvents> events_;
  Vec2 shape_;  // the screen's shape at the start, in pixels
  bool backPending_ = false;
  static constexpr int kFramesAfterInput = 3;  // frames with a fixed step
  int awakeFrames_ = 0;
  double lastFrame_ = -1;
  double slept_ = 0;
  bool fontsChecked_ = false;
  std::vector<double> frameTimes_;
  int64_t framesShown_ = 0;
};

}  // namespace earwise
