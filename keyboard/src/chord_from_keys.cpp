#include "keyboard/chord_from_keys.h"

#include <algorithm>

namespace earwise {

namespace {

bool Holds(const ChordFromKeys::Notes& chord, int note) {
  return std::find(chord.begin(), chord.end(), note) != chord.end();
}

// Every gathered note is in the chord.
bool Contains(const ChordFromKeys::Notes& chord, const std::vector<int>& notes) {
  return std::all_of(notes.begin(), notes.end(), [&](int n) { return Holds(chord, n); });
}

// The chord is exactly the gathered notes (a chord may name a note twice).
bool Equals(const ChordFromKeys::Notes& chord, const std::vector<int>& notes) {
  return Contains(chord, notes) && std::all_of(chord.begin(), chord.end(), [&](int n) {
           return std::find(notes.begin(), notes.end(), n) != notes.end();
         });
}

bool AnyContains(const std::vector<ChordFromKeys::Notes>& choices, const std::vector<int>& notes) {
  return std::any_of(choices.begin(), choices.end(), [&](const auto& chord) { return Contains(chord, notes); });
}

}  // namespace

std::optional<size_t> ChordFromKeys::Press(int note, double seconds, const std::vector<Notes>& choices) {
  if (choices.empty() || seconds - lastPress_ > kGapSeconds) gathered_.clear();
  lastPress_ = seconds;
  if (choices.empty()) return std::nullopt;

  if (std::find(gathered_.begin(), gathered_.end(), note) == gathered_.end()) gathered_.push_back(note);
  if (!AnyContains(choices, gathered_)) {
    // A slip or a new attempt: this note begins the next chord.
    gathered_.assign(1, note);
    if (!AnyContains(choices, gathered_)) {
      gathered_.clear();
      return std::nullopt;
    }
  }

  std::optional<size_t> made;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (!Equals(choices[i], gathered_)) continue;
    const bool rootFirst = choices[i].front() == gathered_.front();
    if (!made || rootFirst) made = i;
    if (rootFirst) break;
  }
  if (made) gathered_.clear();
  return made;
}

}  // namespace earwise
