/*
 * Measures mono clips with libebur128 and brings each to a target loudness without its true peak
 * passing a ceiling. Loudness and peak readings each use a fresh meter, so no state carries over
 * between calls. levelClip ties the parts together: it applies a gain, limits if the peak is too
 * high, measures again and corrects until both goals are met or the passes run out.
 */
#include "samplegen/loudness.h"

#include <ebur128.h>

#include "host/desktop/mix_stages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace earwise::samplegen {
namespace {

struct StateDeleter {
  // ebur128_destroy wants the address of the pointer and nulls it; here that is only the local
  // copy.
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, StateDeleter>;

// The mode must cover the later query: EBUR128_MODE_I for integrated loudness,
// EBUR128_MODE_TRUE_PEAK for the peak.
Meter meter(int sampleRate, int mode) {
  Meter m(ebur128_init(1, static_cast<unsigned long>(sampleRate), mode));
  if (!m) throw std::runtime_error("libebur128: cannot measure at this sample rate");
  // Measured as the mono file it is. Played on both speakers it is 3 LU
  // louder, the same for every clip.
  ebur128_set_channel(m.get(), 0, EBUR128_CENTER);
  return m;
}

void feed(const Meter& m, std::span<const float> samples) {
  if (samples.empty()) return;
  if (ebur128_add_frames_float(m.get(), samples.data(), samples.size()) != EBUR128_SUCCESS)
    throw std::runtime_error("libebur128: cannot add samples");
}

}  // namespace

double loudnessLufs(std::span<const float> mono, int sampleRate, double seconds) {
  // Clamped because first() must not run past the span: at 44100 Hz, 1 s of a 2 s clip is 44100 of
  // 88200 frames.
  const auto frames = std::min(mono.size(), static_cast<std::size_t>(std::lround(seconds * sampleRate)));
  const Meter m = meter(sampleRate, EBUR128_MODE_I);
  feed(m, mono.first(frames));
  double lufs = -std::numeric_limits<double>::infinity();
  if (ebur128_loudness_global(m.get(), &lufs) != EBUR128_SUCCESS) throw std::runtime_error("libebur128: no loudness");
  return lufs;
}

double truePeak(std::span<const float> mono, int sampleRate) {
  const Meter m = meter(sampleRate, EBUR128_MODE_TRUE_PEAK);
  feed(m, mono);
  double peak = 0.0;
  if (ebur128_true_peak(m.get(), 0, &peak) != EBUR128_SUCCESS) throw std::runtime_error("libebur128: no true peak");
  return peak;
}

double gainToTarget(const ClipLevel& clip, double targetLufs) {
  // Silence measures as minus infinity, which would make the gain infinite.
  if (!std::isfinite(clip.lufs)) throw std::invalid_argument("a silent clip cannot be levelled");
  // Decibels to a linear factor: from -22 to -16 LUFS is +6 dB, about 2.0.
  return std::pow(10.0, (targetLufs - clip.lufs) / 20.0);
}

double limitClip(std::vector<float>& clip, int sampleRate, double ceiling) {
  TruePeakLimiter limiter(sampleRate, 1);
  limiter.SetCeiling(static_cast<float>(ceiling));
  const auto latency = static_cast<std::size_t>(limiter.latencyFrames());
  const std::size_t length = clip.size();
  // The limiter delays its output, so trailing zeros push the clip's end out; dropping as many
  // frames from the front afterwards restores length and timing.
  clip.resize(length + latency, 0.0F);
  constexpr std::size_t kBuffer = 4096;
  for (std::size_t at = 0; at < clip.size(); at += kBuffer)
    limiter.Process(clip.data() + at, static_cast<int>(std::min(kBuffer, clip.size() - at)));
  clip.erase(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(latency));
  return limiter.largestReductionDb();
}

Levelling levelClip(std::vector<float>& clip, int sampleRate, double renderedLufs, double targetLufs,
                    double ceilingDb) {
  const std::vector<float> rendered = clip;
  Levelling result;
  result.gain = gainToTarget({renderedLufs, 0.0}, targetLufs);
  // The limiter's own estimate of a true peak and the meter's differ by a
  // hundredth of a dB or so; it aims lower until the meter agrees.
  double aimDb = ceilingDb;
  constexpr int kPasses = 8;
  for (int pass = 0; pass < kPasses; ++pass) {
    // Each pass restarts from the untouched render, so gains and limiting never pile up.
    clip = rendered;
    for (auto& s : clip) s = static_cast<float>(s * result.gain);
    result.truePeak = truePeak(clip, sampleRate);
    result.reductionDb = 0.0;
    if (20.0 * std::log10(result.truePeak) > ceilingDb) {
      result.reductionDb = limitClip(clip, sampleRate, std::pow(10.0, aimDb / 20.0));
      result.truePeak = truePeak(clip, sampleRate);
    }
    result.lufs = loudnessLufs(clip, sampleRate);
    const double overDb = 20.0 * std::log10(result.truePeak) - ceilingDb;
    if (overDb > 0.0) {
      // With a -1 dB ceiling, a peak of -0.98 is 0.02 over and lowers the aim by 0.025; the gain
      // stays as it was.
      aimDb -= overDb + 0.005;
      continue;
    }
    if (std::fabs(result.lufs - targetLufs) <= 0.01) break;
    // Makes up the loudness that limiting took away.
    result.gain *= std::pow(10.0, (targetLufs - result.lufs) / 20.0);
  }
  if (20.0 * std::log10(result.truePeak) > ceilingDb) throw std::runtime_error("a clip stays over the ceiling");
  return result;
}

}  // namespace earwise::samplegen
