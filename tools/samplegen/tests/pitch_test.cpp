// The measurement the sample check relies on, tried on synthetic tones whose
// first partial is known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "samplegen/pitch.h"
#include "samplegen/wav.h"

namespace sg = earwise::samplegen;

namespace {

// Tones are generated and measured at this one rate; a mismatch would shift every measured pitch.
constexpr double kRate = 44100.0;

struct Partial {
  double ratio;  // frequency relative to the first partial
  double level;  // linear amplitude
};

// A decaying tone of two seconds built from partials of `firstHz`.
std::vector<float> tone(double firstHz, const std::vector<Partial>& partials, double decayPerSecond = 1.5) {
  std::vector<float> out(static_cast<std::size_t>(2.0 * kRate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.0;
    // The ratio doubles as a phase in radians, so the partials don't all start together at a zero
    // crossing.
    for (const auto& p : partials) v += p.level * std::sin(2.0 * std::numbers::pi * firstHz * p.ratio * t + p.ratio);
    // At the default decay the tone ends at exp(-3), about 5% of its initial level. The twelve
    // levels of harmonic(12) add up to 3.10, so the factor 0.3 keeps that tone below 0.94.
    out[i] = static_cast<float>(0.3 * v * std::exp(-decayPerSecond * t));
  }
  return out;
}

std::vector<Partial> harmonic(int count, double firstLevel = 1.0) {
  // Only the first partial takes firstLevel; the others stay at 1/k. harmonic(10, 0.1) thus has a
  // fundamental 14 dB below its second partial (0.1 against 0.5).
  std::vector<Partial> p{{1.0, firstLevel}};
  for (int k = 2; k <= count; ++k) p.push_back({static_cast<double>(k), 1.0 / k});
  return p;
}

// Piano-like stiffness: partial k sits at k * sqrt(1 + B k^2), relative to
// the first partial.
std::vector<Partial> stretched(int count, double b) {
  std::vector<Partial> p;
  // Dividing by 1 + b makes the ratio exactly 1 at k = 1, so firstHz stays the true first partial
  // whatever the stiffness. With b = 4e-4, partial 16 lands at about 16.80 instead of 16.
  for (int k = 1; k <= count; ++k) p.push_back({k * std::sqrt((1.0 + b * k * k) / (1.0 + b)), 1.0 / k});
  return p;
}

// Positive cents raise the pitch: 3 cents above 82.407 Hz gives about 82.55 Hz.
double hz(double referenceHz, double cents) { return referenceHz * std::pow(2.0, cents / 1200.0); }

struct PitchCase {
  const char* name;
  double expectedHz;
  double offsetCents;  // how far the tone is really off expectedHz
  std::vector<Partial> partials;
};

TEST(FirstPartial, IsMeasuredToATenthOfACentOnTonesOfKnownPitch) {
  const std::vector<PitchCase> cases = {
      {"pure sine A4", 440.0, 0.0, {{1.0, 1.0}}},
      {"harmonic B4", 493.883, 0.0, harmonic(12)},
      {"low bass C1, weak fundamental", 32.703, 0.0, harmonic(10, 0.1)},
      {"stretched piano C2", 65.406, 0.0, stretched(16, 4e-4)},
      {"strongly stretched piano C4", 261.626, 0.0, stretched(12, 2e-3)},
      {"three cents sharp E2", 82.407, 3.0, harmonic(8)},
      {"four and a half cents flat F#3", 184.997, -4.5, stretched(10, 5e-4)},
      {"forty cents flat G1", 48.999, -40.0, harmonic(8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = tone(hz(c.expectedHz, c.offsetCents), c.partials);
    const auto m = sg::measureFirstPartial(samples, kRate, c.expectedHz);
    EXPECT_TRUE(m.peakInBand);
    // At 32.703 Hz a tenth of a cent is about 0.002 Hz, far finer than the 0.5 Hz bin spacing of a
    // plain two-second spectrum.
    EXPECT_NEAR(m.cents, c.offsetCents, 0.1);
    EXPECT_NEAR(sg::centsBetween(m.frequencyHz, c.expectedHz), m.cents, 1e-9);
    // The octave check must hold even for the tone 40 cents flat: it judges the octave, not the
    // tuning.
    EXPECT_TRUE(sg::inExpectedOctave(m)) << "fundamental " << m.fundamentalDb << " dB, prominence " << m.prominenceDb
                                         << " dB, subharmonic " << m.subharmonicDb << " dB";
  }
}

TEST(FirstPartial, WrongOctavesAndMissingNotesAreRecognised) {
  struct Case {
    const char* name;
    double soundingHz;  // first partial of what the clip really plays
    double expectedHz;
    std::vector<Partial> partials;
  };
  // A piano an octave up still shows a faint, stray component near the
  // lower octave (about -34 dB); it must not pass for a first partial.
  auto withStray = stretched(10, 4e-4);
  // The stray sits 30 cents above the expected 65.406 Hz, at about 66.55 Hz, closer than the
  // 40-cent offset accepted in the test above.
  withStray.push_back({0.5 * std::pow(2.0, 30.0 / 1200.0), 0.02});
  // In the first case the second partial of C2 falls about one cent from C3, so closeness in pitch
  // alone cannot expose the wrong octave.
  const std::vector<Case> cases = {
      {"octave too low (piano C2 for C3)", 65.406, 130.813, stretched(10, 4e-4)},
      {"octave too high (bass A2 for A1)", 110.0, 55.0, harmonic(8, 0.3)},
      {"octave too high with a stray low component", 130.813, 65.406, withStray},
      {"two octaves too high", 440.0, 110.0, stretched(10, 4e-4)},
      {"a semitone away", 466.164, 440.0, stretched(10, 4e-4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = sg::measureFirstPartial(tone(c.soundingHz, c.partials), kRate, c.expectedHz);
    EXPECT_FALSE(sg::inExpectedOctave(m))
        << "measured " << m.cents << " cents, fundamental " << m.fundamentalDb << " dB, prominence " << m.prominenceDb
        << " dB, subharmonic " << m.subharmonicDb << " dB";
  }
}

TEST(FirstPartial, SilenceAndTooShortClipsGiveNoPeak) {
  const std::vector<float> silence(88200, 0.0F);
  EXPECT_FALSE(sg::inExpectedOctave(sg::measureFirstPartial(silence, kRate, 440.0)));
  // Ten samples cover about a tenth of one 440 Hz period.
  const std::vector<float> tiny(10, 0.5F);
  EXPECT_FALSE(sg::measureFirstPartial(tiny, kRate, 440.0).peakInBand);
}

TEST(Levels, RmsPeakAndOnsetAreMeasuredOverWholeClips) {
  // 441 Hz has exactly 100 samples per period, so the clip holds whole periods and sample 25 hits
  // the crest.
  std::vector<float> sine(44100);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / kRate));
  EXPECT_NEAR(sg::rms(sine), 0.5 / std::sqrt(2.0), 1e-4);
  EXPECT_NEAR(sg::peakAbs(sine), 0.5, 1e-4);
  EXPECT_NEAR(sg::toDb(0.1), -20.0, 1e-9);

  // Two clips metered together weigh every sample alike.
  const std::vector<float> loud(100, 1.0F);
  const std::vector<float> quiet(300, 0.0F);
  // The squares sum to 100 over 400 samples, so the result is sqrt(0.25) = 0.5. Weighing both
  // clips' mean squares equally would give 0.707.
  sg::RmsMeter meter;
  meter.add(loud);
  meter.add(quiet);
  EXPECT_NEAR(meter.value(), 0.5, 1e-12);

  std::vector<float> onset(1000, 0.0F);
  // A negative sample shows that the search compares magnitudes; when nothing exceeds the
  // threshold it returns the clip's size.
  onset[400] = -0.2F;
  EXPECT_EQ(sg::firstIndexAbove(onset, 0.1), 400U);
  EXPECT_EQ(sg::firstIndexAbove(onset, 0.3), onset.size());
}

TEST(Wav, RoundTripsSixteenBitMonoAndRejectsOtherData) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("earwise-wav-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The folder name can repeat between runs, so leftovers of an interrupted run are cleared first.
  std::filesystem::remove_all(dir);
  // The folder "sub" doesn't exist yet, so writeWav16 has to create it.
  const auto path = dir / "sub" / "C#.wav";
  const std::vector<float> samples = {0.0F, 0.5F, -0.5F, 1.0F, -1.0F, 2.0F, 0.25F};
  sg::writeWav16(path, samples, 44100);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".part"));
  EXPECT_EQ(std::filesystem::file_size(path), 44U + 2U * samples.size());

  const auto clip = sg::readWav(path);
  EXPECT_EQ(clip.sampleRate, 44100);
  EXPECT_EQ(clip.channels, 1);
  EXPECT_EQ(clip.bitsPerSample, 16);
  // This must stop the test on a mismatch, since the loop indexes both vectors.
  ASSERT_EQ(clip.mono.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    // Out-of-range input is clamped, not wrapped: 2.0 reads back as 1.0. The tolerance is one
    // 16-bit step.
    EXPECT_NEAR(clip.mono[i], std::clamp(samples[i], -1.0F, 1.0F), 1.0 / 32767.0);
  }

  const auto junk = dir / "junk.wav";
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // readWav opens it.
  std::ofstream(junk) << "this is not a wave file at all";
  EXPECT_THROW(sg::readWav(junk), std::runtime_error);
  EXPECT_THROW(sg::readWav(dir / "missing.wav"), std::runtime_error);
  std::filesystem::remove_all(dir);
}

}  // namespace
