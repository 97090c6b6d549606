// Loudness and true peak of a clip, after ITU-R BS.1770 (libebur128), and
// the per-clip levelling that makes every note equally loud.
//
// A learner must tell notes apart by pitch alone, so each clip is levelled
// on its own: a SoundFont changes samples every few keys, and neighbouring
// notes from different samples can differ by several LU. The gain is one
// number per clip, so the natural decay of each note is kept.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace earwise::samplegen {

// What "loud" means for a note: what a listener hears of it before the next
// question could start, the first second.
inline constexpr double kLoudnessSeconds = 1.0;

// K-weighted, gated loudness of the first `seconds` of a mono clip (all of
// it when shorter), in LUFS. Minus infinity for silence.
double loudnessLufs(std::span<const float> mono, int sampleRate, double seconds = kLoudnessSeconds);

// The largest peak between samples as well as on them (4x oversampled), full
// scale 1. What a device's resampler or converter may really reach.
double truePeak(std::span<const float> mono, int sampleRate);

// A clip as measured before levelling.
struct ClipLevel {
  double lufs = 0.0;
  double truePeak = 0.0;  // linear
};

// The linear gain that brings a clip to `targetLufs`.
double gainToTarget(const ClipLevel& clip, double targetLufs);

// Every clip, of every instrument and both effect sounds, is levelled to
// this loudness: loud enough for laptop speakers (speech apps sit at -16 to
// -18 LUFS), with room left under the ceiling for all but the peakiest
// attacks.
inline constexpr double kTargetLufs = -19.5;
// No clip's own true peak passes this; where a clip levelled to the target
// would, its attack is limited (see levelClip). Overlapping clips are the
// mixer's limiter's to take.
inline constexpr double kPeakCeilingDb = -1.0;

// A clip as levelled.
struct Levelling {
  double gain = 1.0;         // linear, before the limiter
  double reductionDb = 0.0;  // the limiter's largest, 0 where it was not needed
  double lufs = 0.0;         // after levelling
  double truePeak = 0.0;     // linear, after levelling
};

// Brings `clip` (mono, as rendered, of loudness `renderedLufs`) to
// `targetLufs` with one constant gain, and where its true peak would then
// pass `ceilingDb`, limits the few milliseconds of attack that do with the
// mixer's own true-peak limiter (look-ahead, so the attack ramps down
// instead of being cut flat). The gain is corrected for the little
// loudness the limiting takes, so the clip still meets the target.
Levelling levelClip(std::vector<float>& clip, int sampleRate, double renderedLufs, double targetLufs = kTargetLufs,
                    double ceilingDb = kPeakCeilingDb);

// Runs the mixer's true-peak limiter over a whole mono clip at `ceiling`
// (linear), lined up with the input; returns its largest gain reduction in dB.
double limitClip(std::vector<float>& clip, int sampleRate, double ceiling);

}  // namespace earwise::samplegen
