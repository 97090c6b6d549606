#pragma once

#include <string>

#include "music/chord.h"
#include "music/note.h"
#include "platform/component.h"
#include "platform/registry.h"

namespace earwise {

// One key of the on-screen keyboard. The class also owns the note
// vocabulary every screen uses: the display names of the twelve notes in
// the spelling chosen by the class-wide `keyboardNoteFlat`.
class KeybordNote : public Component {
 public:
  using Note = earwise::Note;

  // true: flat names ("D♭"); false: sharp names ("C♯"). Set by the
  // note-name format setting.
  static inline bool keyboardNoteFlat = false;

  // The display name of a note in the current spelling; "" outside 0..11.
  static std::string GetNoteString(Note note);
  static std::string GetNoteStringByInt(int note);
  // The display name of the note spelt exactly as the enumeration ("Db");
  // "" for any other text.
  static std::string GetNoteStringByString(const std::string& note);

  // A chord's name in the current spelling.
  static std::string GetChordString(const Chord& chord);
  // A chord-track entry's name from its flat and sharp catalog names.
  static std::string GetChordString(const std::string& flatCatalogName, const std::string& sharpName);

  static void Describe(ClassBuilder<KeybordNote>& c);
};

void RegisterKeyboardComponents(ComponentRegistry& registry);

}  // namespace earwise
