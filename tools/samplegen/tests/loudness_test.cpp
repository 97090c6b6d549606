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

TEST(Loudness, LoudestSumTakesTheHighestPeaks) {
  const std::vector<double> peaks{0.1, 0.4, 0.2, 0.3};
  EXPECT_DOUBLE_EQ(sg::loudestSum(peaks, 3), 0.9);
  EXPECT_DOUBLE_EQ(sg::loudestSum(peaks, 1), 0.4);
  EXPECT_DOUBLE_EQ(sg::loudestSum(peaks, 9), 1.0);
}

// After levelling to the chosen target, the peakiest family's loudest three
// clips sum exactly to the ceiling and no family's pass it.
TEST(Loudness, HeadroomTargetIsAsLoudAsThreeVoicesAllow) {
  struct Case {
    const char* name;
    std::vector<std::vector<sg::ClipLevel>> families;
    std::vector<sg::ClipLevel> shared;
  };
  const std::vector<Case> cases{
      {"one family", {{{-20.0, 0.5}, {-20.0, 0.5}, {-20.0, 0.5}, {-30.0, 0.01}}}, {}},
      {"a peaky quiet clip decides",
       {{{-20.0, 0.2}, {-40.0, 0.1}, {-20.0, 0.2}}, {{-18.0, 0.3}, {-18.0, 0.3}, {-18.0, 0.3}}},
       {}},
      {"an effect rings with the notes", {{{-20.0, 0.2}, {-20.0, 0.2}, {-20.0, 0.2}}}, {{-20.0, 0.6}}},
      {"fewer clips than voices", {{{-20.0, 0.3}}}, {}},
  };
  const double ceiling = 0.891;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double target = sg::headroomTarget(c.families, c.shared, 3, ceiling);
    double loudest = 0.0;
    for (const auto& family : c.families) {
      std::vector<double> peaks;
      for (const auto* clips : {&family, &c.shared})
        for (const auto& clip : *clips) peaks.push_back(clip.truePeak * sg::gainToTarget(clip, target));
      const double sum = sg::loudestSum(peaks, 3);
      EXPECT_LE(sum, ceiling * (1.0 + 1e-9));
      loudest = std::max(loudest, sum);
    }
    EXPECT_NEAR(loudest, ceiling, 1e-9);
  }
  EXPECT_THROW(sg::headroomTarget({}, {}, 3, ceiling), std::invalid_argument);
}

}  // namespace
