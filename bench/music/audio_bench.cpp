// Sound benchmarks on the desktop outputs, run on SDL's disk driver (the
// mixed stream is written to /dev/null at the device's pace) unless
// SDL_AUDIODRIVER says otherwise:
//   PressToSound  from Play() to the first non-silent frame of the mixed
//                 stream, over many presses; the goal is the next buffer.
//                 /0 on the disk driver, which never rests; /1 on the dummy
//                 driver with every press made while the mixer rests. Also
//                 how long the Play() call itself takes on the pressing
//                 thread (call_p50_us, call_p99_us, call_max_us), which is
//                 the time it waits for the audio thread, if it waits.
//                 bench/music/press-to-sound.sh runs it beside another
//                 commit's mixer.
//   LoadBank      reading the 36 clips of one instrument (an instrument
//                 switch) until every one is decoded, and what of that the
//                 main thread spends (main_thread_ms); goal under 10 ms.
//   BankMemory    decoded bytes held by the three banks of each instrument.
//   Limiter       the mix's last stage on the audio thread: the time one
//                 256-frame mono buffer (5.8 ms of sound) spends in the
//                 true-peak limiter; /0 under the ceiling, /1 limiting all
//                 the time.
// The rendered samples are used when the build has them; otherwise clips of
// the same shape (2.5 s, mono, 16-bit, 44.1 kHz) are made in a temp folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "host/desktop/mix_stages.h"
#include "host/desktop/sdl_mixer_audio.h"
#include "samplegen/wav.h"

namespace earwise {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* kInstruments[] = {"piano", "guitar", "bass"};
const char* kNoteFiles[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

std::string ClipPath(const char* instrument, int octave, int note) {
  return std::string("Audio/") + instrument + "/" + std::to_string(octave) + "/" + kNoteFiles[note];
}

void WriteToneWav(const fs::path& file, double seconds, double hz) {
  const int rate = 44100;
  // A cosine, so the very first frame is already loud.
  std::vector<float> samples(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(8000.0 / 32767 * std::cos(2 * M_PI * hz * static_cast<double>(i) / rate));
  samplegen::writeWav16(file, samples, rate);
}

// The resources to measure with, made once.
const Resources& BenchResources() {
  static const Resources resources = [] {
    const char* env = std::getenv("EARWISE_RESOURCES");
    fs::path rendered = env ? fs::path(env) : fs::path(EARWISE_DEFAULT_RESOURCES);
    if (Resources(rendered).ClipFile("Audio/piano/3/C")) {
      std::printf("clips: rendered samples in %s\n", rendered.c_str());
      return Resources(rendered);
    }
    fs::path made = fs::temp_directory_path() / "earwise_bench_audio";
    for (const char* instrument : kInstruments)
      for (int octave = 2; octave <= 4; ++octave)
        for (int n = 0; n < 12; ++n)
          if (!fs::exists(made / (ClipPath(instrument, octave, n) + ".wav")))
            WriteToneWav(made / (ClipPath(instrument, octave, n) + ".wav"), 2.5,
                         440 * std::pow(2.0, (octave - 4) + (n - 9) / 12.0));
    std::printf("clips: no rendered samples, stand-in tones in %s\n", made.c_str());
    return Resources(made);
  }();
  return resources;
}

void UseDiskDriver() {
  setenv("SDL_AUDIODRIVER", "disk", 0);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

void PressToSound(benchmark::State& state) {
  const bool fromRest = state.range(1) != 0;
  if (fromRest) setenv("SDL_AUDIODRIVER", "dummy", 1);
  else UseDiskDriver();
  SdlMixerAudio audio(BenchResources());
  if (fromRest) unsetenv("SDL_AUDIODRIVER");
  if (!audio.open()) {
    state.SkipWithError("no audio device, not even SDL's disk driver");
    return;
  }
  auto clip = audio.LoadClip("Audio/piano/3/C");
  audio.WaitUntilLoaded();  // the first press would wait for the decoding
  std::unique_ptr<AudioOutput> outputs[3] = {audio.CreateOutput(), audio.CreateOutput(), audio.CreateOutput()};
  for (auto& output : outputs) output->SetVolume(0.85f);

  const int channels = audio.outputChannels();
  const double rate = audio.frequency();
  std::atomic<int64_t> mixedFrames{0};
  std::atomic<bool> armed{false};
  std::atomic<bool> lastBufferSilent{true};
  std::atomic<int64_t> soundFrame{-1};
  std::atomic<int64_t> soundNanos{0};
  audio.SetPostMixHook([&](const float* samples, int frames) {
    const int64_t base = mixedFrames.load();
    int first = -1;
    for (int f = 0; f < frames && first < 0; ++f)
      for (int c = 0; c < channels; ++c)
        if (samples[f * channels + c] != 0) {
          first = f;
          break;
        }
    lastBufferSilent = first < 0;
    if (first >= 0 && armed.exchange(false)) {
      auto at = Clock::now() + std::chrono::nanoseconds(static_cast<int64_t>(first / rate * 1e9));
      soundNanos = at.time_since_epoch().count();
      soundFrame = base + first;
    }
    mixedFrames += frames;
  });

  const int presses = static_cast<int>(state.range(0));
  std::vector<double> frames, millis, callMicros;
  for (auto _ : state) {
    for (int press = 0; press < presses; ++press) {
      AudioOutput& output = *outputs[press % 3];
      // Start from silence, as a press after a quiet moment does.
      for (auto& o : outputs) o->Stop();
      for (int k = 0; k < 400 && !lastBufferSilent; ++k) std::this_thread::sleep_for(std::chrono::microseconds(500));
      for (int k = 0; fromRest && k < 4000 && !audio.Resting(); ++k)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      std::this_thread::sleep_for(std::chrono::microseconds(500 + 997 * press % 5000));  // anywhere in a buffer
      soundFrame = -1;
      output.SetClip(clip);
      const int64_t atCall = mixedFrames.load();
      const auto calledAt = Clock::now();
      armed = true;
      output.Play();
      callMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - calledAt).count());
      for (int k = 0; k < 2000 && soundFrame.load() < 0; ++k)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      armed = false;
      if (soundFrame.load() < 0) continue;
      frames.push_back(static_cast<double>(soundFrame.load() - atCall));
      millis.push_back((soundNanos.load() - calledAt.time_since_epoch().count()) / 1e6);
    }
  }
  audio.SetPostMixHook(nullptr);
  if (frames.empty()) {
    state.SkipWithError("no press was heard");
    return;
  }
  state.counters["presses_heard"] = static_cast<double>(frames.size());
  state.counters["p50_frames"] = Percentile(frames, 0.5);
  state.counters["p95_frames"] = Percentile(frames, 0.95);
  state.counters["max_frames"] = Percentile(frames, 1.0);
  state.counters["p50_ms"] = Percentile(millis, 0.5);
  state.counters["p95_ms"] = Percentile(millis, 0.95);
  state.counters["buffer_frames"] = audio.bufferFrames();
  state.counters["call_p50_us"] = Percentile(callMicros, 0.5);
  state.counters["call_p99_us"] = Percentile(callMicros, 0.99);
  state.counters["call_max_us"] = Percentile(callMicros, 1.0);
  std::printf(
      "press to sound%s: p50 %.0f frames / %.2f ms, p95 %.0f frames / %.2f ms over %zu presses "
      "(buffer %d frames = %.2f ms at %.0f Hz); the Play() call p50 %.1f us, p99 %.1f us, max %.1f us\n",
      fromRest ? " from a resting mixer" : "", Percentile(frames, 0.5), Percentile(millis, 0.5),
      Percentile(frames, 0.95), Percentile(millis, 0.95), frames.size(), audio.bufferFrames(),
      audio.bufferFrames() / rate * 1e3, rate, Percentile(callMicros, 0.5), Percentile(callMicros, 0.99),
      Percentile(callMicros, 1.0));
}
BENCHMARK(PressToSound)->Args({200, 0})->Args({40, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

void LoadBank(benchmark::State& state) {
  UseDiskDriver();
  SdlMixerAudio audio(BenchResources());
  if (!audio.open()) {
    state.SkipWithError("no audio device");
    return;
  }
  const char* instrument = kInstruments[state.range(0)];
  double queuedMs = 0;
  int rounds = 0;
  for (auto _ : state) {
    std::vector<std::shared_ptr<AudioClip>> bank;
    auto start = Clock::now();
    for (int octave = 2; octave <= 4; ++octave)
      for (int n = 0; n < 12; ++n) bank.push_back(audio.LoadClip(ClipPath(instrument, octave, n)));
    // What the switch costs the main thread; the rest is the loader's.
    queuedMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ++rounds;
    audio.WaitUntilLoaded();
    benchmark::DoNotOptimize(bank.data());
    state.PauseTiming();
    bank.clear();  // freed, so the next round reads the files again
    state.ResumeTiming();
  }
  state.SetLabel(instrument);
  state.counters["clips"] = 36;
  state.counters["main_thread_ms"] = rounds ? queuedMs / rounds : 0;
}
BENCHMARK(LoadBank)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BankMemory(benchmark::State& state) {
  UseDiskDriver();
  SdlMixerAudio audio(BenchResources());
  if (!audio.open()) {
    state.SkipWithError("no audio device");
    return;
  }
  const char* instrument = kInstruments[state.range(0)];
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::shared_ptr<AudioClip>> banks;
    for (int octave = 2; octave <= 4; ++octave)
      for (int n = 0; n < 12; ++n) banks.push_back(audio.LoadClip(ClipPath(instrument, octave, n)));
    // The clips decode on the loader's threads; only decoded ones count.
    audio.WaitUntilLoaded();
    bytes = audio.LiveClipBytes();
  }
  state.SetLabel(instrument);
  state.counters["bank_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("three banks of %s: %.1f MiB decoded (%d Hz, %d channels)\n", instrument,
              static_cast<double>(bytes) / (1024.0 * 1024.0), audio.frequency(), audio.outputChannels());
}
BENCHMARK(BankMemory)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

void Limiter(benchmark::State& state) {
  constexpr int kFrames = 256;
  constexpr double kRate = 44100;
  const double amplitude = state.range(0) ? 2.0 : 0.5;
  // A second of a chord's worth of partials, cycled through buffer by buffer.
  std::vector<float> signal(static_cast<size_t>(kRate));
  for (size_t i = 0; i < signal.size(); ++i) {
    double t = static_cast<double>(i) / kRate, s = 0;
    for (double hz : {261.6, 329.6, 392.0}) s += std::sin(2 * 3.14159265358979 * hz * t) / 3;
    signal[i] = static_cast<float>(amplitude * s);
  }
  TruePeakLimiter limiter(kRate, 1);
  std::vector<float> buffer(kFrames);
  size_t at = 0;
  for (auto _ : state) {
    std::copy_n(signal.begin() + static_cast<long>(at), kFrames, buffer.begin());
    at = (at + kFrames) % (signal.size() - kFrames);
    limiter.Process(buffer.data(), kFrames);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["reduction_dB"] = limiter.largestReductionDb();
}
BENCHMARK(Limiter)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace earwise

BENCHMARK_MAIN();
