/*
 * Runs a DataManager through starts, saves and restarts on a headless host and checks both the
 * records in memory and the text in the store. Records are loaded by the time Start() returns, so
 * a test that needs stored text puts it there first. Restart() keeps the store but brings a new
 * manager, so the manager pointer has to be taken again. Loading can repair a damaged text, while
 * its backup is written only by the next save, which is why tests check the store before and after
 * SaveData().
 */
#include <gtest/gtest.h>

#include "core_test_support.h"

namespace earwise {
namespace {

TEST(DataManagerStore, AFirstStartHasDefaultRecordsAndOnlyTheOpenDays) {
  test::CoreApp app;
  DataManager& dm = app.Start();
  EXPECT_EQ(DataManager::instance.get(), &dm);
  EXPECT_EQ(dm.scoreData, ScoreData{});
  EXPECT_EQ(dm.profileData, ProfileData{});
  EXPECT_EQ(dm.scoreChordData, ScoreChordData{});
  EXPECT_EQ(dm.profileChordData, ProfileChordData{});
  EXPECT_EQ(dm.playerData, PlayerData{});
  EXPECT_EQ(dm.lessonData.lessonInfo.size(), 43u);
  EXPECT_EQ(dm.lessonChordData.lessonInfo.size(), 42u);
  EXPECT_EQ(dm.quizChordData.needQuiz[0], "-1");
  EXPECT_TRUE(app.host.store().Entries().empty()) << "loading writes nothing";
}

TEST(DataManagerStore, SavedProgressComesBackExactlyAfterARestart) {
  test::CoreApp app;
  DataManager* dm = &app.Start();
  dm->scoreData.currentUnlock = 9;
  // d % 4 stays within the valid scores 0..3; a larger value would be clamped on loading and the
  // comparison after the restart would fail. The ten days add up to 13 stars.
  for (int d = 0; d <= 9; ++d) dm->scoreData.score[d] = d % 4;
  // The total has to be up to date before the record is copied, because loading computes it again
  // from the scores; a stale 0 would not equal the loaded 13.
  dm->UpdateStar();
  dm->profileData.allPlayed[3] = 12;
  dm->profileData.rightPlayed[3] = 10;
  dm->scoreChordData.unlockList = {3, 5};
  dm->scoreChordData.score[5] = 2;
  dm->UpdateChordStar();
  dm->profileChordData.allPlayed[59] = 4;
  const ScoreData score = dm->scoreData;
  const ProfileData profile = dm->profileData;
  const ScoreChordData chords = dm->scoreChordData;
  const ProfileChordData chordProfile = dm->profileChordData;
  dm->SaveData();
  dm->SaveChordData();
  for (const char* key : {kScoreKey, kProfileKey, kScoreChordKey, kProfileChordKey})
    EXPECT_TRUE(app.host.store().HasKey(key)) << key;
  EXPECT_EQ(app.host.store().Entries().size(), 4u) << "not signed in: local keys only";

  dm = &app.Restart();
  EXPECT_EQ(dm->scoreData, score);
  EXPECT_EQ(dm->profileData, profile);
  EXPECT_EQ(dm->scoreChordData, chords);
  EXPECT_EQ(dm->profileChordData, chordProfile);
}

TEST(DataManagerStore, LeavingEarlySavesOnlyTheStatistics) {
  test::CoreApp app;
  DataManager& dm = app.Start();
  dm.scoreData.score[0] = 3;
  dm.profileData.allPlayed[0] = 1;
  dm.SaveOnlyProfileData();
  dm.profileChordData.allPlayed[0] = 1;
  dm.SaveOnlyProfileChordData();
  const auto entries = app.host.store().Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The chord key is first although it was saved second, so Entries() does not list keys in the
  // order they were written.
  EXPECT_EQ(entries[0].first, kProfileChordKey);
  EXPECT_EQ(entries[1].first, kProfileKey);
  EXPECT_FALSE(dm.IsSignedIn());
}

// Each record of a pair falls back on its own; text that is no record at
// all gives a fresh default, and stays in the store until a save, which
// first copies it to a backup key.
TEST(DataManagerStore, AnUnreadableRecordBecomesADefaultAndItsPartnerStillLoads) {
  ProfileData profile;
  profile.allPlayed[1] = 7;
  ProfileChordData chordProfile;
  chordProfile.rightPlayed[2] = 5;
  for (const std::string bad : {"{\"starAmount\": 3,", "[1, 2, 3]", ""}) {
    SCOPED_TRACE(bad);
    test::CoreApp app;
    app.host.store().SetString(kScoreKey, bad);
    app.host.store().SetString(kProfileKey, EncodeRecord(profile));
    app.host.store().SetString(kScoreChordKey, bad);
    app.host.store().SetString(kProfileChordKey, EncodeRecord(chordProfile));
    app.host.store().SetString(kPlayerKey, "{\"DisplayName\": 5}");
    DataManager& dm = app.Start();
    EXPECT_EQ(dm.scoreData, ScoreData{});
    EXPECT_EQ(dm.profileData, profile);
    EXPECT_EQ(dm.scoreChordData, ScoreChordData{});
    EXPECT_EQ(dm.profileChordData, chordProfile);
    EXPECT_EQ(dm.playerData, PlayerData{});
    EXPECT_EQ(app.host.store().GetString(kScoreKey), bad) << "loading writes nothing";
    EXPECT_EQ(app.host.store().Entries().size(), 5u);
    dm.SaveData();
    // The backup key ends in the host's time, which reads 03:00:00 while elapsedSeconds is
    // untouched; another start time would change this key.
    EXPECT_EQ(app.host.store().GetString(std::string(kScoreKey) + ".backup.2026-01-06T03:00:00"), bad);
  }
}

// Finds the keys that begin with the record's key followed by the backup infix. rfind with
// position 0 can match only at the start, so the record's own key is left out and one with a "-2"
// ending is included.
std::vector<std::string> BackupsOf(const KeyValueStore& store, const std::string& key) {
  std::vector<std::string> keys;
  for (const auto& [stored, value] : store.Entries())
    if (stored.rfind(key + kBackupInfix, 0) == 0) keys.push_back(stored);
  return keys;
}

// One bad score used to make the whole record default, and the next save
// wrote that over twelve stars and five open days.
TEST(DataManagerStore, ARecordWithOneBadValueKeepsTheRestAndItsTextIsBackedUp) {
  test::CoreApp app;
  ScoreData earned;
  earned.currentUnlock = 5;
  earned.score = std::vector<int>(43, 0);
  // Four days of 3 stars make 12; the spoilt day 3 is read as 3, which gives the 15 expected
  // below.
  for (int d : {0, 1, 2, 4}) earned.score[d] = 3;
  Json text = earned;
  text["score"][3] = 4;  // one value out of range
  const std::string stored = text.dump();
  app.host.store().SetString(kScoreKey, stored);
  // 3723 seconds are 1 h 2 min 3 s, added to a clock that starts at 03:00:00.
  app.host.device().elapsedSeconds = 3723;  // 04:02:03
  DataManager* dm = &app.Start();
  EXPECT_EQ(dm->scoreData.currentUnlock, 5);
  EXPECT_EQ(dm->scoreData.starAmount, 15) << "the bad score clamps to 3; every other star is kept";
  ASSERT_GE(app.host.log().errors.size(), 2u);
  EXPECT_NE(app.host.log().errors[1].find("ScoreJsonData: score[3] is 4, kept as 3"), std::string::npos);
  EXPECT_TRUE(BackupsOf(app.host.store(), kScoreKey).empty()) << "nothing is written before a save";

  dm->UpdateScore(5, 2);
  dm->SaveData();
  const std::string backup = std::string(kScoreKey) + ".backup.2026-01-06T04:02:03";
  EXPECT_EQ(BackupsOf(app.host.store(), kScoreKey), std::vector<std::string>{backup});
  EXPECT_EQ(app.host.store().GetString(backup), stored);
  // The save has put the repaired record under the key, and that reads cleanly, so the second save
  // finds nothing to back up.
  EXPECT_TRUE(ReadScoreData(app.host.store().GetString(kScoreKey)).clean());
  dm->SaveData();
  EXPECT_EQ(BackupsOf(app.host.store(), kScoreKey).size(), 1u) << "one backup for one bad text";

  // A later bad text in the same second gets a key of its own.
  app.host.store().SetString(kScoreKey, stored);
  dm = &app.Restart();
  dm->SaveData();
  EXPECT_EQ(BackupsOf(app.host.store(), kScoreKey).size(), 2u);
  EXPECT_EQ(app.host.store().GetString(backup + "-2"), stored);
  // 15 and not 17: the old text was put back, so the 2 stars of day 5 went with the record that
  // held them.
  EXPECT_EQ(dm->scoreData.starAmount, 15);
}

// Valid JSON that the strict parser refused as a whole used to give a fresh
// record, and the map lost eight of eleven stars.
TEST(DataManagerStore, AHugeNumberOrADeepUnknownFieldCostsNoStar) {
  ScoreData earned;
  earned.currentUnlock = 3;
  for (int d : {0, 1, 2}) earned.score[d] = 3;
  earned.score[3] = 2;
  earned.starAmount = 11;
  const std::string good = EncodeRecord(earned);
  std::string overflowing = good;
  // 17 is the length of "currentUnlock":3 with its quotes, so exactly that pair is swapped for a
  // number no double can hold.
  overflowing.replace(overflowing.find("\"currentUnlock\":3"), 17, "\"currentUnlock\":1e400");
  const std::string deep =
      good.substr(0, good.size() - 1) + ",\"notes\":" + std::string(600, '[') + std::string(600, ']') + "}";
  for (const std::string& text : {overflowing, deep}) {
    SCOPED_TRACE(text.substr(0, 40));
    test::CoreApp app;
    app.host.store().SetString(kScoreKey, text);
    DataManager& dm = app.Start();
    EXPECT_EQ(dm.scoreData.starAmount, 11);
    EXPECT_EQ(dm.scoreData.score, earned.score);
    // The huge number is read as the last day, 42, while the deep text still holds its plain 3;
    // the lower bound covers both.
    EXPECT_GE(dm.scoreData.currentUnlock, 3);
    ASSERT_FALSE(app.host.log().errors.empty());
    EXPECT_NE(app.host.log().errors[0].find("kept what could be read"), std::string::npos) << app.host.log().errors[0];
    dm.SaveData();
    EXPECT_EQ(app.host.store().GetString(std::string(kScoreKey) + ".backup.2026-01-06T03:00:00"), text);
  }
}

// A million repeated days used to print a million lines at every start.
TEST(DataManagerStore, AListThatRepeatsAProblemLogsItOnce) {
  test::CoreApp app;
  std::string days = "[5";
  for (int i = 0; i < 1000000; ++i) days += ",5";
  ScoreChordData chords;
  chords.score[5] = 2;
  std::string text = EncodeRecord(chords);
  // 15 is the length of the empty list with its key. days has no closing bracket, so one is added
  // here.
  text.replace(text.find("\"unlockList\":[]"), 15, "\"unlockList\":" + days + "]");
  app.host.store().SetString(kScoreChordKey, text);
  DataManager& dm = app.Start();
  EXPECT_EQ(dm.scoreChordData.unlockList, std::vector<int>{5});
  EXPECT_EQ(dm.scoreChordData.starAmount, 2);
  const auto& errors = app.host.log().errors;
  ASSERT_EQ(errors.size(), 2u);
  // The list has 1,000,001 fives: index 0 is kept, index 1 is the first repeat, and 999,999
  // repeats follow it.
  EXPECT_EQ(errors[1], "ScoreChordJsonData: unlockList[1] repeats 5; dropped (and 999999 more like it)");
}

TEST(DataManagerStore, CleanRecordsNeedNoBackupAndLogNothing) {
  test::CoreApp app;
  DataManager* dm = &app.Start();
  dm->scoreData.score[0] = 2;
  dm->UpdateStar();
  dm->SaveData();
  dm->SaveChordData();
  dm = &app.Restart();
  dm->SaveData();
  dm->SaveOnlyProfileChordData();
  EXPECT_TRUE(app.host.log().errors.empty());
  // SaveData() and SaveChordData() write two records each; a backup would be a fifth key.
  EXPECT_EQ(app.host.store().Entries().size(), 4u);
}

TEST(DataManagerStore, AStoredRecordReplacesTheLiveOneAndAMissingKeyKeepsIt) {
  test::CoreApp app;
  DataManager& dm = app.Start();
  dm.scoreData.currentUnlock = 3;
  // The stored record has 0 here, so the comparison after LoadData() shows that it replaces the
  // live record and is not merged into it.
  dm.profileData.allPlayed[0] = 2;
  ProfileData stored;
  stored.rightPlayed[4] = 1;
  app.host.store().SetString(kProfileKey, EncodeRecord(stored));
  dm.LoadData();
  EXPECT_EQ(dm.scoreData.currentUnlock, 3) << "no \"ScoreJsonData\": unchanged";
  EXPECT_EQ(dm.profileData, stored);
  // The key exists, so this is not the missing-key case: the live record gives way to a default
  // instead of being kept.
  app.host.store().SetInt(kProfileKey, 5);  // a number where text belongs
  dm.LoadData();
  EXPECT_EQ(dm.profileData, ProfileData{});
}

TEST(DataManagerStore, ThePlayerIdentityIsRestored) {
  test::CoreApp app;
  const PlayerData player{"Ann", "", "user-1"};
  app.host.store().SetString(kPlayerKey, EncodeRecord(player));
  EXPECT_EQ(app.Start().playerData, player);
}

TEST(DataManagerStore, ASecondManagerDestroysItsOwnView) {
  test::CoreApp app;
  DataManager& first = app.Start();
  View* second = app.host.scene().CreateRoot("Again");
  // Taken before the component is added: the raw pointer must not be used once the view is
  // destroyed, while a Ref tells that by turning false.
  Ref<View> secondRef(second);
  second->AddComponent<DataManager>();
  app.host.Step();
  EXPECT_FALSE(secondRef);
  EXPECT_EQ(DataManager::instance.get(), &first);
}

}  // namespace
}  // namespace earwise
