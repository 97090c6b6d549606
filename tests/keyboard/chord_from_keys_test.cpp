#include "keyboard/chord_from_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace earwise {
namespace {

using Notes = ChordFromKeys::Notes;

// C, Cm, Caug, Eaug: a day that asks majors against minors, and the two
// augmented triads that share their notes.
const std::vector<Notes> kChoices = {{0, 4, 7}, {0, 3, 7}, {0, 4, 8}, {4, 8, 0}};

struct Press {
  int note;
  double at;
};

// The chord made by each press of a run, -1 for none yet.
std::vector<int> Play(const std::vector<Press>& presses, const std::vector<Notes>& choices = kChoices) {
  ChordFromKeys keys;
  std::vector<int> made;
  for (const auto& press : presses) {
    auto chord = keys.Press(press.note, press.at, choices);
    made.push_back(chord ? static_cast<int>(*chord) : -1);
  }
  return made;
}

TEST(ChordFromKeys, NamesTheAnswerChordThePressedNotesMake) {
  struct Case {
    std::string what;
    std::vector<Press> presses;
    std::vector<int> made;
  } cases[] = {
      {"a major, root first", {{0, 0}, {4, 0.01}, {7, 0.02}}, {-1, -1, 0}},
      {"the same chord inverted", {{7, 0}, {0, 0}, {4, 0}}, {-1, -1, 0}},
      {"a minor: one note apart", {{0, 0}, {3, 0}, {7, 0}}, {-1, -1, 1}},
      {"a note played twice counts once", {{0, 0}, {0, 0.1}, {4, 0.2}, {7, 0.3}}, {-1, -1, -1, 0}},
      {"the augmented triad from C is Caug", {{0, 0}, {4, 0}, {8, 0}}, {-1, -1, 2}},
      {"the same notes from E are Eaug", {{4, 0}, {8, 0}, {0, 0}}, {-1, -1, 3}},
      {"two chords in a row", {{0, 0}, {4, 0}, {7, 0}, {0, 0.5}, {3, 0.5}, {7, 0.5}}, {-1, -1, 0, -1, -1, 1}},
      // D is in no answer chord: it is dropped and the chord after it counts.
      {"a slip then a chord", {{2, 0}, {0, 0}, {4, 0}, {7, 0}}, {-1, -1, -1, 0}},
      {"a note that fits nothing after a start begins again",
       {{0, 0}, {4, 0}, {9, 0}, {0, 0}, {3, 0}, {7, 0}},
       {-1, -1, -1, -1, -1, 1}},
      {"a pause longer than the gap starts over", {{0, 0}, {4, 0}, {7, 1.5}, {0, 1.6}, {4, 1.7}}, {-1, -1, -1, -1, 0}},
      {"a slow chord within the gap still counts", {{0, 0}, {4, 0.9}, {7, 1.8}}, {-1, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Play(c.presses), c.made);
  }
}

TEST(ChordFromKeys, NoQuestionAskedForgetsWhatWasGathered) {
  ChordFromKeys keys;
  EXPECT_FALSE(keys.Press(0, 0, kChoices));
  EXPECT_FALSE(keys.Press(4, 0, kChoices));
  EXPECT_FALSE(keys.Press(7, 0, {})) << "no answer buttons, no answer";
  EXPECT_TRUE(keys.gathered().empty());
  EXPECT_FALSE(keys.Press(7, 0, kChoices)) << "the C and E before it are gone";
  EXPECT_EQ(keys.gathered(), std::vector<int>{7});
}

TEST(ChordFromKeys, AChordNamingANoteTwiceIsMadeByItsDistinctNotes) {
  // A voicing with the root doubled, as "-C C E G" would be.
  EXPECT_EQ(Play({{0, 0}, {4, 0}, {7, 0}}, {{0, 0, 4, 7}}), (std::vector<int>{-1, -1, 0}));
}

}  // namespace
}  // namespace earwise
