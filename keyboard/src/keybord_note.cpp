#include "keyboard/keybord_note.h"

namespace earwise {

namespace {
// The two spellings of a black key.
struct BlackKeyNames {
  const char* sharp;
  const char* flat;
};
}  // namespace

std::string KeybordNote::GetNoteString(Note note) { return GetNoteStringByInt(static_cast<int>(note)); }

std::string KeybordNote::GetNoteStringByInt(int note) {
  switch (note) {
    case 0: return "C";
    case 2: return "D";
    case 4: return "E";
    case 5: return "F";
    case 7: return "G";
    case 9: return "A";
    case 11: return "B";
    default: break;
  }
  BlackKeyNames names{};
  switch (note) {
    case 1: names = {"C\u266F", "D\u266D"}; break;
    case 3: names = {"D\u266F", "E\u266D"}; break;
    case 6: names = {"F\u266F", "G\u266D"}; break;
    case 8: names = {"G\u266F", "A\u266D"}; break;
    case 10: names = {"A\u266F", "B\u266D"}; break;
    default: return "";
  }
  return keyboardNoteFlat ? names.flat : names.sharp;
}

std::string KeybordNote::GetNoteStringByString(const std::string& note) {
  auto parsed = NoteFromEnumName(note);
  return parsed ? GetNoteString(*parsed) : std::string();
}

std::string KeybordNote::GetChordString(const Chord& chord) {
  return keyboardNoteFlat ? chord.flatName : chord.sharpName;
}

std::string KeybordNote::GetChordString(const std::string& flatCatalogName, const std::string& sharpName) {
  return keyboardNoteFlat ? FlatSpelling(flatCatalogName) : sharpName;
}

void KeybordNote::Describe(ClassBuilder<KeybordNote>&) {}

void RegisterKeyboardComponents(ComponentRegistry& registry) { registry.Register<KeybordNote>("KeybordNote"); }

}  // namespace earwise
