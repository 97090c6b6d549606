/*
 * Measures clips with libebur128 and turns the results into gains. Each measurement feeds a fresh
 * mono meter, so nothing carries over between clips. headroomTarget reuses gainToTarget and
 * loudestSum to find the common loudness, and gainToTarget then gives each clip its own gain
 * towards it.
 */
#include "samplegen/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>

namespace earwise::samplegen {
namespace {

struct StateDeleter {
  // ebur128_destroy takes the address of the pointer and clears it; here that is only the local
  // copy.
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, StateDeleter>;

// The mode must cover what the caller asks for later: integrated loudness or true peak.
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
  // At 44100 Hz a two-second clip is measured over its first 44100 samples only.
  const auto frames = std::min(mono.size(), static_cast<std::size_t>(std::lround(seconds * sampleRate)));
  const Meter m = meter(sampleRate, EBUR128_MODE_I);
  feed(m, mono.first(frames));
  // Silence stays at minus infinity, and so does a clip under 0.4 s, which fills no gating block.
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

// A clip at -26 LUFS with a target of -20 gets 10^(6/20), about 2.0. Silence would need an
// infinite gain, hence the exception.
double gainToTarget(const ClipLevel& clip, double targetLufs) {
  if (!std::isfinite(clip.lufs)) throw std::invalid_argument("a silent clip cannot be levelled");
  return std::pow(10.0, (targetLufs - clip.lufs) / 20.0);
}

// Sorts a copy, so the caller's order survives. Peaks 0.5, 0.9 and 0.7 with two voices give 1.6;
// with fewer clips than voices, all are summed.
double loudestSum(std::span<const double> truePeaks, std::size_t voices) {
  std::vector<double> sorted(truePeaks.begin(), truePeaks.end());
  const auto n = std::min(voices, sorted.size());
  std::partial_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n), sorted.end(), std::greater<>());
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += sorted[i];
  return sum;
}

double headroomTarget(const std::vector<std::vector<ClipLevel>>& families, const std::vector<ClipLevel>& shared,
                      std::size_t voices, double ceiling) {
  // Levelled to T, a clip peaks at 10^(T/20) times its peak-to-loudness
  // ratio, so the loudest sum scales with 10^(T/20) and T follows directly.
  double target = std::numeric_limits<double>::infinity();
  for (const auto& family : families) {
    std::vector<double> ratios;
    // The shared clips compete in every family, since they may sound alongside any of them.
    for (const auto* clips : {&family, &shared})
      for (const auto& clip : *clips) ratios.push_back(gainToTarget(clip, 0.0) * clip.truePeak);
    const double sum = loudestSum(ratios, voices);
    // The most demanding family sets the target. Three clips at -20 LUFS peaking at 0.5 have
    // ratios of 5 and sum to 15; a ceiling of 0.891 then gives 20 * log10(0.891 / 15), about -24.5
    // LUFS.
    if (sum > 0.0) target = std::min(target, 20.0 * std::log10(ceiling / sum));
  }
  // Still infinite when no family produced a positive sum, for example with no families or zero
  // voices.
  if (!std::isfinite(target)) throw std::invalid_argument("no clips to level");
  return target;
}

}  // namespace earwise::samplegen
