/*
 * Ranks recorded mix-ups and derives from them the notes worth practising. The Worst functions
 * turn note or chord records into asked/answered pairs, largest count first. FindWeakNotes joins
 * the play statistics with the mix-ups into a list sorted by share of right answers, and
 * WeakNotePreset walks such a list in its order to fill a bounded set of notes.
 */
#include "core/mixups.h"

#include <algorithm>

namespace earwise {

namespace {

// Ties fall back to the asked and then the answered index, so equal counts come out in a fixed
// order although std::sort is not stable.
bool Worse(const MixupPair& a, const MixupPair& b) {
  if (a.count != b.count) return a.count > b.count;
  if (a.asked != b.asked) return a.asked < b.asked;
  return a.answered < b.answered;
}

std::vector<MixupPair> Worst(std::vector<MixupPair> pairs, size_t limit) {
  std::sort(pairs.begin(), pairs.end(), Worse);
  if (pairs.size() > limit) pairs.resize(limit);
  return pairs;
}

int At(const std::vector<int>& values, int index) {
  return index >= 0 && index < static_cast<int>(values.size()) ? values[static_cast<size_t>(index)] : 0;
}

// The note most often answered instead of `note`, or −1.
int TakenFor(const MixupData& mixups, int note) {
  int best = -1, bestCount = 0;
  for (int answered = 0; answered < kNoteCount; ++answered) {
    const int count = answered == note ? 0 : NoteMixupCount(mixups, note, answered);
    // Strictly greater, so on equal counts the lowest note wins, and a note without mix-ups keeps
    // -1.
    if (count > bestCount) {
      best = answered;
      bestCount = count;
    }
  }
  return best;
}

// a.right / a.asked below b.right / b.asked, compared without rounding.
bool LowerShare(const WeakNote& a, const WeakNote& b) {
  // Cross-multiplied: 1 of 3 against 2 of 5 compares 1 * 5 with 2 * 3, and 5 < 6 puts the first
  // one ahead. The products are widened because two ints multiplied could overflow an int.
  const long long left = static_cast<long long>(a.right) * b.asked;
  const long long right = static_cast<long long>(b.right) * a.asked;
  if (left != right) return left < right;
  // 2 of 4 and 1 of 2 are equal shares; the note asked more often goes first.
  if (a.asked != b.asked) return a.asked > b.asked;
  return a.note < b.note;
}

}  // namespace

std::vector<MixupPair> WorstNoteMixups(const MixupData& record, size_t limit) {
  std::vector<MixupPair> pairs;
  for (int asked = 0; asked < kNoteCount; ++asked)
    for (int answered = 0; answered < kNoteCount; ++answered)
      if (const int count = NoteMixupCount(record, asked, answered); asked != answered && count > 0)
        pairs.push_back({asked, answered, count});
  return Worst(std::move(pairs), limit);
}

std::vector<MixupPair> WorstChordMixups(const MixupChordData& record, size_t limit) {
  std::vector<MixupPair> pairs;
  for (const ChordMixup& cell : record.mixups)
    if (cell.asked != cell.answered && cell.count > 0) pairs.push_back({cell.asked, cell.answered, cell.count});
  return Worst(std::move(pairs), limit);
}

bool HasAnswers(const MixupData& record) {
  return std::any_of(record.counts.begin(), record.counts.end(), [](int c) { return c > 0; });
}

bool HasAnswers(const MixupChordData& record) {
  return std::any_of(record.mixups.begin(), record.mixups.end(), [](const ChordMixup& c) { return c.count > 0; });
}

std::vector<WeakNote> FindWeakNotes(const ProfileData& statistics, const MixupData& mixups) {
  std::vector<WeakNote> weak;
  for (int note = 0; note < kNoteCount; ++note) {
    const int asked = At(statistics.allPlayed, note);
    // A damaged record may claim more right answers than questions.
    const int right = std::clamp(At(statistics.rightPlayed, note), 0, std::max(asked, 0));
    if (asked < kWeakNoteMinimumAsked || right == asked) continue;
    weak.push_back({note, asked, right, TakenFor(mixups, note)});
  }
  std::sort(weak.begin(), weak.end(), LowerShare);
  return weak;
}

std::vector<int> WeakNotePreset(const std::vector<WeakNote>& weak, size_t limit) {
  std::vector<int> preset;
  const auto listed = [&](int note) { return std::find(preset.begin(), preset.end(), note) != preset.end(); };
  for (const WeakNote& w : weak) {
    // A note goes in with its partner or not at all: the point is to hear
    // the two side by side. A later, smaller pair may still fit.
    std::vector<int> pair;
    // takenFor may be -1, and a note already in the preset takes no second place, so `pair` ends
    // up with zero to two new notes.
    for (int note : {w.note, w.takenFor})
      if (note >= 0 && !listed(note) && std::find(pair.begin(), pair.end(), note) == pair.end()) pair.push_back(note);
    // With limit 3, the pairs 0/1, 2/3 and 4/-1 give 0, 1, 4: the second would make four notes,
    // the third adds just one.
    if (preset.size() + pair.size() > limit) continue;
    preset.insert(preset.end(), pair.begin(), pair.end());
  }
  return preset;
}

}  // namespace earwise
