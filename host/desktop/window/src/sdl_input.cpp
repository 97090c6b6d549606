#include "host/desktop/sdl_input.h"

#include "host/desktop/computer_keys.h"
#include "platform/input.h"
#include "platform/key_input.h"
#include "platform/scene.h"

namespace earwise {

SdlInputEvents::Outcome SdlInputEvents::Handle(const SDL_Event& event) {
  auto at = [&](int x, int y) { return toScreen_({static_cast<float>(x), static_cast<float>(y)}); };
  switch (event.type) {
    case SDL_KEYDOWN:
      // The back key quits, so on a computer it is a deliberate one: Ctrl+Q
      // (and a phone's back key). Escape presses the screen's own close or
      // back button instead, and does nothing where the screen has none.
      if (IsBackKey(event.key.keysym)) return Outcome::Back;
      KeyDown(event.key);
      return Outcome::Handled;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) break;
      mouseDown_ = true;
      input_->PointerDown(at(event.button.x, event.button.y));
      break;
    case SDL_MOUSEMOTION:
      if (event.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
      input_->PointerMove(at(event.motion.x, event.motion.y));
      scene_->ApplyDestructions();
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
      mouseDown_ = false;
      input_->PointerUp(at(event.button.x, event.button.y));
      break;
    case SDL_MOUSEWHEEL: {
      // One notch scrolls about a card's title line; up shows what is above.
      constexpr float kUnitsPerNotch = 60;
      float notches = event.wheel.preciseY;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      input_->Wheel(at(event.wheel.mouseX, event.wheel.mouseY), -notches * kUnitsPerNotch);
      scene_->ApplyDestructions();
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      if (event.type == SDL_FINGERDOWN && fingerDown_) break;
      if (event.type != SDL_FINGERDOWN && (!fingerDown_ || event.tfinger.fingerId != finger_)) break;
      int winW = 0, winH = 0;
      SDL_GetWindowSize(window_, &winW, &winH);
      Vec2 point = toScreen_({event.tfinger.x * winW, event.tfinger.y * winH});
      if (event.type == SDL_FINGERDOWN) {
        fingerDown_ = true;
        finger_ = event.tfinger.fingerId;
        input_->PointerDown(point);
      } else if (event.type == SDL_FINGERMOTION) {
        input_->PointerMove(point);
        scene_->ApplyDestructions();
      } else {
        fingerDown_ = false;
        input_->PointerUp(point);
      }
      break;
    }
    default:
      return Outcome::NotInput;
  }
  return Outcome::Handled;
}

void SdlInputEvents::KeyDown(const SDL_KeyboardEvent& key) {
  // A held key repeats: a note is one press. With Ctrl, Alt or the system
  // key down it is a shortcut, not a note.
  if (key.repeat || (key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) return;
  const int note = NoteOfScancode(key.keysym.scancode);
  if (key.keysym.sym == SDLK_ESCAPE) keys_->CloseButton();
  else if (key.keysym.scancode == kMainButtonScancode) keys_->MainButton();
  else if (note >= 0) keys_->NoteKey(note);
  else return;
  scene_->ApplyDestructions();
}

}  // namespace earwise
