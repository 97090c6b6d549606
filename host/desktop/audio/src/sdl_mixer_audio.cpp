#include "host/desktop/sdl_mixer_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "host/desktop/mix_stages.h"
#include "host/desktop/spsc_ring.h"
#include "platform/thread_safety.h"

namespace earwise {

namespace {

// A stopped note fades out on its own voice while the output's next note
// starts at once on the other one; the old voice is free once its fade has
// been mixed. That is counted in mixed sound, not on the clock: an audio
// thread held up for a while (a loaded machine, a recording kept in step)
// would otherwise find the voice freed before its fade, and cut it.
constexpr int kVoicesPerOutput = 2;
// After this much silence with no voice playing the audio thread rests
// (see Device::Rest) instead of mixing silence for every buffer.
constexpr double kRestAfterSeconds = 0.1;
// A resting audio thread looks up this often all the same.
constexpr auto kLongestRest = std::chrono::seconds(2);
// Commands waiting for the audio thread at most. A note is two or three and
// the ring is emptied at every buffer, so it fills only when the device has
// stood still for a long while.
constexpr size_t kCommands = 1024;

// Wakes a thread that waits for it. Post neither blocks nor takes a lock (a
// POSIX semaphore is an atomic count and a futex), so the audio thread may
// post one, and a thread that wakes the audio thread never waits for it.
#if defined(__EMSCRIPTEN__)
// A browser page has one thread: the audio runs on it and never rests, so
// nothing can wait for a post, and a wait only takes one that came.
class Wakeup {
 public:
  void Post() { posts_.fetch_add(1); }
  bool WaitFor(std::chrono::nanoseconds) {
    int posts = posts_.load();
    while (posts > 0 && !posts_.compare_exchange_weak(posts, posts - 1)) {
    }
    return posts > 0;
  }

 private:
  std::atomic<int> posts_{0};
};
#else
class Wakeup {
 public:
  Wakeup() { sem_init(&sem_, 0, 0); }
  ~Wakeup() { sem_destroy(&sem_); }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void Post() { sem_post(&sem_); }
  // Until a post or `timeout`; false on the timeout.
  bool WaitFor(std::chrono::nanoseconds timeout) {
    constexpr long kBillion = 1000000000;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const long nanos = until.tv_nsec + static_cast<long>(timeout.count() % kBillion);
    until.tv_sec += static_cast<time_t>(timeout.count() / kBillion + nanos / kBillion);
    until.tv_nsec = nanos % kBillion;
    while (sem_clockwait(&sem_, CLOCK_MONOTONIC, &until) != 0)
      if (errno != EINTR) return false;
    return true;
  }

 private:
  sem_t sem_;
};
#endif

// What the outputs ask of the audio thread, in the order they ask it.
struct Command {
  enum Kind : uint8_t { kPlay, kGain, kStop };
  Kind kind = kPlay;
  int voice = 0;
  uint64_t play = 0;               // which play on the voice: Gain and Stop for an older one do nothing
  float gain = 0;                  // Play: the start; Gain: the new target
  const float* samples = nullptr;  // Play: the clip, interleaved in the mix format
  int64_t frames = 0;
};

// One voice being mixed: a clip, where in it the mix is, and the gain our
// ramp gives it. The audio thread's alone.
struct Voice {
  explicit Voice(int frequency) : ramp(frequency) {}
  const float* samples = nullptr;  // null while silent
  int64_t frames = 0;
  int64_t at = 0;
  uint64_t play = 0;
  float target = 1;
  bool stopping = false;  // fading out: silent once the ramp reaches 0
  GainRamp ramp;
};

struct SdlFree {
  void operator()(void* p) const { SDL_free(p); }
};

}  // namespace

// The samples of one clip, decoded by a loader thread or, when a note is
// wanted before a loader got to it, by whoever wants it first. The samples
// are written once, by whoever decodes, before the state leaves kDecoding,
// and read only by those who have seen kReady: no lock guards them.
struct SdlMixerAudio::ClipData {
  enum State { kQueued, kDecoding, kReady, kFailed };

  ClipData(std::string file, int frequency, int channels)
      : file(std::move(file)), frequency(frequency), channels(channels) {}

  // True once the samples are in (false when the file could not be read),
  // decoding them here if nobody has begun, else waiting for whoever has.
  bool Wait() {
    if (!TryDecode()) {
      MutexLock lock(mutex);
      lock.Wait(done, [&] { return state.load() >= kReady; });
    }
    return Ready();
  }
  // Decodes unless someone else has begun; false then.
  bool TryDecode() {
    int expected = kQueued;
    if (!state.compare_exchange_strong(expected, kDecoding)) return expected >= kReady;
    const bool decoded = Decode();
    {
      // Under the lock, so that no waiter checks the state between this and
      // the notification and then sleeps through it.
      MutexLock lock(mutex);
      state.store(decoded ? kReady : kFailed);
    }
    done.notify_all();
    return true;
  }
  bool Ready() const { return state.load(std::memory_order_acquire) == kReady; }
  size_t bytes() const { return static_cast<size_t>(frames) * static_cast<size_t>(channels) * sizeof(float); }

  const std::string file;
  const int frequency;  // the mix's
  const int channels;
  std::unique_ptr<float[], SdlFree> samples;  // interleaved, in the mix format
  int64_t frames = 0;

 private:
  bool Decode();
  bool DecodeCompressed();

  std::atomic<int> state{kQueued};
  Mutex mutex;  // only for waiting on `done`
  std::condition_variable done;
};

struct SdlMixerAudio::Device {
  // Set while the device opens, before the mix is hooked in, and only read
  // after that.
  bool open = false;
  bool recordsToFile = false;
  SDL_AudioDeviceID id = 0;  // the mixer's device, 0 when unknown
  bool restsWhenSilent = false;
  int frequency = 0;
  int channels = 0;
  int bufferFrames = 0;

  // Who owns what: the audio thread (SDL's, inside the mix) and the thread
  // that owns the outputs. They meet only in the ring, from the outputs to
  // the mix, and in the atomics below it.
  ThreadRole audio;
  ThreadRole control;

  SpscRing<Command, kCommands> commands;

  // The audio thread's.
  std::vector<Voice> voices EARWISE_GUARDED_BY(audio);  // sized when the device opens
  int silentFrames EARWISE_GUARDED_BY(audio) = 0;
  std::optional<TruePeakLimiter> limiter;  // its state is the audio thread's, its figures atomics

  // Written by the audio thread, read by any.
  std::vector<std::atomic<uint64_t>> ended;  // per voice: the latest play on it that no longer sounds
  std::atomic<int64_t> mixedFrames{0};
  std::atomic<int64_t> rests{0};  // times the audio thread went to rest
  // True from the moment the audio thread decides to rest until it or a
  // waker ends the rest.
  std::atomic<bool> resting{false};
  Wakeup restEnds;
  // Set by other threads for the audio thread.
  std::atomic<bool> closing{false};
  std::atomic<int> mixWaiters{0};  // threads in WaitUntilMixed: no rest meanwhile
  Wakeup mixed;                    // posted after every buffer while someone waits
  std::atomic<PostMixHook*> hook{nullptr};
  std::atomic<bool> inHook{false};  // the audio thread is calling `hook`

  // The outputs' thread's.
  struct VoiceState {
    uint64_t played = 0;   // the latest play sent to the voice
    bool stopped = false;  // and stopped since (it may still be fading)
  };
  std::vector<VoiceState> voiceStates EARWISE_GUARDED_BY(control);
  // Clips the audio thread may still be reading, each until the play that
  // reads it has ended: a clip let go of mid-note stays whole until then.
  struct Kept {
    int voice;
    uint64_t play;
    std::shared_ptr<const ClipData> clip;
  };
  std::vector<Kept> kept EARWISE_GUARDED_BY(control);
  std::vector<int> freeOutputs EARWISE_GUARDED_BY(control);
  uint64_t plays EARWISE_GUARDED_BY(control) = 0;
  bool stalled EARWISE_GUARDED_BY(control) = false;  // the ring was found full

  ~Device() {
    if (open) {
      closing.store(true);
      Wake();
      Mix_SetPostMix(nullptr, nullptr);  // waits for the mix under way
      Mix_CloseAudio();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      // A recording says what the limiter did to it, for the sound check.
      if (recordsToFile) {
        const auto figures = Limiting();
        SDL_Log("audio: limiter: largest gain reduction %.2f dB, %.3f s of %.3f s mixed under reduction",
                figures.largestReductionDb, figures.limitedSeconds, figures.mixedSeconds);
      }
    }
    delete hook.load();
  }

  // Before the mix is hooked in: the voices and the outputs' slots.
  void Prepare(int outputs) {
    audio.Assume();
    control.Assume();
    const auto count = static_cast<size_t>(outputs * kVoicesPerOutput);
    voices.assign(count, Voice(frequency));
    ended = std::vector<std::atomic<uint64_t>>(count);
    voiceStates.assign(count, {});
    for (int slot = outputs - 1; slot >= 0; --slot) freeOutputs.push_back(slot);
    limiter.emplace(frequency, channels);
  }

  SdlMixerAudio::LimiterFigures Limiting() const {
    return {limiter->largestReductionDb(), static_cast<double>(limiter->limitedFrames()) / frequency,
            static_cast<double>(limiter->processedFrames()) / frequency};
  }

  // Any thread: ends a rest, if the audio thread rests or is about to. Each
  // side sets its flag, then reads the other's (the ring, a waiter, closing
  // against `resting`), so one of the two always sees the other.
  void Wake() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (resting.exchange(false)) restEnds.Post();
  }
  bool Resting() const { return resting.load() && commands.Empty(); }

  // --- On the outputs' thread ---------------------------------------------

  // A slot of two voices, or -1 when all are taken.
  int TakeOutput() {
    control.Assume();
    if (!open) return -1;
    if (freeOutputs.empty()) {
      SDL_Log("audio: no room for another output; it stays silent");
      return -1;
    }
    const int slot = freeOutputs.back();
    freeOutputs.pop_back();
    return slot;
  }
  void GiveBack(int slot) {
    control.Assume();
    for (int k = 0; k < kVoicesPerOutput; ++k) Stop(slot * kVoicesPerOutput + k);
    freeOutputs.push_back(slot);
    std::sort(freeOutputs.rbegin(), freeOutputs.rend());  // the lowest is taken first
  }

  // The latest play on the voice still sounds (maybe fading out).
  bool Sounding(int voice) const EARWISE_REQUIRES(control) {
    return ended[static_cast<size_t>(voice)].load(std::memory_order_acquire) <
           voiceStates[static_cast<size_t>(voice)].played;
  }
  bool Playing(int voice) const {
    control.Assume();
    return Sounding(voice) && !voiceStates[static_cast<size_t>(voice)].stopped;
  }
  bool Busy(int voice) const {
    control.Assume();
    return Sounding(voice);
  }

  void Play(int voice, std::shared_ptr<const ClipData> clip, float gain) {
    control.Assume();
    const uint64_t play = plays + 1;
    Command command;
    command.kind = Command::kPlay;
    command.voice = voice;
    command.play = play;
    command.gain = gain;
    command.samples = clip->samples.get();
    command.frames = clip->frames;
    if (!Send(command)) return;
    plays = play;
    voiceStates[static_cast<size_t>(voice)] = {play, false};
    kept.push_back({voice, play, std::move(clip)});
  }
  // Fades the voice's note out; false when it was not playing.
  bool Stop(int voice) {
    control.Assume();
    if (!Playing(voice)) return false;
    VoiceState& state = voiceStates[static_cast<size_t>(voice)];
    Command command;
    command.kind = Command::kStop;
    command.voice = voice;
    command.play = state.played;
    Send(command);
    state.stopped = true;
    return true;
  }
  void SetGain(int voice, float gain) {
    control.Assume();
    if (!Playing(voice)) return;  // the next play starts at the new gain
    Command command;
    command.kind = Command::kGain;
    command.voice = voice;
    command.play = voiceStates[static_cast<size_t>(voice)].played;
    command.gain = gain;
    Send(command);
  }

  // Lets go of the clips whose plays have ended.
  void Reap() EARWISE_REQUIRES(control) {
    std::erase_if(kept, [&](const Kept& k) {
      return ended[static_cast<size_t>(k.voice)].load(std::memory_order_acquire) >= k.play;
    });
  }

  bool Send(const Command& command) EARWISE_REQUIRES(control) {
    Reap();
    // Full only while the audio thread stands still (a stalled device): it
    // gets a moment to catch up, then the command is dropped rather than
    // the app held up, and later ones are dropped at once until it moves.
    for (int tries = 0; !commands.Push(command); ++tries) {
      Wake();
      if (stalled || tries == 200) {
        if (!stalled) SDL_Log("audio: the mixer takes no notes; they are dropped until it does");
        stalled = true;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    stalled = false;
    Wake();
    return true;
  }

  // --- On the audio thread ------------------------------------------------

  // The last stage before the device, called with what SDL_mixer made of
  // its own channels: silence, since every note is one of our voices.
  static void PostMix(void* self, Uint8* stream, int bytes) {
    auto* device = static_cast<Device*>(self);
    device->Mix(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float) * device->channels));
  }

  void Mix(float* samples, int frames) {
    audio.Assume();
    {
      LockFreeStretch mixing;
      TakeCommands();
      MixVoices(samples, frames);
      limiter->Process(samples, frames);
    }
    Listen(samples, frames);  // a measurement's code, not the mixer's
    {
      LockFreeStretch counting;
      mixedFrames.store(mixedFrames.load(std::memory_order_relaxed) + frames, std::memory_order_release);
      for (int waiting = mixWaiters.load(); waiting > 0; --waiting) mixed.Post();
      if (!QuietFor(samples, frames)) return;
    }
    Rest();
  }

  void TakeCommands() EARWISE_REQUIRES(audio) {
    Command command;
    while (commands.Pop(command)) {
      Voice& v = voices[static_cast<size_t>(command.voice)];
      switch (command.kind) {
        case Command::kPlay:
          if (v.samples) End(command.voice);  // stopped twice within one fade: the older note gives way
          v.samples = command.samples;
          v.frames = command.frames;
          v.at = 0;
          v.play = command.play;
          v.stopping = false;
          // A new note starts at its volume at once: the clip itself fades in.
          v.target = command.gain;
          v.ramp.Reset(command.gain);
          break;
        case Command::kGain:
          if (v.play == command.play && !v.stopping) v.target = command.gain;
          break;
        case Command::kStop:
          // Faded within a few milliseconds instead of cut, which would click.
          if (v.play == command.play) {
            v.stopping = true;
            v.target = 0;
          }
          break;
      }
    }
  }

  void MixVoices(float* samples, int frames) EARWISE_REQUIRES(audio) {
    for (size_t i = 0; i < voices.size(); ++i) {
      Voice& v = voices[i];
      if (!v.samples) continue;
      const int n = static_cast<int>(std::min<int64_t>(frames, v.frames - v.at));
      v.ramp.MixInto(samples, v.samples + v.at * channels, n, channels, v.target);
      v.at += n;
      if (v.at >= v.frames || (v.stopping && v.ramp.gain() == 0)) End(static_cast<int>(i));
    }
  }

  // The voice lets go of its clip, and its play is over for everyone.
  void End(int voice) EARWISE_REQUIRES(audio) {
    Voice& v = voices[static_cast<size_t>(voice)];
    v.samples = nullptr;
    ended[static_cast<size_t>(voice)].store(v.play, std::memory_order_release);
  }

  // The hook is swapped without a lock: SetHook exchanges the pointer, then
  // waits until no call is under way, so a call that read the old pointer
  // has ended before the old hook is deleted.
  void Listen(const float* samples, int frames) {
    inHook.store(true);
    if (PostMixHook* listener = hook.load()) (*listener)(samples, frames);
    inHook.store(false, std::memory_order_release);
  }
  void SetHook(PostMixHook listener) {
    PostMixHook* old = hook.exchange(listener ? new PostMixHook(std::move(listener)) : nullptr);
    while (inHook.load()) std::this_thread::yield();
    delete old;
  }

  // True once nothing has sounded for a while and the thread may rest.
  bool QuietFor(const float* samples, int frames) EARWISE_REQUIRES(audio) {
    if (!restsWhenSilent) return false;
    bool silent = limiter->gain() >= 0.999f;
    for (const Voice& v : voices) silent = silent && !v.samples;
    for (int i = 0; silent && i < frames * channels; ++i) silent = samples[i] == 0;
    silentFrames = silent ? silentFrames + frames : 0;
    return silentFrames >= kRestAfterSeconds * frequency;
  }

  // At the end of a buffer, once nothing has played for a while: the thread
  // waits here, inside SDL's callback, until a note or a waiter comes (or
  // kLongestRest passes). Pausing SDL's device would not do: its thread
  // still wakes for every buffer to write silence. This is the audio
  // thread's one wait, and it is not on another thread: nothing is due to
  // be mixed, every thread that brings something ends it with a post that
  // never blocks, and no lock is held here that another thread would want
  // (the device lock SDL holds around the callback is taken elsewhere only
  // to hook the mix in and out, after a wake-up, and by HoldMixer on the
  // disk driver, which never rests). The device meanwhile plays nothing,
  // which is what it was playing.
  void Rest() EARWISE_REQUIRES(audio) {
    const bool wasResting = resting.exchange(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!commands.Empty() || mixWaiters.load() > 0 || closing.load()) {
      resting.store(false);
      silentFrames = 0;
      return;
    }
    if (!wasResting) rests.fetch_add(1);
    restEnds.WaitFor(kLongestRest);
    // Woken: mix on until silent again. Else still silent: back to rest
    // after the next buffer.
    if (!resting.load()) silentFrames = 0;
  }
};

// Reads WAV files straight into the mix format: SDL_LoadWAV, then one pass
// from 16-bit integers to floats (a mono clip stays mono on a mono device),
// or SDL's converter for anything else. Mix_LoadWAV would do the same
// through a generic converter at several times the cost.
bool SdlMixerAudio::ClipData::Decode() {
  if (file.size() > 4 && file.compare(file.size() - 4, 4, ".ogg") == 0) return DecodeCompressed();
  SDL_AudioSpec wavFormat{};
  Uint8* wav = nullptr;
  Uint32 wavBytes = 0;
  if (!SDL_LoadWAV(file.c_str(), &wavFormat, &wav, &wavBytes)) {
    SDL_Log("audio: cannot read %s (%s)", file.c_str(), SDL_GetError());
    return false;
  }
  Uint8* decoded = nullptr;
  Uint32 bytes = 0;
  if (wavFormat.format == AUDIO_S16LSB && wavFormat.freq == frequency && wavFormat.channels >= 1 &&
      wavFormat.channels <= 2) {
    const int inChannels = wavFormat.channels;
    const size_t count = wavBytes / (2u * static_cast<unsigned>(inChannels));
    bytes = static_cast<Uint32>(count * static_cast<size_t>(channels) * sizeof(float));
    decoded = static_cast<Uint8*>(SDL_malloc(std::max<Uint32>(bytes, 1)));
    if (decoded) {
      const Uint8* in = wav;
      auto* out = reinterpret_cast<float*>(decoded);
      for (size_t f = 0; f < count; ++f) {
        float frame[2];
        for (int c = 0; c < inChannels; ++c, in += 2)
          frame[c] = static_cast<float>(static_cast<int16_t>(in[0] | in[1] << 8)) / 32768.0f;
        if (inChannels == 1) frame[1] = frame[0];
        if (channels == 1) *out++ = inChannels == 1 ? frame[0] : (frame[0] + frame[1]) / 2;
        else *out++ = frame[0], *out++ = frame[1];
      }
    }
  } else {
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_F32SYS,
                          static_cast<Uint8>(channels), frequency) >= 0) {
      cvt.len = static_cast<int>(wavBytes);
      cvt.buf = static_cast<Uint8*>(SDL_malloc(static_cast<size_t>(wavBytes) * std::max(1, cvt.len_mult)));
      if (cvt.buf) {
        SDL_memcpy(cvt.buf, wav, wavBytes);
        if (SDL_ConvertAudio(&cvt) == 0) {
          decoded = cvt.buf;
          bytes = static_cast<Uint32>(cvt.len_cvt);
        } else {
          SDL_free(cvt.buf);
        }
      }
    }
  }
  SDL_FreeWAV(wav);
  if (!decoded) {
    SDL_Log("audio: cannot convert %s", file.c_str());
    return false;
  }
  samples.reset(reinterpret_cast<float*>(decoded));
  frames = bytes / (sizeof(float) * static_cast<unsigned>(channels));
  return true;
}

// Compressed clips (the web app's Ogg Vorbis, which a phone downloads, should
// a desktop be given them) go through SDL_mixer's own decoder, which
// converts them to the mix format too; the samples are copied out of its
// chunk, so the mix never holds one of SDL_mixer's.
bool SdlMixerAudio::ClipData::DecodeCompressed() {
  Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromFile(file.c_str(), "rb"), 1);
  if (!chunk) {
    SDL_Log("audio: cannot read %s (%s)", file.c_str(), Mix_GetError());
    return false;
  }
  const size_t count = chunk->alen / (sizeof(float) * static_cast<unsigned>(channels));
  auto* decoded =
      static_cast<float*>(SDL_malloc(std::max<size_t>(count * static_cast<size_t>(channels), 1) * sizeof(float)));
  if (decoded) SDL_memcpy(decoded, chunk->abuf, count * static_cast<size_t>(channels) * sizeof(float));
  Mix_FreeChunk(chunk);
  if (!decoded) {
    SDL_Log("audio: cannot convert %s", file.c_str());
    return false;
  }
  samples.reset(decoded);
  frames = count;
  return true;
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
      MutexLock lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  void Add(std::shared_ptr<ClipData> clip) EARWISE_EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      queue_.push_back(std::move(clip));
    }
    wake_.notify_one();
  }
  // Decodes the next queued clip on the calling thread; false when none is
  // left.
  bool DecodeNext() EARWISE_EXCLUDES(mutex_) {
    std::shared_ptr<ClipData> clip;
    {
      MutexLock lock(mutex_);
      if (queue_.empty()) return false;
      clip = std::move(queue_.front());
      queue_.pop_front();
    }
    if (clip.use_count() > 1) clip->TryDecode();
    return true;
  }
  // Blocks until everything queued so far is decoded; for measurements.
  void Drain() EARWISE_EXCLUDES(mutex_) {
    if (threads_.empty())
      while (DecodeNext()) {
      }
    MutexLock lock(mutex_);
    lock.Wait(idle_, [&]() EARWISE_REQUIRES(mutex_) { return queue_.empty() && busy_ == 0; });
  }

 private:
  void Run() EARWISE_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    while (true) {
      lock.Wait(wake_, [&]() EARWISE_REQUIRES(mutex_) { return stop_ || !queue_.empty(); });
      if (stop_) return;
      std::shared_ptr<ClipData> clip = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.Unlock();
      // A clip nobody holds any more (an instrument switched again) is skipped.
      if (clip.use_count() > 1) clip->TryDecode();
      clip.reset();
      lock.Lock();
      --busy_;
      if (queue_.empty() && busy_ == 0) idle_.notify_all();
    }
  }

  Mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::shared_ptr<ClipData>> queue_ EARWISE_GUARDED_BY(mutex_);
  bool stop_ EARWISE_GUARDED_BY(mutex_) = false;
  int busy_ EARWISE_GUARDED_BY(mutex_) = 0;  // clips being decoded now
  std::vector<std::thread> threads_;         // started and joined by the owner's thread only
};

namespace {

// Decoding runs while the first frames are drawn: it takes the cores this
// process may use (its affinity, not the machine's count) less the one the
// screen needs, a few at most. On two cores a start drew its first frame
// with four decoders beside it and took half again as long.
unsigned DefaultDecodeThreads() {
  unsigned cores = std::thread::hardware_concurrency();
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) == 0) cores = static_cast<unsigned>(CPU_COUNT(&usable));
#endif
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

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
  double length() const override { return data_->Wait() ? static_cast<double>(data_->frames) / data_->frequency : 0; }
  // The samples, waiting for them if they are still being decoded: a key
  // pressed while its bank loads sounds a moment late rather than not at
  // all. Null when the file could not be read.
  std::shared_ptr<const SdlMixerAudio::ClipData> Decoded() const { return data_->Wait() ? data_ : nullptr; }
  // Bytes of samples when decoded, without waiting.
  size_t ReadyBytes() const { return data_->Ready() ? data_->bytes() : 0; }

 private:
  std::string path_;
  std::shared_ptr<SdlMixerAudio::ClipData> data_;
};

// An output owns two voices and plays on one of them at a time.
class MixerOutput : public AudioOutput {
 public:
  MixerOutput(std::shared_ptr<SdlMixerAudio::Device> device)
      : device_(std::move(device)), slot_(device_->TakeOutput()) {}
  ~MixerOutput() override {
    if (slot_ >= 0) device_->GiveBack(slot_);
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
    if (slot_ >= 0) device_->SetGain(Current(), Heard());
  }
  float volume() const override { return volume_; }
  void SetClipGain(float gain) override {
    clipGain_ = gain;
    if (slot_ >= 0) device_->SetGain(Current(), Heard());
  }
  float clipGain() const override { return clipGain_; }
  void Play() override {
    auto* clip = dynamic_cast<MixerClip*>(clip_.get());
    if (slot_ < 0 || !clip) return;
    auto decoded = clip->Decoded();
    if (!decoded) return;  // a file that could not be read is silent
    Stop();                // from the start: the note still ringing fades out
    // Stopped twice within one fade, the output is back on a voice that
    // still fades out: the other one, if free by now, lets that fade end.
    if (device_->Busy(Current()) && !device_->Busy(Other())) current_ = 1 - current_;
    device_->Play(Current(), std::move(decoded), Heard());
  }
  void Stop() override {
    if (slot_ >= 0 && device_->Stop(Current())) current_ = 1 - current_;
  }
  bool IsPlaying() const override {
    // Stopped twice without a note between, the output is back on a voice
    // whose note is still fading out: stopped all the same.
    return slot_ >= 0 && device_->Playing(Current());
  }

 private:
  int Current() const { return slot_ * kVoicesPerOutput + current_; }
  int Other() const { return slot_ * kVoicesPerOutput + 1 - current_; }
  float Heard() const { return std::clamp(volume_ * clipGain_, 0.f, 1.f); }

  std::shared_ptr<SdlMixerAudio::Device> device_;
  const int slot_;  // -1: silent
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
                                                : DefaultDecodeThreads()) {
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
  // SDL_mixer's own channels would have to be started and stopped under the
  // device's lock, and their effects allocate a buffer for every channel and
  // every buffer: the voices are ours, and SDL_mixer keeps none.
  Mix_AllocateChannels(0);
  device_->Prepare(std::max(1, options.channels));
  device_->open = true;
  // Under the device's lock: the audio thread sees everything set above.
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
bool SdlMixerAudio::Resting() const { return device_->Resting(); }
int64_t SdlMixerAudio::Rests() const { return device_->rests.load(); }

void SdlMixerAudio::SetPostMixHook(PostMixHook hook) { device_->SetHook(std::move(hook)); }

double SdlMixerAudio::MixedSeconds() const {
  if (!device_->open) return 0;
  return static_cast<double>(device_->mixedFrames.load(std::memory_order_acquire)) / device_->frequency;
}

bool SdlMixerAudio::WaitUntilMixed(double seconds, double timeoutSeconds) {
  Device& device = *device_;
  if (!device.open) return false;
  const auto frames = static_cast<int64_t>(std::ceil(seconds * device.frequency));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                               std::chrono::duration<double>(timeoutSeconds));
  device.mixWaiters.fetch_add(1);  // no rest while someone waits
  device.Wake();
  bool mixed = false;
  while (!(mixed = device.mixedFrames.load(std::memory_order_acquire) >= frames)) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) break;
    // Posted after every buffer; a slice at a time, so that two waiters
    // taking each other's posts still look often enough.
    device.mixed.WaitFor(std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(20)));
  }
  device.mixWaiters.fetch_sub(1);
  return mixed;
}

// SDL's device lock is taken by SDL around every buffer.
void SdlMixerAudio::HoldMixer() {
  if (device_->open && device_->recordsToFile && device_->id != 0) SDL_LockAudioDevice(device_->id);
}
void SdlMixerAudio::ReleaseMixer() {
  if (device_->open && device_->recordsToFile && device_->id != 0) SDL_UnlockAudioDevice(device_->id);
}

std::shared_ptr<AudioClip> SdlMixerAudio::LoadClip(const std::string& resourcePath) {
  if (!device_->open) return nullptr;
  if (auto it = clips_.find(resourcePath); it != clips_.end())
    if (auto clip = it->second.lock()) return clip;
  auto file = resources_.ClipFile(resourcePath);
  if (!file) return nullptr;
  auto data = std::make_shared<ClipData>(file->string(), device_->frequency, device_->channels);
  if (!loader_) loader_ = std::make_unique<Loader>(decodeThreads_);
  loader_->Add(data);
  auto clip = std::make_shared<MixerClip>(resourcePath, std::move(data));
  clips_[resourcePath] = clip;
  return clip;
}

std::unique_ptr<AudioOutput> SdlMixerAudio::CreateOutput() { return std::make_unique<MixerOutput>(device_); }

size_t SdlMixerAudio::LiveClipBytes() const {
  size_t bytes = 0;
  for (const auto& [path, weak] : clips_)
    if (auto clip = weak.lock()) bytes += static_cast<const MixerClip&>(*clip).ReadyBytes();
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
