/*
 * Measures contrast between two colours and gives the minimum ratio that text of a given size
 * needs. Luminance ignores alpha, so flatten a translucent colour with Over before passing it to
 * ContrastRatio.
 */
#include "ui/contrast.h"

#include <algorithm>
#include <cmath>

namespace earwise {

namespace {

float Linear(float channel) {
  return channel <= 0.04045f ? channel / 12.92f : std::pow((channel + 0.055f) / 1.055f, 2.4f);
}

constexpr float kUnitsToPixels = 360.0f / 640.0f;
constexpr float kLargePixels = 24.0f;
constexpr float kLargeBoldPixels = 18.66f;

}  // namespace

float RelativeLuminance(Color color) {
  return 0.2126f * Linear(color.r) + 0.7152f * Linear(color.g) + 0.0722f * Linear(color.b);
}

float ContrastRatio(Color a, Color b) {
  float la = RelativeLuminance(a), lb = RelativeLuminance(b);
  // Argument order doesn't matter, and the 0.05 keeps the divisor above zero for black.
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color Over(Color top, Color bottom) {
  float a = std::clamp(top.a, 0.0f, 1.0f);
  return {top.r * a + bottom.r * (1 - a), top.g * a + bottom.g * (1 - a), top.b * a + bottom.b * (1 - a), 1};
}

// Size 40 gives 22.5 pixels: 4.5 when regular, 3 when bold.
float NeededContrast(float fontSize, bool bold) {
  const float pixels = fontSize * kUnitsToPixels;
  const bool large = pixels >= kLargePixels || (bold && pixels >= kLargeBoldPixels);
  return large ? 3.0f : 4.5f;
}

}  // namespace earwise
