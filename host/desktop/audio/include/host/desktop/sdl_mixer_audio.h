#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/resources.h"
#include "platform/services.h"

namespace earwise {

// The desktop's sound: SDL_mixer with a small buffer so that a key press is
// heard in the next mixed buffer, clips decoded into memory once when a bank
// is loaded. Decoding happens on a thread of its own: LoadClip returns at
// once, and a clip played before it is decoded is decoded on the spot (or
// waited for), so no press is ever lost to loading. The mix is made in
// floating point and ends in a true-peak limiter with a short look-ahead
// (TruePeakLimiter), so no overlap of notes reaches the device above
// -1 dBTP, not even between samples; notes that are stopped or change volume
// are ramped, never cut, so they do not click. While nothing sounds the
// audio thread rests, so an app at rest does not wake for every buffer to
// mix silence; the next note wakes it, to be heard in the next buffer as
// before.
//
// The audio thread never waits for another one while there is sound to mix:
// the outputs hand it their notes through a lock-free ring that it empties
// at the start of every buffer, it mixes the voices itself (SDL_mixer opens
// the device and calls the mix), and what it reports (which notes have
// ended, what was mixed, the limiter's figures) goes back through atomics.
// The outputs belong to one thread, the one that creates and plays them (the
// main thread), and playing a note takes no lock there either.
//
// Without a sound device (or with SDL_AUDIODRIVER=dummy on a machine without
// one) the app still runs: when the device cannot be opened every clip loads
// as missing and the outputs stay silent.
class SdlMixerAudio : public AudioSystem {
 public:
  struct Options {
    int frequency = 44100;
    int bufferFrames = 256;
    int channels = 8;        // outputs alive at once at most (one more is silent)
    int deviceChannels = 1;  // the mix: 1 mono (the samples are), 2 stereo
    // Let the audio thread rest while nothing sounds (never on SDL's disk
    // driver, whose recording keeps its timeline whole).
    bool restWhenSilent = true;
    // Threads that decode the clips loaded; by default (-1) one fewer than
    // the cores this process may run on, at least 1 and at most 4. With 0
    // the clips wait for DecodeQueued, or are decoded when first played.
    int decodeThreads = -1;
  };
  struct Device;    // the open mixer, shared by the outputs
  struct ClipData;  // one clip's samples, decoded once
  class Loader;     // the decoding threads

  // SDL_mixer is opened at run time (see mixer_library.cpp): this starts
  // opening it on a thread of its own, so that a mixer made later need not
  // wait for it. The first mixer does it otherwise.
  static void LoadLibrarySoon();

  explicit SdlMixerAudio(const Resources& resources);
  SdlMixerAudio(const Resources& resources, Options options);
  ~SdlMixerAudio() override;

  std::shared_ptr<AudioClip> LoadClip(const std::string& resourcePath) override;
  std::unique_ptr<AudioOutput> CreateOutput() override;

  // False when running silently.
  bool open() const;
  // What the device actually runs at (0 when silent).
  int frequency() const;
  int outputChannels() const;  // 1 mono, 2 stereo
  int bufferFrames() const;
  // Bytes of decoded sample data held by the clips alive now.
  size_t LiveClipBytes() const;
  // Blocks until every clip loaded so far is decoded; for measurements.
  void WaitUntilLoaded();
  // Decodes waiting clips on the calling thread for about `seconds` (at
  // least one); false once none is left. For a host without decode threads.
  bool DecodeQueued(double seconds);

  // Called on the audio thread with every mixed buffer as the device gets
  // it (interleaved floating-point samples, full scale 1); for measurements.
  // Null removes it; once this returns the old hook has been called for the
  // last time.
  using PostMixHook = std::function<void(const float* samples, int frames)>;
  void SetPostMixHook(PostMixHook hook);

  // What the limiter at the end of the mix has done since the device opened
  // (zeros when silent). On SDL's disk driver the mixer also logs them when
  // it closes, so a recording comes with them.
  struct LimiterFigures {
    double largestReductionDb = 0;
    double limitedSeconds = 0;  // mixed under any reduction
    double mixedSeconds = 0;
  };
  LimiterFigures Limiting() const;

  // True on SDL's disk driver, which writes the mix to a file instead of
  // playing it: a headless run then keeps pace with it, see WaitUntilMixed.
  bool RecordsToFile() const;
  // True while the audio thread rests because nothing sounds; Rests()
  // counts the times it went to rest.
  bool Resting() const;
  int64_t Rests() const;
  // Seconds of sound mixed since the device opened (not counting rests).
  double MixedSeconds() const;
  // Blocks until the mixer has mixed `seconds` of sound since it opened, or
  // `timeoutSeconds` have passed (false then).
  bool WaitUntilMixed(double seconds, double timeoutSeconds);
  // Holds the mixer before its next buffer until Release: a headless run
  // that records holds it through each of its frames, so however slowly a
  // frame runs the recording cannot get ahead of it. Notes played meanwhile
  // are mixed once it is released. Only on SDL's disk driver: a device that
  // plays must never wait, so elsewhere this does nothing.
  void HoldMixer();
  void ReleaseMixer();

 private:
  const Resources& resources_;
  std::shared_ptr<Device> device_;
  std::map<std::string, std::weak_ptr<AudioClip>> clips_;
  unsigned decodeThreads_;
  std::unique_ptr<Loader> loader_;  // started with the first clip
};

}  // namespace earwise
