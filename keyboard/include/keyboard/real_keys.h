#pragma once

#include <string>

#include "keyboard/chord_from_keys.h"
#include "platform/component.h"
#include "platform/key_input.h"
#include "platform/registry.h"

namespace earwise {

class KeybordNote;
class Scene;
class View;

// The computer's keys and a MIDI instrument answer as a finger on the screen
// does: a note key presses the on-screen key of its note that a tap could
// reach now, and the main-button key presses the screen's main button. What
// the press then means (an answer, a note played, silence) is the key's or
// the button's own business, so every rule of the screens holds unchanged.

// The on-screen key of `note` (0..11) a tap could press now: on a shown
// keyboard, inside the screen and not covered by anything that would take the
// tap. Of several, a key showing its name wins (the chord lesson lights a
// note on one of its two keyboards), then the one drawn last. Null when none.
KeybordNote* ReachableKey(Scene& scene, int note);

// Presses that key as a tap does; false when there is none.
bool PressNoteKey(Scene& scene, int note);

// Presses the screen's main button as a tap does: the shown MainButton a tap
// on its centre reaches, the one drawn last when several are. False when
// the screen has none now.
bool PressMainButton(Scene& scene);
// The same for the screen's own close or back button (a CloseButton).
bool PressCloseButton(Scene& scene);

// True when a tap on the centre of `view` would reach it: the view is shown,
// its centre is on the screen and nothing drawn over it takes the tap.
bool TapWouldReach(Scene& scene, const View& view);

// Marks a button as its screen's main one (READY, CONTINUE, play again, the
// tutorial's NEXT): the main-button key presses it.
class MainButton : public Component {
 public:
  static void Describe(ClassBuilder<MainButton>&) {}
};

// Marks a button as the way out of what its screen shows (a top bar's back
// or close button, a side menu's close button): the close key presses it.
// A screen that turns a shared top bar's back button into something else
// (training's menu button) sets `closes` to false.
class CloseButton : public Component {
 public:
  bool closes = true;
  static void Describe(ClassBuilder<CloseButton>& c) { c.Field("closes", &CloseButton::closes); }
};

// Listens to the host's keys for the scene it lives in; one sits on the
// app's own root. A chord played on keys during a chord test presses the
// answer button of that chord.
class KeyboardInput : public Component, public KeyInput::Listener {
 public:
  ~KeyboardInput() override;
  static void Describe(ClassBuilder<KeyboardInput>&) {}

  void OnNoteKey(int note) override;
  void OnMainButton() override;
  void OnCloseButton() override;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  void Stop();
  void GatherChord(int note);

  KeyInput* keys_ = nullptr;
  ChordFromKeys chord_;
};

// The store key of the setting that shows the computer keys' letters on the
// on-screen keys: absent or 1 shows them (where the host has such keys), 0
// hides them.
inline constexpr const char* kKeyHintsSetting = "keyHints";

// The name of the view that shows the letter on a key.
inline constexpr const char* kKeyHintView = "KeyHint";

// Puts the letter of the computer key that presses this key's note on it,
// small, when the host has such keys and the setting allows it.
void AddKeyHint(KeybordNote& key);

}  // namespace earwise
