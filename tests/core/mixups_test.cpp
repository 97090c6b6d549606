// The mix-up records (what a learner hears instead), how they are read back
// from the store, and what is made of them: the worst pairs and the weak
// notes a practice run is preset with.
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "core/mixups.h"
#include "core_test_support.h"

namespace earwise {
namespace {

// Semitones above C, which serve both as rows and columns of the mix-up table and as indexes into
// the note statistics. The notes no test needs have no name here.
constexpr int C = 0, Db = 1, D = 2, Eb = 3, E = 4, F = 5, G = 7, A = 9, B = 11;

// Builds a table from single cells. The asked note picks the row and the answered one the column,
// so Eb heard as E is cell 3 * 12 + 4 = 40. A pair listed twice keeps its last count, as the cells
// are assigned and not added up.
MixupData Notes(std::initializer_list<MixupPair> cells) {
  MixupData record;
  for (const MixupPair& cell : cells) record.counts[static_cast<size_t>(cell.asked * 12 + cell.answered)] = cell.count;
  return record;
}

TEST(MixupRecords, EachRecordReadsBackWhatItWrote) {
  MixupData notes;
  // Twelve notes asked by twelve answered, with the right answers on the diagonal.
  EXPECT_EQ(notes.counts.size(), 144u);
  CountNoteMixup(notes, Eb, E);
  CountNoteMixup(notes, Eb, E);
  CountNoteMixup(notes, Eb, Eb);
  EXPECT_EQ(NoteMixupCount(notes, Eb, E), 2) << "row asked, column answered";
  // Direction matters: Eb answered as E says nothing about E answered as Eb.
  EXPECT_EQ(NoteMixupCount(notes, E, Eb), 0);
  EXPECT_EQ(DecodeMixupData(EncodeRecord(notes)), notes);

  MixupChordData chords;
  // Counted out of order on purpose, with 20 before 0, so the text below shows that the cells are
  // kept sorted and that a repeated pair adds to its own cell.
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
  // Cell 40, Eb answered as E, already at the limit. One more would overflow a signed int, which
  // is undefined behaviour in C++, so the count has to stay where it is.
  notes.counts[3 * 12 + 4] = INT_MAX;
  CountNoteMixup(notes, Eb, E);
  EXPECT_EQ(NoteMixupCount(notes, Eb, E), INT_MAX);
  // Each number needs its own range check. {0, 12} works out to cell 12, which lies inside the
  // table but belongs to Db answered as C, whereas {12, 0} gives 144, one past the end.
  for (auto [asked, answered] : {std::pair{-1, 0}, {0, 12}, {12, 0}, {0, -1}}) CountNoteMixup(notes, asked, answered);
  EXPECT_EQ(NoteMixupCount(notes, -1, 0), 0);
  MixupChordData chords{{{5, 6, INT_MAX}}};
  CountChordMixup(chords, 5, 6);
  CountChordMixup(chords, 60, 0);
  CountChordMixup(chords, 0, -1);
  // Comparing the whole record also shows that the two pairs outside the range added no cell.
  EXPECT_EQ(chords, (MixupChordData{{{5, 6, INT_MAX}}}));
}

// Like Notes, but takes the plain index into the table, which suits the tests of damaged text,
// where a position in the list is what counts.
MixupData NotesFrom(std::initializer_list<std::pair<int, int>> cells) {
  MixupData record;
  for (auto [cell, count] : cells) record.counts[static_cast<size_t>(cell)] = count;
  return record;
}

// Writes a counts list of the given length: first as it stands, then zeros. Because first is text,
// it can be something a real count cannot be, such as -4 or 2.5.
std::string Counts(int length, const std::string& first) {
  std::string text = "{\"counts\":[" + first;
  for (int i = 1; i < length; ++i) text += ",0";
  return text + "]}";
}

// A damaged note record keeps every count that can be read; only a text that
// is no JSON object at all leaves nothing to keep.
TEST(MixupRecords, DamagedNoteCountsKeepWhatCanBeRead) {
  // An empty optional means that decoding gave nothing at all. MixupData{} means that the text was
  // an object but held no count worth keeping.
  const struct {
    const char* what;
    std::string text;
    std::optional<MixupData> read;
  } cases[] = {
      {"not JSON", "{\"counts\":[1,2,", std::nullopt},
      {"empty text", "", std::nullopt},
      {"a list, not an object", "[1,2]", std::nullopt},
      {"no counts", "{}", MixupData{}},
      {"text for the counts", "{\"counts\":\"many\"}", MixupData{}},
      {"143 counts", Counts(143, "5"), NotesFrom({{0, 5}})},
      {"145 counts", Counts(145, "5"), NotesFrom({{0, 5}})},
      {"a negative count", Counts(144, "-4"), MixupData{}},
      {"a count of 2.5", Counts(144, "2.5"), MixupData{}},
      {"a count past the largest int", Counts(144, "9999999999"), NotesFrom({{0, INT_MAX}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RecordRead<MixupData> read = ReadMixupData(c.text);
    // Both readers are tried on the same text. Decode tells what could be saved, and Read also
    // tells through clean() that something was lost. A count that is too large is cut to INT_MAX,
    // while a negative or fractional one becomes 0.
    EXPECT_EQ(DecodeMixupData(c.text), c.read);
    EXPECT_FALSE(read.clean()) << "a damaged text is never taken as it stands";
  }
  // The counterpart to the cases above: with the right length and a plain count the text is clean,
  // so it is the damage that makes the others unclean.
  EXPECT_TRUE(ReadMixupData(Counts(144, "5")).clean());
}

TEST(MixupRecords, DamagedChordCellsAreDroppedOneByOne) {
  // The one good cell that has to survive next to each bad one.
  const ChordMixup kept{0, 1, 2};
  const std::string good = R"({"asked":0,"answered":1,"count":2})";
  const struct {
    const char* what;
    std::string cell;
  } cases[] = {
      {"a chord past the list", R"({"asked":60,"answered":0,"count":1})"},
      {"a negative chord", R"({"asked":3,"answered":-1,"count":1})"},
      {"a cell without its count", R"({"asked":3,"answered":4})"},
      {"a count that is no integer", R"({"asked":3,"answered":4,"count":"7"})"},
      {"a negative count", R"({"asked":3,"answered":4,"count":-2})"},
      {"a number for a cell", "7"},
      {"the kept pair again", R"({"asked":0,"answered":1,"count":9})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The good cell comes first. In the last case the same pair follows with a count of 9, and the
    // result is still 2: the first cell wins, and the counts are neither replaced nor added.
    const auto read = ReadMixupChordData("{\"mixups\":[" + good + "," + c.cell + "]}");
    EXPECT_EQ(read.record, MixupChordData{{kept}});
    EXPECT_FALSE(read.clean());
  }
  // Text that cannot be parsed gives no record, while an object whose list has the wrong type
  // gives an empty one.
  EXPECT_FALSE(DecodeMixupChordData("{\"mixups\":[{"));
  EXPECT_EQ(DecodeMixupChordData("{\"mixups\":7}"), MixupChordData{});
}

TEST(MixupRecords, ChordCellsAreReadInOrderAndEmptyOnesDropped) {
  const auto read = ReadMixupChordData(
      R"({"mixups":[{"asked":7,"answered":2,"count":3},{"asked":1,"answered":9,"count":0},{"asked":1,"answered":2,"count":1}]})");
  EXPECT_TRUE(read.clean()) << "order and empty cells lose nothing";
  // Sorted by the chord asked, so 1 comes before 7, and the cell with count 0 is gone. Neither
  // change makes the text count as damaged.
  EXPECT_EQ(read.record, (MixupChordData{{{1, 2, 1}, {7, 2, 3}}}));
}

TEST(Mixups, TheWorstPairsComeFirstAndRightAnswersAreNoMixUps) {
  // E answered as E has by far the highest count, 40, but it is a right answer and must not be
  // listed. That leaves five real mix-ups out of six cells.
  const MixupData record = Notes({{Eb, E, 7}, {E, E, 40}, {B, C, 7}, {D, Db, 2}, {G, A, 9}, {F, E, 1}});
  EXPECT_EQ(WorstNoteMixups(record, 3), (std::vector<MixupPair>{{G, A, 9}, {Eb, E, 7}, {B, C, 7}}))
      << "ties go to the lower note asked";
  // The number passed in is an upper limit: asking for 10 gives the five there are.
  EXPECT_EQ(WorstNoteMixups(record, 10).size(), 5u);
  EXPECT_TRUE(WorstNoteMixups(Notes({{C, C, 3}}), 3).empty());
  // A right answer counts here although it is no mix-up, so a learner with no mistakes can be told
  // from one who has not answered yet.
  EXPECT_TRUE(HasAnswers(Notes({{C, C, 3}})));
  EXPECT_FALSE(HasAnswers(MixupData{}));

  const MixupChordData chords{{{0, 0, 9}, {0, 1, 2}, {5, 6, 4}}};
  EXPECT_EQ(WorstChordMixups(chords, 3), (std::vector<MixupPair>{{5, 6, 4}, {0, 1, 2}}));
  EXPECT_FALSE(HasAnswers(MixupChordData{}));
}

// Each entry is the note, how often it was asked and how often it was answered right. Notes not
// listed keep the values of a fresh profile.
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
  // Each partner is the note most often heard instead: E beats D for Eb by 5 to 1. For A the
  // counts of G and B are equal, and the lower note G is chosen.
  const MixupData mixups = Notes({{Eb, E, 5}, {Eb, D, 1}, {A, G, 2}, {A, B, 2}, {B, C, 1}});
  // The lowest share of right answers comes first: Eb with 25 %, then A and G with 40 % each, then
  // B. A goes before G because it was asked 10 times and G only 5. A partner of -1 means that no
  // other note was given as an answer.
  EXPECT_EQ(FindWeakNotes(statistics, mixups),
            (std::vector<WeakNote>{{Eb, 8, 2, E}, {A, 10, 4, G}, {G, 5, 2, -1}, {B, 12, 11, C}}))
      << "G was never answered as another note, only timed out";
  // C has no right answer at all but was asked only 4 times, one short of the five needed. D was
  // asked often enough but has no mistakes.
  EXPECT_TRUE(FindWeakNotes(Statistics({{C, 4, 0}, {D, 20, 20}}), MixupData{}).empty());
  // A damaged record claiming more right answers than questions is no weak note.
  EXPECT_TRUE(FindWeakNotes(Statistics({{C, 5, 9}}), MixupData{}).empty());
}

// The preset takes the weak notes in the order given, each followed by its partner, and is not
// sorted by pitch. A note that is already in takes no second place, so Eb with E followed by E
// with Eb uses two places and leaves room for A and G.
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
      {"a pair that no longer fits gives way to a single",
       {{Eb, 8, 2, E}, {G, 9, 3, -1}, {A, 9, 4, B}, {C, 9, 5, -1}},
       {Eb, E, G, C}},
  };
  // In the last case Eb, E and G fill three places. A with its partner B would make five, so the
  // pair is passed over whole, and C, which has no partner, takes the fourth place.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WeakNotePreset(c.weak), c.preset);
  }
}

// ---- in the store ------------------------------------------------------------------------

TEST(MixupStore, AnUntouchedProfileGainsNoKeysAndCountedMixUpsComeBack) {
  test::CoreApp app;
  DataManager* dm = &app.Start();
  // Both kinds of save run with empty mix-up records, and neither may create a mix-up key.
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
  // Copied before the restart, which replaces the manager that holds them.
  const MixupData notes = dm->mixupData;
  const MixupChordData chords = dm->mixupChordData;

  dm = &app.Restart();
  EXPECT_EQ(dm->mixupData, notes);
  EXPECT_EQ(dm->mixupChordData, chords);
}

// A damaged mix-up record costs only itself: every other record still loads,
// its text stays in the store until there is a new mix-up to keep, and then
// it is kept aside under a backup key like any record's.
TEST(MixupStore, AnUnreadableRecordFallsBackAloneAndIsKeptUntilThereIsSomethingNew) {
  test::CoreApp app;
  ProfileData profile;
  profile.allPlayed[Eb] = 9;
  ScoreData score;
  score.score[0] = 3;
  // The total matches the single score of 3, so the record is in order and its text is still the
  // same after the saves at the end.
  score.starAmount = 3;
  app.host.store().SetString(kScoreKey, EncodeRecord(score));
  app.host.store().SetString(kProfileKey, EncodeRecord(profile));
  app.host.store().SetString(kMixupKey, "{\"counts\":[1,2,");
  // Chord 99 is outside the list, so that cell is dropped and the one beside it is kept.
  const std::string chordText =
      R"({"mixups":[{"asked":99,"answered":0,"count":1},{"asked":0,"answered":1,"count":2}]})";
  app.host.store().SetString(kMixupChordKey, chordText);
  DataManager& dm = app.Start();
  EXPECT_EQ(dm.mixupData, MixupData{});
  EXPECT_EQ(dm.mixupChordData, (MixupChordData{{{0, 1, 2}}})) << "the readable cell is kept";
  EXPECT_EQ(dm.scoreData, score);
  EXPECT_EQ(dm.profileData, profile);

  // Nothing has been counted since loading, so these saves must leave both damaged texts as they
  // are, even the chord text that was partly readable.
  dm.SaveData();
  dm.SaveChordData();
  EXPECT_EQ(app.host.store().GetString(kMixupKey), "{\"counts\":[1,2,");
  EXPECT_EQ(app.host.store().GetString(kMixupChordKey), chordText);
  // The first new count gives the next save something to write. Only then does the damaged text
  // make way, and it moves to a backup key.
  CountNoteMixup(dm.mixupData, C, D);
  dm.SaveData();
  EXPECT_EQ(DecodeMixupData(app.host.store().GetString(kMixupKey)), dm.mixupData);
  EXPECT_EQ(app.host.store().GetString(kScoreKey), EncodeRecord(score));
  // Collects the stored texts and not the keys, so a single comparison shows both that there is
  // exactly one backup and that it holds the old text unchanged.
  std::vector<std::string> backups;
  for (const auto& [key, value] : app.host.store().Entries())
    if (key.rfind(std::string(kMixupKey) + kBackupInfix, 0) == 0) backups.push_back(value.stringValue);
  EXPECT_EQ(backups, std::vector<std::string>{"{\"counts\":[1,2,"});
}

}  // namespace
}  // namespace earwise
