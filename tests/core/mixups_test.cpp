// The mix-up records (what a learner hears instead), how they are read back
// from the store, and what is made of them: the worst pairs and the weak
// notes a practice run is preset with.
#include <gtest/gtest.h>

#include <climits>

#include "core/mixups.h"
#include "core_test_support.h"

namespace earwise {
namespace {

constexpr int C = 0, Db = 1, D = 2, Eb = 3, E = 4, F = 5, G = 7, A = 9, B = 11;

MixupData Notes(std::initializer_list<MixupPair> cells) {
  MixupData record;
  for (const MixupPair& cell : cells) record.counts[static_cast<size_t>(cell.asked * 12 + cell.answered)] = cell.count;
  return record;
}

TEST(MixupRecords, EachRecordReadsBackWhatItWrote) {
  MixupData notes;
  EXPECT_EQ(notes.counts.size(), 144u);
  CountNoteMixup(notes, Eb, E);
  CountNoteMixup(notes, Eb, E);
  CountNoteMixup(notes, Eb, Eb);
  EXPECT_EQ(NoteMixupCount(notes, Eb, E), 2) << "row asked, column answered";
  EXPECT_EQ(NoteMixupCount(notes, E, Eb), 0);
  EXPECT_EQ(DecodeMixupData(EncodeRecord(notes)), notes);

  MixupChordData chords;
  CountChordMixup(chords, 20, 1);
  CountChordMixup(chords, 0, 1);
  CountChordMixup(chords, 20, 1);
  EXPECT_EQ(EncodeRecord(chords),
            R"({"mixups":[{"asked":0,"answered":1,"count":1},{"asked":20,"answered":1,"count":2}]})")
      << "only counted pairs, in order";
  EXPECT_EQ(DecodeMixupChordData(EncodeRecord(chords)), chords);
}

TEST(MixupRecords, CountingStopsAtTheLargestIntAndIgnoresWhatIsOutside) {
  MixupData notes;
  notes.counts[3 * 12 + 4] = INT_MAX;
  CountNoteMixup(notes, Eb, E);
  EXPECT_EQ(NoteMixupCount(notes, Eb, E), INT_MAX);
  for (auto [asked, answered] : {std::pair{-1, 0}, {0, 12}, {12, 0}, {0, -1}}) CountNoteMixup(notes, asked, answered);
  EXPECT_EQ(NoteMixupCount(notes, -1, 0), 0);
  MixupChordData chords{{{5, 6, INT_MAX}}};
  CountChordMixup(chords, 5, 6);
  CountChordMixup(chords, 60, 0);
  CountChordMixup(chords, 0, -1);
  EXPECT_EQ(chords, (MixupChordData{{{5, 6, INT_MAX}}}));
}

// Stored text that is not a mix-up record, or would index past the tables.
TEST(MixupRecords, StoredTextOutsideTheRecordIsUndecodable) {
  std::string counts143 = "[0", negative = "[-1";
  for (int i = 1; i < 143; ++i) counts143 += ",0";
  const std::string counts145 = counts143 + ",0,0";
  for (int i = 1; i < 144; ++i) negative += ",0";
  const struct {
    const char* what;
    std::string text;
  } notes[] = {{"not JSON", "{\"counts\":["},
               {"empty text", ""},
               {"no counts", "{}"},
               {"143 counts", "{\"counts\":" + counts143 + "]}"},
               {"145 counts", "{\"counts\":" + counts145 + "]}"},
               {"a negative count", "{\"counts\":" + negative + "]}"},
               {"text for a count", "{\"counts\":\"many\"}"}};
  for (const auto& c : notes) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeMixupData(c.text));
  }
  const struct {
    const char* what;
    std::string text;
  } chords[] = {{"not JSON", "{\"mixups\":[{"},
                {"no list", "{}"},
                {"a chord past the list", R"({"mixups":[{"asked":60,"answered":0,"count":1}]})"},
                {"a negative chord", R"({"mixups":[{"asked":0,"answered":-1,"count":1}]})"},
                {"a negative count", R"({"mixups":[{"asked":0,"answered":1,"count":-2}]})"},
                {"a cell without its count", R"({"mixups":[{"asked":0,"answered":1}]})"},
                {"one pair twice", R"({"mixups":[{"asked":0,"answered":1,"count":1},{"asked":0,"answered":1,"count":4}]})"}};
  for (const auto& c : chords) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeMixupChordData(c.text));
  }
}

TEST(MixupRecords, ChordCellsAreReadInOrderAndEmptyOnesDropped) {
  auto read = DecodeMixupChordData(
      R"({"mixups":[{"asked":7,"answered":2,"count":3},{"asked":1,"answered":9,"count":0},{"asked":1,"answered":2,"count":1}]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (MixupChordData{{{1, 2, 1}, {7, 2, 3}}}));
}

TEST(Mixups, TheWorstPairsComeFirstAndRightAnswersAreNoMixUps) {
  const MixupData record = Notes({{Eb, E, 7}, {E, E, 40}, {B, C, 7}, {D, Db, 2}, {G, A, 9}, {F, E, 1}});
  EXPECT_EQ(WorstNoteMixups(record, 3), (std::vector<MixupPair>{{G, A, 9}, {Eb, E, 7}, {B, C, 7}}))
      << "ties go to the lower note asked";
  EXPECT_EQ(WorstNoteMixups(record, 10).size(), 5u);
  EXPECT_TRUE(WorstNoteMixups(Notes({{C, C, 3}}), 3).empty());
  EXPECT_TRUE(HasAnswers(Notes({{C, C, 3}})));
  EXPECT_FALSE(HasAnswers(MixupData{}));

  const MixupChordData chords{{{0, 0, 9}, {0, 1, 2}, {5, 6, 4}}};
  EXPECT_EQ(WorstChordMixups(chords, 3), (std::vector<MixupPair>{{5, 6, 4}, {0, 1, 2}}));
  EXPECT_FALSE(HasAnswers(MixupChordData{}));
}

ProfileData Statistics(std::initializer_list<std::tuple<int, int, int>> notes) {
  ProfileData statistics;
  for (auto [note, asked, right] : notes) {
    statistics.allPlayed[static_cast<size_t>(note)] = asked;
    statistics.rightPlayed[static_cast<size_t>(note)] = right;
  }
  return statistics;
}

TEST(Mixups, WeakNotesAreTheLowestSharesAmongNotesAskedFiveTimes) {
  const ProfileData statistics = Statistics({{Eb, 8, 2},     // 25 %
                                             {E, 4, 0},      // too few answers to judge
                                             {C, 10, 10},    // never missed
                                             {G, 5, 2},      // 40 %
                                             {A, 10, 4},     // 40 %, asked more often than G
                                             {B, 12, 11}});  // 92 %
  const MixupData mixups = Notes({{Eb, E, 5}, {Eb, D, 1}, {A, G, 2}, {A, B, 2}, {B, C, 1}});
  EXPECT_EQ(FindWeakNotes(statistics, mixups),
            (std::vector<WeakNote>{{Eb, 8, 2, E}, {A, 10, 4, G}, {G, 5, 2, -1}, {B, 12, 11, C}}))
      << "G was never answered as another note, only timed out";
  EXPECT_TRUE(FindWeakNotes(Statistics({{C, 4, 0}, {D, 20, 20}}), MixupData{}).empty());
  // A damaged record claiming more right answers than questions is no weak note.
  EXPECT_TRUE(FindWeakNotes(Statistics({{C, 5, 9}}), MixupData{}).empty());
}

TEST(Mixups, ThePresetKeepsEachWeakNoteWithItsPartnerWithinFourNotes) {
  const struct {
    const char* what;
    std::vector<WeakNote> weak;
    std::vector<int> preset;
  } cases[] = {
      {"nothing weak", {}, {}},
      {"one pair", {{Eb, 8, 2, E}}, {Eb, E}},
      {"two pairs", {{Eb, 8, 2, E}, {A, 9, 3, G}, {B, 9, 8, C}}, {Eb, E, A, G}},
      {"a partner already in", {{Eb, 8, 2, E}, {E, 9, 3, Eb}, {A, 9, 4, G}}, {Eb, E, A, G}},
      {"a note with no partner", {{Eb, 8, 2, -1}, {A, 9, 3, G}, {B, 9, 8, C}}, {Eb, A, G}},
      {"a pair that no longer fits gives way to a single", {{Eb, 8, 2, E}, {G, 9, 3, -1}, {A, 9, 4, B}, {C, 9, 5, -1}},
       {Eb, E, G, C}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WeakNotePreset(c.weak), c.preset);
  }
}

// ---- in the store ------------------------------------------------------------------------

TEST(MixupStore, AnUntouchedProfileGainsNoKeysAndCountedMixUpsComeBack) {
  test::CoreApp app;
  DataManager* dm = &app.Start();
  dm->SaveData();
  dm->SaveChordData();
  EXPECT_FALSE(app.host.store().HasKey(kMixupKey));
  EXPECT_FALSE(app.host.store().HasKey(kMixupChordKey));

  CountNoteMixup(dm->mixupData, Eb, E);
  CountChordMixup(dm->mixupChordData, 1, 0);
  dm->SaveOnlyProfileData();
  EXPECT_TRUE(app.host.store().HasKey(kMixupKey)) << "leaving a lesson early keeps its mix-ups";
  EXPECT_FALSE(app.host.store().HasKey(kMixupChordKey)) << "a note save writes no chord record";
  dm->SaveChordData();
  const MixupData notes = dm->mixupData;
  const MixupChordData chords = dm->mixupChordData;

  dm = &app.Restart();
  EXPECT_EQ(dm->mixupData, notes);
  EXPECT_EQ(dm->mixupChordData, chords);
}

// A damaged mix-up record costs only itself: every other record still loads,
// and its text stays in the store until there is a new mix-up to keep.
TEST(MixupStore, AnUnreadableRecordFallsBackAloneAndIsKeptUntilThereIsSomethingNew) {
  test::CoreApp app;
  ProfileData profile;
  profile.allPlayed[Eb] = 9;
  ScoreData score;
  score.score[0] = 3;
  score.starAmount = 3;
  app.host.store().SetString(kScoreKey, EncodeRecord(score));
  app.host.store().SetString(kProfileKey, EncodeRecord(profile));
  app.host.store().SetString(kMixupKey, "{\"counts\":[1,2,");
  app.host.store().SetString(kMixupChordKey, R"({"mixups":[{"asked":99,"answered":0,"count":1}]})");
  DataManager& dm = app.Start();
  EXPECT_EQ(dm.mixupData, MixupData{});
  EXPECT_EQ(dm.mixupChordData, MixupChordData{});
  EXPECT_EQ(dm.scoreData, score);
  EXPECT_EQ(dm.profileData, profile);

  dm.SaveData();
  dm.SaveChordData();
  EXPECT_EQ(app.host.store().GetString(kMixupKey), "{\"counts\":[1,2,");
  CountNoteMixup(dm.mixupData, C, D);
  dm.SaveData();
  EXPECT_EQ(DecodeMixupData(app.host.store().GetString(kMixupKey)), dm.mixupData);
  EXPECT_EQ(app.host.store().GetString(kScoreKey), EncodeRecord(score));
}

}  // namespace
}  // namespace earwise
