#pragma once

#include <SDL.h>

#include <functional>

#include "platform/geometry.h"

namespace earwise {

class InputRouter;
class KeyInput;
class Scene;

// SDL's mouse, touch, wheel and key events as the app's input, the same on
// every SDL host: the left button or one finger is the pointer (further
// fingers are ignored, as on a phone screen that takes one press at a
// time), the wheel scrolls, Ctrl+Q and Android's back key are the back key,
// Escape presses the screen's close button, and the computer's piano row and
// Space press what a finger would.
class SdlInputEvents {
 public:
  // Maps a point in the window's own coordinates, as mouse events give them,
  // to the scene's screen pixels (origin bottom-left).
  using ToScreen = std::function<Vec2(Vec2 windowPoint)>;

  SdlInputEvents(SDL_Window* window, ToScreen toScreen) : window_(window), toScreen_(std::move(toScreen)) {}
  // Where the events go; set before the first event is handled.
  void Attach(InputRouter& input, Scene& scene, KeyInput& keys) {
    input_ = &input;
    scene_ = &scene;
    keys_ = &keys;
  }

  enum class Outcome { NotInput, Handled, Back };
  // Hands an input event to the app; anything else is left alone.
  Outcome Handle(const SDL_Event& event);

 private:
  void KeyDown(const SDL_KeyboardEvent& key);

  SDL_Window* window_;
  ToScreen toScreen_;
  InputRouter* input_ = nullptr;
  Scene* scene_ = nullptr;
  KeyInput* keys_ = nullptr;
  bool mouseDown_ = false;
  SDL_FingerID finger_ = 0;
  bool fingerDown_ = false;
};

}  // namespace earwise
