#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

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
  // The same to `in`, added to `out`: how a voice goes into the mix.
  void MixInto(float* out, const float* in, int frames, int channels, float target);
  float gain() const { return gain_; }

 private:
  template <class Frame>
  void Ramp(int frames, float target, Frame frame);

  float rampFrames_;
  float gain_ = 1;
  float target_ = 1;
  float step_ = 0;
};

// The mixer's last stage: a true-peak limiter with a short look-ahead. The
// clips are levelled loud, each one under the ceiling on its own; when notes
// overlap (a chord, an answer on top of its question) their sum may pass it,
// and this stage takes the gain down just enough, smoothly, before the peak
// arrives, so the sum never passes the ceiling, not even between samples
// (what a device's converter reaches), and attacks are not cut flat.
//
// Peaks are found between samples on a 4x oversampled copy; the gain each
// sample needs is held over the look-ahead, released slowly and smoothed over
// the look-ahead again, which makes it fall in a ramp that ends at the peak.
// The output therefore lags the input by latencyFrames() (the look-ahead and
// the oversampling filter's half length, under 2 ms). Below the ceiling the
// samples pass untouched.
//
// Made for the audio thread: Process never allocates or locks. Its state is
// the audio thread's; the ceiling and the release are handed over through
// atomics from any thread and taken at the next buffer, and what the stage
// did is read back through atomics.
class TruePeakLimiter {
 public:
  static constexpr double kCeilingDb = -1.0;  // dBTP
  static constexpr double kLookAheadSeconds = 0.0015;
  static constexpr double kReleaseSeconds = 0.08;
  static constexpr int kOversampling = 4;
  static constexpr int kTapsPerPhase = 12;
  // The gain aims this much under the ceiling: two estimates of a true
  // peak at 4x (ours and a meter's) differ by up to about 0.01 dB.
  static constexpr double kMarginDb = 0.02;

  TruePeakLimiter(double sampleRate, int channels, double lookAheadSeconds = kLookAheadSeconds,
                  double releaseSeconds = kReleaseSeconds);

  // Any thread; taken at the start of the next Process.
  void SetCeiling(float linear) { ceiling_.store(linear, std::memory_order_relaxed); }
  void SetReleaseSeconds(double seconds) { release_.store(ReleaseShare(seconds), std::memory_order_relaxed); }
  float ceiling() const { return ceiling_.load(std::memory_order_relaxed); }

  // Audio thread: limits `frames` interleaved frames in place, `latencyFrames()` late.
  void Process(float* samples, int frames);
  int latencyFrames() const { return latency_; }
  int channels() const { return channels_; }

  // What the stage has done since it was made (any thread).
  float gain() const { return gain_.load(std::memory_order_relaxed); }  // applied to the latest frame
  double largestReductionDb() const { return largestReductionDb_.load(std::memory_order_relaxed); }
  int64_t limitedFrames() const { return limitedFrames_.load(std::memory_order_relaxed); }
  int64_t processedFrames() const { return processedFrames_.load(std::memory_order_relaxed); }

  static float FromDb(double db);

 private:
  double ReleaseShare(double seconds) const;
  float TruePeakOfNewestFrame();  // the interval the detector has reached, all channels
  double HeldNeed(double need);   // the least gain needed over the look-ahead

  const double sampleRate_;
  const int channels_;
  const int lookAhead_;  // frames
  const int latency_;    // frames
  const float margin_;
  std::atomic<float> ceiling_;
  std::atomic<double> release_;  // share of the way back per frame

  // The audio thread's state, all of it sized on construction.
  std::vector<float> phases_;   // (kOversampling - 1) x kTapsPerPhase interpolation taps
  std::vector<float> history_;  // per channel, the newest kTapsPerPhase inputs twice over
  int historyAt_ = 0;
  float previousPeak_ = 0;
  struct Need {
    int64_t frame;
    double gain;
  };
  std::vector<Need> needs_;  // the look-ahead's rising minima, a ring
  int needsFront_ = 0, needsCount_ = 0;
  std::vector<double> box_;  // the released gains over the look-ahead, a ring
  int boxAt_ = 0;
  double boxSum_ = 0;
  int unityRun_ = 0;  // frames in a row whose released gain was 1
  double released_ = 1;
  std::vector<float> delay_;  // interleaved frames, a ring of latency_ + 1
  int delayAt_ = 0;
  int64_t frame_ = 0;

  std::atomic<float> gain_{1};
  std::atomic<double> largestReductionDb_{0};
  std::atomic<int64_t> limitedFrames_{0};
  std::atomic<int64_t> processedFrames_{0};
};

}  // namespace earwise
