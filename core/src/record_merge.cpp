/*
 * Joins two copies of a progress record so that neither side's best scores or unlocked days are
 * lost, then derives the star total from the joined scores.
 */
#include "core/record_merge.h"

#include <algorithm>

#include "core/progression.h"

namespace earwise {

namespace {

// Day by day the better score; a day only one side has keeps its score.
std::vector<int> BetterScores(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> out(std::max(a.size(), b.size()), 0);
  for (size_t d = 0; d < out.size(); ++d) out[d] = std::max(d < a.size() ? a[d] : 0, d < b.size() ? b[d] : 0);
  return out;
}

}  // namespace

ScoreData MergeScoreData(const ScoreData& a, const ScoreData& b) {
  ScoreData out;
  out.score = BetterScores(a.score, b.score);
  out.currentUnlock = std::max(a.currentUnlock, b.currentUnlock);
  // Scores {3, 0, 2} with both unlocks at 0 give 2. The test reads d before the decrement, so an
  // empty list skips the body.
  for (size_t d = out.score.size(); d-- > 0;)
    if (out.score[d] > 0) {
      out.currentUnlock = std::max(out.currentUnlock, static_cast<int>(d));
      break;
    }
  // Adding the two totals instead would count a day scored on both sides twice.
  out.starAmount = SumOfScores(out.score);
  return out;
}

ScoreChordData MergeScoreChordData(const ScoreChordData& kept, const ScoreChordData& other) {
  ScoreChordData out;
  out.unlockList = kept.unlockList;
  // Order depends on the arguments: {0, 2} and {1, 2} give {0, 2, 1}.
  for (int day : other.unlockList)
    if (std::find(out.unlockList.begin(), out.unlockList.end(), day) == out.unlockList.end())
      out.unlockList.push_back(day);
  out.score = BetterScores(kept.score, other.score);
  out.starAmount = SumOfScores(out.score);
  return out;
}

}  // namespace earwise
