/*
 * Gives the desktop host a device name and clock, a log on standard error, and audio that makes no
 * sound. The silent audio still checks that a clip's resource exists and remembers clip, volume
 * and gain, so callers can read back what they set.
 */
#include "host/desktop/sdl_services.h"

#include <SDL.h>

#include <chrono>
#include <ctime>
#include <iostream>

namespace earwise {

std::string DesktopDevice::Model() const { return std::string("Desktop ") + SDL_GetPlatform(); }

int64_t DesktopDevice::LocalTicks() const {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  // Needed just for tm_gmtoff, the zone's offset in seconds at this moment, daylight saving
  // included.
  localtime_r(&seconds, &local);
  // 0001-01-01 to 1970-01-01 is 719,162 days of 864,000,000,000 ticks.
  constexpr int64_t kTicksAtUnixEpoch = 621'355'968'000'000'000;
  int64_t sinceEpoch = duration_cast<nanoseconds>(now.time_since_epoch()).count() / 100;
  // The offset turns UTC into local wall time: two hours east is 7,200 s, which adds
  // 72,000,000,000 ticks.
  return kTicksAtUnixEpoch + sinceEpoch + static_cast<int64_t>(local.tm_gmtoff) * 10'000'000;
}

void StderrLog::Info(const std::string& line) { std::cerr << line << "\n"; }
void StderrLog::Error(const std::string& line) { std::cerr << "error: " << line << "\n"; }

namespace {

class SilentClip : public AudioClip {
 public:
  explicit SilentClip(std::string path) : path_(std::move(path)) {}
  const std::string& path() const override { return path_; }
  double length() const override { return 0; }

 private:
  std::string path_;
};

class SilentOutput : public AudioOutput {
 public:
  void SetClip(std::shared_ptr<AudioClip> clip) override {
    clip_ = std::move(clip);
    // Gain belongs to the clip, so set it after SetClip or it is lost; the volume carries over.
    clipGain_ = 1;
  }
  const std::shared_ptr<AudioClip>& clip() const override { return clip_; }
  void SetVolume(float volume) override { volume_ = volume; }
  float volume() const override { return volume_; }
  void SetClipGain(float gain) override { clipGain_ = gain; }
  float clipGain() const override { return clipGain_; }
  void Play() override {}
  void Stop() override {}
  // Stays false even right after Play, so waiting for playback to begin would never end.
  bool IsPlaying() const override { return false; }

 private:
  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1;
  float clipGain_ = 1;
};

}  // namespace

std::shared_ptr<AudioClip> SilentAudio::LoadClip(const std::string& resourcePath) {
  // An unresolved path gives null, not a silent clip.
  if (!resources_.ClipFile(resourcePath)) return nullptr;
  return std::make_shared<SilentClip>(resourcePath);
}

std::unique_ptr<AudioOutput> SilentAudio::CreateOutput() { return std::make_unique<SilentOutput>(); }

}  // namespace earwise
