#include <gtest/gtest.h>

#include "keyboard/explain_text.h"
#include "keyboard/keybord_note.h"

namespace earwise {
namespace {

class NoteNamesTest : public testing::Test {
 protected:
  void SetUp() override { KeybordNote::keyboardNoteFlat = false; }
  void TearDown() override { KeybordNote::keyboardNoteFlat = false; }
};

TEST_F(NoteNamesTest, EveryNoteHasItsSharpAndFlatNameThroughAllThreeFunctions) {
  struct Row {
    int number;
    const char* enumName;
    const char* sharp;
    const char* flat;
  };
  const Row rows[] = {
      {0, "C", "C", "C"},
      {1, "Db", "C\u266F", "D\u266D"},
      {2, "D", "D", "D"},
      {3, "Eb", "D\u266F", "E\u266D"},
      {4, "E", "E", "E"},
      {5, "F", "F", "F"},
      {6, "Gb", "F\u266F", "G\u266D"},
      {7, "G", "G", "G"},
      {8, "Ab", "G\u266F", "A\u266D"},
      {9, "A", "A", "A"},
      {10, "Bb", "A\u266F", "B\u266D"},
      {11, "B", "B", "B"},
  };
  for (bool flat : {false, true}) {
    KeybordNote::keyboardNoteFlat = flat;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.enumName) + (flat ? " flat" : " sharp"));
      const std::string expected = flat ? row.flat : row.sharp;
      EXPECT_EQ(KeybordNote::GetNoteString(static_cast<KeybordNote::Note>(row.number)), expected);
      EXPECT_EQ(KeybordNote::GetNoteStringByInt(row.number), expected);
      EXPECT_EQ(KeybordNote::GetNoteStringByString(row.enumName), expected);
    }
  }
}

TEST_F(NoteNamesTest, NumbersOutsideTheOctaveAndUnknownSpellingsGiveNothing) {
  for (bool flat : {false, true}) {
    KeybordNote::keyboardNoteFlat = flat;
    SCOPED_TRACE(flat ? "flat" : "sharp");
    for (int n : {-1, 12, 100}) EXPECT_EQ(KeybordNote::GetNoteStringByInt(n), "") << n;
    EXPECT_EQ(KeybordNote::GetNoteString(static_cast<KeybordNote::Note>(12)), "");
    for (const char* text : {"db", "C#", "DB", "Db ", " C", "", "Cb", "0", "C\u266F"})
      EXPECT_EQ(KeybordNote::GetNoteStringByString(text), "") << "\"" << text << "\"";
  }
}

TEST_F(NoteNamesTest, MarkersBecomeDisplayNamesAndTheRestIsKept) {
  struct Case {
    const char* text;
    const char* sharp;
    const char* flat;
  };
  const Case cases[] = {
      {"Find [Eb] here", "Find D\u266F here", "Find E\u266D here"},
      {"[Db][Gb]",
       "C\u266F"
       "F\u266F",
       "D\u266D"
       "G\u266D"},
      {"a [C ] b", "a  b", "a  b"},         // one-letter names cannot be markers
      {"[xy] and [db]", " and ", " and "},  // not note names: nothing shown
      {"[Bb)x", "A\u266Fx", "B\u266Dx"},    // the fourth character is consumed, whatever it is
      {"no markers, just text", "no markers, just text", "no markers, just text"},
      {"", "", ""},
      {"\u266F [Ab] \u00E9", "\u266F G\u266F \u00E9", "\u266F A\u266D \u00E9"},  // non-ASCII text is kept
      {"[\u00E9b] x", " x", " x"},
      {"tail [Eb", "tail D\u266F", "tail E\u266D"},  // no closing bracket at the very end
      {"tail [E", "tail ", "tail "},                 // too short to hold a name: nothing, no crash
      {"tail [", "tail ", "tail "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KeybordNote::keyboardNoteFlat = false;
    EXPECT_EQ(ExtractExplainNoteString(c.text), c.sharp);
    KeybordNote::keyboardNoteFlat = true;
    EXPECT_EQ(ExtractExplainNoteString(c.text), c.flat);
  }
}

TEST_F(NoteNamesTest, MarkerPositionsCountUtf16UnitsSoTextOutsideTheBasicPlaneSurvives) {
  // The emoji is two UTF-16 units; a marker right after it still reads [Db].
  EXPECT_EQ(ExtractExplainNoteString("\U0001F3B9[Db]!"), "\U0001F3B9C\u266F!");
  // A "[" whose name letters are half an emoji shows nothing and cuts nothing else.
  EXPECT_EQ(ExtractExplainNoteString("[\U0001F3B9]ok"), "ok");
  // A damaged byte is one replacement character and moves no marker.
  EXPECT_EQ(ExtractExplainNoteString("\xE2"
                                     "AB[Db]"),
            "\uFFFD"
            "ABC\u266F");
}

TEST_F(NoteNamesTest, ChordNamesFollowTheSwitch) {
  // Shown with the real sign; the stored sharp name keeps its "#".
  Chord chord{.sharpName = "A#m", .flatName = "B\u266Dm", .notes = {10, 1, 5}};
  EXPECT_EQ(KeybordNote::GetChordString(chord), "A\u266Fm");
  EXPECT_EQ(KeybordNote::GetChordString("Bbm", "A#m"), "A\u266Fm");
  EXPECT_EQ(chord.sharpName, "A#m");
  KeybordNote::keyboardNoteFlat = true;
  EXPECT_EQ(KeybordNote::GetChordString(chord), "B\u266Dm");
  EXPECT_EQ(KeybordNote::GetChordString("Bbm", "A#m"), "B\u266Dm");
}

}  // namespace
}  // namespace earwise
