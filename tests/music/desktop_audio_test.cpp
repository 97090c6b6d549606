#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/desktop/sdl_mixer_audio.h"

namespace earwise {
namespace {

namespace fs = std::filesystem;

void WriteToneWav(const fs::path& file, double seconds) {
  const int rate = 44100;
  const auto frames = static_cast<uint32_t>(seconds * rate);
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + frames * 2);
  out.write("WAVEfmt ", 8);
  u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  out.write("data", 4);
  u32(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::cos(i * 0.0627))));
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

}  // namespace
}  // namespace earwise
