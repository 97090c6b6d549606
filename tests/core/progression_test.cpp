/*
 * Checks how finished lessons turn into stars and newly opened days on two tracks, a note track of
 * 43 days and a chord track of 42. Tests start from a default or hand-written record, call
 * UpdateScore or UpdateScoreChord, and compare the record and often the strings the map collected
 * in `calls`. The note track moves a single newest day forward, while the chord track grows a list
 * of opened days from per-day requirements. The calls are compared in order, so reporting the
 * right day too early or twice fails as well.
 */
#include <gtest/gtest.h>

#include "core_test_support.h"

namespace earwise {
namespace {

using Calls = std::vector<std::string>;

// The shipped course with the days the cases need rearranged in place.
class NoteRules : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Start();
    app.AddMap();
    // Map items as the home screen names them; culled ones are hidden.
    View* content = app.host.scene().Find("MainCanvas")->AddChild("content");
    // Only days 0 to 9 are active, so a test that opens a later day depends on hidden items being
    // found by name.
    for (int d = 0; d < 43; ++d) content->AddChild("selectedPanel" + std::to_string(d))->SetActive(d < 10);
    auto& info = dm().lessonData.lessonInfo;
    // Making every day a lesson first means no quiz of the shipped course can stop a test at an
    // unexpected day.
    for (auto& e : info) e.type = "lesson";
    info[7].type = "quiz";
    dm().quizData.needStarAmount[7] = 15;
  }
  DataManager& dm() { return *app.manager; }
  // Two stars on each earlier day, the rest on day 0, `lastScore` on the
  // newest one.
  void Progress(int currentUnlock, int total, int lastScore) {
    // Writing the record directly keeps the map's calls empty, so a test sees only what its own
    // updates cause. Progress(4, 9, 0) gives days 0 to 3 two stars each, then adds 9 - 0 - 8 = 1
    // to day 0, so 3 + 2 + 2 + 2 = 9.
    auto& s = dm().scoreData;
    s.currentUnlock = currentUnlock;
    for (int d = 0; d < currentUnlock; ++d) s.score[d] = 2;
    s.score[0] += total - lastScore - 2 * currentUnlock;
    s.score[currentUnlock] = lastScore;
    // A total too large for day 0 to absorb ends this helper before starAmount is set, but the
    // calling test runs on.
    ASSERT_LE(s.score[0], 3);
    s.starAmount = total;
  }
  test::CoreApp app;
};

TEST_F(NoteRules, AFinishedNewestLessonOpensTheNextLessonEvenWithNoLivesLeft) {
  Progress(4, 9, 0);
  dm().UpdateScore(4, 0);
  EXPECT_EQ(dm().scoreData.score[4], 0);
  EXPECT_EQ(dm().scoreData.currentUnlock, 5);
  // There is no "stars" entry because the score stayed at 0; only the opening is reported.
  EXPECT_EQ(app.map->calls, (Calls{"lesson selectedPanel5"}));
}

TEST_F(NoteRules, TheStarThatReachesTheRequirementOpensTheQuizInTheSameCall) {
  Progress(6, 14, 2);
  // The total goes from 14 to 14 - 2 + 3 = 15, exactly what day 7 needs, so the stars must be
  // added before the requirement is checked.
  dm().UpdateScore(6, 3);
  EXPECT_EQ(dm().scoreData.starAmount, 15);
  EXPECT_EQ(dm().scoreData.currentUnlock, 7);
  EXPECT_EQ(app.map->calls, (Calls{"stars 6 3 15", "quiz selectedPanel7"}));
}

TEST_F(NoteRules, AWaitingQuizOpensOnlyWhenTheNewestEntryIsFinishedAgain) {
  Progress(6, 14, 2);
  // Day 3 must have room for one more star, or the replay below could not bring the total to 15.
  ASSERT_LT(dm().scoreData.score[3], 3);
  dm().UpdateScore(6, 2);
  EXPECT_EQ(dm().scoreData.currentUnlock, 6);
  dm().UpdateScore(3, dm().scoreData.score[3] + 1);
  EXPECT_EQ(dm().scoreData.starAmount, 15);
  EXPECT_EQ(dm().scoreData.currentUnlock, 6) << "a replayed old lesson does not open the quiz";
  // Finishing the newest day is what triggers the check, even with a result of 0; the 15 stars are
  // already there.
  dm().UpdateScore(6, 0);
  EXPECT_EQ(dm().scoreData.currentUnlock, 7);
  EXPECT_EQ(app.map->calls.back(), "quiz selectedPanel7");
}

TEST_F(NoteRules, AnOldEntryWithoutImprovementChangesNothing) {
  Progress(6, 12, 0);
  // The total stays at 12 although the scores now add up to 13.
  dm().scoreData.score[2] = 3;
  const ScoreData before = dm().scoreData;
  dm().UpdateScore(2, 1);
  EXPECT_EQ(dm().scoreData, before);
  EXPECT_TRUE(app.map->calls.empty());
}

TEST_F(NoteRules, TheLastEntryKeepsItsScoreAndOpensNothing) {
  // Day 42 is the last index of the 43 scores, so there is no next day to open.
  dm().scoreData.currentUnlock = 42;
  dm().UpdateScore(42, 2);
  EXPECT_EQ(dm().scoreData.score[42], 2);
  EXPECT_EQ(dm().scoreData.currentUnlock, 42);
  EXPECT_EQ(app.map->calls, (Calls{"stars 42 2 2"}));
}

TEST_F(NoteRules, HiddenItemsAreFoundAndAMissingOneIsPassedAsNone) {
  dm().scoreData.currentUnlock = 11;  // item 12 is culled (hidden)
  dm().UpdateScore(11, 1);
  dm().UpdateScore(12, 1);
  // The lookup starts at the scene's last root, so the fixture must leave the canvas there. Day 13
  // is already open at this point, and its stars must still be reported without an item.
  app.host.scene().DestroyNow(app.host.scene().roots().back()->Find("content/selectedPanel13"));
  dm().UpdateScore(13, 1);
  EXPECT_EQ(app.map->calls, (Calls{"stars 11 1 1", "lesson selectedPanel12", "stars 12 1 2", "lesson selectedPanel13",
                                   "stars 13 1 3", "lesson selectedPanel14"}));
}

TEST_F(NoteRules, WithoutAMapTheRulesStillRunAndDaysOutsideTheTrackAreIgnored) {
  // From here on `app.map` points to a destroyed object, so this test may look only at the record.
  app.host.scene().DestroyNow(app.map);
  dm().UpdateScore(0, 3);
  EXPECT_EQ(dm().scoreData.currentUnlock, 1);
  const ScoreData before = dm().scoreData;
  // Valid days are 0 to 42, which makes -1 and 43 the nearest values outside on either side.
  for (int stage : {-1, 43, 1000}) {
    SCOPED_TRACE(stage);
    dm().UpdateScore(stage, 3);
    dm().UpdateUnlock(stage);
    EXPECT_EQ(dm().scoreData, before);
  }
}

// A small chord course: lessons 3 and 4 both wait on day 2; quiz 10 on 7, 8, 9.
class ChordRules : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Start();
    app.AddMap();
    auto& info = dm().lessonChordData.lessonInfo;
    auto& need = dm().quizChordData.needQuiz;
    // Each day first waits on the one before it; day 0 has none and gets "-1".
    for (int d = 0; d < 42; ++d) {
      info[d].type = "lesson";
      need[d] = d == 0 ? "-1" : std::to_string(d - 1);
    }
    need[3] = need[4] = "2";
    info[10].type = "quiz";
    need[10] = "7 8 9";
    // Day 11 waits on day 9 instead of quiz 10, so one star on day 9 makes both a lesson and the
    // quiz due.
    need[11] = "9";
    View* content = app.host.scene().Find("MainCanvas")->AddChild("content-chord");
    for (int d = 0; d < 42; ++d) content->AddChild("selectedChordPanel" + std::to_string(d));
  }
  DataManager& dm() { return *app.manager; }
  test::CoreApp app;
};

TEST_F(ChordRules, EachImprovementOpensAtMostOneLesson) {
  dm().scoreChordData.unlockList = {1, 2};
  dm().UpdateScoreChord(2, 1);
  EXPECT_EQ(dm().scoreChordData.unlockList, (std::vector<int>{1, 2, 3}));
  dm().UpdateScoreChord(2, 1);
  EXPECT_EQ(dm().scoreChordData.unlockList.size(), 3u) << "no improvement, nothing opens";
  // Going from 1 to 3 stars is one improvement, so it opens only day 4, the second lesson waiting
  // on day 2.
  dm().UpdateScoreChord(2, 3);
  EXPECT_EQ(dm().scoreChordData.unlockList, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(app.map->calls, (Calls{"chord stars 2 1 1", "chord lesson selectedChordPanel3", "chord stars 2 3 3",
                                   "chord lesson selectedChordPanel4"}));
}

TEST_F(ChordRules, AQuizOpensWhenTheLastOfItsDaysGetsAStar) {
  dm().scoreChordData.unlockList = {7, 8, 9};
  // Days 8 and 9 are already in the list, so stars on days 7 and 8 do not add them again.
  dm().UpdateScoreChord(7, 2);
  dm().UpdateScoreChord(8, 1);
  EXPECT_EQ(dm().scoreChordData.unlockList, (std::vector<int>{7, 8, 9})) << "day 9 has no star yet";
  dm().UpdateScoreChord(9, 1);
  EXPECT_EQ(dm().scoreChordData.unlockList, (std::vector<int>{7, 8, 9, 11, 10})) << "the lesson first, then the quiz";
  EXPECT_EQ(app.map->calls.back(), "chord quiz selectedChordPanel10");
  EXPECT_EQ(dm().scoreChordData.starAmount, 4);
}

TEST_F(ChordRules, ADayNotOpenedByProgressNeverCountsForAQuiz) {
  dm().scoreChordData.unlockList = {8, 9};
  dm().scoreChordData.score[7] = 3;  // scored, but never opened by progress
  dm().UpdateScoreChord(8, 1);
  // Days 7, 8 and 9 all have stars now, but 7 is not in unlockList, and the quiz needs both.
  dm().UpdateScoreChord(9, 1);
  EXPECT_EQ(std::count(dm().scoreChordData.unlockList.begin(), dm().scoreChordData.unlockList.end(), 10), 0);
}

TEST_F(ChordRules, NoImprovementMeansNoUnlockEvenWhenAQuizIsDue) {
  dm().scoreChordData.unlockList = {7, 8, 9};
  dm().scoreChordData.score = std::vector<int>(42, 0);
  dm().scoreChordData.score[7] = dm().scoreChordData.score[8] = dm().scoreChordData.score[9] = 2;
  dm().scoreChordData.score[5] = 2;
  dm().UpdateScoreChord(5, 2);
  dm().UpdateScoreChord(5, 0);
  EXPECT_EQ(dm().scoreChordData.unlockList, (std::vector<int>{7, 8, 9}));
  EXPECT_TRUE(app.map->calls.empty());
}

TEST_F(ChordRules, ALessonEndedWithNoLivesLeftOpensNothing) {
  // Unlike on the note track, a result of 0 is no improvement here, so day 1 stays closed until
  // the first star.
  dm().UpdateScoreChord(0, 0);
  EXPECT_TRUE(dm().scoreChordData.unlockList.empty());
  dm().UpdateScoreChord(0, 1);
  EXPECT_EQ(dm().scoreChordData.unlockList, (std::vector<int>{1}));
}

}  // namespace
}  // namespace earwise
