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
  for (int d = 0; d <= 9; ++d) dm->scoreData.score[d] = d % 4;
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
  EXPECT_EQ(entries[0].first, kProfileChordKey);
  EXPECT_EQ(entries[1].first, kProfileKey);
  EXPECT_FALSE(dm.IsSignedIn());
}

// Each record of a pair falls back on its own, and the unreadable text is left
// in the store, so a later build that reads it has lost nothing.
TEST(DataManagerStore, AnUnreadableRecordBecomesADefaultAndItsPartnerStillLoads) {
  ProfileData profile;
  profile.allPlayed[1] = 7;
  ProfileChordData chordProfile;
  chordProfile.rightPlayed[2] = 5;
  ScoreData tooShort;
  tooShort.score.resize(42);
  const struct Case {
    const char* what;
    std::string score;
  } cases[] = {{"not JSON", "{\"starAmount\": 3,"},
               {"a score array of 42", EncodeRecord(tooShort)},
               {"an open day past the track", R"({"starAmount":0,"currentUnlock":99,"score":[]})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::CoreApp app;
    app.host.store().SetString(kScoreKey, c.score);
    app.host.store().SetString(kProfileKey, EncodeRecord(profile));
    app.host.store().SetString(kScoreChordKey, c.score);
    app.host.store().SetString(kProfileChordKey, EncodeRecord(chordProfile));
    app.host.store().SetString(kPlayerKey, "{\"DisplayName\": 5}");
    DataManager& dm = app.Start();
    EXPECT_EQ(dm.scoreData, ScoreData{});
    EXPECT_EQ(dm.profileData, profile);
    EXPECT_EQ(dm.scoreChordData, ScoreChordData{});
    EXPECT_EQ(dm.profileChordData, chordProfile);
    EXPECT_EQ(dm.playerData, PlayerData{});
    EXPECT_EQ(app.host.store().GetString(kScoreKey), c.score);
  }
}

TEST(DataManagerStore, AStoredRecordReplacesTheLiveOneAndAMissingKeyKeepsIt) {
  test::CoreApp app;
  DataManager& dm = app.Start();
  dm.scoreData.currentUnlock = 3;
  dm.profileData.allPlayed[0] = 2;
  ProfileData stored;
  stored.rightPlayed[4] = 1;
  app.host.store().SetString(kProfileKey, EncodeRecord(stored));
  dm.LoadData();
  EXPECT_EQ(dm.scoreData.currentUnlock, 3) << "no \"ScoreJsonData\": unchanged";
  EXPECT_EQ(dm.profileData, stored);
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
  Ref<View> secondRef(second);
  second->AddComponent<DataManager>();
  app.host.Step();
  EXPECT_FALSE(secondRef);
  EXPECT_EQ(DataManager::instance.get(), &first);
}

}  // namespace
}  // namespace earwise
