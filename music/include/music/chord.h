#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/json.h"

namespace earwise {

// One entry of the chord catalog "ChordData" as it is stored.
struct ChordInformation {
  std::string name;   // flat spelling, with a plain "b" for the flat sign
  std::string name2;  // sharp spelling
  std::string order;  // kept with the catalog; the app does not read it
  std::string notes;  // note tokens separated by single spaces, "-" marks octave 2
  NLOHMANN_DEFINE_TYPE_INTRUSIVE_WITH_DEFAULT(ChordInformation, name, name2, order, notes)
};

// The same count as the chord records of core; named apart so that a screen can
// include both layers.
inline constexpr int kChordListSize = 60;

struct ChordData {
  std::vector<ChordInformation> chordInfo = std::vector<ChordInformation>(kChordListSize);
  NLOHMANN_DEFINE_TYPE_INTRUSIVE_WITH_DEFAULT(ChordData, chordInfo)
};

// A chord ready to show and play. A note value n >= 0 sounds from the
// octave-3 samples; ~n (that is -(n + 1)) sounds note n an octave lower,
// from the octave-2 samples.
struct Chord {
  std::string sharpName;
  std::string flatName;
  std::vector<int> notes;
  bool operator==(const Chord&) const = default;
};

// The catalog is 12 blocks of five chords, one block per root; the chord
// index is block * 5 + type.
inline constexpr int kChordsPerBlock = 5;
inline constexpr int kChordBlocks = 12;
enum class ChordType : int { Major = 0, Minor, Augmented, Diminished, SuspendedFourth };

// The block of each root note number: the seven natural roots come first
// (C D E F G A B), then the black keys (Db Eb Gb Ab Bb).
inline constexpr std::array<int, 12> orderChordRef = {0, 7, 1, 8, 2, 3, 9, 4, 10, 5, 11, 6};

inline int ChordIndex(int rootNote, ChordType type) {
  return orderChordRef.at(static_cast<size_t>(rootNote)) * kChordsPerBlock + static_cast<int>(type);
}

// The catalog writes flats as a plain "b"; shown names use the real sign.
std::string FlatSpelling(const std::string& catalogName);
// The catalog's sharp names ("C#m", `sharpName`) keep their number sign;
// shown names use the real sign, as note names do ("C♯m").
std::string SharpSpelling(const std::string& sharpName);

// Thrown when the catalog has a note token that is not a note name; the
// message says which chord and token.
struct ChordCatalogError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One catalog entry into a chord. Throws ChordCatalogError on a bad token.
Chord ParseChord(const ChordInformation& info);

// The whole catalog, in catalog order (the chord index is the position).
std::vector<Chord> ParseChords(const ChordData& data);

// The catalog text into chords. Throws ChordCatalogError when the text is
// not a chord catalog or a token is wrong.
std::vector<Chord> ParseChordCatalog(const std::string& jsonText);

}  // namespace earwise
