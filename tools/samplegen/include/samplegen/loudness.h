// Loudness and true peak of a clip, after ITU-R BS.1770 (libebur128), and
// the per-clip gains that make every note equally loud.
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

// One loudness target for every family of clips (the instruments), as loud
// as the headroom allows: after levelling, the `voices` highest true peaks
// among a family's clips and the `shared` clips (the effect sounds, which
// may ring with any instrument's notes) sum to no more than `ceiling`. So
// that many clips overlapping in any way, at any offset, at the mixer's full
// volume, cannot pass the ceiling.
double headroomTarget(const std::vector<std::vector<ClipLevel>>& families, const std::vector<ClipLevel>& shared,
                      std::size_t voices, double ceiling);

// The largest summed true peak of `voices` clips among `clips` (linear).
double loudestSum(std::span<const double> truePeaks, std::size_t voices);

}  // namespace earwise::samplegen
