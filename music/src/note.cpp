/*
 * Maps note numbers, counted in semitones from C, to two spellings, and the flat spelling back to
 * its number. Both tables are indexed by the number, so their orders must match.
 */
#include "music/note.h"

namespace earwise {

namespace {
constexpr std::array<std::string_view, kNotesPerOctave> kEnumNames = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                                      "Gb", "G",  "Ab", "A",  "Bb", "B"};
constexpr std::array<std::string_view, kNotesPerOctave> kFileNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                                      "F#", "G",  "G#", "A",  "A#", "B"};
}  // namespace

std::string_view NoteEnumName(int note) { return IsNoteNumber(note) ? kEnumNames[note] : std::string_view{}; }

// The match is exact and knows flats only: "Db" gives 1, while "C#" or "db" gives nothing.
std::optional<Note> NoteFromEnumName(std::string_view name) {
  for (int n = 0; n < kNotesPerOctave; ++n)
    if (kEnumNames[n] == name) return static_cast<Note>(n);
  return std::nullopt;
}

std::string_view NoteFileName(int note) { return IsNoteNumber(note) ? kFileNames[note] : std::string_view{}; }

bool IsBlackKey(int note) {
  switch (note) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}

}  // namespace earwise
