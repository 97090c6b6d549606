#include <gtest/gtest.h>

#include "core/records.h"

namespace earwise {
namespace {

TEST(Records, DefaultsHaveTheSizesTheRulesIndex) {
  EXPECT_EQ(ScoreData{}.score, std::vector<int>(43, 0));
  EXPECT_EQ(ScoreData{}.currentUnlock, 0);
  EXPECT_EQ(ScoreChordData{}.score, std::vector<int>(42, 0));
  EXPECT_TRUE(ScoreChordData{}.unlockList.empty());
  EXPECT_EQ(ProfileData{}.allPlayed.size(), 12u);
  EXPECT_EQ(ProfileChordData{}.rightPlayed.size(), 60u);
  EXPECT_FALSE(PlayerData{}.PhotoUrl.has_value());
}

TEST(Records, JsonKeysAreTheFieldNamesInOrder) {
  ScoreChordData chords;
  chords.unlockList = {3, 5};
  chords.score[3] = 2;
  chords.starAmount = 2;
  const std::string text = EncodeRecord(chords);
  EXPECT_EQ(text.substr(0, 44), R"({"starAmount":2,"unlockList":[3,5],"score":[)");
  auto back = DecodeScoreChordData(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->unlockList, (std::vector<int>{3, 5}));
  EXPECT_EQ(*back, chords);

  EXPECT_EQ(EncodeRecord(PlayerData{}), R"({"DisplayName":"","PhotoUrl":null,"ID":""})");
  PlayerData player{"Ann", "https://pictures.example/ann.png", "u1"};
  EXPECT_EQ(DecodePlayerData(EncodeRecord(player)), player);
  EXPECT_EQ(DecodePlayerData(EncodeRecord(PlayerData{})), PlayerData{});
}

TEST(Records, EveryRecordReadsBackWhatItWrote) {
  ScoreData score;
  score.currentUnlock = 42;
  score.score[0] = 3;
  score.score[42] = 1;
  score.starAmount = 4;
  EXPECT_EQ(DecodeScoreData(EncodeRecord(score)), score);
  ProfileData profile;
  profile.allPlayed[11] = 7;
  profile.rightPlayed[11] = 5;
  EXPECT_EQ(DecodeProfileData(EncodeRecord(profile)), profile);
  ProfileChordData chordProfile;
  chordProfile.allPlayed[59] = 1000000;
  EXPECT_EQ(DecodeProfileChordData(EncodeRecord(chordProfile)), chordProfile);
}

std::string Ints(int count, int value) {
  std::string s = "[";
  for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(value);
  return s + "]";
}

// Stored text that would let the rules or the screens index out of bounds,
// or is not a record at all: each counts as undecodable.
TEST(Records, StoredTextOutsideTheRecordsRangeIsUndecodable) {
  const std::string fine43 = Ints(43, 0), fine42 = Ints(42, 0);
  struct Case {
    const char* what;
    std::string score, scoreChord;
  } cases[] = {
      {"not JSON", "{starAmount:", "[1,"},
      {"empty text", "", ""},
      {"JSON null", "null", "null"},
      {"an array", "[]", "[1,2]"},
      {"a missing field", R"({"starAmount":0,"score":)" + fine43 + "}", R"({"starAmount":0,"score":)" + fine42 + "}"},
      {"a field of the wrong type", R"({"starAmount":0,"currentUnlock":"3","score":)" + fine43 + "}",
       R"({"starAmount":0,"unlockList":"3","score":)" + fine42 + "}"},
      {"one score too few", R"({"starAmount":0,"currentUnlock":0,"score":)" + fine42 + "}",
       R"({"starAmount":0,"unlockList":[],"score":)" + Ints(41, 0) + "}"},
      {"one score too many", R"({"starAmount":0,"currentUnlock":0,"score":)" + Ints(44, 0) + "}",
       R"({"starAmount":0,"unlockList":[],"score":)" + fine43 + "}"},
      {"four stars", R"({"starAmount":0,"currentUnlock":0,"score":)" + Ints(43, 4) + "}",
       R"({"starAmount":0,"unlockList":[],"score":)" + Ints(42, 4) + "}"},
      {"negative stars", R"({"starAmount":0,"currentUnlock":0,"score":)" + Ints(43, -1) + "}",
       R"({"starAmount":0,"unlockList":[],"score":)" + Ints(42, -1) + "}"},
      {"an open day past the track", R"({"starAmount":0,"currentUnlock":43,"score":)" + fine43 + "}",
       R"({"starAmount":0,"unlockList":[42],"score":)" + fine42 + "}"},
      {"a negative open day", R"({"starAmount":0,"currentUnlock":-1,"score":)" + fine43 + "}",
       R"({"starAmount":0,"unlockList":[0,-1],"score":)" + fine42 + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeScoreData(c.score));
    EXPECT_FALSE(DecodeScoreChordData(c.scoreChord));
  }

  struct ProfileCase {
    const char* what;
    std::string notes, chords;
  } profiles[] = {
      {"a counter too few", R"({"allPlayed":)" + Ints(11, 0) + R"(,"rightPlayed":)" + Ints(12, 0) + "}",
       R"({"allPlayed":)" + Ints(60, 0) + R"(,"rightPlayed":)" + Ints(59, 0) + "}"},
      {"a negative counter", R"({"allPlayed":)" + Ints(12, -5) + R"(,"rightPlayed":)" + Ints(12, 0) + "}",
       R"({"allPlayed":)" + Ints(60, 0) + R"(,"rightPlayed":)" + Ints(60, -1) + "}"},
      {"counters as text", R"({"allPlayed":"12","rightPlayed":[]})", R"({"allPlayed":{},"rightPlayed":[]})"},
  };
  for (const auto& c : profiles) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeProfileData(c.notes));
    EXPECT_FALSE(DecodeProfileChordData(c.chords));
  }
}

TEST(Records, TheStarTotalIsRecomputedNotTrusted) {
  ScoreData score;
  score.score[1] = 3;
  score.score[2] = 2;
  score.starAmount = 99;
  EXPECT_EQ(DecodeScoreData(EncodeRecord(score))->starAmount, 5);
  ScoreChordData chords;
  chords.score[41] = 1;
  chords.starAmount = -4;
  EXPECT_EQ(DecodeScoreChordData(EncodeRecord(chords))->starAmount, 1);
}

}  // namespace
}  // namespace earwise
