#include "core/mixup_records.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace earwise {

namespace {

constexpr int kNoteCells = kNoteCount * kNoteCount;

bool IsChord(int index) { return index >= 0 && index < kChordCount; }

bool Before(const ChordMixup& a, const ChordMixup& b) {
  return std::tie(a.asked, a.answered) < std::tie(b.asked, b.answered);
}

int OneMore(int count) { return count < INT_MAX ? count + 1 : INT_MAX; }

}  // namespace

std::optional<MixupData> DecodeMixupData(const std::string& text) {
  auto r = DecodeRecord<MixupData>(text);
  if (!r || r->counts.size() != kNoteCells ||
      std::any_of(r->counts.begin(), r->counts.end(), [](int c) { return c < 0; }))
    return std::nullopt;
  return r;
}

std::optional<MixupChordData> DecodeMixupChordData(const std::string& text) {
  auto r = DecodeRecord<MixupChordData>(text);
  if (!r) return std::nullopt;
  std::vector<ChordMixup>& cells = r->mixups;
  for (const ChordMixup& cell : cells)
    if (!IsChord(cell.asked) || !IsChord(cell.answered) || cell.count < 0) return std::nullopt;
  std::sort(cells.begin(), cells.end(), Before);
  // A pair listed twice would leave it unclear which count is the learner's.
  for (size_t i = 1; i < cells.size(); ++i)
    if (!Before(cells[i - 1], cells[i])) return std::nullopt;
  std::erase_if(cells, [](const ChordMixup& cell) { return cell.count == 0; });
  return r;
}

void CountNoteMixup(MixupData& record, int asked, int answered) {
  if (asked < 0 || asked >= kNoteCount || answered < 0 || answered >= kNoteCount) return;
  const auto cell = static_cast<size_t>(asked * kNoteCount + answered);
  if (cell < record.counts.size()) record.counts[cell] = OneMore(record.counts[cell]);
}

void CountChordMixup(MixupChordData& record, int asked, int answered) {
  if (!IsChord(asked) || !IsChord(answered)) return;
  const ChordMixup key{asked, answered, 0};
  auto at = std::lower_bound(record.mixups.begin(), record.mixups.end(), key, Before);
  if (at != record.mixups.end() && at->asked == asked && at->answered == answered) at->count = OneMore(at->count);
  else record.mixups.insert(at, ChordMixup{asked, answered, 1});
}

int NoteMixupCount(const MixupData& record, int asked, int answered) {
  if (asked < 0 || asked >= kNoteCount || answered < 0 || answered >= kNoteCount) return 0;
  const auto cell = static_cast<size_t>(asked * kNoteCount + answered);
  return cell < record.counts.size() ? record.counts[cell] : 0;
}

}  // namespace earwise
