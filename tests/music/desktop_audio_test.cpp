#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "host/desktop/mix_stages.h"
#include "host/desktop/sdl_mixer_audio.h"
#include "samplegen/loudness.h"
#include "samplegen/pitch.h"
#include "samplegen/wav.h"

namespace earwise {
namespace {

namespace fs = std::filesystem;

void WriteWav(const fs::path& file, const std::vector<double>& samples) {
  samplegen::writeWav16(file, std::vector<float>(samples.begin(), samples.end()), 44100);
}

void WriteToneWav(const fs::path& file, double seconds) {
  std::vector<double> samples(static_cast<size_t>(seconds * 44100));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 8000.0 / 32767 * std::cos(static_cast<double>(i) * 0.0627);
  WriteWav(file, samples);
}

// A level held at 0.9 after a 10 ms rise. Nothing in it moves from one
// sample to the next, so any cut or step in gain shows as the jump it is.
void WriteHeldLevelWav(const fs::path& file, double seconds) {
  std::vector<double> samples(static_cast<size_t>(seconds * 44100), 0.9);
  for (size_t i = 0; i < 441; ++i) samples[i] = 0.9 * static_cast<double>(i) / 441;
  WriteWav(file, samples);
}

class DesktopAudioTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    root = fs::temp_directory_path() / ("earwise_audio_" + std::to_string(::getpid()));
    WriteToneWav(root / "Audio/piano/3/C.wav", 1.0);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(DesktopAudioTest, StartsOnTheDummyDriverPlaysAndReportsPlaying) {
  Resources resources(root);
  SdlMixerAudio audio(resources);
  ASSERT_TRUE(audio.open()) << "the dummy driver always opens";
  EXPECT_EQ(audio.bufferFrames(), 256);

  auto clip = audio.LoadClip("Audio/piano/3/C");
  ASSERT_NE(clip, nullptr);
  EXPECT_NEAR(clip->length(), 1.0, 0.01);
  EXPECT_EQ(audio.LoadClip("Audio/piano/3/C"), clip) << "a clip already in memory is not read again";
  EXPECT_EQ(audio.LoadClip("Audio/piano/3/D"), nullptr) << "missing: the slot stays empty";

  std::unique_ptr<AudioOutput> outputs[3] = {audio.CreateOutput(), audio.CreateOutput(), audio.CreateOutput()};
  for (auto& output : outputs) {
    output->SetVolume(0.85f);
    EXPECT_FLOAT_EQ(output->volume(), 0.85f);
    EXPECT_FALSE(output->IsPlaying());
  }
  outputs[1]->SetClip(clip);
  outputs[1]->Play();
  EXPECT_TRUE(outputs[1]->IsPlaying());
  EXPECT_FALSE(outputs[0]->IsPlaying()) << "each output is its own channel";
  outputs[1]->Stop();
  EXPECT_FALSE(outputs[1]->IsPlaying());

  outputs[2]->SetClip(nullptr);
  outputs[2]->Play();  // an empty slot is silent
  EXPECT_FALSE(outputs[2]->IsPlaying());
  EXPECT_GT(audio.LiveClipBytes(), 0u);
}

TEST_F(DesktopAudioTest, WithoutADeviceEverythingIsSilentButWorks) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Resources resources(root);
  SdlMixerAudio audio(resources);
  EXPECT_FALSE(audio.open());
  EXPECT_EQ(audio.LoadClip("Audio/piano/3/C"), nullptr);
  auto output = audio.CreateOutput();
  output->SetVolume(0.5f);
  output->Play();
  EXPECT_FALSE(output->IsPlaying());
}

// While nothing sounds the audio thread rests, so an idle app does not wake
// for every buffer; a note wakes it at once, and neither the stop before the
// rest nor the note after it clicks.
TEST_F(DesktopAudioTest, TheMixerRestsWhileSilentAndTheNextNoteWakesItWithoutAClick) {
  WriteHeldLevelWav(root / "Audio/loud.wav", 0.5);
  Resources resources(root);
  SdlMixerAudio audio(resources);
  ASSERT_TRUE(audio.open());
  std::mutex mutex;
  std::vector<float> mixed;
  const int channels = audio.outputChannels();
  audio.SetPostMixHook([&](const float* samples, int frames) {
    std::lock_guard lock(mutex);
    for (int f = 0; f < frames; ++f) mixed.push_back(samples[channels * f]);
  });
  auto until = [](auto done) {
    for (int i = 0; i < 300 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  ASSERT_TRUE(until([&] { return audio.Resting(); })) << "silent from the start, the mixer never rested";
  const int64_t restsBefore = audio.Rests();

  auto clip = audio.LoadClip("Audio/loud");
  ASSERT_NE(clip, nullptr);
  auto output = audio.CreateOutput();
  output->SetVolume(0.85f);
  output->SetClip(clip);
  output->Play();
  EXPECT_FALSE(audio.Resting()) << "a note wakes the mixer at once";
  ASSERT_TRUE(until([&] {
    std::lock_guard lock(mutex);
    return !mixed.empty() && mixed.back() > 0.5f;
  })) << "the note was never heard";
  EXPECT_TRUE(output->IsPlaying());
  EXPECT_FALSE(audio.Resting()) << "no rest while a note sounds";
  output->Stop();  // in the middle of the held level: a fade, then the rest
  ASSERT_TRUE(until([&] { return audio.Resting(); })) << "silent again, the mixer never rested";
  EXPECT_GT(audio.Rests(), restsBefore);
  output->Play();  // the same note again, from rest
  ASSERT_TRUE(until([&] {
    std::lock_guard lock(mutex);
    return !mixed.empty() && mixed.back() > 0.5f;
  })) << "the note after the rest was never heard";
  audio.SetPostMixHook(nullptr);
  std::lock_guard lock(mutex);
  float jump = 0;
  for (size_t i = 1; i < mixed.size(); ++i) jump = std::max(jump, std::fabs(mixed[i] - mixed[i - 1]));
  // The clip rises in 10 ms and a stop fades in 5 ms: a step of a few
  // thousandths per sample at most; a cut or a ringing note left to rest would
  // step by as much as the note is loud.
  EXPECT_LT(jump, 0.01f);
}

// The desktop mix as the device gets it, recorded through SDL's disk driver
// (which mixes at the device's pace and writes nowhere).
class RecordedMixTest : public DesktopAudioTest {
 protected:
  void SetUp() override {
    DesktopAudioTest::SetUp();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    WriteHeldLevelWav(root / "Audio/loud.wav", 2.0);
  }
  void TearDown() override {
    unsetenv("SDL_DISKAUDIOFILE");
    DesktopAudioTest::TearDown();
  }

  void Record(SdlMixerAudio& audio) {
    const int channels = audio.outputChannels();
    audio.SetPostMixHook([this, channels](const float* samples, int frames) {
      std::lock_guard lock(mutex);
      for (int f = 0; f < frames; ++f) left.push_back(samples[channels * f]);
    });
  }
  void Mix(SdlMixerAudio& audio, double seconds) {
    ASSERT_TRUE(audio.WaitUntilMixed(audio.MixedSeconds() + seconds, 5.0));
  }
  // A new output rings `clip` at full volume, recorded from its start.
  std::unique_ptr<AudioOutput> RingLoud(SdlMixerAudio& audio, const std::shared_ptr<AudioClip>& clip) {
    auto output = audio.CreateOutput();
    output->SetVolume(1.0f);
    Record(audio);
    output->SetClip(clip);
    output->Play();
    Mix(audio, 0.1);
    return output;
  }
  std::vector<float> Recorded(SdlMixerAudio& audio) {
    audio.SetPostMixHook(nullptr);
    std::lock_guard lock(mutex);
    return left;
  }
  static float Peak(const std::vector<float>& s) {
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    return peak;
  }
  static float LargestJump(const std::vector<float>& s) {
    float jump = 0;
    for (size_t i = 1; i < s.size(); ++i) jump = std::max(jump, std::fabs(s[i] - s[i - 1]));
    return jump;
  }

  std::mutex mutex;
  std::vector<float> left;
};

TEST_F(RecordedMixTest, ThreeLoudNotesTogetherStayUnderTheCeilingBetweenSamplesToo) {
  Resources resources(root);
  SdlMixerAudio audio(resources);
  ASSERT_TRUE(audio.open());
  auto clip = audio.LoadClip("Audio/loud");
  ASSERT_NE(clip, nullptr);
  std::unique_ptr<AudioOutput> outputs[3] = {audio.CreateOutput(), audio.CreateOutput(), audio.CreateOutput()};
  Record(audio);
  for (auto& output : outputs) {
    output->SetVolume(1.0f);
    output->SetClip(clip);
    output->Play();  // 2.7 times full scale before the limiter
  }
  Mix(audio, 0.3);
  const auto mix = Recorded(audio);
  const float ceiling = TruePeakLimiter::FromDb(TruePeakLimiter::kCeilingDb);
  EXPECT_GT(Peak(mix), 0.9f * ceiling) << "the notes were heard";
  EXPECT_LE(samplegen::toDb(samplegen::truePeak(mix, audio.frequency())), TruePeakLimiter::kCeilingDb);
  const auto limiting = audio.Limiting();
  EXPECT_NEAR(limiting.largestReductionDb, 20 * std::log10(2.7 / ceiling), 0.3);
  EXPECT_GT(limiting.limitedSeconds, 0.25);
  EXPECT_GE(limiting.mixedSeconds, 0.3);
}

// A note cut off, or turned down in one step, jumps by a good part of its
// level (0.3 and more here); ramped, it moves less than 0.005 a sample.
TEST_F(RecordedMixTest, StoppingOrTurningDownARingingNoteRampsInsteadOfCutting) {
  Resources resources(root);
  SdlMixerAudio audio(resources);
  ASSERT_TRUE(audio.open());
  auto clip = audio.LoadClip("Audio/loud");
  auto output = RingLoud(audio, clip);
  // The bass's fade-out: the volume in big steps, then a stop.
  for (float volume : {0.66f, 0.33f}) {
    output->SetVolume(volume);
    Mix(audio, 0.02);
  }
  output->Stop();
  EXPECT_FALSE(output->IsPlaying()) << "stopped at once for the player, however long the fade";
  Mix(audio, 0.05);
  // Played again from the start, twice in a row: the ringing note fades.
  output->SetVolume(1.0f);
  output->SetClip(clip);
  output->Play();
  Mix(audio, 0.05);
  output->Play();
  EXPECT_TRUE(output->IsPlaying());
  Mix(audio, 0.05);
  const auto mix = Recorded(audio);
  EXPECT_GT(Peak(mix), 0.8f);
  EXPECT_LT(LargestJump(mix), 0.02f);
}

// Stopped twice without a note between (the second clip an empty slot), an
// output is back on the channel whose first note still fades out: it is
// stopped all the same, for the player that picks a free output.
TEST_F(RecordedMixTest, AnOutputStoppedTwiceIsNotPlayingWhileItsOldNoteFades) {
  Resources resources(root);
  SdlMixerAudio audio(resources);
  ASSERT_TRUE(audio.open());
  auto clip = audio.LoadClip("Audio/loud");
  auto output = audio.CreateOutput();
  output->SetClip(clip);
  output->Play();
  Mix(audio, 0.05);
  audio.HoldMixer();  // no buffer is mixed, so no fade ends, until released
  output->SetClip(clip);
  output->Play();  // the first note fades, the second starts on the other channel
  output->SetClip(nullptr);
  output->Play();  // the second fades; nothing starts
  EXPECT_FALSE(output->IsPlaying());
  audio.ReleaseMixer();
}

// An audio thread held up right after a stop (a loaded machine) must still
// mix the whole fade: freed on the clock instead, the channel would be cut
// while the thread waited.
TEST_F(RecordedMixTest, AStopFadesInFullEvenWhenTheMixerIsHeldUpAfterIt) {
  Resources resources(root);
  SdlMixerAudio audio(resources);
  ASSERT_TRUE(audio.open());
  auto clip = audio.LoadClip("Audio/loud");
  auto output = RingLoud(audio, clip);
  for (int stall : {60, 120}) {
    SCOPED_TRACE(stall);
    audio.HoldMixer();
    output->Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    audio.ReleaseMixer();
    Mix(audio, 0.05);
    output->Play();
    Mix(audio, 0.05);
  }
  const auto mix = Recorded(audio);
  EXPECT_GT(Peak(mix), 0.8f);
  EXPECT_LT(LargestJump(mix), 0.02f);
}

// Given another clip (an instrument switched, the old banks let go of), an
// output fades its note out, and the fade is mixed whole even though
// nothing else holds the old clip: the mixer keeps it until the fade ends.
TEST_F(RecordedMixTest, AClipLetGoOfWhileItsNoteFadesIsKeptUntilTheFadeEnds) {
  Resources resources(root);
  SdlMixerAudio audio(resources);
  ASSERT_TRUE(audio.open());
  auto clip = audio.LoadClip("Audio/loud");
  auto output = RingLoud(audio, clip);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    audio.HoldMixer();  // the fade has not begun when the clip is let go of
    output->SetClip(nullptr);
    clip.reset();
    audio.ReleaseMixer();
    Mix(audio, 0.05);
    EXPECT_EQ(audio.LiveClipBytes(), 0u) << "no bank holds it";
    clip = audio.LoadClip("Audio/loud");
    audio.WaitUntilLoaded();
    output->SetClip(clip);
    output->Play();
    Mix(audio, 0.05);
  }
  const auto mix = Recorded(audio);
  EXPECT_GT(Peak(mix), 0.8f);
  EXPECT_LT(LargestJump(mix), 0.02f) << "a fade cut short";
}

// The outputs' room is set when the device opens: one more is silent, and
// the room of an output that is gone is taken by the next.
TEST_F(RecordedMixTest, OutputsBeyondTheRoomAreSilentUntilOneIsGone) {
  Resources resources(root);
  SdlMixerAudio::Options options;
  options.channels = 2;
  SdlMixerAudio audio(resources, options);
  ASSERT_TRUE(audio.open());
  auto clip = audio.LoadClip("Audio/loud");
  auto first = audio.CreateOutput();
  auto second = audio.CreateOutput();
  auto third = audio.CreateOutput();
  third->SetClip(clip);
  third->Play();
  EXPECT_FALSE(third->IsPlaying()) << "no room";
  first.reset();
  auto fourth = audio.CreateOutput();
  for (auto* output : {fourth.get(), second.get(), third.get()}) {
    output->SetClip(clip);
    output->Play();
  }
  EXPECT_TRUE(fourth->IsPlaying()) << "in the room the first left";
  EXPECT_TRUE(second->IsPlaying());
  EXPECT_FALSE(third->IsPlaying());
  Mix(audio, 0.1);
  const float ceiling = TruePeakLimiter::FromDb(TruePeakLimiter::kCeilingDb);
  EXPECT_NEAR(audio.Limiting().largestReductionDb, 20 * std::log10(1.8 / ceiling), 0.3) << "two notes, not three";
}

// The hook is taken out without a lock, and once SetPostMixHook returns it
// is never called again (its captures may be gone).
TEST_F(RecordedMixTest, AHookTakenOutIsNeverCalledAgain) {
  Resources resources(root);
  SdlMixerAudio audio(resources);
  ASSERT_TRUE(audio.open());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> calls{0};
    audio.SetPostMixHook([&calls](const float*, int) { ++calls; });
    Mix(audio, 0.01 * (round % 3));
    audio.SetPostMixHook(nullptr);
    const int seen = calls.load();
    Mix(audio, 0.02);
    EXPECT_EQ(calls.load(), seen);
  }
}

}  // namespace
}  // namespace earwise
