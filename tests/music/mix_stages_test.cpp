// The two stages of the desktop mix that keep it clean: the gain ramp of a
// voice (no click when a note stops or changes volume) and the peak limiter
// (no sample at full scale, whatever overlaps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "host/desktop/mix_stages.h"

namespace earwise {
namespace {

constexpr double kRate = 44100;

// Interleaved stereo: a sine on both channels.
std::vector<float> StereoSine(double hz, double amplitude, double seconds) {
  // Seconds become whole frames before the doubling, so the sample count is even and left and
  // right stay paired: 0.5 s gives 22050 frames and 44100 samples.
  std::vector<float> out(2 * static_cast<size_t>(seconds * kRate));
  for (size_t f = 0; f < out.size() / 2; ++f)
    out[2 * f] = out[2 * f + 1] =
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(f) / kRate));
  return out;
}

// On a signal of ones the output is the gain itself, so the GainRamp tests read each frame's gain
// straight from the buffer.
std::vector<float> Ones(int frames) { return std::vector<float>(2 * static_cast<size_t>(frames), 1.0f); }

TEST(GainRamp, HoldsItsGainExactlyAndRampsEveryChangeLinearly) {
  struct Case {
    const char* name;
    float from, to;
  };
  const int rampFrames = static_cast<int>(kRate * GainRamp::kRampSeconds);
  for (const Case c : {Case{"a stopped note fades out", 0.85f, 0.f}, Case{"the bass fade's step", 0.85f, 0.567f},
                       Case{"a louder setting", 0.45f, 0.85f}}) {
    SCOPED_TRACE(c.name);
    GainRamp ramp(kRate);
    ramp.Reset(c.from);
    auto held = Ones(64);
    ramp.Apply(held.data(), 64, 2, c.from);
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [&](float s) { return s == c.from; }));

    auto moving = Ones(2 * rampFrames);
    ramp.Apply(moving.data(), 2 * rampFrames, 2, c.to);
    // The step of a straight line between the two gains; the check in the loop allows 1% more for
    // float rounding. An instant change would show as a step rampFrames times this size.
    const float perFrame = std::fabs(c.to - c.from) / static_cast<float>(rampFrames);
    float previous = c.from;
    for (int f = 0; f < 2 * rampFrames; ++f) {
      ASSERT_EQ(moving[2 * f], moving[2 * f + 1]) << "both channels share the gain";
      ASSERT_LE(std::fabs(moving[2 * f] - previous), perFrame * 1.01f) << "a jump at frame " << f;
      previous = moving[2 * f];
    }
    EXPECT_EQ(moving.back(), c.to) << "the ramp ends on its target within its time";
    // Left sample just past the ramp: two frames of slack, after which the gain must equal the
    // target exactly.
    EXPECT_EQ(moving[2 * (rampFrames + 2)], c.to);
  }
}

TEST(GainRamp, ANewTargetMidRampGoesOnFromWhereTheGainIs) {
  GainRamp ramp(kRate);
  ramp.Reset(1.f);
  // 50 frames have to be fewer than a whole ramp, or the gain would already be 0 and nothing would
  // be left mid-ramp.
  auto first = Ones(50);
  ramp.Apply(first.data(), 50, 2, 0.f);
  const float reached = ramp.gain();
  EXPECT_GT(reached, 0.f);
  EXPECT_LT(reached, 1.f);
  auto second = Ones(1);
  ramp.Apply(second.data(), 1, 2, 1.f);
  EXPECT_NEAR(second[0], reached, 0.01f) << "no jump back to the old gain";
}

TEST(PeakLimiter, LeavesEverythingUnderTheCeilingUntouched) {
  PeakLimiter limiter(kRate);
  auto signal = StereoSine(440, 0.9 * PeakLimiter::kCeiling, 0.5);
  const auto original = signal;
  limiter.Process(signal.data(), static_cast<int>(signal.size() / 2), 2);
  // Exact equality, not nearness: below the ceiling the limiter may neither delay the signal nor
  // round a sample.
  EXPECT_EQ(signal, original);
  EXPECT_EQ(limiter.gain(), 1.f);
}

TEST(PeakLimiter, NoSampleReachesFullScaleWhateverOverlaps) {
  struct Case {
    const char* name;
    std::vector<float> signal;
  };
  std::vector<float> chord = StereoSine(261.6, 0.9, 0.3);
  for (double hz : {329.6, 392.0}) {
    auto note = StereoSine(hz, 0.9, 0.3);
    for (size_t i = 0; i < chord.size(); ++i) chord[i] += note[i];
  }
  std::vector<float> spike(2000, 0.1f);
  // Indices 1000 and 1001 are the two channels of frame 500, so the peak lasts a single frame.
  spike[1000] = spike[1001] = 5.f;
  const std::vector<Case> cases{
      {"two notes at full scale", StereoSine(440, 2.0, 0.3)},
      {"three notes of a chord", chord},
      {"a single wild sample", spike},
      {"a held level past full scale", std::vector<float>(4000, 1.5f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeakLimiter limiter(kRate);
    auto signal = c.signal;
    limiter.Process(signal.data(), static_cast<int>(signal.size() / 2), 2);
    float peak = 0;
    for (float s : signal) peak = std::max(peak, std::fabs(s));
    // The small tolerance is for float rounding; the strict check against 1 stands on its own,
    // whatever kCeiling is.
    EXPECT_LE(peak, PeakLimiter::kCeiling * 1.0001f);
    EXPECT_LT(peak, 1.f);
  }
}

TEST(PeakLimiter, GivesTheGainBackSmoothlyAfterAnOver) {
  PeakLimiter limiter(kRate);
  std::vector<float> over(200, 2.f);
  limiter.Process(over.data(), 100, 2);
  // A level of 2 needs a gain of half the ceiling to land on it, and 100 frames of it must leave
  // the gain there.
  EXPECT_NEAR(limiter.gain(), PeakLimiter::kCeiling / 2, 1e-4);
  // Afterwards a quiet note: the gain climbs back without a step and the
  // limiter is transparent again within a second.
  auto quiet = Ones(static_cast<int>(kRate));
  for (auto& s : quiet) s = 0.1f;
  limiter.Process(quiet.data(), static_cast<int>(quiet.size() / 2), 2);
  float largestStep = 0;
  for (size_t f = 1; f < quiet.size() / 2; ++f)
    largestStep = std::max(largestStep, std::fabs(quiet[2 * f] - quiet[2 * f - 2]));
  // The input is a constant 0.1, so any difference between neighbouring frames comes from the gain
  // alone; the bound therefore means that the gain climbs by less than 0.001 per frame.
  EXPECT_LT(largestStep, 0.1f * 0.001f);
  EXPECT_EQ(limiter.gain(), 1.f);
  EXPECT_EQ(quiet.back(), 0.1f);
}

}  // namespace
}  // namespace earwise
