// Text measured without a font: what a host without fonts lays out with.
#include <gtest/gtest.h>

#include <string>

#include "platform/services.h"

namespace earwise {
namespace {

// Widths are multiples of the measured width of "Steps", so the table holds whatever the estimated
// advance is. For example, fifteen letters in the width of five need three lines.
TEST(EstimatedTextMetricsTest, WrapsAsALabelDoes) {
  const EstimatedTextMetrics& text = EstimatedTextMetrics::Shared();
  const float word = text.LineWidth("Steps", 28, false);
  struct Case {
    const char* name;
    std::string text;
    float width;
    int lines;
  } cases[] = {
      {"nothing is one line", "", 100, 1},
      {"one word that fits", "Steps", word, 1},
      {"two words that fit side by side", "Steps Steps", 2 * word + text.LineWidth(" ", 28, false), 1},
      {"the second word goes under the first", "Steps Steps", 2 * word, 2},
      {"a newline breaks the line", "Steps\nSteps", 10 * word, 2},
      {"so do the two characters of an escaped one", "Steps\\nSteps", 10 * word, 2},
      {"a word too long for a line is broken over lines", "StepsStepsSteps", word, 3},
      {"doubled spaces break nothing", "Steps  Steps", 10 * word, 1},
  };
  // The size and weight must match those used to measure word above, or the widths would no longer
  // be exact fits.
  for (const Case& c : cases) EXPECT_EQ(text.WrappedLines(c.text, 28, false, c.width), c.lines) << c.name;
}

TEST(EstimatedTextMetricsTest, WidthsGrowWithSizeWeightAndCharacters) {
  const EstimatedTextMetrics& text = EstimatedTextMetrics::Shared();
  EXPECT_EQ(text.LineWidth("", 35, true), 0);
  // Twice the size gives twice the width, so the estimate has no fixed part.
  EXPECT_FLOAT_EQ(text.LineWidth("C D", 56, false), 2 * text.LineWidth("C D", 28, false));
  EXPECT_GT(text.LineWidth("C D", 28, true), text.LineWidth("C D", 28, false));
  // A character is one advance however many bytes it takes.
  EXPECT_FLOAT_EQ(text.LineWidth("D\u266D", 28, true), text.LineWidth("DB", 28, true));
  // The newline splits this into five characters and one; the longer line decides, and the break
  // itself adds no width.
  EXPECT_FLOAT_EQ(text.LineWidth("Steps\nC", 28, false), text.LineWidth("Steps", 28, false)) << "the widest line";
}

}  // namespace
}  // namespace earwise
