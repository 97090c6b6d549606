#pragma once

#include <string>

#include "host/desktop/desktop_host.h"
#include "host/desktop/sdl_mixer_audio.h"
#include "platform/store.h"
#include "script.h"

namespace earwise {

// The host as a script sees it: virtual time when headless, the clock on
// the wall in the window. A headless run whose sound is recorded to a file
// (SDL's disk driver) keeps pace with the mixer, frame by frame, so the
// recording holds the notes at the moments the script played them.
class HostTarget : public ScriptTarget {
 public:
  HostTarget(DesktopHost& host, KeyValueStore& store, bool headless, SdlMixerAudio& audio)
      : host_(host), store_(store), headless_(headless),
        recording_(headless && audio.RecordsToFile() ? &audio : nullptr),
        soundAt_(recording_ ? recording_->MixedSeconds() : 0) {}
  Scene& scene() override { return host_.scene(); }
  InputRouter& input() override { return host_.input(); }
  const ComponentRegistry& registry() override { return host_.registry(); }
  KeyValueStore& store() override { return store_; }
  void Advance(double seconds) override;
  void Back() override { host_.PressBack(); }
  bool Shot(const std::string& file, std::string& error) override;
  bool Quitting() override { return host_.device().QuitRequested(); }
  bool Reseed(uint32_t seed) override {
    host_.random().Reseed(seed);
    return true;
  }

 private:
  DesktopHost& host_;
  KeyValueStore& store_;
  bool headless_;
  SdlMixerAudio* recording_;
  double soundAt_;  // where in the recording the run is
};

}  // namespace earwise
