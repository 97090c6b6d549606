#pragma once

#include <array>
#include <string>

namespace earwise {

// Presses from a keyboard the learner has in hand: the computer's own keys or
// a MIDI instrument. Hosts turn their devices' events into these calls, on
// the main thread and between frames, as they do with pointer input; the app
// listens and decides what a press means on the screen in front. So no
// screen ever sees a scancode or a MIDI message.
class KeyInput {
 public:
  // What the app does with a press. Null while nothing listens.
  class Listener {
   public:
    virtual ~Listener() = default;
    // The key for note number `note` (0..11) went down.
    virtual void OnNoteKey(int note) = 0;
    // The key that presses the screen's main button went down.
    virtual void OnMainButton() = 0;
    // The key that presses the screen's own close or back button went down
    // (Escape on a computer).
    virtual void OnCloseButton() = 0;
  };

  void SetListener(Listener* listener) { listener_ = listener; }
  Listener* listener() const { return listener_; }

  // Any note number is taken by its place in the octave (mod 12), so a MIDI
  // note number may be passed as it comes.
  void NoteKey(int note) const;
  void MainButton() const;
  void CloseButton() const;

  // The name of the key that presses each note, as this host's keyboard
  // shows it ("A", or "Q" on a French layout); empty for a note no key
  // presses, and all empty on a host without a computer keyboard.
  std::array<std::string, 12> hints{};
  bool HasHints() const;

 private:
  Listener* listener_ = nullptr;
};

}  // namespace earwise
