// Progress from two devices taken together: whichever side wins the merge,
// no star and no open day of the other is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/record_merge.h"

namespace earwise {
namespace {

// Builds a note record from (day, stars) pairs and sums the total from the scores, so that
// comparing whole records also checks the merged total. Days must be below 43, as the index is not
// checked.
ScoreData Note(int unlock, std::vector<std::pair<int, int>> stars) {
  ScoreData s;
  s.currentUnlock = unlock;
  for (auto [day, n] : stars) s.score[day] = n;
  for (int v : s.score) s.starAmount += v;
  return s;
}

// The list keeps the order given, which the chord cases compare. Stars may be set on a day that is
// not in it.
ScoreChordData Chord(std::vector<int> unlocks, std::vector<std::pair<int, int>> stars) {
  ScoreChordData s;
  s.unlockList = std::move(unlocks);
  for (auto [day, n] : stars) s.score[day] = n;
  for (int v : s.score) s.starAmount += v;
  return s;
}

// At least as good as `side`: every score, the frontier, the total.
void ExpectAtLeast(const ScoreData& merged, const ScoreData& side) {
  for (size_t d = 0; d < side.score.size(); ++d) EXPECT_GE(merged.score[d], side.score[d]) << "day " << d;
  EXPECT_GE(merged.currentUnlock, side.currentUnlock);
  EXPECT_GE(merged.starAmount, side.starAmount);
}

// Each day takes the higher score, and the frontier is the higher of the two, raised to the last
// day with stars: two frontiers of 0 with stars up to day 42 merge to 42.
TEST(RecordMerge, TheNoteTrackKeepsTheBetterScoreOfEveryDayAndTheFurthestFrontier) {
  std::vector<std::pair<int, int>> threeEverywhere;
  for (int d = 0; d < kNoteTrackDays; ++d) threeEverywhere.push_back({d, 3});
  struct Case {
    const char* name;
    ScoreData winner, loser, merged;
  } cases[] = {
      {"the same day, one star against eleven", Note(3, {{0, 1}}), Note(3, {{0, 3}, {1, 3}, {2, 3}, {3, 2}}),
       Note(3, {{0, 3}, {1, 3}, {2, 3}, {3, 2}})},
      {"a far frontier with no stars keeps the stars", Note(42, {}), Note(3, {{0, 3}, {1, 2}, {2, 3}}),
       Note(42, {{0, 3}, {1, 2}, {2, 3}})},
      {"stars on days beyond the frontier open them", Note(0, threeEverywhere), Note(0, {}), Note(42, threeEverywhere)},
      {"each side better on some days", Note(5, {{0, 1}, {1, 3}, {4, 2}}), Note(4, {{0, 3}, {1, 1}, {3, 3}}),
       Note(5, {{0, 3}, {1, 3}, {3, 3}, {4, 2}})},
      {"the same record", Note(5, {{0, 2}}), Note(5, {{0, 2}}), Note(5, {{0, 2}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both orders give the same record, since a maximum does not depend on which side won.
    for (bool swapped : {false, true}) {
      const ScoreData merged = swapped ? MergeScoreData(c.loser, c.winner) : MergeScoreData(c.winner, c.loser);
      EXPECT_EQ(merged, c.merged);
      ExpectAtLeast(merged, c.winner);
      ExpectAtLeast(merged, c.loser);
    }
  }
}

// Days missing from the first list are appended in the order of the second: {7, 9} and {3, 5} give
// {7, 9, 3, 5}. Unlike on the note track, stars open no day: in the first case day 0 has 3 stars
// and stays off the list.
TEST(RecordMerge, TheChordTrackKeepsTheWinnersOrderAndAddsTheDaysOnlyTheOtherOpened) {
  struct Case {
    const char* name;
    ScoreChordData kept, other, merged;
  } cases[] = {
      {"a longer list with fewer stars", Chord({1, 2, 3}, {{0, 1}}), Chord({1}, {{0, 3}, {1, 3}}),
       Chord({1, 2, 3}, {{0, 3}, {1, 3}})},
      {"lists as long, other days", Chord({7, 9}, {{7, 2}}), Chord({3, 5}, {{3, 3}, {5, 1}}),
       Chord({7, 9, 3, 5}, {{3, 3}, {5, 1}, {7, 2}})},
      {"the same days in another order", Chord({5, 3}, {}), Chord({3, 5}, {}), Chord({5, 3}, {})},
      {"nothing opened on the other side", Chord({4}, {{4, 2}}), Chord({}, {}), Chord({4}, {{4, 2}})},
  };
  // No swapped run here, because the order of the merged list depends on which record comes first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScoreChordData merged = MergeScoreChordData(c.kept, c.other);
    EXPECT_EQ(merged, c.merged);
    for (const auto* side : {&c.kept, &c.other}) {
      for (int day : side->unlockList)
        EXPECT_NE(std::find(merged.unlockList.begin(), merged.unlockList.end(), day), merged.unlockList.end());
      for (size_t d = 0; d < side->score.size(); ++d) EXPECT_GE(merged.score[d], side->score[d]);
    }
  }
}

}  // namespace
}  // namespace earwise
