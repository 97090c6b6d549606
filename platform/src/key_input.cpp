/*
 * Forwards keys and buttons to the listener, when one is set.
 */
#include "platform/key_input.h"

namespace earwise {

void KeyInput::NoteKey(int note) const {
  if (!listener_) return;
  // In C++ -1 % 12 is -1; adding 12 makes it 11.
  const int inOctave = ((note % 12) + 12) % 12;
  listener_->OnNoteKey(inOctave);
}

void KeyInput::MainButton() const {
  if (listener_) listener_->OnMainButton();
}

void KeyInput::CloseButton() const {
  if (listener_) listener_->OnCloseButton();
}

bool KeyInput::HasHints() const {
  for (const auto& hint : hints)
    if (!hint.empty()) return true;
  return false;
}

}  // namespace earwise
