#pragma once

#include <cstddef>
#include <vector>

#include "core/mixup_records.h"
#include "core/records.h"

namespace earwise {

// One mix-up: `asked` was answered as `answered`, `count` times. Notes are
// note numbers 0..11, chords chord indexes 0..59.
struct MixupPair {
  int asked = 0;
  int answered = 0;
  int count = 0;
  bool operator==(const MixupPair&) const = default;
};

// The wrong-answer pairs, most frequent first, at most `limit` of them. Ties
// go to the lower asked, then the lower answered number, so the order never
// changes between two looks at the same record.
std::vector<MixupPair> WorstNoteMixups(const MixupData& record, size_t limit);
std::vector<MixupPair> WorstChordMixups(const MixupChordData& record, size_t limit);

// Whether any answer at all, right or wrong, has been counted.
bool HasAnswers(const MixupData& record);
bool HasAnswers(const MixupChordData& record);

// A note to practise: asked `asked` times with `right` right answers, most
// often taken for `takenFor` (−1 when it was never answered as another note,
// only timed out).
struct WeakNote {
  int note = 0;
  int asked = 0;
  int right = 0;
  int takenFor = -1;
  bool operator==(const WeakNote&) const = default;
};

// A note needs this many answered questions before its share of right
// answers says anything.
inline constexpr int kWeakNoteMinimumAsked = 5;
// Free training practises at most this many notes at once.
inline constexpr size_t kPractiseNoteLimit = 4;

// The notes asked at least kWeakNoteMinimumAsked times that were missed at
// least once, lowest share of right answers first (ties: more often asked,
// then the lower note). The shares are the statistics screen's (right and
// asked counts of the note statistics, time-outs included); the note each is
// taken for comes from the mix-ups.
std::vector<WeakNote> FindWeakNotes(const ProfileData& statistics, const MixupData& mixups);

// What a practice run is preset with: the weakest note with the note it is
// taken for, the next weakest with its partner, and so on, each note once and
// at most `limit` notes; a pair that no longer fits is passed over for a
// later one that does. Empty when there is nothing to practise.
std::vector<int> WeakNotePreset(const std::vector<WeakNote>& weak, size_t limit = kPractiseNoteLimit);

}  // namespace earwise
