#pragma once

#include "core/records.h"

namespace earwise {

// Progress of one learner from two devices, taken together so that neither
// side loses anything earned: each day keeps the better of its two scores,
// the note track opens as far as either side had opened it (and at least to
// the last day either side holds stars on, since a day with stars was open
// where it was played), and the star total is counted again from the
// scores. The result is at least as good as each side, field by field.
ScoreData MergeScoreData(const ScoreData& a, const ScoreData& b);

// The same for the chord track. Its open days are a list in the order they
// opened: `kept`'s list comes first as it is, then every day only `other`
// had opened, in `other`'s order.
ScoreChordData MergeScoreChordData(const ScoreChordData& kept, const ScoreChordData& other);

}  // namespace earwise
