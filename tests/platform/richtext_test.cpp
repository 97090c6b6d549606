/*
 * Checks that ParseRichText cuts a string into lines of coloured runs, and that PlainText drops
 * the tags but keeps the characters between them.
 */
#include <gtest/gtest.h>

#include "platform/richtext.h"

namespace earwise {
namespace {

TEST(RichText, ColourTagsAndLineBreaksSplitIntoRuns) {
  const Color green = Color::FromBytes(0x3A, 0xB0, 0x4F);
  const Color red = Color::FromBytes(0xFF, 0x00, 0x00);
  struct Case {
    const char* text;
    bool rich;
    // Lines, each a list of runs. Colours nest: closing the inner red returns to green, which
    // makes five runs of one line. An empty text still yields one line, without runs.
    std::vector<std::vector<TextRun>> lines;
  } cases[] = {
      {"plain", true, {{{"plain", {}}}}},
      {"a\nb", true, {{{"a", {}}}, {{"b", {}}}}},
      {"a\\nb", true, {{{"a", {}}}, {{"b", {}}}}},
      {"<color=#3AB04F>[Octave 3]</color>\nListen", true, {{{"[Octave 3]", green}}, {{"Listen", {}}}}},
      {"x<color=#3AB04F>g<color=#FF0000>r</color>g</color>x",
       true,
       {{{"x", {}}, {"g", green}, {"r", red}, {"g", green}, {"x", {}}}}},
      {"<color=#3AB04F>tag off", false, {{{"<color=#3AB04F>tag off", {}}}}},
      {"<color=green>kept</color>", true, {{{"<color=green>kept</color>", {}}}}},
      {"", true, {{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseRichText(c.text, c.rich), c.lines);
  }
  EXPECT_EQ(PlainText("<color=#3AB04F>C♯</color> and D♭"), "C♯ and D♭");
}

}  // namespace
}  // namespace earwise
