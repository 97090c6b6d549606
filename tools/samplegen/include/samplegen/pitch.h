// Measurement of a clip's first partial, and the level figures the renderer
// and the sample check both use.
//
// The pitch is the frequency of the first partial read off the spectrum, not
// the period of the waveform: piano partials are stretched sharp, and a
// period estimate blends them in and reads the note several cents high.
#pragma once

#include <cstddef>
#include <span>

namespace earwise::samplegen {

struct PitchOptions {
  double startSeconds = 0.05;        // skips the hammer or pluck noise
  std::size_t windowLength = 65536;  // about 1.5 s: resolves 30 Hz bass notes
  double searchCents = 60.0;         // band around the expected frequency
};

struct PitchMeasurement {
  double frequencyHz = 0.0;  // first partial, refined to a fraction of a cent
  double cents = 0.0;        // frequencyHz against the expected frequency
  bool peakInBand = false;   // the maximum lies inside the band, not on its edge
  // Level of the first partial against the strongest of partials 1..8; very
  // low means the expected frequency is no partial: the note sounds an
  // octave (or more) higher.
  double fundamentalDb = 0.0;
  // Level of the first partial against the spectrum between the partials
  // next to it; low means there is no partial there, only noise.
  double prominenceDb = 0.0;
  // Strongest level half a partial away (f/2, 3f/2) against the strongest
  // partial; high means those are partials too: the note sounds an octave
  // lower.
  double subharmonicDb = 0.0;
};

PitchMeasurement measureFirstPartial(std::span<const float> samples, double sampleRate, double expectedHz,
                                     const PitchOptions& options = {});

// True when the measurement says the clip sounds in the expected octave.
bool inExpectedOctave(const PitchMeasurement& m);

double centsBetween(double hz, double referenceHz);

double rms(std::span<const float> samples);
double peakAbs(std::span<const float> samples);
double toDb(double linear);

// Index of the first sample whose magnitude exceeds `threshold`, or the
// length of the span if none does.
std::size_t firstIndexAbove(std::span<const float> samples, double threshold);

// Running sum of squares, so several clips can be levelled as one.
class RmsMeter {
 public:
  void add(std::span<const float> samples);
  double value() const;

 private:
  double sumSquares_ = 0.0;
  std::size_t count_ = 0;
};

}  // namespace earwise::samplegen
