#include "host/desktop/mix_stages.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace earwise {

GainRamp::GainRamp(double sampleRate, double rampSeconds)
    : rampFrames_(static_cast<float>(std::max(1.0, sampleRate * rampSeconds))) {}

void GainRamp::Reset(float gain) {
  gain_ = target_ = gain;
  step_ = 0;
}

template <class Frame>
void GainRamp::Ramp(int frames, float target, Frame frame) {
  if (target != target_) {
    // A new target mid-ramp starts a fresh ramp from where the gain is now.
    target_ = target;
    step_ = (target_ - gain_) / rampFrames_;
  }
  for (int f = 0; f < frames; ++f) {
    if (step_ != 0) {
      gain_ += step_;
      if ((step_ > 0 && gain_ >= target_) || (step_ < 0 && gain_ <= target_)) {
        gain_ = target_;
        step_ = 0;
      }
    }
    frame(static_cast<long>(f), gain_);
  }
}

void GainRamp::Apply(float* samples, int frames, int channels, float target) {
  Ramp(frames, target, [&](long f, float gain) {
    float* at = samples + f * channels;
    for (int c = 0; c < channels; ++c) at[c] *= gain;
  });
}

void GainRamp::MixInto(float* out, const float* in, int frames, int channels, float target) {
  Ramp(frames, target, [&](long f, float gain) {
    for (int c = 0; c < channels; ++c) out[f * channels + c] += in[f * channels + c] * gain;
  });
}

// The audio thread must never wait on a lock hidden in an atomic.
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free);

float TruePeakLimiter::FromDb(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

TruePeakLimiter::TruePeakLimiter(double sampleRate, int channels, double lookAheadSeconds, double releaseSeconds)
    : sampleRate_(sampleRate), channels_(std::max(1, channels)),
      lookAhead_(std::max(1, static_cast<int>(std::lround(lookAheadSeconds * sampleRate)))),
      latency_(kTapsPerPhase / 2 + lookAhead_ - 1), margin_(FromDb(-kMarginDb)), ceiling_(FromDb(kCeilingDb)),
      release_(ReleaseShare(releaseSeconds)), phases_(static_cast<size_t>((kOversampling - 1) * kTapsPerPhase)),
      history_(static_cast<size_t>(2 * kTapsPerPhase * channels_)), needs_(static_cast<size_t>(lookAhead_)),
      box_(static_cast<size_t>(lookAhead_), 1.0), boxSum_(lookAhead_), unityRun_(lookAhead_),
      delay_(static_cast<size_t>((latency_ + 1) * channels_)) {
  // A Hann-windowed sinc through the points between two samples, a quarter
  // apart, each phase scaled to unity gain. Tap q of a phase weighs the q-th
  // oldest of the kTapsPerPhase newest inputs; the points lie between the
  // inputs kTapsPerPhase / 2 - 1 and kTapsPerPhase / 2 from the newest.
  constexpr double half = kTapsPerPhase / 2.0;
  for (int p = 1; p < kOversampling; ++p) {
    float* taps = &phases_[static_cast<size_t>((p - 1) * kTapsPerPhase)];
    double sum = 0;
    for (int q = 0; q < kTapsPerPhase; ++q) {
      const double u = (half - 1 - q) + static_cast<double>(p) / kOversampling;
      const double sinc = std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
      const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * u / half);
      taps[q] = static_cast<float>(sinc * window);
      sum += taps[q];
    }
    for (int q = 0; q < kTapsPerPhase; ++q) taps[q] = static_cast<float>(taps[q] / sum);
  }
}

double TruePeakLimiter::ReleaseShare(double seconds) const {
  return 1.0 - std::exp(-1.0 / (sampleRate_ * std::max(seconds, 1e-4)));
}

// The largest magnitude from the sample kTapsPerPhase / 2 back from the
// newest up to, not including, the next one: the sample and three points
// between. Every channel's history has had the newest frame written to it.
float TruePeakLimiter::TruePeakOfNewestFrame() {
  float peak = 0;
  for (int c = 0; c < channels_; ++c) {
    const float* window = &history_[static_cast<size_t>(c * 2 * kTapsPerPhase + historyAt_)];
    peak = std::max(peak, std::fabs(window[kTapsPerPhase / 2 - 1]));
    for (int p = 0; p < kOversampling - 1; ++p) {
      const float* taps = &phases_[static_cast<size_t>(p * kTapsPerPhase)];
      float point = 0;
      for (int q = 0; q < kTapsPerPhase; ++q) point += taps[q] * window[q];
      peak = std::max(peak, std::fabs(point));
    }
  }
  return peak;
}

// A sliding minimum: the ring keeps the needs that may still become the
// least, oldest first, each one larger than the one before.
double TruePeakLimiter::HeldNeed(double need) {
  const auto size = static_cast<int>(needs_.size());
  if (needsCount_ > 0 && needs_[static_cast<size_t>(needsFront_)].frame <= frame_ - lookAhead_) {
    needsFront_ = (needsFront_ + 1) % size;
    --needsCount_;
  }
  while (needsCount_ > 0 && needs_[static_cast<size_t>((needsFront_ + needsCount_ - 1) % size)].gain >= need)
    --needsCount_;
  needs_[static_cast<size_t>((needsFront_ + needsCount_) % size)] = {frame_, need};
  ++needsCount_;
  return needs_[static_cast<size_t>(needsFront_)].gain;
}

void TruePeakLimiter::Process(float* samples, int frames) {
  const float ceiling = ceiling_.load(std::memory_order_relaxed) * margin_;
  const double release = release_.load(std::memory_order_relaxed);
  const int delayFrames = latency_ + 1;
  float least = 1;
  double gain = gain_.load(std::memory_order_relaxed);
  int64_t limited = 0;
  for (int f = 0; f < frames; ++f, ++frame_) {
    float* frame = samples + static_cast<long>(f) * channels_;
    for (int c = 0; c < channels_; ++c) {
      float* history = &history_[static_cast<size_t>(c * 2 * kTapsPerPhase)];
      history[historyAt_] = history[historyAt_ + kTapsPerPhase] = frame[c];
      delay_[static_cast<size_t>(delayAt_ * channels_ + c)] = frame[c];
    }
    historyAt_ = (historyAt_ + 1) % kTapsPerPhase;

    // A sample's gain must hold the peaks on both sides of it.
    const float peakNow = TruePeakOfNewestFrame();
    const float peak = std::max(peakNow, previousPeak_);
    previousPeak_ = peakNow;
    const double held = HeldNeed(peak > ceiling ? ceiling / static_cast<double>(peak) : 1.0);
    if (held < released_) {
      released_ = held;
    } else if (released_ < 1) {
      released_ += (held - released_) * release;
      if (held == 1 && released_ > 1 - 1e-5) released_ = 1;  // -0.0001 dB: back to transparent
    }

    // Averaged over the look-ahead, the gain falls in a ramp that is no
    // higher than what the peak at its end needs.
    boxSum_ += released_ - box_[static_cast<size_t>(boxAt_)];
    box_[static_cast<size_t>(boxAt_)] = released_;
    boxAt_ = (boxAt_ + 1) % lookAhead_;
    unityRun_ = released_ == 1 ? unityRun_ + 1 : 0;
    gain = 1;
    if (unityRun_ >= lookAhead_) boxSum_ = lookAhead_;  // exact again, whatever rounding gathered
    else gain = std::min(1.0, boxSum_ / lookAhead_);

    delayAt_ = (delayAt_ + 1) % delayFrames;
    const float* oldest = &delay_[static_cast<size_t>(delayAt_ * channels_)];
    if (gain < 1) {
      for (int c = 0; c < channels_; ++c) frame[c] = static_cast<float>(oldest[c] * gain);
      least = std::min(least, static_cast<float>(gain));
      ++limited;
    } else {
      for (int c = 0; c < channels_; ++c) frame[c] = oldest[c];
    }
  }
  gain_.store(static_cast<float>(gain), std::memory_order_relaxed);
  if (least < 1) {
    const double reduction = -20.0 * std::log10(static_cast<double>(least));
    if (reduction > largestReductionDb_.load(std::memory_order_relaxed))
      largestReductionDb_.store(reduction, std::memory_order_relaxed);
  }
  limitedFrames_.store(limitedFrames_.load(std::memory_order_relaxed) + limited, std::memory_order_relaxed);
  processedFrames_.store(processedFrames_.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
}

}  // namespace earwise
