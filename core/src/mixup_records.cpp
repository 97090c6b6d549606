/*
 * Counts which answer was given to which question, right answers included. Note counts sit in a
 * flat table addressed by asked and answered; chord counts sit in a sorted list that gains a cell
 * when a pair first occurs. The counting functions ignore an index out of range, and
 * NoteMixupCount answers 0 for one.
 */
#include "core/mixup_records.h"

#include <algorithm>
#include <tuple>

namespace earwise {

namespace {

bool IsChord(int index) { return index >= 0 && index < kChordCount; }

// The order the chord cells are kept in.
bool Before(const ChordMixup& a, const ChordMixup& b) {
  return std::tie(a.asked, a.answered) < std::tie(b.asked, b.answered);
}

}  // namespace

void CountNoteMixup(MixupData& record, int asked, int answered) {
  if (asked < 0 || asked >= kNoteCount || answered < 0 || answered >= kNoteCount) return;
  // One row of kNoteCount cells per asked note: asked 2, answered 3 is cell 2 * kNoteCount + 3.
  const auto cell = static_cast<size_t>(asked * kNoteCount + answered);
  if (cell < record.counts.size()) record.counts[cell] = SaturatingIncrement(record.counts[cell]);
}

void CountChordMixup(MixupChordData& record, int asked, int answered) {
  if (!IsChord(asked) || !IsChord(answered)) return;
  const ChordMixup key{asked, answered, 0};
  // The search needs the list sorted by Before, and inserting at the place it finds keeps it so.
  auto at = std::lower_bound(record.mixups.begin(), record.mixups.end(), key, Before);
  if (at != record.mixups.end() && at->asked == asked && at->answered == answered)
    at->count = SaturatingIncrement(at->count);
  else record.mixups.insert(at, ChordMixup{asked, answered, 1});
}

int NoteMixupCount(const MixupData& record, int asked, int answered) {
  if (asked < 0 || asked >= kNoteCount || answered < 0 || answered >= kNoteCount) return 0;
  const auto cell = static_cast<size_t>(asked * kNoteCount + answered);
  return cell < record.counts.size() ? record.counts[cell] : 0;
}

}  // namespace earwise
