#pragma once

#include <vector>

#include "platform/scene.h"
#include "platform/view.h"

namespace earwise {

// The keys sit below the screens that own them, so a key cannot name those
// screens' classes. Each screen controller implements the small view of itself
// that a key needs, and a key finds the live one among the scene's components
// when it is pressed or coloured (the sample player finds the home mode the
// same way).

// The home screen's states a key routes by (values of the home controller's
// state enumeration).
namespace home_state {
inline constexpr int NOTD = 2;
inline constexpr int LessonMode = 11;
inline constexpr int LessonChordMode = 12;
inline constexpr int GameMode = 13;
}  // namespace home_state

// The home screen: its state and the note of the day.
class KeyboardHome {
 public:
  virtual ~KeyboardHome() = default;
  virtual int KeyboardHomeState() const = 0;          // the home controller's state
  virtual int KeyboardNOTDStage() const = 0;          // the note of the day's page
  virtual bool KeyboardNOTDNote(int note) const = 0;  // NOTDnoteStatus[note]
  virtual void KeyboardNOTDAnswer(int note) = 0;      // SendingNOTDAnwser(note)
};

// A screen whose keys answer with a note: the note lesson and the note game.
class KeyboardNoteScreen {
 public:
  virtual ~KeyboardNoteScreen() = default;
  virtual int KeyboardScreenState() const = 0;    // the screen's own state value
  virtual bool KeyboardNote(int note) const = 0;  // noteStatus[note]
  virtual bool KeyboardEnabled() const = 0;       // enableKeyboard
  virtual void KeyboardAnswer(int note) = 0;      // SendingAnwser(note)
  // The game takes a press during its cooldown as an early answer.
  virtual void KeyboardEarlyAnswer(int /*note*/) {}
};

// The chord lesson, whose two keyboards show the notes of its chords.
class KeyboardChordScreen {
 public:
  virtual ~KeyboardChordScreen() = default;
  virtual bool KeyboardChordNote(int note) const = 0;   // noteStatus[note]
  virtual bool KeyboardChordNote2(int note) const = 0;  // noteStatus2[note]
};

// The chord lesson's test, answered on chord buttons: a chord played on a
// real keyboard taps the answer button of the chord it makes.
class KeyboardChordAnswerScreen {
 public:
  struct Choice {
    View* button;  // the answer button
    int chord;     // the chord it answers with (an index of the chord list)
  };
  virtual ~KeyboardChordAnswerScreen() = default;
  // The answer buttons shown with their chords while a question waits for
  // its answer; empty otherwise.
  virtual std::vector<Choice> KeyboardChordChoices() const = 0;
};

// The note lesson and the note game both answer with notes; the key tells
// them apart by the home state, and each says which one it is.
class KeyboardLessonScreen : public KeyboardNoteScreen {};
class KeyboardGameScreen : public KeyboardNoteScreen {};

namespace keyboard_detail {
template <class T>
T* FindIn(const View& view) {
  for (const auto& component : view.components())
    if (component->IsAlive())
      if (auto* found = dynamic_cast<T*>(component.get())) return found;
  for (const auto& child : view.children())
    if (T* found = FindIn<T>(*child)) return found;
  return nullptr;
}
}  // namespace keyboard_detail

// The first live component of the scene that is a T, or null.
template <class T>
T* FindScreen(const Scene& scene) {
  for (const auto& root : scene.roots())
    if (T* found = keyboard_detail::FindIn<T>(*root)) return found;
  return nullptr;
}

}  // namespace earwise
