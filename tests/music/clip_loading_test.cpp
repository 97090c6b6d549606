// Clips are decoded on a thread of their own while the app starts: a note
// played before its bank is in still sounds, in full, on the real desktop
// host and SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/desktop/desktop_host.h"
#include "host/desktop/sdl_mixer_audio.h"
#include "platform/input.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "samplegen/wav.h"

namespace earwise {
namespace {

namespace fs = std::filesystem;

void WriteWav(const fs::path& file, double seconds, int channels, int rate = 44100) {
  std::vector<float> samples(static_cast<size_t>(seconds * rate) * static_cast<size_t>(channels));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(8000.0 / 32767 * std::cos(i * 0.05));
  samplegen::writeWav16(file, samples, rate, channels);
}

const char* kNotes[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

std::string NotePath(int octave, int note) { return "Audio/piano/" + std::to_string(octave) + "/" + kNotes[note]; }

class ClipLoadingTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    root = fs::temp_directory_path() / ("earwise_loading_" + std::to_string(::getpid()));
    for (int octave = 2; octave <= 4; ++octave)
      for (int n = 0; n < 12; ++n) WriteWav(root / (NotePath(octave, n) + ".wav"), 2.5, 1);
    WriteWav(root / "Audio/stereo.wav", 1.0, 2);
    WriteWav(root / "Audio/slow.wav", 1.0, 1, 22050);
    fs::create_directories(root / "Audio");
    std::ofstream(root / "Audio/broken.wav") << "RIFF, but nothing after it";
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

// Every press comes while the 36 clips are still being read: each one
// plays the clip it asked for, whole, whether it was decoded by the loader,
// is being decoded right then, or not yet begun.
TEST_F(ClipLoadingTest, NotesPlayedWhileTheirBankLoadsSoundWhole) {
  Resources resources(root);
  SdlMixerAudio audio(resources);
  ASSERT_TRUE(audio.open());
  std::vector<std::shared_ptr<AudioClip>> bank;
  for (int octave = 2; octave <= 4; ++octave)
    for (int n = 0; n < 12; ++n) bank.push_back(audio.LoadClip(NotePath(octave, n)));
  auto output = audio.CreateOutput();
  // From the last clip queued to the first, so the presses meet clips in
  // every state of loading.
  for (auto it = bank.rbegin(); it != bank.rend(); ++it) {
    ASSERT_NE(*it, nullptr);
    output->SetClip(*it);
    output->Play();
    EXPECT_TRUE(output->IsPlaying()) << (*it)->path();
    EXPECT_NEAR((*it)->length(), 2.5, 0.01) << (*it)->path();
  }
  audio.WaitUntilLoaded();
  EXPECT_EQ(audio.LiveClipBytes(), 36u * static_cast<size_t>(2.5 * 44100) * sizeof(float) * audio.outputChannels())
      << "mono clips held once, in the mix format";
}

TEST_F(ClipLoadingTest, OtherFormatsAreConvertedAndUnreadableFilesAreSilent) {
  Resources resources(root);
  SdlMixerAudio audio(resources);
  ASSERT_TRUE(audio.open());
  auto output = audio.CreateOutput();
  struct Case {
    const char* path;
    double length;  // 0: silent
  } cases[] = {{"Audio/stereo", 1.0}, {"Audio/slow", 1.0}, {"Audio/broken", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto clip = audio.LoadClip(c.path);
    ASSERT_NE(clip, nullptr) << "the file exists; whether it reads shows when it is wanted";
    EXPECT_NEAR(clip->length(), c.length, 0.01);
    output->SetClip(clip);
    output->Play();
    EXPECT_EQ(output->IsPlaying(), c.length > 0);
  }
}

// The app's first frame goes up before the clips are in, and a key pressed
// right then (here in the very first frame) plays its note.
class KeyPlayer : public Component {
 public:
  std::vector<std::shared_ptr<AudioClip>> clips;
  std::unique_ptr<AudioOutput> output;
  void Press() {
    output->SetClip(clips.back());
    output->Play();
  }

 protected:
  void OnCreate() override {
    for (int octave = 2; octave <= 4; ++octave)
      for (int n = 0; n < 12; ++n) clips.push_back(audio().LoadClip(NotePath(octave, n)));
    output = audio().CreateOutput();
  }
};

TEST_F(ClipLoadingTest, AKeyPressedInTheFirstFrameOnTheDesktopHostSounds) {
  Resources resources(root);
  SdlMixerAudio audio(resources);
  ASSERT_TRUE(audio.open());
  DesktopHost::Options options;
  options.resources = root;
  options.audio = &audio;
  options.width = 320;
  options.height = 568;
  options.vsync = false;
  DesktopHost host(options);
  View* canvas = host.scene().CreateRoot("MainCanvas");
  View* key = canvas->AddChild("Key");
  key->rect.sizeDelta = {200, 200};
  key->image.emplace();
  auto* player = key->AddComponent<KeyPlayer>();
  key->button.emplace();
  key->button->onClick = [player] { player->Press(); };
  host.Frame(1.0 / 60);
  host.input().Tap(*key);
  ASSERT_NE(player->output->clip(), nullptr);
  EXPECT_EQ(player->output->clip()->path(), NotePath(4, 11));
  EXPECT_TRUE(player->output->IsPlaying());
}

}  // namespace
}  // namespace earwise
