/*
 * Holds the contrast helpers to fixed numbers: the ratio between two colours, the ratio a text
 * needs for its size and weight, and the blend of a translucent colour over an opaque one.
 */
#include <gtest/gtest.h>

#include "ui/color_helper.h"
#include "ui/contrast.h"

namespace earwise {
namespace {

// Ratios as WCAG's own tools print them, to two decimals.
TEST(ContrastTest, RatiosOfKnownPairs) {
  struct Row {
    const char* name;
    Color a, b;
    // Runs from 1 for equal colours to (1 + 0.05) / (0 + 0.05) = 21 for white against black.
    float ratio;
  };
  const Row rows[] = {
      {"black on white", Color::FromBytes(0, 0, 0), TextColors::White, 21.0f},
      {"same colour", ColorHelper::BlueColor, ColorHelper::BlueColor, 1.0f},
      {"white on blue", TextColors::White, ColorHelper::BlueColor, 4.05f},
      {"ink on grey3", TextColors::Ink, ColorHelper::Grey3Color, 10.28f},
      {"green on a white key", ColorHelper::GreenColor, Color::FromBytes(220, 220, 220), 1.43f},
      {"green on ink", ColorHelper::GreenColor, TextColors::Ink, 6.42f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(ContrastRatio(row.a, row.b), row.ratio, 0.01f);
    EXPECT_FLOAT_EQ(ContrastRatio(row.a, row.b), ContrastRatio(row.b, row.a)) << "the order does not matter";
  }
}

TEST(ContrastTest, LargeTextNeedsLessAndHalfTransparentColoursMix) {
  // The sizes bracket both limits: bold drops to 3.0 between 32 and 35, regular between 42 and 45.
  EXPECT_FLOAT_EQ(NeededContrast(32, false), 4.5f);
  EXPECT_FLOAT_EQ(NeededContrast(32, true), 4.5f) << "18 px bold is not yet large";
  EXPECT_FLOAT_EQ(NeededContrast(35, true), 3.0f);
  EXPECT_FLOAT_EQ(NeededContrast(42, false), 4.5f);
  EXPECT_FLOAT_EQ(NeededContrast(45, false), 3.0f);
  // Each channel mixes to 0.5 * 0 + 0.5 * 1 = 0.5, and the result is opaque.
  Color mixed = Over(Color{0, 0, 0, 0.5f}, TextColors::White);
  EXPECT_FLOAT_EQ(mixed.r, 0.5f);
  EXPECT_FLOAT_EQ(mixed.a, 1);
}

}  // namespace
}  // namespace earwise
