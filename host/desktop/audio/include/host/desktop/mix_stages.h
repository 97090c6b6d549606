#pragma once

namespace earwise {

// The gain of one playing voice, moved without clicks. A step in gain in
// the middle of a note is a click, so every change (a volume change, the
// fade of a stopped note) is spread over a short linear ramp.
class GainRamp {
 public:
  static constexpr double kRampSeconds = 0.005;

  explicit GainRamp(double sampleRate, double rampSeconds = kRampSeconds);

  // A new note starts at its volume at once: the clip itself fades in.
  void Reset(float gain);
  // Applies the gain, ramping towards `target`, to interleaved frames.
  void Apply(float* samples, int frames, int channels, float target);
  float gain() const { return gain_; }

 private:
  float rampFrames_;
  float gain_ = 1;
  float target_ = 1;
  float step_ = 0;
};

// The mixer's last stage: no sample leaves it at or past full scale, however
// many notes overlap. Below the ceiling it leaves the samples untouched. A
// frame that would pass it lowers the gain at once, so it adds no latency
// (it looks nothing ahead), and the gain then comes back smoothly.
class PeakLimiter {
 public:
  static constexpr float kCeiling = 0.944f;  // -0.5 dBFS
  static constexpr double kReleaseSeconds = 0.08;

  PeakLimiter(double sampleRate, float ceiling = kCeiling, double releaseSeconds = kReleaseSeconds);

  void Process(float* samples, int frames, int channels);
  float gain() const { return static_cast<float>(gain_); }
  float ceiling() const { return ceiling_; }

 private:
  float ceiling_;
  double release_;  // share of the way back to 1 per frame
  double gain_ = 1;
};

}  // namespace earwise
