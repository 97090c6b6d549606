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
#include <thread>
#include <vector>

#include "host/desktop/mix_stages.h"

namespace earwise {

namespace {

// A stopped note fades out on its own mixer channel while the output's next
// note starts at once on the other one; the old channel is freed once its
// fade has been mixed. That is counted in mixed sound, not on the clock: an
// audio thread held up for a while (a loaded machine, a recording kept in
// step) would otherwise find the channel freed before its fade, and cut it.
constexpr int kChannelsPerOutput = 2;
// After this much silence with no channel playing the audio thread rests
// (see Device::RestIfSilent) instead of mixing silence for every buffer.
constexpr double kRestAfterSeconds = 0.1;
// A resting audio thread looks up this often all the same.
constexpr auto kLongestRest = std::chrono::seconds(2);

// One mixer channel and the gain our channel effect gives it. The mixer's
// own channel volume stays at full: it changes in steps once per buffer,
// which clicks, where the ramp moves smoothly.
struct Voice {
  Voice(int channel, int frequency, int channels) : channel(channel), channels(channels), ramp(frequency) {}
  int channel;
  int channels;                       // of the device
  std::atomic<float> target{1};       // set by the main thread
  std::atomic<bool> retiring{false};  // stopped: free the channel once faded
  std::atomic<bool> faded{false};     // retiring and silent now
  GainRamp ramp;                      // the audio thread's, while the effect is registered

  static void Apply(int, void* stream, int bytes, void* self) {
    auto* v = static_cast<Voice*>(self);
    const float target = v->target.load(std::memory_order_relaxed);
    v->ramp.Apply(static_cast<float*>(stream), bytes / static_cast<int>(sizeof(float) * v->channels), v->channels,
                  target);
    v->faded.store(target == 0 && v->ramp.gain() == 0 && v->retiring.load(std::memory_order_relaxed),
                   std::memory_order_relaxed);
  }
};

}  // namespace

struct SdlMixerAudio::Device {
  bool open = false;
  bool recordsToFile = false;
  SDL_AudioDeviceID id = 0;  // the mixer's device, 0 when unknown
  bool restsWhenSilent = false;
  int silentFrames = 0;           // the audio thread's
  std::atomic<int64_t> rests{0};  // times the audio thread went to rest
  std::atomic<bool> resting{false};
  std::mutex restMutex;
  std::condition_variable restEnds;
  int calls = 0;  // under restMutex: threads calling into the mixer now
  int frequency = 0;
  int channels = 0;
  int bufferFrames = 0;
  int mixerChannels = 0;
  std::deque<Voice> voices;                // by mixer channel; a deque keeps each in place
  std::optional<TruePeakLimiter> limiter;  // the audio thread's
  std::mutex hookMutex;
  PostMixHook hook;
  std::atomic<bool> hooked{false};  // so that most buffers skip the lock
  std::mutex mixedMutex;
  std::condition_variable mixedChanged;
  int64_t mixedFrames = 0;
  int mixedWaiters = 0;  // under mixedMutex

  ~Device() {
    if (!open) return;
    {
      Call call(*this);
      Mix_SetPostMix(nullptr, nullptr);
      Mix_HaltChannel(-1);
      Mix_CloseAudio();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // A recording says what the limiter did to it, for the sound check.
    if (recordsToFile) {
      const auto figures = Limiting();
      SDL_Log("audio: limiter: largest gain reduction %.2f dB, %.3f s of %.3f s mixed under reduction",
              figures.largestReductionDb, figures.limitedSeconds, figures.mixedSeconds);
    }
  }

  SdlMixerAudio::LimiterFigures Limiting() const {
    return {limiter->largestReductionDb(), static_cast<double>(limiter->limitedFrames()) / frequency,
            static_cast<double>(limiter->processedFrames()) / frequency};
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
    device->limiter->Process(samples, frames);
    device->FreeFadedChannels();
    // This runs some 170 times a second even while the app is silent, so
    // it takes locks and wakes others only when someone listens.
    if (device->hooked.load(std::memory_order_acquire)) {
      std::lock_guard lock(device->hookMutex);
      if (device->hook) device->hook(samples, frames);
    }
    bool waited = false;
    {
      std::lock_guard lock(device->mixedMutex);
      device->mixedFrames += frames;
      waited = device->mixedWaiters > 0;
    }
    if (waited) device->mixedChanged.notify_all();
    else device->RestIfSilent(samples, frames);
  }

  // After the mix, on the audio thread: channels whose fade has been mixed
  // in full are freed (halting one here, with the mixing done, is safe).
  void FreeFadedChannels() {
    for (Voice& v : voices)
      if (v.faded.exchange(false, std::memory_order_relaxed)) {
        v.retiring.store(false, std::memory_order_relaxed);
        Mix_HaltChannel(v.channel);
      }
  }

  // On the audio thread, at the end of a buffer: once nothing has played
  // for a while the thread waits here, inside SDL's callback, until some
  // thread calls into the mixer (see Call). Pausing SDL's device would not
  // do: its thread still wakes for every buffer to write silence. The wait
  // holds the mixer's lock, which is why every call that takes it wakes the
  // thread first; the device meanwhile plays nothing, which is what it was
  // playing.
  void RestIfSilent(const float* samples, int frames) {
    if (!restsWhenSilent) return;
    bool silent = Mix_Playing(-1) == 0 && limiter->gain() >= 0.999f;
    for (int i = 0; silent && i < frames * channels; ++i) silent = samples[i] == 0;
    silentFrames = silent ? silentFrames + frames : 0;
    if (silentFrames < kRestAfterSeconds * frequency) return;
    std::unique_lock lock(restMutex);
    if (calls > 0) return;
    if (!resting.exchange(true)) rests.fetch_add(1);
    restEnds.wait_for(lock, kLongestRest, [&] { return calls > 0; });
    if (calls > 0) {
      resting.store(false);
      silentFrames = 0;
    }
    // Else still silent: back to rest after the next buffer.
  }

  // Held around every call into the mixer from another thread than its
  // own: wakes a resting audio thread, which then lets go of the mixer's
  // lock, and keeps it from resting again until the call is done. A note
  // played from rest thus sounds in the next buffer, as it would have on a
  // device that never rested.
  class Call {
   public:
    explicit Call(Device& device) : device_(device) {
      {
        std::lock_guard lock(device_.restMutex);
        ++device_.calls;
      }
      device_.restEnds.notify_all();
    }
    ~Call() {
      std::lock_guard lock(device_.restMutex);
      --device_.calls;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    Device& device_;
  };
};

// The samples of one clip, decoded by the loader thread or, when a note is
// wanted before the loader got to it, by whoever wants it first.
struct SdlMixerAudio::ClipData {
  enum State { kQueued, kDecoding, kReady, kFailed };

  ClipData(std::string file, std::shared_ptr<Device> device) : file(std::move(file)), device(std::move(device)) {}
  ~ClipData() {
    if (!chunk) return;
    Device::Call call(*device);
    Mix_FreeChunk(chunk);  // halts any channel still playing it
  }

  // The decoded chunk (null when the file could not be read), decoding it
  // here if nobody has started yet, else waiting for whoever has.
  Mix_Chunk* Wait() {
    if (TryDecode()) return chunk;
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return state.load() >= kReady; });
    return chunk;
  }
  // Decodes unless someone else has begun; false then.
  bool TryDecode() {
    int expected = kQueued;
    if (!state.compare_exchange_strong(expected, kDecoding)) return state.load() >= kReady;
    chunk = Decode();
    {
      std::lock_guard lock(mutex);
      state.store(chunk ? kReady : kFailed);
    }
    done.notify_all();
    return true;
  }
  Mix_Chunk* Decode() const;

  const std::string file;
  const std::shared_ptr<Device> device;  // the mixer outlives its clips
  std::atomic<int> state{kQueued};
  Mix_Chunk* chunk = nullptr;  // set once, before state leaves kDecoding
  std::mutex mutex;
  std::condition_variable done;
};

// Reads WAV files straight into the mix format: SDL_LoadWAV, then one pass
// from 16-bit integers to floats (a mono clip stays mono on a mono device),
// or SDL's converter for anything else. Mix_LoadWAV would do the same
// through a generic converter at several times the cost.
Mix_Chunk* SdlMixerAudio::ClipData::Decode() const {
  if (file.size() > 4 && file.compare(file.size() - 4, 4, ".ogg") == 0) {
    // Compressed clips (the web app's, which a phone downloads) go through
    // SDL_mixer's own decoder, which converts them to the mix format too.
    Device::Call call(*device);
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromFile(file.c_str(), "rb"), 1);
    if (!chunk) SDL_Log("audio: cannot read %s (%s)", file.c_str(), Mix_GetError());
    return chunk;
  }
  SDL_AudioSpec wavFormat{};
  Uint8* wav = nullptr;
  Uint32 wavBytes = 0;
  if (!SDL_LoadWAV(file.c_str(), &wavFormat, &wav, &wavBytes)) {
    SDL_Log("audio: cannot read %s (%s)", file.c_str(), SDL_GetError());
    return nullptr;
  }
  const int outChannels = device->channels;
  Uint8* samples = nullptr;
  Uint32 bytes = 0;
  if (wavFormat.format == AUDIO_S16LSB && wavFormat.freq == device->frequency && wavFormat.channels >= 1 &&
      wavFormat.channels <= 2) {
    const int inChannels = wavFormat.channels;
    const size_t frames = wavBytes / (2u * static_cast<unsigned>(inChannels));
    bytes = static_cast<Uint32>(frames * static_cast<size_t>(outChannels) * sizeof(float));
    samples = static_cast<Uint8*>(SDL_malloc(std::max<Uint32>(bytes, 1)));
    if (samples) {
      const Uint8* in = wav;
      auto* out = reinterpret_cast<float*>(samples);
      for (size_t f = 0; f < frames; ++f) {
        float frame[2];
        for (int c = 0; c < inChannels; ++c, in += 2)
          frame[c] = static_cast<float>(static_cast<int16_t>(in[0] | in[1] << 8)) / 32768.0f;
        if (inChannels == 1) frame[1] = frame[0];
        if (outChannels == 1) *out++ = inChannels == 1 ? frame[0] : (frame[0] + frame[1]) / 2;
        else *out++ = frame[0], *out++ = frame[1];
      }
    }
  } else {
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_F32SYS,
                          static_cast<Uint8>(outChannels), device->frequency) >= 0) {
      cvt.len = static_cast<int>(wavBytes);
      cvt.buf = static_cast<Uint8*>(SDL_malloc(static_cast<size_t>(wavBytes) * std::max(1, cvt.len_mult)));
      if (cvt.buf) {
        SDL_memcpy(cvt.buf, wav, wavBytes);
        if (SDL_ConvertAudio(&cvt) == 0) {
          samples = cvt.buf;
          bytes = static_cast<Uint32>(cvt.len_cvt);
        } else {
          SDL_free(cvt.buf);
        }
      }
    }
  }
  SDL_FreeWAV(wav);
  if (!samples) {
    SDL_Log("audio: cannot convert %s", file.c_str());
    return nullptr;
  }
  Mix_Chunk* chunk = nullptr;
  {
    Device::Call call(*device);
    chunk = Mix_QuickLoad_RAW(samples, bytes);
  }
  if (!chunk) {
    SDL_free(samples);
    return nullptr;
  }
  chunk->allocated = 1;  // the mixer frees the samples with the chunk
  return chunk;
}

// Decodes queued clips on threads of its own, a few side by side, so that
// the first frame does not wait for 36 files and an instrument switch is
// done within a few frames; a clip played before its turn is decoded by the
// player at once (see ClipData::Wait).
class SdlMixerAudio::Loader {
 public:
  // Without threads (a browser's main thread has none) the clips wait for
  // DecodeNext.
  explicit Loader(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~Loader() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  void Add(std::shared_ptr<ClipData> clip) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(clip));
    }
    wake_.notify_one();
  }
  // Decodes the next queued clip on the calling thread; false when none is
  // left.
  bool DecodeNext() {
    std::shared_ptr<ClipData> clip;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return false;
      clip = std::move(queue_.front());
      queue_.pop_front();
    }
    if (clip.use_count() > 1) clip->TryDecode();
    return true;
  }
  // Blocks until everything queued so far is decoded; for measurements.
  void Drain() {
    if (threads_.empty())
      while (DecodeNext()) {
      }
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      std::shared_ptr<ClipData> clip = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      // A clip nobody holds any more (an instrument switched again) is skipped.
      if (clip.use_count() > 1) clip->TryDecode();
      clip.reset();
      lock.lock();
      --busy_;
      if (queue_.empty() && busy_ == 0) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::shared_ptr<ClipData>> queue_;
  bool stop_ = false;
  int busy_ = 0;  // clips being decoded now
  std::vector<std::thread> threads_;
};

namespace {

// SDL_mixer keeps the id of the device it opened to itself; it is the one
// device of this process that is not stopped.
SDL_AudioDeviceID MixerDevice() {
  for (SDL_AudioDeviceID id = 1; id < 64; ++id)
    if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) return id;
  return 0;
}

class MixerClip : public AudioClip {
 public:
  MixerClip(std::string path, std::shared_ptr<SdlMixerAudio::ClipData> data)
      : path_(std::move(path)), data_(std::move(data)) {}

  const std::string& path() const override { return path_; }
  double length() const override {
    Mix_Chunk* c = chunk();
    if (!c) return 0;
    double bytesPerSecond = static_cast<double>(data_->device->frequency) * data_->device->channels * sizeof(float);
    return c->alen / bytesPerSecond;
  }
  // Waits for the samples if they are still being decoded: a key pressed
  // while its bank loads sounds a moment late rather than not at all.
  Mix_Chunk* chunk() const { return data_->Wait(); }
  // The samples when decoded, without waiting.
  Mix_Chunk* ready() const { return data_->state.load() == SdlMixerAudio::ClipData::kReady ? data_->chunk : nullptr; }

 private:
  std::string path_;
  std::shared_ptr<SdlMixerAudio::ClipData> data_;
};

// An output owns two mixer channels and plays on one of them at a time.
class MixerOutput : public AudioOutput {
 public:
  MixerOutput(std::shared_ptr<SdlMixerAudio::Device> device, int firstChannel) : device_(std::move(device)) {
    if (!device_->open) return;
    SdlMixerAudio::Device::Call call(*device_);
    for (int k = 0; k < kChannelsPerOutput; ++k) {
      voices_[k] = &device_->VoiceOn(firstChannel + k);
      Mix_Volume(voices_[k]->channel, MIX_MAX_VOLUME);
    }
  }
  ~MixerOutput() override {
    if (!device_->open) return;
    SdlMixerAudio::Device::Call call(*device_);
    for (Voice* v : voices_) {
      Mix_HaltChannel(v->channel);
      Mix_UnregisterAllEffects(v->channel);
    }
  }

  void SetClip(std::shared_ptr<AudioClip> clip) override {
    // A new clip waits for Play, as the other hosts' outputs do.
    Stop();
    clip_ = std::move(clip);
    clipGain_ = 1;
  }
  const std::shared_ptr<AudioClip>& clip() const override { return clip_; }
  void SetVolume(float volume) override {
    volume_ = volume;
    if (device_->open) Current().target.store(Heard(), std::memory_order_relaxed);
  }
  float volume() const override { return volume_; }
  void SetClipGain(float gain) override {
    clipGain_ = gain;
    if (device_->open) Current().target.store(Heard(), std::memory_order_relaxed);
  }
  float clipGain() const override { return clipGain_; }
  void Play() override {
    auto* clip = dynamic_cast<MixerClip*>(clip_.get());
    if (!device_->open || !clip) return;
    Mix_Chunk* chunk = clip->chunk();
    if (!chunk) return;  // a file that could not be read is silent
    SdlMixerAudio::Device::Call call(*device_);
    Stop();  // from the start: the note still ringing fades out
    Voice& v = Current();
    // Busy here only when this output was stopped twice within one fade.
    Mix_HaltChannel(v.channel);
    // Halting and unregistering take the mixer's lock, so the audio thread
    // has let go of this voice before its ramp is reset.
    Mix_UnregisterAllEffects(v.channel);
    v.retiring.store(false, std::memory_order_relaxed);
    v.faded.store(false, std::memory_order_relaxed);
    float gain = Heard();
    v.ramp.Reset(gain);
    v.target.store(gain, std::memory_order_relaxed);
    Mix_RegisterEffect(v.channel, &Voice::Apply, nullptr, &v);
    if (Mix_PlayChannel(v.channel, chunk, 0) < 0) Mix_UnregisterAllEffects(v.channel);
  }
  void Stop() override {
    if (!device_->open) return;
    SdlMixerAudio::Device::Call call(*device_);
    Voice& v = Current();
    if (!Mix_Playing(v.channel)) return;
    // Faded within a few milliseconds instead of cut, which would click.
    v.retiring.store(true, std::memory_order_relaxed);
    v.target.store(0, std::memory_order_relaxed);
    current_ = (current_ + 1) % kChannelsPerOutput;
  }
  bool IsPlaying() const override {
    if (!device_->open) return false;
    SdlMixerAudio::Device::Call call(*device_);
    // Stopped twice without a note between, the output is back on a channel
    // whose note is still fading out: stopped all the same.
    const Voice& v = *voices_[current_];
    return Mix_Playing(v.channel) != 0 && !v.retiring.load(std::memory_order_relaxed);
  }

 private:
  Voice& Current() { return *voices_[current_]; }
  float Heard() const { return std::clamp(volume_ * clipGain_, 0.f, 1.f); }

  std::shared_ptr<SdlMixerAudio::Device> device_;
  Voice* voices_[kChannelsPerOutput] = {};
  int current_ = 0;
  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1;
  float clipGain_ = 1;
};

}  // namespace

SdlMixerAudio::SdlMixerAudio(const Resources& resources) : SdlMixerAudio(resources, Options{}) {}

SdlMixerAudio::SdlMixerAudio(const Resources& resources, Options options)
    : resources_(resources), device_(std::make_shared<Device>()),
      decodeThreads_(options.decodeThreads >= 0 ? static_cast<unsigned>(options.decodeThreads)
                                                : std::min(std::max(1u, std::thread::hardware_concurrency()), 4u)) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    SDL_Log("audio: no sound (%s)", SDL_GetError());
    return;
  }
  // The mix is made in floating point, where a sum of notes may pass full
  // scale without wrapping or clipping; the limiter then brings it back under
  // the ceiling before SDL converts it to what the device takes.
  // Every sample is mono, so the mix is too (SDL spreads it over the
  // speakers): half the memory of a stereo copy of each clip, and half the
  // mixing.
  if (Mix_OpenAudioDevice(options.frequency, AUDIO_F32SYS, options.deviceChannels, options.bufferFrames, nullptr,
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
  device_->id = MixerDevice();
  // A recording keeps its timeline whole: a headless run keeps pace with it.
  device_->restsWhenSilent = options.restWhenSilent && !device_->recordsToFile && device_->id != 0;
  device_->mixerChannels = Mix_AllocateChannels(options.channels * kChannelsPerOutput);
  device_->limiter.emplace(device_->frequency, device_->channels);
  device_->open = true;
  Mix_SetPostMix(&Device::PostMix, device_.get());
}

SdlMixerAudio::~SdlMixerAudio() { loader_.reset(); }

bool SdlMixerAudio::open() const { return device_->open; }
int SdlMixerAudio::frequency() const { return device_->frequency; }
int SdlMixerAudio::outputChannels() const { return device_->channels; }
int SdlMixerAudio::bufferFrames() const { return device_->bufferFrames; }
SdlMixerAudio::LimiterFigures SdlMixerAudio::Limiting() const {
  return device_->open ? device_->Limiting() : LimiterFigures{};
}

bool SdlMixerAudio::RecordsToFile() const { return device_->recordsToFile; }
bool SdlMixerAudio::Resting() const { return device_->resting.load(); }
int64_t SdlMixerAudio::Rests() const { return device_->rests.load(); }

void SdlMixerAudio::SetPostMixHook(PostMixHook hook) {
  std::lock_guard lock(device_->hookMutex);
  device_->hook = std::move(hook);
  device_->hooked.store(static_cast<bool>(device_->hook), std::memory_order_release);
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
  ++device_->mixedWaiters;  // no rest while someone waits
  Device::Call call(*device_);
  bool mixed = device_->mixedChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                              [&] { return device_->mixedFrames >= frames; });
  --device_->mixedWaiters;
  return mixed;
}

// SDL's device lock is the mixer's lock, taken around every buffer; it is
// recursive, so the holder's own Mix_ calls still take it.
void SdlMixerAudio::HoldMixer() {
  if (!device_->open || device_->id == 0) return;
  Device::Call call(*device_);
  SDL_LockAudioDevice(device_->id);
}
void SdlMixerAudio::ReleaseMixer() {
  if (device_->open && device_->id != 0) SDL_UnlockAudioDevice(device_->id);
}

std::shared_ptr<AudioClip> SdlMixerAudio::LoadClip(const std::string& resourcePath) {
  if (!device_->open) return nullptr;
  if (auto it = clips_.find(resourcePath); it != clips_.end())
    if (auto clip = it->second.lock()) return clip;
  auto file = resources_.ClipFile(resourcePath);
  if (!file) return nullptr;
  auto data = std::make_shared<ClipData>(file->string(), device_);
  if (!loader_) loader_ = std::make_unique<Loader>(decodeThreads_);
  loader_->Add(data);
  auto clip = std::make_shared<MixerClip>(resourcePath, std::move(data));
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
    if (auto clip = weak.lock())
      if (Mix_Chunk* chunk = static_cast<const MixerClip&>(*clip).ready()) bytes += chunk->alen;
  return bytes;
}

void SdlMixerAudio::WaitUntilLoaded() {
  if (loader_) loader_->Drain();
}

bool SdlMixerAudio::DecodeQueued(double seconds) {
  if (!loader_) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    if (!loader_->DecodeNext()) return false;
  } while (std::chrono::steady_clock::now() < until);
  return true;
}

}  // namespace earwise
