// The loudness measure and the levelling rule, on synthetic clips whose
// loudness and peaks are known.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "samplegen/loudness.h"
#include "samplegen/pitch.h"

namespace sg = earwise::samplegen;

namespace {

constexpr int kRate = 44100;

std::vector<float> sine(double hz, double amplitude, double seconds, double phase = 0.0) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] =
        static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate + phase));
  return out;
}

TEST(Loudness, MeasuresTheReferenceToneAndScalesWithGain) {
  // BS.1770's reference: a full-scale 997 Hz sine on one channel is -3.01 LUFS.
  struct Case {
    double amplitude;
    double lufs;
  };
  for (const Case c : {Case{1.0, -3.01}, Case{0.1, -23.01}, Case{0.05, -29.03}}) {
    SCOPED_TRACE(c.amplitude);
    EXPECT_NEAR(sg::loudnessLufs(sine(997.0, c.amplitude, 2.0), kRate), c.lufs, 0.05);
  }
}

TEST(Loudness, OnlyTheFirstSecondCounts) {
  // A note that is quiet at first and loud later is as loud as it starts.
  auto clip = sine(440.0, 0.1, 1.0);
  const auto loud = sine(440.0, 0.8, 1.0);
  clip.insert(clip.end(), loud.begin(), loud.end());
  EXPECT_NEAR(sg::loudnessLufs(clip, kRate), sg::loudnessLufs(sine(440.0, 0.1, 1.0), kRate), 0.05);
  EXPECT_GT(sg::loudnessLufs(clip, kRate, 2.0), sg::loudnessLufs(clip, kRate) + 6.0);
}

TEST(Loudness, KWeightingHearsBassAsQuieterThanTheMiddle) {
  // The same amplitude sounds softer at 40 Hz than at 1 kHz; a plain RMS
  // level would call them equal.
  EXPECT_LT(sg::loudnessLufs(sine(40.0, 0.1, 2.0), kRate), sg::loudnessLufs(sine(1000.0, 0.1, 2.0), kRate) - 3.0);
}

TEST(Loudness, TruePeakFindsThePeakBetweenSamples) {
  // A quarter of the sample rate at 45 degrees: every sample sits at 0.707 of
  // the wave's real peak.
  const auto clip = sine(kRate / 4.0, 0.5, 0.5, std::numbers::pi / 4.0);
  EXPECT_NEAR(sg::peakAbs(clip), 0.5 * std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(sg::toDb(sg::truePeak(clip, kRate)), sg::toDb(0.5), 0.5);
}

TEST(Loudness, SilenceHasNoLoudnessAndCannotBeLevelled) {
  const std::vector<float> silence(kRate, 0.0F);
  const double lufs = sg::loudnessLufs(silence, kRate);
  EXPECT_TRUE(std::isinf(lufs) && lufs < 0.0);
  EXPECT_THROW(sg::gainToTarget({lufs, 0.0}, -20.0), std::invalid_argument);
  EXPECT_DOUBLE_EQ(sg::gainToTarget({-26.0, 0.5}, -20.0), std::pow(10.0, 6.0 / 20.0));
}

// A plucked note: the attack at once, then an exponential decay.
std::vector<float> pluck(double hz, double amplitude, double seconds) {
  auto out = sine(hz, amplitude, seconds);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] *= static_cast<float>(std::exp(-3.0 * static_cast<double>(i) / kRate));
  return out;
}

// Every clip meets the target; a clip whose attack alone would pass the
// ceiling has that attack limited, and only that: a tame clip gets nothing
// but its gain.
TEST(Loudness, LevellingMeetsTheTargetAndLimitsOnlyPeakyAttacks) {
  struct Case {
    const char* name;
    std::vector<float> clip;
    bool limited;
  };
  auto peaky = pluck(440.0, 0.05, 2.0);
  for (std::size_t i = 0; i < 300; ++i)
    peaky[i] *= static_cast<float>(1.0 + 9.0 * std::exp(-static_cast<double>(i) / 60.0));
  const std::vector<Case> cases{
      {"a steady tone", sine(440.0, 0.02, 2.0), false},
      {"a plucked note", pluck(220.0, 0.1, 2.0), false},
      {"a click of an attack on a soft note", peaky, true},
      {"a low note, quiet to the ear", pluck(32.7, 0.05, 2.0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto clip = c.clip;
    const double rendered = sg::loudnessLufs(clip, kRate);
    const auto level = sg::levelClip(clip, kRate, rendered);
    EXPECT_NEAR(sg::loudnessLufs(clip, kRate), sg::kTargetLufs, 0.02);
    EXPECT_NEAR(level.lufs, sg::kTargetLufs, 0.02);
    EXPECT_LE(sg::toDb(sg::truePeak(clip, kRate)), sg::kPeakCeilingDb);
    EXPECT_DOUBLE_EQ(level.truePeak, sg::truePeak(clip, kRate));
    ASSERT_EQ(clip.size(), c.clip.size()) << "lined up with the note as rendered";
    EXPECT_EQ(level.reductionDb > 0.0, c.limited) << level.reductionDb << " dB";
    if (c.limited) {
      // The limiter turns down the attack and gives the gain back: a second
      // into the note, the clip is the note as rendered at the gain.
      EXPECT_NEAR(clip[kRate] / c.clip[kRate], level.gain, 1e-3 * level.gain);
      EXPECT_GT(sg::toDb(sg::truePeak(c.clip, kRate) * level.gain), sg::kPeakCeilingDb);
    } else {
      for (std::size_t i = 0; i < clip.size(); i += 997)
        ASSERT_FLOAT_EQ(clip[i], static_cast<float>(c.clip[i] * level.gain)) << i;
    }
  }
  std::vector<float> silence(kRate, 0.0F);
  EXPECT_THROW(sg::levelClip(silence, kRate, sg::loudnessLufs(silence, kRate)), std::invalid_argument);
}

TEST(Loudness, TheTargetIsLoudWithRoomUnderTheCeiling) {
  EXPECT_GE(sg::kTargetLufs, -20.0);
  EXPECT_LE(sg::kTargetLufs, -18.0);
  EXPECT_EQ(sg::kPeakCeilingDb, -1.0);
}

}  // namespace
