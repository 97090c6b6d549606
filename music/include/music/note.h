#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace earwise {

// The note number used everywhere: sample slots, statistics arrays, keys.
// The enumeration names are also how the catalogs spell notes.
enum class Note : int { C = 0, Db, D, Eb, E, F, Gb, G, Ab, A, Bb, B };

inline constexpr int kNotesPerOctave = 12;

// The catalog spelling of a note number ("Db"); empty outside 0..11.
std::string_view NoteEnumName(int note);

// The note whose catalog spelling is exactly `name` (case and length count).
std::optional<Note> NoteFromEnumName(std::string_view name);

// The sample file name of a note number ("C#"; ASCII sharps so the names
// are safe on every file system); empty outside 0..11.
std::string_view NoteFileName(int note);

// C, D, E, F, G, A and B are white keys; the five others black.
bool IsBlackKey(int note);

inline bool IsNoteNumber(int note) { return note >= 0 && note < kNotesPerOctave; }

}  // namespace earwise
