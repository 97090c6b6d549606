/*
 * Checks the parser that turns catalog text into chords, the table that maps a root and chord type
 * to a catalog slot, and the note names used for clip files. A catalog record holds its notes as
 * flat-spelled names separated by single spaces; parsing gives note numbers 0 to 11, or the
 * complement of one for a note an octave lower.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "music/chord.h"
#include "music/note.h"

namespace earwise {
namespace {

// A file that cannot be opened gives an empty string and no error here.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ChordParseTest, NamesAndNoteValues) {
  struct Case {
    ChordInformation info;
    Chord expected;
  };
  // "-G" is note 7 lowered by an octave, ~7, which is -8. The markers are dropped before the name
  // is looked up, so "-B-b-" is Bb, 10, and gives ~10.
  const Case cases[] = {
      {{"Bbm", "A#m", "", "Bb Db F"}, {"A#m", "B\u266Dm", {10, 1, 5}}},
      {{"C", "C", "", "-G C E"}, {"C", "C", {-8, 0, 4}}},
      {{"Am", "Am", "", "-A C E"}, {"Am", "Am", {-10, 0, 4}}},
      // The marker may stand anywhere in the token, and more than once.
      {{"Ebsus4", "D#sus4", "", "Eb- A-b -B-b-"}, {"D#sus4", "E\u266Dsus4", {~3, ~8, ~10}}},
      {{"Abaug", "G#aug", "x", "Ab C E"}, {"G#aug", "A\u266Daug", {8, 0, 4}}},
      {{"B", "B", "", "B"}, {"B", "B", {11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info.name + " / " + c.info.notes);
    EXPECT_EQ(ParseChord(c.info), c.expected);
  }
}

TEST(ChordParseTest, TokensThatAreNotNoteNamesFailNamingTheChord) {
  // A sharp, a lower-case name and an empty token all fail; two spaces in a row or one at the end
  // leave an empty token.
  for (const char* notes : {"C E G#", "C  E", "c e g", "", "C E G "}) {
    SCOPED_TRACE(notes);
    EXPECT_THROW(ParseChord({"X", "X", "", notes}), ChordCatalogError);
  }
  ChordData data;
  data.chordInfo = {{"C", "C", "", "C E G"}, {"D", "D", "", "D F# A"}};
  try {
    ParseChords(data);
    // Without this the test would pass when nothing is thrown.
    FAIL() << "expected a parse failure";
  } catch (const ChordCatalogError& e) {
    EXPECT_NE(std::string(e.what()).find("chord 1"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("F#"), std::string::npos) << e.what();
  }
}

TEST(ChordParseTest, CatalogTextKeepsCatalogOrder) {
  auto chords =
      ParseChordCatalog(ReadFile(std::filesystem::path(EARWISE_MUSIC_TEST_DATA) / "resources/ChordData.json"));
  ASSERT_EQ(chords.size(), 5u);
  EXPECT_EQ(chords[0].notes, (std::vector<int>{0, 4, 7}));
  EXPECT_EQ(chords[2].flatName, "B\u266Dm");
  EXPECT_EQ(chords[2].sharpName, "A#m");
  EXPECT_EQ(chords[3].notes.size(), 4u);
  // Text that is not JSON, a wrong top-level type and a wrong field type all reach the caller as
  // the same exception.
  EXPECT_THROW(ParseChordCatalog("not json"), ChordCatalogError);
  EXPECT_THROW(ParseChordCatalog("[1, 2]"), ChordCatalogError);
  EXPECT_THROW(ParseChordCatalog(R"({"chordInfo": 3})"), ChordCatalogError);
}

TEST(ChordParseTest, AFreshCatalogRecordHasSixtyEmptySlots) {
  ChordData data;
  EXPECT_EQ(data.chordInfo.size(), 60u);
  EXPECT_EQ(data.chordInfo[59].notes, "");
}

TEST(ChordBlocksTest, RootsMapToTheirBlocks) {
  // Natural roots first in letter order, then the black keys.
  const std::pair<Note, int> blocks[] = {{Note::C, 0},  {Note::D, 1},  {Note::E, 2},   {Note::F, 3},
                                         {Note::G, 4},  {Note::A, 5},  {Note::B, 6},   {Note::Db, 7},
                                         {Note::Eb, 8}, {Note::Gb, 9}, {Note::Ab, 10}, {Note::Bb, 11}};
  for (auto [root, block] : blocks) {
    SCOPED_TRACE(std::string(NoteEnumName(static_cast<int>(root))));
    EXPECT_EQ(orderChordRef[static_cast<size_t>(root)], block);
    // Five chord types share a block: Db, block 7, runs from 35 to 39, and Bb, block 11, ends at
    // 59, the last of 60 slots.
    EXPECT_EQ(ChordIndex(static_cast<int>(root), ChordType::Major), block * 5);
    EXPECT_EQ(ChordIndex(static_cast<int>(root), ChordType::SuspendedFourth), block * 5 + 4);
  }
}

TEST(ChordCatalogTest, TheShippedCatalogParsesIntoSixtyChords) {
  auto path = std::filesystem::path(EARWISE_SHIPPED_RESOURCES) / "ChordData.json";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no shipped chord catalog yet";
  auto chords = ParseChordCatalog(ReadFile(path));
  ASSERT_EQ(chords.size(), 60u);
  for (size_t i = 0; i < chords.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chords[i].notes.size(), 3u) << "every catalog chord is played as three notes";
    EXPECT_FALSE(chords[i].sharpName.empty());
    EXPECT_FALSE(chords[i].flatName.empty());
  }
}

TEST(NoteTest, FileNamesUseAsciiSharps) {
  const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  for (int n = 0; n < 12; ++n) EXPECT_EQ(NoteFileName(n), names[n]);
  EXPECT_EQ(NoteFileName(12), "");
  int black = 0;
  for (int n = 0; n < 12; ++n) black += IsBlackKey(n);
  EXPECT_EQ(black, 5);
  EXPECT_TRUE(IsBlackKey(10));
  EXPECT_FALSE(IsBlackKey(11));
}

}  // namespace
}  // namespace earwise
