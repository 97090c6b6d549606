#pragma once

#include <limits>
#include <optional>
#include <vector>

namespace earwise {

// Gathers the notes of a chord played on a real keyboard, one key at a time
// (a MIDI instrument sends a chord as separate note-ons a few milliseconds
// apart; computer keys pressed together arrive the same way), and tells which
// of the answer chords they make. Voicing and inversion do not matter: a
// chord is the set of its notes' places in the octave.
//
// A note that no answer chord holds together with the notes gathered so far
// starts a new chord, so a slip does not block the next try; a pause of more
// than kGapSeconds does too.
class ChordFromKeys {
 public:
  static constexpr double kGapSeconds = 1.0;

  // One answer chord: its notes as note numbers 0..11, the root first.
  using Notes = std::vector<int>;

  // A key for `note` (0..11) went down at `seconds`. Returns the position in
  // `choices` of the chord the gathered notes now make, and starts over; an
  // empty `choices` (no chord is being asked) forgets what was gathered.
  // Chords made of the same notes (the augmented triads) are told apart by
  // the first note played, taken as the root.
  std::optional<size_t> Press(int note, double seconds, const std::vector<Notes>& choices);

  // The notes gathered so far, in the order they were first played.
  const std::vector<int>& gathered() const { return gathered_; }

 private:
  std::vector<int> gathered_;
  double lastPress_ = -std::numeric_limits<double>::infinity();
};

}  // namespace earwise
