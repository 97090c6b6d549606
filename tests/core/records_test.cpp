/*
 * Turns records into JSON text and back, and feeds the readers damaged text to see how much of a
 * record survives. A Read function returns the record together with the problems it met and
 * whether the text was readable at all. Numbers out of range move to the nearest limit, values of
 * a wrong type become 0 or empty or are dropped from a day list, and star totals are computed from
 * the scores. The damage tests spoil a valid record's text and compare the result with the
 * expected repair; ExpectSettles then checks that a repaired record reads back unchanged.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "core/progression.h"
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
  // Equal to the one score above, because decoding computes the total again and the whole record
  // is compared.
  chords.starAmount = 2;
  const std::string text = EncodeRecord(chords);
  // The first 44 characters end at the opening bracket of the scores, so this fixes the key names,
  // their order and the absence of spaces without spelling out 42 scores.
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
  // The last valid day, together with currentUnlock at its upper limit of 42: both must pass
  // unclamped.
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

// Text that is no record at all: nothing can be kept, so the record is a
// fresh default, and the reason is told.
TEST(Records, TextThatIsNoObjectGivesAFreshDefault) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // Covers broken JSON as well as valid JSON whose top level is not an object. c_str() gives the
  // elements one common type, which the braced list needs.
  for (const std::string text : {"{starAmount:", "", "null", "[]", "42", "\"text\"", deep.c_str()}) {
    SCOPED_TRACE(text.substr(0, 20));
    const auto score = ReadScoreData(text);
    EXPECT_FALSE(score.readable);
    EXPECT_EQ(score.record, ScoreData{});
    EXPECT_FALSE(score.problems.empty());
    EXPECT_FALSE(DecodeScoreData(text));
    EXPECT_FALSE(ReadProfileChordData(text).readable);
    EXPECT_FALSE(DecodePlayerData(text));
  }
}

// A learner's record with twelve stars over five open days, as stored.
ScoreData TwelveStars() {
  ScoreData score;
  score.currentUnlock = 5;
  // 3 + 2 + 3 + 1 + 3 = 12, which matches the total below. Day 5 is the frontier and has no stars
  // yet.
  score.score[0] = 3, score.score[1] = 2, score.score[2] = 3, score.score[3] = 1, score.score[4] = 3;
  score.starAmount = 12;
  return score;
}

// Reading what a repaired record writes gives it back cleanly: a repair
// settles, it does not drift from save to save.
template <class T, class Read>
void ExpectSettles(const T& record, Read read) {
  const auto again = read(EncodeRecord(record));
  EXPECT_TRUE(again.clean()) << (again.problems.empty() ? "" : again.problems[0]);
  EXPECT_EQ(again.record, record);
}

// Each case spoils the JSON of the twelve stars and applies the expected loss to a copy of the
// record. A score of 4 is clamped to 3, which day 2 had already, so nothing changes; -1 on day 1
// becomes 0 and the total drops to 10. 4294967301 cut to 32 bits would be 5, so the expected 42
// shows that the range is checked on the full number. A missing currentUnlock becomes 0 even with
// stars on later days.
TEST(Records, OneBadValueInAScoreRecordCostsOnlyItsOwnSlot) {
  struct Case {
    const char* what;
    std::function<void(Json&)> spoil;
    std::function<void(ScoreData&)> expect;
    const char* problem;  // nullptr: the text is clean
  } cases[] = {
      {"a score of 4", [](Json& j) { j["score"][2] = 4; }, [](ScoreData&) {}, "score[2] is 4, kept as 3"},
      {"a negative score", [](Json& j) { j["score"][1] = -1; }, [](ScoreData& r) { r.score[1] = 0; },
       "score[1] is -1, kept as 0"},
      {"an open day past the track", [](Json& j) { j["currentUnlock"] = 43; },
       [](ScoreData& r) { r.currentUnlock = 42; }, "\"currentUnlock\" is 43, kept as 42"},
      {"2^32 + 5 is not 5", [](Json& j) { j["currentUnlock"] = 4294967301ULL; },
       [](ScoreData& r) { r.currentUnlock = 42; }, "kept as 42"},
      {"a float", [](Json& j) { j["score"][0] = 2.0; }, [](ScoreData& r) { r.score[0] = 0; },
       "score[0] is 2.0, not an integer; it is 0"},
      {"true is not a star", [](Json& j) { j["score"][0] = true; }, [](ScoreData& r) { r.score[0] = 0; },
       "score[0] is true, not an integer"},
      {"a score as text", [](Json& j) { j["score"][4] = "3"; }, [](ScoreData& r) { r.score[4] = 0; },
       "score[4] is \"3\", not an integer"},
      {"a missing field", [](Json& j) { j.erase("currentUnlock"); }, [](ScoreData& r) { r.currentUnlock = 0; },
       "\"currentUnlock\" is missing; it is 0"},
      {"a score too few", [](Json& j) { j["score"].erase(42); }, [](ScoreData&) {},
       "\"score\" has 42 elements, not 43; the missing ones are 0"},
      {"a score too many", [](Json& j) { j["score"].push_back(3); }, [](ScoreData&) {},
       "\"score\" has 44 elements, not 43; the extra ones are dropped"},
      {"scores that are no list", [](Json& j) { j["score"] = Json::object(); },
       [](ScoreData& r) {
         // No score can be kept from an object, yet currentUnlock is a field of its own and
         // survives.
         r = ScoreData{};
         r.currentUnlock = 5;
       },
       "\"score\" is an object, not a list"},
      {"an unknown field",
       [](Json& j) {
         j["lastPlayed"] = {{"day", 4}};
       },
       [](ScoreData&) {}, nullptr},
      {"a wrong star total", [](Json& j) { j["starAmount"] = 99; }, [](ScoreData&) {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json j = TwelveStars();
    c.spoil(j);
    const auto read = ReadScoreData(j.dump());
    ScoreData expected = TwelveStars();
    c.expect(expected);
    // Summed after the edit, since the reader computes the total from the scores it kept; this is
    // why a stored 99 still reads as 12.
    expected.starAmount = SumOfScores(expected.score);
    EXPECT_TRUE(read.readable);
    EXPECT_EQ(read.record, expected);
    if (c.problem) {
      // One bad value must give exactly one message, so a second repair caused by the first would
      // show up here.
      ASSERT_EQ(read.problems.size(), 1u);
      EXPECT_NE(read.problems[0].find(c.problem), std::string::npos) << read.problems[0];
    } else {
      EXPECT_TRUE(read.clean()) << read.problems[0];
    }
    ExpectSettles(read.record, ReadScoreData);
  }
}

// Valid JSON that the strict parser refuses as a whole (a number beyond a
// double) or that nests past any record's shape: the record keeps every
// field it can read, and the repair is told.
TEST(Records, NoOneValueMakesARecordUnreadable) {
  const auto nested = [](size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
  struct Case {
    const char* what;
    std::string spoilt;  // replaces the closing brace of the twelve stars' text
    std::function<void(ScoreData&)> expect;
    const char* problem;
  } cases[] = {
      {"an open day beyond a double", R"(,"currentUnlock":1e400})", [](ScoreData& r) { r.currentUnlock = 42; },
       "(the first: 1e400)"},
      {"a negative one", R"(,"currentUnlock":-1e400})", [](ScoreData& r) { r.currentUnlock = 0; }, "-1e400"},
      {"an integer of 400 digits", ",\"currentUnlock\":" + std::string(400, '9') + "}",
       [](ScoreData& r) { r.currentUnlock = 42; }, "were taken as the largest there is"},
      {"a float too large for any integer", R"(,"currentUnlock":1e20})", [](ScoreData& r) { r.currentUnlock = 42; },
       "\"currentUnlock\" is 1e+20, kept as 42"},
      {"an unknown field 600 deep", ",\"lastPlayed\":" + nested(600) + "}", [](ScoreData&) {},
       "nested deeper than 8 levels were skipped"},
      {"an unknown field 70000 deep", ",\"lastPlayed\":" + nested(70000) + "}", [](ScoreData&) {},
       "1 value(s) nested deeper"},
      {"a huge number inside it", ",\"lastPlayed\":[" + nested(20) + ",1e999]}", [](ScoreData&) {},
       "(the first: 1e999)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The later "currentUnlock" is the one kept, as the parser keeps it.
    std::string text = EncodeRecord(TwelveStars());
    text = text.substr(0, text.size() - 1) + c.spoilt;
    const auto read = ReadScoreData(text);
    ScoreData expected = TwelveStars();
    c.expect(expected);
    EXPECT_TRUE(read.readable);
    EXPECT_EQ(read.record, expected);
    EXPECT_FALSE(read.clean()) << "the text is worth a backup";
    std::string told;
    for (const auto& p : read.problems) told += p + "\n";
    EXPECT_NE(told.find(c.problem), std::string::npos) << told;
    ExpectSettles(read.record, ReadScoreData);
  }
  // A field of the record itself nested deep is that field's bad value.
  Json deep = TwelveStars();
  deep["score"][0] = Json::parse(nested(600));
  const auto read = ReadScoreData(deep.dump());
  EXPECT_TRUE(read.readable);
  EXPECT_EQ(read.record.score[0], 0);
  // Only the 3 stars of day 0 are lost: 12 - 3 = 9.
  EXPECT_EQ(read.record.starAmount, 9);
  // Text that only looks like a number is left alone.
  const auto player = ReadPlayerData(R"({"DisplayName":"1e400","PhotoUrl":null,"ID":"u1"})");
  EXPECT_TRUE(player.clean());
  EXPECT_EQ(player.record.DisplayName, "1e400");
}

// A list can repeat one problem for every element: it is told once, with
// the count, however long the list.
TEST(Records, ARepeatedProblemIsToldOnceWithACount) {
  std::string list = "[3";
  for (int i = 0; i < 1000000; ++i) list += ",3";
  const auto read = ReadScoreChordData(R"({"starAmount":0,"unlockList":)" + list + "," + R"("x",99],"score":[]})");
  EXPECT_EQ(read.record.unlockList, std::vector<int>{3});
  ASSERT_EQ(read.problems.size(), 3u);
  EXPECT_EQ(read.problems[0], "unlockList[1] repeats 3; dropped (and 999999 more like it)");
  // Indexes 0 to 1000000 hold a 3, so "x" is at 1000001. A wrong type and a number out of range
  // count as one kind of problem, which makes 99 the one more.
  EXPECT_EQ(read.problems[1], "unlockList[1000001] is \"x\", not 0..41; dropped (and 1 more like it)");
  EXPECT_NE(read.problems[2].find("\"score\" has 0 elements"), std::string::npos);
}

// A name is shown on one line: a stored one is kept to what the sync
// server would give, cut at a character.
TEST(Records, ALongDisplayNameIsCutWhenRead) {
  // The limit counts bytes. The third name is 257 bytes long, as its last character takes two in
  // UTF-8; a cut at 256 would split that character, so it goes as a whole and 255 remain.
  struct Case {
    std::string name;
    size_t kept;
  } cases[] = {{std::string(256, 'a'), 256},
               {std::string(20000, 'a'), 256},
               {std::string(255, 'a') + "\u00e9", 255},
               {std::string(5 * 1024 * 1024, 'n'), 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    PlayerData player{c.name, std::nullopt, "u1"};
    const auto read = ReadPlayerData(EncodeRecord(player));
    EXPECT_EQ(read.record.DisplayName, c.name.substr(0, c.kept));
    EXPECT_EQ(read.record.ID, "u1");
    // A name of exactly 256 bytes is within the limit and gives no problem; a name that was cut
    // does.
    EXPECT_EQ(read.clean(), c.name.size() <= kMaxDisplayNameBytes);
  }
}

// A damaged byte is a damaged string, not a damaged record: the text is
// mended before it is parsed.
TEST(Records, StrayBytesInAStringKeepTheRecord) {
  const std::string good = EncodeRecord(TwelveStars());
  // Bytes that never occur in UTF-8, a lead byte without its continuation, raw control characters,
  // and an encoded surrogate: JSON text allows none of them inside a string.
  for (const std::string spoilt : {"\xff\xfe", "\xc3", "\x01\x1f", "\xed\xa0\x80"}) {
    // The stray bytes go into an unknown field, so no field of the record changes and the full
    // twelve stars must come back.
    const std::string text = good.substr(0, good.size() - 1) + R"(,"note":"a)" + spoilt + R"(b"})";
    const auto read = ReadScoreData(text);
    EXPECT_TRUE(read.readable);
    EXPECT_EQ(read.record, TwelveStars());
    EXPECT_FALSE(read.problems.empty()) << "the text is not what it was and is worth a backup";
  }
  const auto player = ReadPlayerData("{\"DisplayName\":\"Ann\xff\",\"PhotoUrl\":null,\"ID\":\"u1\"}");
  // The three bytes are U+FFFD, the replacement character, put in place of the stray one.
  EXPECT_EQ(player.record.DisplayName, "Ann\xef\xbf\xbd");
  EXPECT_EQ(player.record.ID, "u1");
}

TEST(Records, ChordDaysAndCountersKeepWhatIsValid) {
  ScoreChordData chords;
  chords.score[3] = 2;
  chords.score[5] = 1;
  Json j = chords;
  // Only the first 3 and the 5 pass: 50 and -1 are out of range, "4" and 2.0 are not integers, and
  // the second 3 is a repeat.
  j["unlockList"] = Json::parse(R"([3, 50, 3, -1, "4", 2.0, 5])");
  const auto read = ReadScoreChordData(j.dump());
  EXPECT_EQ(read.record.unlockList, (std::vector<int>{3, 5}));
  EXPECT_EQ(read.record.starAmount, 3);
  // Four values outside the days and one repeat: each kind is told once.
  ASSERT_EQ(read.problems.size(), 2u);
  EXPECT_EQ(read.problems[0], "unlockList[1] is 50, not 0..41; dropped (and 3 more like it)");
  EXPECT_EQ(read.problems[1], "unlockList[2] repeats 3; dropped");
  ExpectSettles(read.record, ReadScoreChordData);

  Json p = ProfileData{};
  p["allPlayed"][0] = -5;
  // The low 32 bits of 2^40 are zero, so cutting it to an int would give 0; it is clamped to the
  // largest count instead.
  p["allPlayed"][1] = 1099511627776LL;  // 2^40
  p["allPlayed"][2] = 2.5;
  // More right answers than answers played in this slot: reading does not compare the two lists,
  // so the 7 is kept without a problem.
  p["rightPlayed"][3] = 7;
  const auto profile = ReadProfileData(p.dump());
  EXPECT_EQ(profile.record.allPlayed[0], 0);
  EXPECT_EQ(profile.record.allPlayed[1], INT32_MAX);
  EXPECT_EQ(profile.record.allPlayed[2], 0);
  EXPECT_EQ(profile.record.rightPlayed[3], 7);
  EXPECT_EQ(profile.problems.size(), 3u);
  ExpectSettles(profile.record, ReadProfileData);

  const auto player = ReadPlayerData(R"({"DisplayName": 5, "PhotoUrl": "https://p.example/a.png", "ID": "u1"})");
  EXPECT_EQ(player.record, (PlayerData{"", "https://p.example/a.png", "u1"}));
  EXPECT_EQ(player.problems.size(), 1u);
}

// Counting stops at the top instead of wrapping to a negative count that
// the next start would have to repair.
TEST(Records, CountersSaturate) {
  ProfileData profile;
  profile.allPlayed[4] = INT32_MAX - 1;
  profile.rightPlayed[4] = INT32_MAX - 1;
  // The first call reaches INT32_MAX and the other two must leave it there; a plain ++ would
  // overflow, which is undefined for int.
  for (int i = 0; i < 3; ++i) CountAnswer(profile.allPlayed, profile.rightPlayed, 4, true);
  CountAnswer(profile.allPlayed, profile.rightPlayed, 4, false);
  EXPECT_EQ(profile.allPlayed[4], INT32_MAX);
  EXPECT_EQ(profile.rightPlayed[4], INT32_MAX);
  // The largest count is itself a valid value, so a saturated record needs no repair at the next
  // start.
  EXPECT_TRUE(ReadProfileData(EncodeRecord(profile)).clean());
  CountAnswer(profile.allPlayed, profile.rightPlayed, 5, false);
  EXPECT_EQ(profile.allPlayed[5], 1);
  EXPECT_EQ(profile.rightPlayed[5], 0);
  // There are 12 slots, 0..11; an index outside them must be ignored, as writing there would leave
  // the vectors.
  for (int outside : {-1, 12, INT32_MAX}) CountAnswer(profile.allPlayed, profile.rightPlayed, outside, true);
  EXPECT_EQ(SaturatingIncrement(INT32_MAX), INT32_MAX);
  // The sum is capped as well, since two such scores exceed an int.
  EXPECT_EQ(SumOfScores({INT32_MAX, INT32_MAX}), INT32_MAX);
}

TEST(Records, TheStarTotalIsRecomputedNotTrusted) {
  ScoreData score;
  score.score[1] = 3;
  score.score[2] = 2;
  score.starAmount = 99;
  EXPECT_EQ(DecodeScoreData(EncodeRecord(score))->starAmount, 5);
  ScoreChordData chords;
  // Day 41 is not in unlockList, yet its star counts: the total depends on the scores alone.
  chords.score[41] = 1;
  chords.starAmount = -4;
  EXPECT_EQ(DecodeScoreChordData(EncodeRecord(chords))->starAmount, 1);
}

}  // namespace
}  // namespace earwise
