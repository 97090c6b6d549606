// Line breaking of label text, measured with the real font.
#include <gtest/gtest.h>

#include "host/text/fonts.h"
#include "host/text/text_layout.h"

namespace earwise {
namespace {

// Lays out short strings with a real font and checks where lines break, how the words are shared
// between lines, and which colour and position each run gets. Each test takes its width limit from
// the same open font that the layout measures with, so the expected breaks don't rest on fixed
// pixel numbers. The markup is parsed first, and the resulting runs are then laid out and joined
// again per line for comparison.
class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TTF_Init(), 0);
    std::string file = FindFontFile("DejaVu Sans", false);
    ASSERT_FALSE(file.empty()) << "DejaVu Sans through fontconfig";
    font_ = TTF_OpenFont(file.c_str(), 32);
    ASSERT_NE(font_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp fails, so the font may still be null here. An
    // open font has to be closed before TTF_Quit shuts the library down.
    if (font_) TTF_CloseFont(font_);
    TTF_Quit();
  }
  int Width(const std::string& text) {
    int w = 0, h = 0;
    TTF_SizeUTF8(font_, text.c_str(), &w, &h);
    return w;
  }
  // A line is split into runs wherever the colour changes, so its text is compared only after the
  // runs are put back together.
  static std::string Joined(const PlacedLine& line) {
    std::string text;
    for (const auto& run : line.runs) text += run.text;
    return text;
  }
  TTF_Font* font_ = nullptr;
};

TEST_F(TextLayoutTest, BreaksAtSpacesToFitTheWidth) {
  struct Case {
    const char* name;
    std::string text;
    std::string widest;  // what the limit is made to fit
    std::vector<std::string> lines;
  } cases[] = {
      {"fits", "one two three", "one two three", {"one two three"}},
      {"breaks", "one two three", "one two", {"one two", "three"}},
      {"each word", "one two three", "three", {"one", "two", "three"}},
      {"newline", "one\ntwo", "one two three", {"one", "two"}},
      {"long word is cut", "abcdefghij", "abcde", {"abcde", "fghij"}},
      {"sharp stays whole", "F♯ G♯ A♯", "F♯ G♯", {"F♯ G♯", "A♯"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit equals the width of the widest expected line, so a line that fills it exactly must
    // still fit. With "one two" as the limit, "three" moves down and the space at the break
    // belongs to neither line.
    auto lines = LayoutText(font_, ParseRichText(c.text, true), Color{}, Width(c.widest));
    // Stops here on a wrong count, since the loop below indexes both lists by the same i.
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(Joined(lines[i]), c.lines[i]);
      EXPECT_LE(lines[i].width, Width(c.widest));
    }
  }
}

// Balanced lines: as many as the full width needs, as even as they can be,
// so a message never ends on one lone word; text that fits stays one line.
TEST_F(TextLayoutTest, BalancedLinesKeepTheirCountAndLeaveNoWordAlone) {
  struct Case {
    const char* name;
    std::string text;
    std::string widest;
    std::vector<std::string> greedy, balanced;
  } cases[] = {
      {"a lone last word",
       "Try practicing in Training mode.",
       "Try practicing in Training",
       {"Try practicing in Training", "mode."},
       {"Try practicing in", "Training mode."}},
      {"fits on one line", "one two three", "one two three four", {"one two three"}, {"one two three"}},
      {"hard breaks stay", "one\ntwo three", "one two three", {"one", "two three"}, {"one", "two three"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool balanced : {false, true}) {
      auto lines = LayoutText(font_, ParseRichText(c.text, true), Color{}, Width(c.widest), balanced);
      const auto& expected = balanced ? c.balanced : c.greedy;
      ASSERT_EQ(lines.size(), expected.size()) << (balanced ? "balanced" : "greedy");
      for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Joined(lines[i]), expected[i]);
    }
  }
}

TEST_F(TextLayoutTest, ColouredRunsKeepTheirColourAndPlace) {
  // The same colour as #E65A5A in the markup: E6 is 230 and 5A is 90.
  Color red = Color::FromBytes(230, 90, 90);
  Color ink = Color::FromBytes(43, 52, 64);
  // A limit of 0 leaves the text on one line, which splits into "C", "♯" and " major".
  auto lines = LayoutText(font_, ParseRichText("C<color=#E65A5A>♯</color> major", true), ink, 0);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].runs.size(), 3u);
  EXPECT_EQ(lines[0].runs[0].text, "C");
  EXPECT_EQ(lines[0].runs[1].text, "♯");
  EXPECT_EQ(lines[0].runs[1].color, red);
  EXPECT_EQ(lines[0].runs[2].color, ink);
  EXPECT_EQ(lines[0].runs[1].x, Width("C"));
  // A run starts where the widths of the runs before it add up to.
  EXPECT_EQ(lines[0].runs[2].x, Width("C") + Width("♯"));

  // A colour change inside a word is no place to break.
  auto narrow = LayoutText(font_, ParseRichText("C<color=#E65A5A>♯</color> major", true), ink, Width("C♯ ma"));
  ASSERT_EQ(narrow.size(), 2u);
  EXPECT_EQ(Joined(narrow[0]), "C♯");
}

}  // namespace
}  // namespace earwise
