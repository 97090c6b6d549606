#pragma once

#include <array>
#include <string>

#include "music/chord.h"
#include "music/note.h"
#include "platform/component.h"
#include "platform/geometry.h"
#include "platform/ref.h"
#include "platform/registry.h"

namespace earwise {

class View;

// One key of the on-screen keyboard. The class also owns the note
// vocabulary every screen uses: the display names of the twelve notes in
// the spelling chosen by the class-wide `keyboardNoteFlat`.
//
// A key belongs to one screen's keyboard (its `mode`). Pressed, it plays its
// note or hands it to that screen as an answer, depending on the home
// screen's state and the screen's own state; told to colour itself by a
// broadcast of its screen, it greys out unless its note is in the content.
class KeybordNote : public Component {
 public:
  using Note = earwise::Note;

  // Which screen's keyboard a key belongs to.
  enum class Mode : int { Lesson = 0, LesonChord = 1, LesonChord2 = 2, Game = 3, NOTD = 4 };

  // True while an octave lesson or the game shows its example phase: presses
  // then follow the octave toggles.
  static inline bool showingExampleOctave = false;
  // The octave number chosen with the toggles (2, 3 or 4), or 0 to take the
  // lesson's octaves in turn.
  static inline int octaveExample = 0;
  // The registered key of each note number; a key destroyed with its screen
  // leaves its slot empty for the next screen's key.
  static inline std::array<Ref<KeybordNote>, kNotesPerOctave> instance{};

  Note note = Note::C;
  Mode mode = Mode::Lesson;

  // true: flat names ("D♭"); false: sharp names ("C♯"). Set by the
  // note-name format setting.
  static inline bool keyboardNoteFlat = false;

  Ref<View> image;   // the key's own view; its image colour shows the state
  Ref<View> text;    // the first label among the key's children
  Ref<View> button;  // the key's own view, when it has a button part
  Color disableNormalColor = Color::FromBytes(173, 173, 173, 255);
  Color enableNormalColor = Color::FromBytes(220, 220, 220, 255);
  Color disableSharpColor = Color::FromBytes(193, 193, 193, 255);
  Color enableSharpColor = Color::FromBytes(133, 133, 133, 255);
  bool needInstance = false;

  // The pointer went down on the key.
  void PlaySound();
  // Plays the key's note in octave number `octave` (2, 3 or 4; anything else
  // is silent) and pulses the key green for `time` seconds.
  void PerformNote(float time, int octave);
  // Lights the key in `color` for a moment (a colour pulse of `time`). A new
  // flash first puts back the key's resting colour, so quick presses never
  // leave it tinted.
  void Flash(Color color, float time);

  // The colouring operations, one per screen; each acts only on keys of its
  // screen's mode.
  void UpdateKeyboardColorLesson();
  void UpdateKeyboardColorLessonChord();
  void UpdateKeyboardColorLessonChord2();
  void UpdateKeyboardColorGame();
  void UpdateKeyboardColorNOTD();

  // The display name of a note in the current spelling; "" outside 0..11.
  static std::string GetNoteString(Note note);
  static std::string GetNoteStringByInt(int note);
  // The display name of the note spelt exactly as the enumeration ("Db");
  // "" for any other text.
  static std::string GetNoteStringByString(const std::string& note);

  // A chord's name as shown, in the current spelling, with the real flat
  // or sharp sign (the stored names keep "b" and "#").
  static std::string GetChordString(const Chord& chord);
  // A chord-track entry's name from its flat and sharp catalog names.
  static std::string GetChordString(const std::string& flatCatalogName, const std::string& sharpName);

  static void Describe(ClassBuilder<KeybordNote>& c);

 protected:
  void OnCreate() override;

 private:
  // Octave 3, or what the octave toggles of an example phase say.
  void PlayExample();
  // Shows the name and the enabled or disabled look of the key.
  void ShowContent(bool inContent);
  bool IsBlack() const;

  RoutineId flash_ = 0;
  double flashEnds_ = -1;  // scene time by which the last flash is over
  Color flashRest_;
};

void RegisterKeyboardComponents(ComponentRegistry& registry);

}  // namespace earwise
