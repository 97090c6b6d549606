#pragma once

#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/desktop/midi_notes.h"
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

// Sets the environment the desktop host starts quickest in: X's input
// method without compose tables (the app takes no typed text), and no
// session bus launched (a fork of the whole process) where there is none.
// Call it before starting any thread, and before SDL starts: setting a
// variable while another thread reads the environment can crash that one
// (a library's constructor, say). The host's constructor calls it too; the
// second call changes nothing.
void PrepareDesktopEnvironment();

// The desktop host: an SDL window showing the canvas scaled to fit (bars fill
// the rest), the renderer of the view tree, mouse, touch and keyboard input,
// and the services the app needs. The scene's screen is the letterboxed area,
// so a 640 × 1136 canvas always fits it exactly.
class DesktopHost {
 public:
  struct Options {
    std::filesystem::path resources;  // empty: EARWISE_RESOURCES or "resources" beside the binary
    KeyValueStore* store = nullptr;   // null: an in-memory store
    AudioSystem* audio = nullptr;     // null: silent
    Cloud* cloud = nullptr;           // sign-in and sync; null: none
    uint32_t seed = 0;                // 0: from the system's random device
    std::string title = "Earwise";
    Vec2 canvas{640, 1136};  // the shape the window letterboxes to
    int width = 0;           // window size in points; 0: the canvas fitted to the display
    int height = 0;
    bool vsync = true;
    // Always on with the offscreen video driver, SDL_RENDER_DRIVER=software,
    // or where OpenGL would only be a software rasteriser (see
    // renderer_choice.h) and SDL_RENDER_DRIVER names no other renderer.
    bool softwareRenderer = false;
    bool midi = false;  // listen to every MIDI input (in builds with RtMidi)
  };

  DesktopHost();
  explicit DesktopHost(Options options);
  ~DesktopHost();
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  Scene& scene() { return *scene_; }
  ComponentRegistry& registry() { return registry_; }
  Resources& resources() { return resources_; }
  InputRouter& input() { return *input_; }
  ViewRenderer& renderer() { return *viewRenderer_; }
  DesktopDevice& device() { return device_; }
  DesktopRandom& random() { return *random_; }
  // The piano row of the computer's keys (see computer_keys.h), Space and
  // MIDI note-ons reach the app here.
  KeyInput& keys() { return keys_; }
  // The MIDI inputs listened to; null without Options::midi.
  MidiNotes* midi() { return midi_.get(); }
  // Listens to the inputs of `ports` (Options::midi does it with the ALSA
  // sequencer's); their note-ons play as note keys. Null stops listening.
  void StartMidi(std::unique_ptr<MidiNotes::Ports> ports);
  SDL_Window* window() { return window_; }
  SDL_Renderer* sdlRenderer() { return renderer_; }
  // Whether the window shows the app's icon (false when its file is missing).
  bool hasIcon() const { return hasIcon_; }

  // Runs in real time until the window is closed or the app quits. While
  // the scene has nothing to do (see Scene::NextWork) the loop blocks until
  // the next event or deadline and draws nothing, so an app at rest costs
  // no processor time; frames that would look like the last are not drawn.
  void Run();
  // Runs in real time for `seconds` (or until the window is closed or the
  // app quits); false once it has quit. Frames start at most once per
  // refresh of the display (60 Hz where it does not say), on every renderer
  // and whether a frame is drawn whole, in part or not at all; input waits
  // for the next frame rather than starting one early.
  bool RunFor(double seconds);
  // Runs `seconds` of virtual time at 60 frames a second as fast as it can.
  // Frames are not drawn; SaveScreenshot and CaptureFrame draw the one they take.
  void RunHeadless(double seconds);

  // One frame of `seconds`: input, the scene, drawing and presenting. It
  // does not wait for its slot (RunFor does), but the next frame RunFor
  // starts comes a refresh after it.
  void Frame(double seconds);
  // The same without drawing: input and the scene only.
  void Advance(double seconds);
  // Handles the events waiting; false once the user asked to quit.
  bool PumpEvents();
  void HandleEvent(const SDL_Event& event);
  // The back key, as Ctrl+Q gives it: seen by the steps of the next frame
  // that runs any.
  void PressBack() { backPending_ = true; }
  // Draws the scene into the back buffer (without presenting it); false
  // when nothing changed since the last frame drawn, and nothing was drawn.
  bool Render();
  // Seconds the loop may block for events before the next frame has work:
  // 0 while the scene is busy or input has just come.
  double SecondsToSleep() const;

  // The output pixels that show the canvas, and a window point (in the
  // window's own coordinates, as mouse events give them) in the scene's
  // screen pixels, origin bottom-left.
  SDL_Rect Viewport() const;
  Vec2 WindowToScreen(Vec2 windowPoint) const;
  Vec2 ScreenToWindow(Vec2 screen) const;

  // Draws the current frame and writes the canvas area as a PNG; false,
  // with the reason in `error` when given, when it was not written.
  bool SaveScreenshot(const std::string& pngPath, std::string* error = nullptr);
  // Draws the current frame and reads the canvas area back.
  Capture CaptureFrame();

  // How long drawing took (render calls up to the present), per frame
  // drawn, in seconds, since the last ClearFrameTimes.
  const std::vector<double>& frameTimes() const { return frameTimes_; }
  void ClearFrameTimes() { frameTimes_.clear(); }

 private:
  Services MakeServices();
  void SyncScreenSize();
  void SetIcon();
  void ReadRefreshRate();
  // Sleeps until the next frame may start (or `until`, if sooner); a frame
  // starting at `now` books the slot after it.
  void WaitForFrameSlot(std::chrono::steady_clock::time_point until);
  void TakeFrameSlot(std::chrono::steady_clock::time_point now);
  // Hands the MIDI notes queued by the MIDI threads to the app.
  void DeliverMidi();

  Options options_;
  Resources resources_;
  ComponentRegistry registry_;
  MemoryStore memoryStore_;
  std::unique_ptr<DesktopRandom> random_;
  DesktopDevice device_;
  StderrLog log_;
  KeyInput keys_;
  std::unique_ptr<SilentAudio> silentAudio_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<ViewRenderer> viewRenderer_;
  std::unique_ptr<TtfTextMetrics> textMetrics_;  // in the renderer's faces
  std::unique_ptr<Scene> scene_;
  std::unique_ptr<InputRouter> input_;
  std::unique_ptr<SdlInputEvents> events_;  // mouse, touch and keys
  bool backPending_ = false;
  std::vector<double> frameTimes_;
  // MIDI threads wake the loop with this event when notes are queued.
  Uint32 midiEvent_ = 0;
  std::unique_ptr<MidiNotes> midi_;
  static constexpr int kFramesAfterInput = 3;  // frames with a fixed step
  int awakeFrames_ = 0;
  // Frames start at most once per refresh of the window's display (see
  // RunFor), at 60 Hz where the display does not say.
  static constexpr int kDefaultRefreshRate = 60;
  double framePeriod_ = 1.0 / kDefaultRefreshRate;
  std::chrono::steady_clock::time_point nextFrame_{};  // the earliest start of the next frame
  bool fontsChecked_ = false;
  Uint32 wakeEvent_ = 0;
  bool hasIcon_ = false;
};

}  // namespace earwise
