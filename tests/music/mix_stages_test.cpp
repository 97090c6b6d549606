// The two stages of the desktop mix that keep it clean: the gain ramp of a
// voice (no click when a note stops or changes volume) and the true-peak
// limiter (nothing over -1 dBTP, whatever overlaps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "host/desktop/mix_stages.h"
#include "samplegen/loudness.h"
#include "samplegen/pitch.h"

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

// Runs the limiter over a whole signal in buffers of `buffer` frames and
// flushes it, so the result lines up with the input.
std::vector<float> Limited(TruePeakLimiter& limiter, std::vector<float> signal, int buffer = 256) {
  const int channels = limiter.channels();
  const int latency = limiter.latencyFrames();
  signal.resize(signal.size() + static_cast<size_t>(latency * channels), 0.f);
  const int frames = static_cast<int>(signal.size()) / channels;
  for (int at = 0; at < frames; at += buffer)
    limiter.Process(signal.data() + static_cast<long>(at) * channels, std::min(buffer, frames - at));
  signal.erase(signal.begin(), signal.begin() + latency * channels);
  return signal;
}

std::vector<float> MonoSine(double hz, double amplitude, double seconds, double phase = 0) {
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  for (size_t f = 0; f < out.size(); ++f)
    out[f] =
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(f) / kRate + phase));
  return out;
}

// A plucked note: a sharp attack that decays, as the samples begin.
std::vector<float> Pluck(double hz, double amplitude, double seconds) {
  auto out = MonoSine(hz, amplitude, seconds);
  for (size_t f = 0; f < out.size(); ++f) out[f] *= static_cast<float>(std::exp(-4.0 * static_cast<double>(f) / kRate));
  return out;
}

std::vector<float> Sum(std::vector<float> a, const std::vector<float>& b, size_t offset = 0) {
  a.resize(std::max(a.size(), b.size() + offset), 0.f);
  for (size_t i = 0; i < b.size(); ++i) a[i + offset] += b[i];
  return a;
}

double TruePeakDb(const std::vector<float>& mono) { return samplegen::toDb(samplegen::truePeak(mono, kRate)); }

TEST(TruePeakLimiter, PassesEverythingUnderTheCeilingUntouchedOnlyLate) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    TruePeakLimiter limiter(kRate, channels);
    EXPECT_GT(limiter.latencyFrames(), 0.001 * kRate) << "it looks ahead";
    EXPECT_LT(limiter.latencyFrames(), 0.002 * kRate) << "within a fraction of one 256-frame buffer";
    auto signal = channels == 2 ? StereoSine(440, 0.8, 0.5) : Pluck(440, 0.8, 0.5);
    const auto original = signal;
    EXPECT_EQ(Limited(limiter, signal), original);
    EXPECT_EQ(limiter.gain(), 1.f);
    EXPECT_EQ(limiter.limitedFrames(), 0);
    EXPECT_EQ(limiter.largestReductionDb(), 0);
  }
}

// Measured as a device's converter would see it: the true peak, between
// the samples as well as on them (libebur128, 4x oversampled).
TEST(TruePeakLimiter, NothingPassesTheCeilingBetweenSamplesEither) {
  struct Case {
    const char* name;
    std::vector<float> signal;
    double reductionDb;  // about what it takes
  };
  auto chord = Sum(Sum(Pluck(261.6, 0.85, 0.5), Pluck(329.6, 0.85, 0.5)), Pluck(392.0, 0.85, 0.5));
  // The answer lands 50 ms after its question, both as loud as a clip may be.
  // (In phase here, as the same note may well be.)
  auto answer = Sum(Pluck(400.0, 0.89, 1.0), Pluck(400.0, 0.89, 0.9), static_cast<size_t>(0.05 * kRate));
  std::vector<float> spike(2000, 0.1f);
  spike[1000] = 5.f;
  const std::vector<Case> cases{
      {"three notes of a chord", chord, 9.0},
      {"an answer on top of its question", answer, 4.0},
      {"a single wild sample", spike, 15.0},
      {"a held level past full scale", std::vector<float>(4000, 1.5f), 4.5},
      // A quarter of the sample rate at 45 degrees: each sample at 0.707 of
      // the wave's peak, so the samples stay under the ceiling and the wave
      // does not.
      {"peaks between the samples", MonoSine(kRate / 4, 1.0, 0.2, std::numbers::pi / 4), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int buffer : {1, 37, 256}) {
      SCOPED_TRACE(buffer);
      TruePeakLimiter limiter(kRate, 1);
      const auto out = Limited(limiter, c.signal, buffer);
      EXPECT_LE(TruePeakDb(out), TruePeakLimiter::kCeilingDb);
      EXPECT_GT(TruePeakDb(out), TruePeakLimiter::kCeilingDb - 0.5) << "no more than it takes";
      EXPECT_NEAR(limiter.largestReductionDb(), TruePeakDb(c.signal) - TruePeakLimiter::kCeilingDb, 0.5);
      EXPECT_GT(limiter.largestReductionDb(), c.reductionDb - 3);
      EXPECT_GT(limiter.limitedFrames(), 0);
    }
  }
}

// The gain falls in a ramp that ends where the peak is, so an attack keeps
// its shape, only softer: no sample is flattened against the ceiling.
TEST(TruePeakLimiter, TurnsDownAheadOfAnAttackInsteadOfCuttingIt) {
  TruePeakLimiter limiter(kRate, 1);
  auto quiet = MonoSine(220, 0.3, 0.1);
  auto attack = Sum(quiet, Pluck(220, 1.2, 0.3), quiet.size());
  const auto out = Limited(limiter, attack);
  ASSERT_EQ(out.size(), attack.size());
  const size_t onset = quiet.size();
  const int lookAhead = limiter.latencyFrames() - TruePeakLimiter::kTapsPerPhase / 2 + 1;
  // Before the look-ahead the quiet sine passes as it is; within it the gain
  // already falls; from the attack on, the output is the input scaled.
  for (size_t f = 0; f + static_cast<size_t>(lookAhead) + 8 < onset; ++f) ASSERT_EQ(out[f], attack[f]) << f;
  // The gain as out / in, where the input is not too near a zero crossing;
  // its change per frame.
  double previousGain = 1, largestStep = 0, leastGain = 1;
  size_t previous = onset - static_cast<size_t>(lookAhead) - 1;
  for (size_t f = previous + 1; f < attack.size(); ++f) {
    if (std::fabs(attack[f]) < 0.05f) continue;
    const double gain = out[f] / attack[f];
    ASSERT_LE(gain, 1.0 + 1e-6) << f;
    largestStep = std::max(largestStep, std::fabs(gain - previousGain) / static_cast<double>(f - previous));
    leastGain = std::min(leastGain, gain);
    previousGain = gain;
    previous = f;
  }
  EXPECT_LT(leastGain, 0.8) << "the attack was turned down";
  EXPECT_LT(largestStep, 0.01) << "in a ramp, not a step";
  EXPECT_LT(std::fabs(out[onset - 1]), std::fabs(attack[onset - 1])) << "ahead of the attack";
}

TEST(TruePeakLimiter, GivesTheGainBackSmoothlyAfterAnOver) {
  TruePeakLimiter limiter(kRate, 2);
  // Twice full scale after a 10 ms rise (a step would ring over it between
  // the samples, and rightly ask for more).
  auto over = Ones(static_cast<int>(0.1 * kRate));
  for (size_t f = 0; f < over.size() / 2; ++f) over[2 * f] = over[2 * f + 1] = 2.f * std::min(1.f, f / 441.f);
  limiter.Process(over.data(), static_cast<int>(over.size() / 2));
  const double margin = TruePeakLimiter::kMarginDb;
  EXPECT_NEAR(limiter.gain(), TruePeakLimiter::FromDb(TruePeakLimiter::kCeilingDb - margin) / 2, 1e-4);
  EXPECT_NEAR(limiter.largestReductionDb(), 20 * std::log10(2.0) - TruePeakLimiter::kCeilingDb + margin, 0.01);
  // Afterwards a quiet level: the gain climbs back without a step and the
  // limiter is transparent again within a second.
  auto quiet = Ones(static_cast<int>(kRate));
  for (auto& s : quiet) s = 0.1f;
  limiter.Process(quiet.data(), static_cast<int>(quiet.size() / 2));
  float largestStep = 0;
  for (size_t f = static_cast<size_t>(limiter.latencyFrames()) + 1; f < quiet.size() / 2; ++f)
    largestStep = std::max(largestStep, std::fabs(quiet[2 * f] - quiet[2 * f - 2]));
  EXPECT_LT(largestStep, 0.1f * 0.001f);
  EXPECT_EQ(limiter.gain(), 1.f);
  EXPECT_EQ(quiet.back(), 0.1f);
  EXPECT_EQ(quiet[quiet.size() - 2], 0.1f) << "both channels";
}

// The ceiling is handed over from another thread and taken at the next buffer.
TEST(TruePeakLimiter, TakesANewCeilingAtTheNextBuffer) {
  TruePeakLimiter limiter(kRate, 1);
  auto tone = MonoSine(440, 0.8, 0.3);
  EXPECT_EQ(Limited(limiter, tone), tone);
  limiter.SetCeiling(TruePeakLimiter::FromDb(-6.0));
  const auto out = Limited(limiter, tone);
  EXPECT_LE(TruePeakDb(out), -6.0);
  EXPECT_NEAR(limiter.largestReductionDb(), samplegen::toDb(0.8) + 6.0, 0.1);
}

}  // namespace
}  // namespace earwise
