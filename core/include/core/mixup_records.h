#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records.h"
#include "platform/json.h"

namespace earwise {

// Local-store keys of the two mix-up records. They live beside the progress
// records and are never sent to the cloud: what the sync server keeps stays
// as it is.
inline constexpr const char* kMixupKey = "MixupJsonData";
inline constexpr const char* kMixupChordKey = "MixupChordJsonData";

// What a learner hears instead: for every answered note question of a
// lesson, a game or the note of the day, one count in the cell of the asked
// note (row) and the answered note (column). The diagonal holds the right
// answers; a question that timed out has no answered note and counts nowhere.
// `counts` has 12 x 12 cells, cell asked x 12 + answered.
struct MixupData {
  std::vector<int> counts = std::vector<int>(kNoteCount * kNoteCount, 0);
  bool operator==(const MixupData&) const = default;
};

// One cell of the chord mix-ups: chord `asked` (a chord index 0..59) was
// answered as chord `answered`, `count` times.
struct ChordMixup {
  int asked = 0;
  int answered = 0;
  int count = 0;
  bool operator==(const ChordMixup&) const = default;
};

// The chord mix-ups, 60 x 60 kept sparse: only the cells that have been
// counted, ordered by asked then answered chord, each pair once. A learner
// meets a few dozen of the 3600 pairs, and the full pairs still give both the
// root-by-root and the type-by-type view, which two separate small tables
// could not give back as pairs.
struct MixupChordData {
  std::vector<ChordMixup> mixups;
  bool operator==(const MixupChordData&) const = default;
};

EARWISE_JSON_RECORD(MixupData, counts)
EARWISE_JSON_RECORD(ChordMixup, asked, answered, count)
EARWISE_JSON_RECORD(MixupChordData, mixups)

// Stored mix-ups are outside input and are read like every record: what can
// be kept is kept. Note counts are cut or padded to the 144 cells and clamped
// to 0..INT32_MAX, a count that is not an integer is 0. A chord cell whose
// chords are not in the chord list, that is not a cell or that repeats a pair
// is dropped; chord cells are put in pair order and those left without a
// count carry nothing. A text that is not a JSON object gives an empty record.
RecordRead<MixupData> ReadMixupData(const std::string& text);
RecordRead<MixupChordData> ReadMixupChordData(const std::string& text);

// The record when the text is readable (mended as above), else nothing.
std::optional<MixupData> DecodeMixupData(const std::string& text);
std::optional<MixupChordData> DecodeMixupChordData(const std::string& text);

// Counts one answered question. Counts stop at the largest int instead of
// wrapping; a note or chord outside the record counts nothing.
void CountNoteMixup(MixupData& record, int asked, int answered);
void CountChordMixup(MixupChordData& record, int asked, int answered);

// How often note `asked` was answered as `answered`; 0 outside the record.
int NoteMixupCount(const MixupData& record, int asked, int answered);

}  // namespace earwise
