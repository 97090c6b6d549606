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
// heard in the next mixed buffer, one mixer channel per output, clips decoded
// into memory once when a bank is loaded.
//
// Without a sound device (or with SDL_AUDIODRIVER=dummy on a machine without
// one) the app still runs: when the device cannot be opened every clip loads
// as missing and the outputs stay silent.
class SdlMixerAudio : public AudioSystem {
 public:
  struct Options {
    int frequency = 44100;
    int bufferFrames = 256;
    int channels = 3;  // mixer channels, one per output
  };
  struct Device;  // the open mixer, shared by clips and outputs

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

  // Called on the audio thread with every mixed buffer (signed 16-bit
  // interleaved samples); for measurements. Null removes it.
  using PostMixHook = std::function<void(const int16_t* samples, int frames)>;
  void SetPostMixHook(PostMixHook hook);

 private:
  const Resources& resources_;
  std::shared_ptr<Device> device_;
  std::map<std::string, std::weak_ptr<AudioClip>> clips_;
  int nextChannel_ = 0;
};

}  // namespace earwise
