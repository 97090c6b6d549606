/*
 * Shapes interleaved float samples in place, frame by frame, with gain state carried from one
 * buffer to the next. GainRamp moves towards a target in equal steps; PeakLimiter drops its gain
 * at once and recovers exponentially.
 */
#include "host/desktop/mix_stages.h"

#include <algorithm>
#include <cmath>

namespace earwise {

GainRamp::GainRamp(double sampleRate, double rampSeconds)
    : rampFrames_(static_cast<float>(std::max(1.0, sampleRate * rampSeconds))) {}

void GainRamp::Reset(float gain) {
  gain_ = target_ = gain;
  step_ = 0;
}

void GainRamp::Apply(float* samples, int frames, int channels, float target) {
  if (target != target_) {
    // A new target mid-ramp starts a fresh ramp from where the gain is now.
    target_ = target;
    // At 44100 Hz, 0.005 seconds is 220.5 frames, so a fade from 1 to 0 moves by about -0.0045 per
    // frame.
    step_ = (target_ - gain_) / rampFrames_;
  }
  for (int f = 0; f < frames; ++f) {
    if (step_ != 0) {
      gain_ += step_;
      if ((step_ > 0 && gain_ >= target_) || (step_ < 0 && gain_ <= target_)) {
        // Lands exactly on the target despite rounding; the mixer's fade test compares the gain
        // with 0.
        gain_ = target_;
        step_ = 0;
      }
    }
    float* frame = samples + static_cast<long>(f) * channels;
    for (int c = 0; c < channels; ++c) frame[c] *= gain_;
  }
}

PeakLimiter::PeakLimiter(double sampleRate, float ceiling, double releaseSeconds)
    : ceiling_(ceiling), release_(1.0 - std::exp(-1.0 / (sampleRate * releaseSeconds))) {}

void PeakLimiter::Process(float* samples, int frames, int channels) {
  for (int f = 0; f < frames; ++f) {
    float* frame = samples + static_cast<long>(f) * channels;
    float peak = 0;
    for (int c = 0; c < channels; ++c) peak = std::max(peak, std::fabs(frame[c]));
    if (gain_ < 1) {
      gain_ += (1 - gain_) * release_;
      // The approach to 1 only ever closes a share of the gap, so the end is snapped.
      if (gain_ > 0.99999) gain_ = 1;
    }
    // The channels share one gain, so the stereo image stays put.
    if (peak * gain_ > ceiling_) gain_ = ceiling_ / static_cast<double>(peak);
    if (gain_ < 1)
      for (int c = 0; c < channels; ++c) frame[c] = static_cast<float>(frame[c] * gain_);
  }
}

}  // namespace earwise
