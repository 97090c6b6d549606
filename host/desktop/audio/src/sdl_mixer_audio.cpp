#include "host/desktop/sdl_mixer_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "host/desktop/mix_stages.h"

namespace earwise {

namespace {

// A stopped note fades out on its own mixer channel while the output's next
// note starts at once on the other one; the old channel is freed a little
// after its fade has ended.
constexpr int kChannelsPerOutput = 2;
constexpr int kRetireMs = 40;

// One mixer channel and the gain our channel effect gives it. The mixer's
// own channel volume stays at full: it changes in steps once per buffer,
// which clicks, where the ramp moves smoothly.
struct Voice {
  Voice(int channel, int frequency, int channels) : channel(channel), channels(channels), ramp(frequency) {}
  int channel;
  int channels;                  // of the device
  std::atomic<float> target{1};  // set by the main thread
  GainRamp ramp;                 // the audio thread's, while the effect is registered

  static void Apply(int, void* stream, int bytes, void* self) {
    auto* v = static_cast<Voice*>(self);
    v->ramp.Apply(static_cast<float*>(stream), bytes / static_cast<int>(sizeof(float) * v->channels), v->channels,
                  v->target.load(std::memory_order_relaxed));
  }
};

}  // namespace

struct SdlMixerAudio::Device {
  bool open = false;
  bool recordsToFile = false;
  int frequency = 0;
  int channels = 0;
  int bufferFrames = 0;
  int mixerChannels = 0;
  std::deque<Voice> voices;  // by mixer channel; a deque keeps each in place
  std::optional<PeakLimiter> limiter;
  std::mutex hookMutex;
  PostMixHook hook;
  std::mutex mixedMutex;
  std::condition_variable mixedChanged;
  int64_t mixedFrames = 0;

  ~Device() {
    if (!open) return;
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  Voice& VoiceOn(int channel) {
    if (channel >= mixerChannels) mixerChannels = Mix_AllocateChannels(channel + 1);
    while (static_cast<int>(voices.size()) <= channel)
      voices.emplace_back(static_cast<int>(voices.size()), frequency, channels);
    return voices[static_cast<size_t>(channel)];
  }

  // The last stage before the device: the limiter, then whoever listens.
  static void PostMix(void* self, Uint8* stream, int bytes) {
    auto* device = static_cast<Device*>(self);
    auto* samples = reinterpret_cast<float*>(stream);
    const int frames = bytes / static_cast<int>(sizeof(float) * device->channels);
    device->limiter->Process(samples, frames, device->channels);
    {
      std::lock_guard lock(device->hookMutex);
      if (device->hook) device->hook(samples, frames);
    }
    {
      std::lock_guard lock(device->mixedMutex);
      device->mixedFrames += frames;
    }
    device->mixedChanged.notify_all();
  }
};

namespace {

class MixerClip : public AudioClip {
 public:
  MixerClip(std::string path, Mix_Chunk* chunk, std::shared_ptr<SdlMixerAudio::Device> device, double length)
      : path_(std::move(path)), chunk_(chunk), device_(std::move(device)), length_(length) {}
  ~MixerClip() override { Mix_FreeChunk(chunk_); }  // halts any channel still playing it

  const std::string& path() const override { return path_; }
  double length() const override { return length_; }
  Mix_Chunk* chunk() const { return chunk_; }

 private:
  std::string path_;
  Mix_Chunk* chunk_;
  std::shared_ptr<SdlMixerAudio::Device> device_;  // the mixer outlives its clips
  double length_;
};

// An output owns two mixer channels and plays on one of them at a time.
class MixerOutput : public AudioOutput {
 public:
  MixerOutput(std::shared_ptr<SdlMixerAudio::Device> device, int firstChannel) : device_(std::move(device)) {
    if (!device_->open) return;
    for (int k = 0; k < kChannelsPerOutput; ++k) {
      voices_[k] = &device_->VoiceOn(firstChannel + k);
      Mix_Volume(voices_[k]->channel, MIX_MAX_VOLUME);
    }
  }
  ~MixerOutput() override {
    if (!device_->open) return;
    for (Voice* v : voices_) {
      Mix_HaltChannel(v->channel);
      Mix_UnregisterAllEffects(v->channel);
    }
  }

  void SetClip(std::shared_ptr<AudioClip> clip) override {
    // A new clip waits for Play, as the other hosts' outputs do.
    Stop();
    clip_ = std::move(clip);
  }
  const std::shared_ptr<AudioClip>& clip() const override { return clip_; }
  void SetVolume(float volume) override {
    volume_ = volume;
    if (device_->open) Current().target.store(std::clamp(volume, 0.f, 1.f), std::memory_order_relaxed);
  }
  float volume() const override { return volume_; }
  void Play() override {
    auto* clip = dynamic_cast<MixerClip*>(clip_.get());
    if (!device_->open || !clip) return;
    Stop();  // from the start: the note still ringing fades out
    Voice& v = Current();
    // A channel still busy here is one whose fade ended a while ago.
    Mix_HaltChannel(v.channel);
    // Halting and unregistering take the mixer's lock, so the audio thread
    // has let go of this voice before its ramp is reset.
    Mix_UnregisterAllEffects(v.channel);
    float gain = std::clamp(volume_, 0.f, 1.f);
    v.ramp.Reset(gain);
    v.target.store(gain, std::memory_order_relaxed);
    Mix_RegisterEffect(v.channel, &Voice::Apply, nullptr, &v);
    if (Mix_PlayChannel(v.channel, clip->chunk(), 0) < 0) Mix_UnregisterAllEffects(v.channel);
  }
  void Stop() override {
    if (!device_->open) return;
    Voice& v = Current();
    if (!Mix_Playing(v.channel)) return;
    // Faded within a few milliseconds instead of cut, which would click.
    v.target.store(0, std::memory_order_relaxed);
    Mix_ExpireChannel(v.channel, kRetireMs);
    current_ = (current_ + 1) % kChannelsPerOutput;
  }
  bool IsPlaying() const override { return device_->open && Mix_Playing(voices_[current_]->channel) != 0; }

 private:
  Voice& Current() { return *voices_[current_]; }

  std::shared_ptr<SdlMixerAudio::Device> device_;
  Voice* voices_[kChannelsPerOutput] = {};
  int current_ = 0;
  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1;
};

}  // namespace

SdlMixerAudio::SdlMixerAudio(const Resources& resources) : SdlMixerAudio(resources, Options{}) {}

SdlMixerAudio::SdlMixerAudio(const Resources& resources, Options options)
    : resources_(resources), device_(std::make_shared<Device>()) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    SDL_Log("audio: no sound (%s)", SDL_GetError());
    return;
  }
  // The mix is made in floating point, where a sum of notes may pass full
  // scale without wrapping or clipping; the limiter then brings it back under
  // before SDL converts it to what the device takes.
  if (Mix_OpenAudioDevice(options.frequency, AUDIO_F32SYS, 2, options.bufferFrames, nullptr,
                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE) != 0) {
    SDL_Log("audio: no sound device (%s)", Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  Uint16 format = 0;
  Mix_QuerySpec(&device_->frequency, &format, &device_->channels);
  if (format != AUDIO_F32SYS) {
    SDL_Log("audio: the mixer did not take floating-point samples; no sound");
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  device_->recordsToFile = driver && std::strcmp(driver, "disk") == 0;
  device_->bufferFrames = options.bufferFrames;
  device_->mixerChannels = Mix_AllocateChannels(options.channels * kChannelsPerOutput);
  device_->limiter.emplace(device_->frequency);
  device_->open = true;
  Mix_SetPostMix(&Device::PostMix, device_.get());
}

SdlMixerAudio::~SdlMixerAudio() = default;

bool SdlMixerAudio::open() const { return device_->open; }
int SdlMixerAudio::frequency() const { return device_->frequency; }
int SdlMixerAudio::outputChannels() const { return device_->channels; }
int SdlMixerAudio::bufferFrames() const { return device_->bufferFrames; }
bool SdlMixerAudio::RecordsToFile() const { return device_->recordsToFile; }

void SdlMixerAudio::SetPostMixHook(PostMixHook hook) {
  std::lock_guard lock(device_->hookMutex);
  device_->hook = std::move(hook);
}

double SdlMixerAudio::MixedSeconds() const {
  if (!device_->open) return 0;
  std::lock_guard lock(device_->mixedMutex);
  return static_cast<double>(device_->mixedFrames) / device_->frequency;
}

bool SdlMixerAudio::WaitUntilMixed(double seconds, double timeoutSeconds) {
  if (!device_->open) return false;
  const auto frames = static_cast<int64_t>(std::ceil(seconds * device_->frequency));
  std::unique_lock lock(device_->mixedMutex);
  return device_->mixedChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                        [&] { return device_->mixedFrames >= frames; });
}

std::shared_ptr<AudioClip> SdlMixerAudio::LoadClip(const std::string& resourcePath) {
  if (!device_->open) return nullptr;
  if (auto it = clips_.find(resourcePath); it != clips_.end())
    if (auto clip = it->second.lock()) return clip;
  auto file = resources_.ClipFile(resourcePath);
  if (!file) return nullptr;
  Mix_Chunk* chunk = Mix_LoadWAV(file->string().c_str());
  if (!chunk) {
    SDL_Log("audio: cannot read %s (%s)", file->string().c_str(), Mix_GetError());
    return nullptr;
  }
  double bytesPerSecond = static_cast<double>(device_->frequency) * device_->channels * sizeof(float);
  auto clip = std::make_shared<MixerClip>(resourcePath, chunk, device_, chunk->alen / bytesPerSecond);
  clips_[resourcePath] = clip;
  return clip;
}

std::unique_ptr<AudioOutput> SdlMixerAudio::CreateOutput() {
  int first = nextOutput_++ * kChannelsPerOutput;
  return std::make_unique<MixerOutput>(device_, first);
}

size_t SdlMixerAudio::LiveClipBytes() const {
  size_t bytes = 0;
  for (const auto& [path, weak] : clips_)
    if (auto clip = weak.lock()) bytes += static_cast<const MixerClip&>(*clip).chunk()->alen;
  return bytes;
}

}  // namespace earwise
