// Cloud sync: the four merges after a sign-in, the cloud writes of the
// saves, and the player's identity and picture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cloud/fire_base_manager.h"
#include "cloud_test_support.h"
#include "platform/json.h"

namespace earwise {
namespace {

using State = MainManager::MainState;

// A day's stars depend only on its index, so Score(5) gives 1, 2, 3, 1, 2 with starAmount 9, and
// Score(3) is its first three days with 6. Joining the stars of two such records therefore gives
// the one with the higher unlock unchanged, which lets a test expect the winner's text back as it
// was.
ScoreData Score(int unlock) {
  ScoreData s;
  s.currentUnlock = unlock;
  for (int d = 0; d < unlock; ++d) s.score[d] = 1 + d % 3;
  for (int v : s.score) s.starAmount += v;
  return s;
}
// The stars are the same for each list, two on day 0, so only the length of unlockList can tell
// two of these records apart in a merge.
ScoreChordData ChordScore(std::vector<int> unlocks) {
  ScoreChordData s;
  s.unlockList = std::move(unlocks);
  s.score[0] = 2;
  s.starAmount = 2;
  return s;
}
// Index 0 is C and index 2 is D. Half of the C questions count as right, in whole numbers:
// Profile(10, 0) has 5 right out of 10, the 50% that the statistics test reads from its bar.
ProfileData Profile(int askedC, int askedD) {
  ProfileData p;
  p.allPlayed[0] = askedC;
  p.rightPlayed[0] = askedC / 2;
  p.allPlayed[2] = askedD;
  return p;
}
// Only the count at index 0 varies. The fixed 3 at index 7 gives the record content beside the
// compared value.
ProfileChordData ChordProfile(int asked0) {
  ProfileChordData p;
  p.allPlayed[0] = asked0;
  p.allPlayed[7] = 3;
  return p;
}

// Spacing of its own, so that a cloud win is seen to keep the text as received.
std::string Spaced(const std::string& json) { return " " + json + "\n"; }

class SyncTest : public test::CloudFixture {
 protected:
  // A later start on a device that signed in before; the restore reads the
  // nodes and merges, and the loading view goes.
  void StartAndMerge() {
    // The sign-in marker has to be stored before Launch, and the test's own Local and Cloud texts
    // before this call, because the start reads them.
    SignedInBefore();
    Launch();
    // An ASSERT in a helper returns from the helper alone, so a test goes on to its own checks
    // even when the start never left the intro.
    ASSERT_TRUE(RunUntil(
        [&] {
          while (!fake().pending.empty()) fake().Release(fake().pending.front().what);
          // The front request is read afresh on each pass until the queue is empty, and only then
          // is the state looked at. Requests that arrive in later frames are released when the
          // condition is next tried.
          return home().state != State::Intro;
        },
        3));
  }
  void Local(const char* key, const std::string& json) { host().store().SetString(key, json); }
  // Sets the node directly and not through a write, so fake().database.writes holds only what the
  // app itself sent.
  void Cloud(const std::string& path, const std::string& json) { fake().database.nodes[path] = json; }
  // Paths come in the order of the writes and repeats are kept, so a comparison with a list checks
  // order and count too.
  std::vector<std::string> WrittenPaths() {
    std::vector<std::string> paths;
    for (const auto& [path, json] : fake().database.writes) paths.push_back(path);
    return paths;
  }
};

// The two kinds of record treat a tie differently. Scores go to the cloud when it is at least
// level (5 against 5), while statistics go to the cloud only when it is strictly ahead (12 against
// 10, but not 10 against 10).
TEST_F(SyncTest, TheOneComparedValueDecidesEachMerge) {
  struct Case {
    const char* name;
    const char* key;
    const char* node;
    std::string local;
    std::string cloud;
    bool cloudWins;
  };
  // The rows set the other fields against the result on purpose. Profile(10, 90) holds 100
  // questions in all and Profile(12, 1) only 13, yet the cloud wins because C alone is compared,
  // 12 over 10.
  const Case cases[] = {
      {"score: local unlock 5, cloud 3", kScoreKey, "scoredata", EncodeRecord(Score(5)), EncodeRecord(Score(3)), false},
      {"score: equal unlock takes the cloud", kScoreKey, "scoredata", EncodeRecord(Score(5)), EncodeRecord(Score(5)),
       true},
      {"score: cloud ahead", kScoreKey, "scoredata", EncodeRecord(Score(3)), EncodeRecord(Score(5)), true},
      {"chord score: longer local unlock list", kScoreChordKey, "scorechorddata", EncodeRecord(ChordScore({3, 5})),
       EncodeRecord(ChordScore({5})), false},
      {"chord score: as long takes the cloud", kScoreChordKey, "scorechorddata", EncodeRecord(ChordScore({3, 5})),
       EncodeRecord(ChordScore({5, 3})), true},
      {"statistics: C asked 12 in the cloud, 10 here, whatever else", kProfileKey, "profiledata",
       EncodeRecord(Profile(10, 90)), EncodeRecord(Profile(12, 1)), true},
      {"statistics: equal keeps the local", kProfileKey, "profiledata", EncodeRecord(Profile(10, 1)),
       EncodeRecord(Profile(10, 90)), false},
      {"chord statistics: cloud asked more", kProfileChordKey, "profilechorddata", EncodeRecord(ChordProfile(2)),
       EncodeRecord(ChordProfile(5)), true},
      {"chord statistics: equal keeps the local", kProfileChordKey, "profilechorddata", EncodeRecord(ChordProfile(5)),
       EncodeRecord(ChordProfile(5) /* same count */), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh store and database, since the checks below count every write and
    // would otherwise see those of the case before.
    Renew();
    Local(c.key, c.local);
    const std::string path = std::string(c.node) + "/u1";
    Cloud(path, Spaced(c.cloud));
    StartAndMerge();
    // The winning text travels one way only: a cloud win replaces the local text and sends
    // nothing, a local win leaves the store alone and sends exactly one write to the same node.
    if (c.cloudWins) {
      EXPECT_EQ(host().store().GetString(c.key), Spaced(c.cloud)) << "the text exactly as received";
      EXPECT_TRUE(WrittenPaths().empty());
    } else {
      EXPECT_EQ(host().store().GetString(c.key), c.local);
      ASSERT_EQ(WrittenPaths(), std::vector<std::string>{path});
      EXPECT_EQ(fake().database.writes[0].second, c.local);
    }
  }
}

// The compared value still decides which way the text goes, but the record
// that is kept holds both sides' stars and open days, and the text it
// replaces in the store is kept under a backup key.
TEST_F(SyncTest, AMergeNeverCostsAStarAndKeepsWhatItReplaces) {
  // Unlike Score, this sets stars independently of the unlock, so a record can be far along
  // without stars, or at day 0 with stars on every day. starAmount is summed from the days to stay
  // consistent.
  auto note = [](int unlock, std::vector<std::pair<int, int>> stars) {
    ScoreData s;
    s.currentUnlock = unlock;
    for (auto [day, n] : stars) s.score[day] = n;
    for (int v : s.score) s.starAmount += v;
    return s;
  };
  std::vector<std::pair<int, int>> threeEverywhere;
  for (int d = 0; d < kNoteTrackDays; ++d) threeEverywhere.push_back({d, 3});
  // The expected chord record takes the longer cloud list and the better stars of each day: day 0
  // is max(2, 1) = 2 and day 1 is max(3, 0) = 3, which makes starAmount 5. ChordScore already sets
  // the 2 on day 0.
  ScoreChordData chordLocal = ChordScore({1});
  chordLocal.score[1] = 3;
  chordLocal.starAmount = 5;
  ScoreChordData chordCloud = ChordScore({1, 2, 3});
  chordCloud.score[0] = 1;
  chordCloud.starAmount = 1;
  ScoreChordData chordMerged = ChordScore({1, 2, 3});
  chordMerged.score[1] = 3;
  chordMerged.starAmount = 5;
  struct Case {
    const char* name;
    const char* key;
    const char* node;
    std::string local, cloud;
    std::string kept;  // the live record afterwards, as text
    bool cloudWins;    // the store gets `kept`; else the cloud does
  };
  // In the first row the unlocks tie at 3, so the cloud wins, but its one star on day 0 loses to
  // the local three and the kept text equals the local one. In the third row both sides say day 0,
  // yet the kept unlock is 42, because stars on every day open the track.
  const Case cases[] = {
      {"the same day: one cloud star against eleven here", kScoreKey, "scoredata",
       EncodeRecord(note(3, {{0, 3}, {1, 3}, {2, 3}, {3, 2}})), EncodeRecord(note(3, {{0, 1}})),
       EncodeRecord(note(3, {{0, 3}, {1, 3}, {2, 3}, {3, 2}})), true},
      {"a cloud at day 42 without stars", kScoreKey, "scoredata", EncodeRecord(note(3, {{0, 3}, {1, 2}, {2, 3}})),
       EncodeRecord(note(42, {})), EncodeRecord(note(42, {{0, 3}, {1, 2}, {2, 3}})), true},
      {"a cloud at day 0 with three stars on every day", kScoreKey, "scoredata", EncodeRecord(note(0, {})),
       EncodeRecord(note(0, threeEverywhere)), EncodeRecord(note(42, threeEverywhere)), true},
      {"the local record wins and gains the cloud's better day", kScoreKey, "scoredata",
       EncodeRecord(note(5, {{0, 1}, {4, 2}})), EncodeRecord(note(3, {{0, 3}})),
       EncodeRecord(note(5, {{0, 3}, {4, 2}})), false},
      {"a longer chord list with fewer stars", kScoreChordKey, "scorechorddata", EncodeRecord(chordLocal),
       EncodeRecord(chordCloud), EncodeRecord(chordMerged), true},
      {"statistics are taken whole", kProfileKey, "profiledata", EncodeRecord(Profile(10, 90)),
       Spaced(EncodeRecord(Profile(12, 1))), Spaced(EncodeRecord(Profile(12, 1))), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renew();
    Local(c.key, c.local);
    const std::string path = std::string(c.node) + "/u1";
    Cloud(path, c.cloud);
    StartAndMerge();
    EXPECT_EQ(host().store().GetString(c.key), c.kept);
    std::vector<std::string> backups;
    // Backups are found by the start of their key, the record key plus kBackupInfix, so whatever
    // follows the infix does not matter. Comparing the whole list also catches a second copy.
    for (const auto& [key, value] : host().store().Entries())
      if (key.rfind(std::string(c.key) + kBackupInfix, 0) == 0) backups.push_back(value.stringValue);
    // A text the merge did not change needs no copy.
    EXPECT_EQ(backups, c.kept == c.local ? std::vector<std::string>{} : std::vector<std::string>{c.local});
    // After a cloud win nothing is sent, even where the kept record has more stars than the
    // cloud's. After a local win the cloud gets the merged text, not the old local one: in the
    // fourth row day 0 goes up with 3 stars instead of 1.
    if (c.cloudWins) {
      EXPECT_TRUE(WrittenPaths().empty());
    } else {
      ASSERT_EQ(WrittenPaths(), std::vector<std::string>{path});
      EXPECT_EQ(fake().database.writes[0].second, c.kept);
    }
  }
  // This reads the state left by the last row of the table, so the statistics row has to stay
  // last.
  EXPECT_EQ(data().profileData, Profile(12, 1));
}

// Looks at the records in memory, where the merge tests above read mostly the stored text. The
// cloud leads in both, 6 over 2 and 12 over 10.
TEST_F(SyncTest, TheWinnersBecomeTheLiveRecords) {
  Local(kScoreKey, EncodeRecord(Score(2)));
  Local(kProfileKey, EncodeRecord(Profile(10, 0)));
  Cloud("scoredata/u1", EncodeRecord(Score(6)));
  Cloud("profiledata/u1", EncodeRecord(Profile(12, 0)));
  StartAndMerge();
  EXPECT_EQ(data().scoreData, Score(6));
  EXPECT_EQ(data().profileData, Profile(12, 0));
}

// Cloud text is outside input: whatever it holds, the local records stay,
// nothing is written anywhere, and the app goes on.
TEST_F(SyncTest, HostileCloudTextLeavesEverythingLocalAsItWas) {
  // The same text goes into all four nodes, so each decoder also meets text shaped for another
  // record. The list covers broken syntax, wrong types, numbers out of range, very deep nesting
  // and bytes that are not UTF-8.
  const std::vector<std::string> hostile = {
      "", "{", "null", "[]", "\"text\"", "{\"starAmount\":1}", "{\"currentUnlock\":99,\"starAmount\":0,\"score\":[]}",
      "{\"allPlayed\":[-1,0,0,0,0,0,0,0,0,0,0,0],\"rightPlayed\":[0,0,0,0,0,0,0,0,0,0,0,0]}",
      "{\"allPlayed\":[1e400],\"rightPlayed\":[]}", "{\"starAmount\":0,\"unlockList\":[999],\"score\":[]}",
      std::string(70000, '['), "{\"allPlayed\":[\"a\"],\"rightPlayed\":[\"b\"]}", "\xff\xfe",
      // Mendable as a stored record would be, but a half-default record
      // must never win over a sound local one.
      "{\"currentUnlock\":40}", "{\"allPlayed\":[99],\"rightPlayed\":[99]}", "{\"unlockList\":[1,2,3,4,5,6]}", [] {
        // The search text is 9 characters long, so the replaced character is the first digit of
        // the array, day 0's 1. With an unlock of 40 against the local 3, this record would win
        // the merge if the bad score did not get it refused.
        std::string t = EncodeRecord(Score(40));
        return t.replace(t.find("\"score\":[") + 9, 1, "7");  // a score of 7
      }()};
  for (const std::string& text : hostile) {
    // Cut to 60 characters so that the text of 70000 brackets does not fill the failure output.
    SCOPED_TRACE(text.substr(0, 60));
    Renew();
    Local(kScoreKey, EncodeRecord(Score(3)));
    Local(kProfileKey, EncodeRecord(Profile(4, 4)));
    Local(kScoreChordKey, EncodeRecord(ChordScore({2})));
    Local(kProfileChordKey, EncodeRecord(ChordProfile(1)));
    // Taken after the four local records are stored and before the start, so it is the state the
    // stored texts must still have after the merge.
    const auto before = host().store().Entries();
    for (const char* node : {"scoredata/u1", "profiledata/u1", "scorechorddata/u1", "profilechorddata/u1"})
      Cloud(node, text);
    StartAndMerge();
    EXPECT_EQ(data().scoreData, Score(3));
    EXPECT_EQ(data().profileData, Profile(4, 4));
    EXPECT_EQ(data().scoreChordData, ChordScore({2}));
    EXPECT_EQ(data().profileChordData, ChordProfile(1));
    EXPECT_TRUE(fake().database.writes.empty());
    for (const char* key : {kScoreKey, kProfileKey, kScoreChordKey, kProfileChordKey})
      EXPECT_EQ(host().store().GetString(key), [&] {
        for (const auto& [k, v] : before)
          if (k == key) return v.stringValue;
        return std::string();
      }());
  }
}

TEST_F(SyncTest, AFirstSignInWithEmptyNodesWritesNothingUntilTheNextSave) {
  Local(kScoreKey, EncodeRecord(Score(4)));
  StartAndMerge();
  EXPECT_TRUE(fake().database.writes.empty());
  EXPECT_EQ(data().scoreData, Score(4));
  // Without this check the empty write list above would also pass if the sign-in had never
  // happened.
  ASSERT_TRUE(data().IsSignedIn());

  data().SaveData();
  ASSERT_EQ(WrittenPaths(), (std::vector<std::string>{"scoredata/u1", "profiledata/u1"}));
  EXPECT_EQ(fake().database.writes[0].second, host().store().GetString(kScoreKey));
  EXPECT_EQ(fake().database.writes[1].second, host().store().GetString(kProfileKey));
  // The list below is cumulative: two paths from SaveData, two from SaveChordData and one from
  // each of the last two saves, six in all and in call order.
  data().SaveChordData();
  data().SaveOnlyProfileData();
  data().SaveOnlyProfileChordData();
  EXPECT_EQ(WrittenPaths(), (std::vector<std::string>{"scoredata/u1", "profiledata/u1", "scorechorddata/u1",
                                                      "profilechorddata/u1", "profiledata/u1", "profilechorddata/u1"}));
}

TEST_F(SyncTest, SavesStayLocalUntilASignInOfThisRunHasACurrentUser) {
  struct Case {
    const char* name;
    bool marker;
    bool signInSucceeds;
  };
  for (const Case& c : {Case{"never signed in", false, false}, Case{"marker, but the sign-in failed", true, false}}) {
    SCOPED_TRACE(c.name);
    Renew();
    if (c.marker) SignedInBefore();
    else host().store().SetInt("hadPlayedIntro", 1);
    // The failing answer has to be in place before Launch, which may already start the sign-in
    // when the marker is stored.
    if (!c.signInSucceeds) fake().authResult = {SignInOutcome::Failed, {}, "down"};
    Launch();
    ReleaseAll(3);
    // The changed count of 7 shows that the saves did reach the local store, so the empty write
    // list does not come from saves that did nothing.
    data().profileData.allPlayed[1] = 7;
    data().SaveOnlyProfileData();
    data().SaveData();
    EXPECT_TRUE(fake().database.writes.empty());
    EXPECT_EQ(DecodeProfileData(host().store().GetString(kProfileKey))->allPlayed[1], 7);
  }
}

// The identity must come back whole in both cases. Only the number of picture requests depends on
// the address.
TEST_F(SyncTest, AStoredIdentityIsRestoredAndOnlyARealPhotoIsFetched) {
  for (const char* url : {"", "https://pictures.test/bo.png"}) {
    SCOPED_TRACE(url);
    Renew();
    host().store().SetInt("hadPlayedIntro", 1);
    PlayerData player{"Bo", std::string(url), "u9"};
    host().store().SetString(kPlayerKey, EncodeRecord(player));
    Launch();
    EXPECT_EQ(data().playerData, player);
    EXPECT_EQ(fake().pictures.urls.size(), std::string(url).empty() ? 0u : 1u);
  }
}

// A picture that did not come (it would not decode, or its host is not
// allowed) is not asked for at every later start; the next sign-in brings
// the account's address again.
TEST_F(SyncTest, APictureThatFailedIsNotFetchedAgainAtTheNextStart) {
  host().store().SetInt("hadPlayedIntro", 1);
  host().store().SetString(kPlayerKey,
                           EncodeRecord(PlayerData{"Bo", std::string("https://pictures.test/hang.png"), "u9"}));
  fake().picture = std::nullopt;
  Launch();
  // Also proves that the first start did ask for the picture, without which the check after the
  // restart would mean nothing.
  ASSERT_TRUE(Release("picture"));
  Step();
  // An absent address reads as "?" here, so the check tells a field that was emptied from one that
  // was dropped. The name must survive the change.
  EXPECT_EQ(DecodePlayerData(host().store().GetString(kPlayerKey))->PhotoUrl.value_or("?"), "");
  EXPECT_EQ(data().playerData.DisplayName, "Bo");

  // The store has to outlive the restart, because the emptied address in it is what stops the
  // second fetch. The recorded urls are cleared so that only the second start is counted.
  host().Restart();
  launched_ = false;
  fake().pictures.urls.clear();
  Launch();
  RunFor(0.5);
  EXPECT_TRUE(fake().pictures.urls.empty()) << "the failed picture is fetched at every start";
}

// The text is valid JSON, but the name is a number, so the record is refused as a whole and no
// picture is asked for.
TEST_F(SyncTest, AnUnreadableIdentityLeavesTheEmptyOne) {
  host().store().SetString(kPlayerKey, "{\"DisplayName\":5}");
  Launch();
  EXPECT_EQ(data().playerData, PlayerData{});
  EXPECT_TRUE(fake().pictures.urls.empty());
}

// No statistics are stored here, so the cloud's 10 questions on C win and the open panel has to be
// built again from them.
TEST_F(SyncTest, ASignInWhileStatisticsIsOpenRebuildsItsBarsOnce) {
  host().store().SetInt("hadPlayedIntro", 1);
  Cloud("profiledata/u1", EncodeRecord(Profile(10, 0)));
  Launch();
  ReleaseAll(3);
  OpenStatistics();
  host().Press("GoogleButton");
  ReleaseAll(0.5);
  View& bars = Get("note-bar-Panel-2");
  int noteBars = 0;
  // Children that are no longer alive may still be listed after a rebuild, and the panel's own
  // text is a child too, so both are left out. A second set of live bars would make the count 24
  // instead of 12.
  for (const auto& child : bars.children()) noteBars += child->IsAlive() && child->name != "Text" ? 1 : 0;
  EXPECT_EQ(noteBars, 12);
  EXPECT_EQ(bars.children().at(1)->Find("Percent")->label->text, "50%");
  EXPECT_FALSE(StatisticsLoading());
}

}  // namespace
}  // namespace earwise
