// Checks every rendered clip in the resources folder: pitch and octave,
// onset, length, ending, loudness and true peak, and the two effect sounds. Runs on every
// build, because an out-of-tune sample teaches the user the wrong note.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "samplegen/loudness.h"
#include "samplegen/pitch.h"
#include "samplegen/wav.h"

#if defined(EARWISE_CLIPS_OGG)
#define STB_VORBIS_HEADER_ONLY  // the decoder is Debian's libstb
#include <stb/stb_vorbis.h>
#endif

namespace sg = earwise::samplegen;
namespace fs = std::filesystem;

namespace {

// The pitch mapping written out again rather than taken from the renderer,
// so a mistake in the renderer's mapping cannot agree with itself.
struct InstrumentCase {
  const char* folder;
  int soundingShift;  // sounding octave minus folder octave
};
constexpr InstrumentCase kInstrumentCases[] = {{"piano", 0}, {"guitar", 0}, {"bass", -1}};
constexpr int kFolderOctaves[] = {2, 3, 4};
constexpr const char* kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

double equalTemperedHz(int scientificOctave, int note) {
  return 440.0 * std::pow(2.0, (scientificOctave - 4) + (note - 9) / 12.0);
}

constexpr double kToleranceCents = 5.0;
constexpr double kAttackMs = 5.0;
constexpr double kEndSilence = 0.001;  // -60 dBFS over the last 10 ms

#if defined(EARWISE_CLIPS_OGG)
// The web app's clips, as Ogg Vorbis: decoded by stb_vorbis, as the web
// app's SDL_mixer decodes them, into what the checks read.
constexpr const char* kClipExtension = ".ogg";
sg::WavClip readClip(const fs::path& file) {
  int channels = 0, rate = 0;
  short* samples = nullptr;
  const int frames = stb_vorbis_decode_filename(file.c_str(), &channels, &rate, &samples);
  if (frames < 0 || channels < 1) throw std::runtime_error("cannot decode " + file.string());
  sg::WavClip clip{rate, channels, 16, {}};
  clip.mono.resize(static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    float sum = 0;
    for (int ch = 0; ch < channels; ++ch) sum += static_cast<float>(samples[f * channels + ch]) / 32768.0f;
    clip.mono[static_cast<size_t>(f)] = sum / static_cast<float>(channels);
  }
  free(samples);
  return clip;
}
#else
constexpr const char* kClipExtension = ".wav";
sg::WavClip readClip(const fs::path& file) { return sg::readWav(file); }
#endif

fs::path resourcesDir() {
#if !defined(EARWISE_CLIPS_OGG)  // the web's clips are only where the build encoded them
  if (const char* env = std::getenv("EARWISE_RESOURCES"); env != nullptr && *env != '\0') return env;
#endif
  return EARWISE_RESOURCES_DIR;
}

struct NoteClip {
  std::string name;  // "piano/2/C#"
  const InstrumentCase* instrument;
  int folderOctave;
  int note;
  double expectedHz;
  std::optional<sg::WavClip> wav;
};

double seconds(const sg::WavClip& w) { return static_cast<double>(w.mono.size()) / w.sampleRate; }

// First sample above -26 dB of the clip's peak: above the finger noise of a
// plucked string, below the note's own rise.
double attackMs(const sg::WavClip& w) {
  const auto onset = sg::firstIndexAbove(w.mono, 0.05 * sg::peakAbs(w.mono));
  return 1000.0 * static_cast<double>(onset) / w.sampleRate;
}

double tailPeak(const sg::WavClip& w) {
  const std::size_t tail = std::min(w.mono.size(), static_cast<std::size_t>(w.sampleRate / 100));
  return sg::peakAbs(std::span<const float>(w.mono).last(tail));
}

// The table of every note clip; the files are read once per test process,
// and only by the tests that look at them.
class RenderedSamples : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clips_ = new std::vector<NoteClip>();
    for (const auto& instrument : kInstrumentCases)
      for (int octave : kFolderOctaves)
        for (int note = 0; note < 12; ++note)
          clips_->push_back({std::string(instrument.folder) + "/" + std::to_string(octave) + "/" + kNoteNames[note],
                             &instrument, octave, note, equalTemperedHz(octave + instrument.soundingShift, note),
                             std::nullopt});
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
    loaded_ = false;
  }
  static const std::vector<NoteClip>& clips() { return *clips_; }
  static const std::vector<NoteClip>& loadedClips() {
    if (!loaded_) {
      for (auto& c : *clips_) {
        try {
          c.wav = readClip(resourcesDir() / "Audio" / (c.name + kClipExtension));
        } catch (const std::exception&) {
          // Reported by the format test; the others skip the clip.
        }
      }
      loaded_ = true;
    }
    return *clips_;
  }

 private:
  static std::vector<NoteClip>* clips_;
  static bool loaded_;
};
std::vector<NoteClip>* RenderedSamples::clips_ = nullptr;
bool RenderedSamples::loaded_ = false;

TEST_F(RenderedSamples, MappingPutsA4At440HzAndTheBassAnOctaveDown) {
  EXPECT_DOUBLE_EQ(equalTemperedHz(4, 9), 440.0);
  const auto find = [](const std::string& name) {
    return std::find_if(clips().begin(), clips().end(), [&](const NoteClip& c) { return c.name == name; });
  };
  EXPECT_DOUBLE_EQ(find("piano/4/A")->expectedHz, 440.0);
  EXPECT_DOUBLE_EQ(find("guitar/3/A")->expectedHz, 220.0);
  EXPECT_DOUBLE_EQ(find("bass/2/A")->expectedHz, 55.0);
  EXPECT_NEAR(find("bass/2/E")->expectedHz, 41.2034, 1e-3);  // a bass guitar's open low string
}

// (The Ogg clips decode to the same 16-bit samples at the same rate.)
TEST_F(RenderedSamples, EveryNoteClipIsMonoOrStereoSixteenBitPcmAt44100Hz) {
  for (const auto& c : loadedClips()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.wav.has_value()) << "missing or unreadable under " << resourcesDir();
    EXPECT_EQ(c.wav->sampleRate, 44100);
    EXPECT_EQ(c.wav->bitsPerSample, 16);
    EXPECT_LE(c.wav->channels, 2);
  }
}

TEST_F(RenderedSamples, EveryNoteSoundsItsEqualTemperedPitchInTheRightOctave) {
  std::map<std::string, std::pair<double, std::string>> worst;  // folder → cents, clip
  for (const auto& c : loadedClips()) {
    if (!c.wav) continue;
    SCOPED_TRACE(c.name);
    const auto m = sg::measureFirstPartial(c.wav->mono, c.wav->sampleRate, c.expectedHz);
    EXPECT_TRUE(sg::inExpectedOctave(m)) << "expected " << c.expectedHz << " Hz; first partial " << m.fundamentalDb
                                         << " dB against the strongest and " << m.prominenceDb
                                         << " dB above its surroundings, half-octave energy " << m.subharmonicDb
                                         << " dB";
    EXPECT_LE(std::fabs(m.cents), kToleranceCents) << m.frequencyHz << " Hz against " << c.expectedHz << " Hz";
    auto& w = worst[c.instrument->folder];
    if (std::fabs(m.cents) >= std::fabs(w.first)) w = {m.cents, c.name};
  }
  for (const auto& [folder, w] : worst)
    std::printf("pitch: %-6s worst %+.3f cents (%s)\n", folder.c_str(), w.first, w.second.c_str());
}

TEST_F(RenderedSamples, EveryNoteStartsAtOnceRingsAboutTwoSecondsAndEndsInSilence) {
  double latestAttack = 0.0;
  for (const auto& c : loadedClips()) {
    if (!c.wav) continue;
    SCOPED_TRACE(c.name);
    const double peak = sg::peakAbs(c.wav->mono);
    EXPECT_GT(peak, 0.05) << "nearly silent";
    EXPECT_LT(peak, 0.999) << "clipped";
    EXPECT_LE(attackMs(*c.wav), kAttackMs);
    EXPECT_GE(seconds(*c.wav), 1.8);
    EXPECT_LE(seconds(*c.wav), 2.2);
    EXPECT_LT(tailPeak(*c.wav), kEndSilence);
    latestAttack = std::max(latestAttack, attackMs(*c.wav));
  }
  std::printf("attack: latest onset %.2f ms\n", latestAttack);
}

double mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

std::vector<sg::WavClip> effectClips() {
  std::vector<sg::WavClip> clips;
  for (const char* name : {"positive", "negative"}) {
    try {
      clips.push_back(readClip(resourcesDir() / "Audio" / (std::string(name) + kClipExtension)));
    } catch (const std::exception&) {
      // Reported by the effect test.
    }
  }
  return clips;
}

// The level every clip is rendered at, written again rather than taken from
// the renderer: loud enough for a laptop's speakers, and the same for every
// instrument and both effect sounds.
constexpr double kTargetLufs = -19.5;
constexpr double kCeilingDbtp = -1.0;

// A learner must hear pitch, not loudness: within an instrument every note
// is as loud as the instrument's level, and the instruments alike, so that
// neither a neighbouring note nor a switch of instrument gives the answer
// away. The effect sounds sit at the same level.
TEST_F(RenderedSamples, EveryNoteIsAsLoudAsItsInstrumentAndTheInstrumentsAlike) {
  constexpr double kBandLu = 0.5;
  constexpr double kInstrumentsLu = 1.0;
  std::map<std::string, std::vector<std::pair<double, std::string>>> levels;
  for (const auto& c : loadedClips())
    if (c.wav) levels[c.instrument->folder].push_back({sg::loudnessLufs(c.wav->mono, c.wav->sampleRate), c.name});
  ASSERT_EQ(levels.size(), std::size(kInstrumentCases));
  std::vector<double> instrumentLevels;
  for (const auto& [folder, clips] : levels) {
    std::vector<double> lufs;
    for (const auto& [l, name] : clips) lufs.push_back(l);
    const double level = mean(lufs);
    double step = 0.0;
    std::string stepAt;
    for (std::size_t k = 0; k < clips.size(); ++k) {
      EXPECT_NEAR(clips[k].first, level, kBandLu)
          << clips[k].second << " against " << folder << "'s " << level << " LUFS";
      EXPECT_NEAR(clips[k].first, kTargetLufs, kBandLu) << clips[k].second << " against the target";
      if (k > 0 && std::fabs(clips[k].first - clips[k - 1].first) > std::fabs(step)) {
        step = clips[k].first - clips[k - 1].first;
        stepAt = clips[k - 1].second + " -> " + clips[k].second;
      }
    }
    const auto [lo, hi] = std::minmax_element(lufs.begin(), lufs.end());
    std::printf("loudness: %-6s %.2f LUFS, spread %.2f LU, largest neighbour step %+.2f LU (%s)\n", folder.c_str(),
                level, *hi - *lo, step, stepAt.c_str());
    instrumentLevels.push_back(level);
  }
  const auto [quietest, loudest] = std::minmax_element(instrumentLevels.begin(), instrumentLevels.end());
  EXPECT_LE(*loudest - *quietest, kInstrumentsLu) << "the instruments drift apart";

  const double notes = mean(instrumentLevels);
  for (const auto& effect : effectClips()) {
    const double lufs = sg::loudnessLufs(effect.mono, effect.sampleRate);
    std::printf("loudness: effect %.2f LUFS\n", lufs);
    EXPECT_NEAR(lufs, notes, kBandLu) << "an effect sound against the notes' " << notes << " LUFS";
    EXPECT_NEAR(lufs, kTargetLufs, kBandLu) << "an effect sound against the target";
  }
}

// However loud the level, no clip on its own passes -1 dBTP, the ceiling
// that leaves room for a device's resampling; overlaps are the mixer's
// limiter's to take.
TEST_F(RenderedSamples, NoClipPeaksOverMinusOneDbtpEvenBetweenSamples) {
  std::map<std::string, std::pair<double, std::string>> highest;  // folder -> dBTP, clip
  auto check = [&](const std::string& group, const std::string& name, const sg::WavClip& wav) {
    SCOPED_TRACE(name);
    const double peak = sg::toDb(sg::truePeak(wav.mono, wav.sampleRate));
    EXPECT_LE(peak, kCeilingDbtp);
    auto& h = highest.try_emplace(group, -100.0, "").first->second;
    if (peak > h.first) h = {peak, name};
  };
  for (const auto& c : loadedClips())
    if (c.wav) check(c.instrument->folder, c.name, *c.wav);
  for (const char* name : {"positive", "negative"}) {
    try {
      check("effects", name, readClip(resourcesDir() / "Audio" / (std::string(name) + kClipExtension)));
    } catch (const std::runtime_error&) {
      // Reported by the effect test.
    }
  }
  ASSERT_EQ(highest.size(), std::size(kInstrumentCases) + 1);
  for (const auto& [group, h] : highest)
    std::printf("true peak: %-7s highest %.2f dBTP (%s)\n", group.c_str(), h.first, h.second.c_str());
}

TEST(EffectSounds, ExistAreShortStartAtOnceAndEndInSilence) {
  for (const char* name : {"positive", "negative"}) {
    SCOPED_TRACE(name);
    sg::WavClip w;
    ASSERT_NO_THROW(w = readClip(resourcesDir() / "Audio" / (std::string(name) + kClipExtension)));
    EXPECT_EQ(w.sampleRate, 44100);
    EXPECT_GE(seconds(w), 0.3);
    EXPECT_LE(seconds(w), 1.5) << "an effect must not hold up the summary";
    EXPECT_GT(sg::peakAbs(w.mono), 0.1);
    EXPECT_LT(sg::peakAbs(w.mono), 0.999);
    EXPECT_LE(attackMs(w), kAttackMs);
    EXPECT_LT(tailPeak(w), kEndSilence);
  }
}

}  // namespace
