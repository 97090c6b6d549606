#include "host/desktop/sdl_mixer_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace earwise {

struct SdlMixerAudio::Device {
  bool open = false;
  int frequency = 0;
  int channels = 0;
  int bufferFrames = 0;
  int mixerChannels = 0;
  std::mutex hookMutex;
  PostMixHook hook;

  ~Device() {
    if (!open) return;
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  static void PostMix(void* self, Uint8* stream, int bytes) {
    auto* device = static_cast<Device*>(self);
    std::lock_guard lock(device->hookMutex);
    if (device->hook && device->channels > 0)
      device->hook(reinterpret_cast<const int16_t*>(stream), bytes / (2 * device->channels));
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

class MixerOutput : public AudioOutput {
 public:
  MixerOutput(std::shared_ptr<SdlMixerAudio::Device> device, int channel)
      : device_(std::move(device)), channel_(channel) {
    if (device_->open) Mix_Volume(channel_, MIX_MAX_VOLUME);
  }
  ~MixerOutput() override { Stop(); }

  void SetClip(std::shared_ptr<AudioClip> clip) override {
    // A new clip waits for Play, as the other hosts' outputs do.
    Stop();
    clip_ = std::move(clip);
  }
  const std::shared_ptr<AudioClip>& clip() const override { return clip_; }
  void SetVolume(float volume) override {
    volume_ = volume;
    if (device_->open)
      Mix_Volume(channel_, static_cast<int>(std::lround(std::clamp(volume, 0.f, 1.f) * MIX_MAX_VOLUME)));
  }
  float volume() const override { return volume_; }
  void Play() override {
    auto* clip = dynamic_cast<MixerClip*>(clip_.get());
    if (device_->open && clip) Mix_PlayChannel(channel_, clip->chunk(), 0);
  }
  void Stop() override {
    if (device_->open) Mix_HaltChannel(channel_);
  }
  bool IsPlaying() const override { return device_->open && Mix_Playing(channel_) != 0; }

 private:
  std::shared_ptr<SdlMixerAudio::Device> device_;
  int channel_;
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
  if (Mix_OpenAudioDevice(options.frequency, AUDIO_S16SYS, 2, options.bufferFrames, nullptr,
                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE) != 0) {
    SDL_Log("audio: no sound device (%s)", Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  Uint16 format = 0;
  Mix_QuerySpec(&device_->frequency, &format, &device_->channels);
  device_->bufferFrames = options.bufferFrames;
  device_->mixerChannels = Mix_AllocateChannels(options.channels);
  device_->open = true;
  Mix_SetPostMix(&Device::PostMix, device_.get());
}

SdlMixerAudio::~SdlMixerAudio() = default;

bool SdlMixerAudio::open() const { return device_->open; }
int SdlMixerAudio::frequency() const { return device_->frequency; }
int SdlMixerAudio::outputChannels() const { return device_->channels; }
int SdlMixerAudio::bufferFrames() const { return device_->bufferFrames; }

void SdlMixerAudio::SetPostMixHook(PostMixHook hook) {
  std::lock_guard lock(device_->hookMutex);
  device_->hook = std::move(hook);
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
  double bytesPerSecond = static_cast<double>(device_->frequency) * device_->channels * 2;
  auto clip = std::make_shared<MixerClip>(resourcePath, chunk, device_, chunk->alen / bytesPerSecond);
  clips_[resourcePath] = clip;
  return clip;
}

std::unique_ptr<AudioOutput> SdlMixerAudio::CreateOutput() {
  int channel = nextChannel_++;
  if (device_->open && channel >= device_->mixerChannels) device_->mixerChannels = Mix_AllocateChannels(channel + 1);
  return std::make_unique<MixerOutput>(device_, channel);
}

size_t SdlMixerAudio::LiveClipBytes() const {
  size_t bytes = 0;
  for (const auto& [path, weak] : clips_)
    if (auto clip = weak.lock()) bytes += static_cast<const MixerClip&>(*clip).chunk()->alen;
  return bytes;
}

}  // namespace earwise
