// Runs the real `earwise` binary the way a person without a display would:
// headless, on a fresh profile, through the intro to the home screen, then a
// second start on the same profile.
#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/store/profile_lock.h"
#include "host/store/sqlite_store.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("earwise-e2e-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // `env` adds to (or overrides) the environment: SDL_AUDIODRIVER=disk
  // records the sound.
  Result Earwise(const std::string& name, const std::string& script, const std::vector<std::string>& extraEnv = {}) {
    fs::path scriptFile = dir / (name + ".script");
    std::ofstream(scriptFile) << script;
    return Run(name, {"--headless", "--data-dir", (dir / "profile").string(), "--script", scriptFile.string()},
               extraEnv);
  }

  // The binary with these arguments; its output and errors are kept apart.
  Result Run(const std::string& name, std::vector<std::string> arguments,
             const std::vector<std::string>& extraEnv = {}) {
    const pid_t pid = Spawn(name, std::move(arguments), extraEnv);
    Result result;
    if (pid <= 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    return Finished(name, status);
  }

  Result Finished(const std::string& name, int status) {
    Result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(dir / (name + ".out"));
    result.err = ReadFile(dir / (name + ".err"));
    return result;
  }

  // Starts the binary and leaves it running; 0 when it could not start.
  pid_t Spawn(const std::string& name, std::vector<std::string> arguments,
              const std::vector<std::string>& extraEnv = {}) {
    fs::path out = dir / (name + ".out"), err = dir / (name + ".err");
    std::vector<std::string> args = {EARWISE_APP_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind("SDL_VIDEODRIVER=", 0) != 0 && entry.rfind("SDL_AUDIODRIVER=", 0) != 0) env.push_back(entry);
    }
    env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("SDL_AUDIODRIVER=dummy");
    for (const auto& entry : extraEnv) {
      const std::string key = entry.substr(0, entry.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
      env.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The script names its screenshots relative to the test's folder.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "could not start " << argv[0];
      return 0;
    }
    return pid;
  }

  fs::path dir;
};

// The spread of the grey levels: a blank or single-colour frame has none.
double GreyDeviation(const fs::path& png, int& width, int& height) {
  SDL_Surface* loaded = IMG_Load(png.c_str());
  if (!loaded) return -1;
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!rgba) return -1;
  width = rgba->w;
  height = rgba->h;
  double sum = 0, squares = 0;
  size_t count = 0;
  for (int y = 0; y < rgba->h; ++y) {
    const auto* row =
        static_cast<const uint8_t*>(rgba->pixels) + static_cast<size_t>(y) * static_cast<size_t>(rgba->pitch);
    for (int x = 0; x < rgba->w; ++x) {
      double grey = (row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2]) / 3.0;
      sum += grey;
      squares += grey * grey;
      ++count;
    }
  }
  SDL_FreeSurface(rgba);
  double mean = sum / static_cast<double>(count);
  return std::sqrt(std::max(0.0, squares / static_cast<double>(count) - mean * mean));
}

TEST_F(EndToEnd, FirstStartGoesThroughTheIntroToTheHomeScreenAndASecondStartShowsTheLoadingView) {
  Result first = Earwise("first",
                         "# the first start shows the carousel over the home screen\n"
                         "wait 0.3\n"
                         "expect-state IntroManager Carousel\n"
                         "expect-state MainManager Intro\n"
                         "expect-text StartButton START\n"
                         "drag IntroCarousel -300 0\n"
                         "wait 0.5\n"
                         "tap StartButton\n"
                         "wait 1.5\n"
                         "expect-state MainManager ShowLessonNoteMenu\n"
                         "expect-text NoteModeButton NOTES\n"
                         "expect-text star-count-text x0\n"
                         "tap MenuButton\n"
                         "wait 0.7\n"
                         "expect-state MainManager ModeMenu\n"
                         "toggle ToggleBass on\n"
                         "tap MenuCloseButton\n"
                         "wait 0.7\n"
                         "expect-state MainManager ShowLessonNoteMenu\n"
                         "shot home.png\n"
                         "dump-store\n");
  ASSERT_EQ(first.status, 0) << first.err;
  for (const char* line : {"hadPlayedIntro = 1\n", "SoundType = 2\n", "LoginVersion = \"4.0\"\n", "modeselect = 0\n"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(first.out.find(line), std::string::npos) << first.out;
  }
  int width = 0, height = 0;
  double deviation = GreyDeviation(dir / "home.png", width, height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 1136);
  EXPECT_GT(deviation, 10) << "the home screen came out blank";

  Result second = Earwise("second",
                          "wait 0.3\n"
                          "expect-state IntroManager Loading\n"
                          "expect-text LoadingText \"Loading…\"\n"
                          "expect-state MainManager Intro\n"
                          "wait 3\n"
                          "expect-state MainManager ShowLessonNoteMenu\n"
                          "dump-store\n");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("SoundType = 2\n"), std::string::npos) << "the instrument survived the restart";
}

TEST_F(EndToEnd, AFailedCheckOrABadLineExitsWithAnErrorNamingTheLine) {
  struct Case {
    const char* name;
    const char* script;
    int status;
    const char* says;
  } cases[] = {
      {"check", "wait 0.1\nexpect-text StartButton GO\n", 1,
       "line 2: expected StartButton to read \"GO\", saw \"START\""},
      {"typo", "wait 0.1\n\nclick StartButton\n", 2, "line 3: unknown command \"click\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Earwise(c.name, c.script);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// Asking for help is not a mistake: the usage goes to the output and the
// app exits with 0; a wrong option still goes to the errors with 2.
TEST_F(EndToEnd, HelpGoesToTheOutputAndAWrongOptionToTheErrors) {
  for (const char* ask : {"--help", "-h"}) {
    SCOPED_TRACE(ask);
    Result help = Run("help", {ask});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: earwise"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--script FILE"), std::string::npos);
    EXPECT_EQ(help.err, "");
  }
  Result wrong = Run("wrong", {"--colour"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("earwise: unknown option --colour"), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("usage: earwise"), std::string::npos);
  EXPECT_EQ(wrong.out, "");
}

// What the sound device was given, as SDL's disk driver wrote it: 32-bit
// float, mono (every sample is mono, and so is the mix).
constexpr size_t kRecordedChannels = 1;
std::vector<float> ReadRecording(const fs::path& raw) {
  std::string bytes = ReadFile(raw);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// The largest step from one sample to the next of a clip, full scale 1.
double LargestStep(const fs::path& wav) {
  SDL_AudioSpec wavFormat;
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV(wav.c_str(), &wavFormat, &buffer, &length) || wavFormat.format != AUDIO_S16LSB) return -1;
  const auto* s = reinterpret_cast<const int16_t*>(buffer);
  double step = 0;
  for (Uint32 i = wavFormat.channels; i < length / 2; ++i)
    step = std::max(step, std::abs(s[i] - s[i - wavFormat.channels]) / 32767.0);
  SDL_FreeWAV(buffer);
  return step;
}

// Seconds into a script at its "# @NAME" line: the waits before it.
double SecondsToMark(const std::string& script, const std::string& name) {
  std::istringstream lines(script);
  double seconds = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == "# @" + name) return seconds;
    if (line.rfind("wait ", 0) == 0) seconds += std::stod(line.substr(5));
  }
  return -1;
}

// Day 0 played so that notes pile up (scripts/sound-check): three notes
// 50 ms apart and a fourth that takes over the first output while it rings,
// every answer on top of its question, then the summary's jingle. The mix
// never passes the limiter's ceiling, and never jumps further from one
// sample to the next than the clips themselves could together: a cut-off or
// suddenly turned-down note would.
TEST_F(EndToEnd, ALessonWithNotesPiledUpNeverReachesFullScaleAndNeverClicks) {
  const char* resources = std::getenv("EARWISE_RESOURCES");
  const fs::path audio = fs::path(resources ? resources : "") / "Audio";
  if (!fs::exists(audio / "piano/3/C.wav")) GTEST_SKIP() << "this build has no rendered samples";
  const fs::path scripts = EARWISE_SOUND_CHECK_SCRIPTS;
  for (const std::string instrument : {"piano", "guitar", "bass"}) {
    SCOPED_TRACE(instrument);
    fs::remove_all(dir / "profile");
    Result chosen = Earwise(instrument, ReadFile(scripts / (instrument + ".script")));
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    const fs::path raw = dir / (instrument + ".raw");
    // A millisecond per mixed buffer: the recording runs faster than real
    // time, and the run keeps pace with it.
    const std::string script = ReadFile(scripts / "lesson.script");
    Result lesson = Earwise(instrument + "-lesson", script,
                            {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string(), "SDL_DISKAUDIODELAY=1"});
    ASSERT_EQ(lesson.status, 0) << lesson.err;

    const std::vector<float> mix = ReadRecording(raw);
    ASSERT_GT(mix.size(), kRecordedChannels * 44100 * 20) << "the recording is shorter than the lesson";
    // Until the summary only the notes sound; from then on the jingle too.
    const double jingleAt = SecondsToMark(script, "jingle");
    ASSERT_GT(jingleAt, 20);
    const auto notesUntil = static_cast<size_t>((jingleAt - 0.3) * 44100) * kRecordedChannels;
    double peak = 0, noteJump = 0, jump = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
      peak = std::max(peak, static_cast<double>(std::fabs(mix[i])));
      if (i < kRecordedChannels) continue;
      jump = std::max(jump, static_cast<double>(std::fabs(mix[i] - mix[i - kRecordedChannels])));
      if (i < notesUntil) noteJump = jump;
    }
    // The lesson plays C3 and G3, and three outputs sound at once: together
    // they cannot step further than three times the larger of their own
    // steps; with the jingle, no further than two notes and the jingle. A
    // note cut off mid-way steps by as much as it is loud then.
    const double noteStep =
        std::max(LargestStep(audio / instrument / "3/C.wav"), LargestStep(audio / instrument / "3/G.wav"));
    const double jingleStep = std::max(LargestStep(audio / "positive.wav"), LargestStep(audio / "negative.wav"));
    ASSERT_GT(noteStep, 0);
    ASSERT_GT(jingleStep, 0);
    std::printf(
        "recording: %-6s %.1f s, peak %.3f (%.2f dBFS), largest step %.4f until the summary (the notes' own %.4f), "
        "%.4f with the jingle (its own %.4f)\n",
        instrument.c_str(), static_cast<double>(mix.size()) / kRecordedChannels / 44100, peak, 20 * std::log10(peak),
        noteJump, noteStep, jump, jingleStep);
    EXPECT_GT(peak, 0.05) << "the notes were heard";
    EXPECT_LE(20 * std::log10(peak), -1.0) << "a sample over the limiter's ceiling";
    EXPECT_LE(noteJump, 3 * noteStep) << "a click";
    EXPECT_LE(jump, 2 * noteStep + jingleStep) << "a click";
  }
}

// A second start on a profile that is open already would later save its
// records over the first one's: it says so and leaves, touching nothing.
TEST_F(EndToEnd, ASecondStartOnAnOpenProfileLeavesItAlone) {
  const fs::path profile = dir / "profile";
  {
    earwise::SqliteStore store(profile / "store.sqlite");
    store.SetString("ScoreJsonData", "the first window's stars");
  }
  auto first = earwise::ProfileLock::Take(profile);
  ASSERT_TRUE(first);
  Result second = Run("second", {"--headless", "--data-dir", profile.string(), "--seconds", "0.1"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("Earwise is already open with the profile " + profile.string()), std::string::npos)
      << second.err;
  earwise::SqliteStore store(profile / "store.sqlite");
  EXPECT_EQ(store.GetString("ScoreJsonData"), "the first window's stars");
  EXPECT_EQ(store.Entries().size(), 1u) << "the second start wrote nothing";
  first.reset();
  Result later = Run("later", {"--headless", "--data-dir", profile.string(), "--seconds", "0.1"});
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(later.err.find("already open"), std::string::npos) << later.err;
}

TEST_F(EndToEnd, OptionsItCannotUseAreRefusedSayingWhy) {
  fs::create_directories(dir / "scripts");
  fs::create_directories(dir / "damaged");
  std::string bytes(8192, '\0');
  std::ofstream(dir / "damaged" / "store.sqlite", std::ios::binary) << "SQLite format 3" << bytes;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {"inf", {"--headless", "--seconds", "inf"}, 2, "--seconds needs a number from 0 to 604800, not \"inf\""},
      {"nan", {"--headless", "--seconds", "nan"}, 2, "not \"nan\""},
      {"seed", {"--headless", "--seed", "4294967301"}, 2, "--seed needs a whole number from 0 to 4294967295"},
      {"screen", {"--headless", "--screen", "1071x"}, 2, "--screen is WIDTHxHEIGHT in pixels, each from 64 to 8192"},
      {"screen tiny", {"--headless", "--screen", "10x2379"}, 2, "not \"10x2379\""},
      {"screen trailing", {"--headless", "--screen", "1071x2379px"}, 2, "not \"1071x2379px\""},
      {"folder", {"--headless", "--script", (dir / "scripts").string()}, 2, "is a folder; give a script file"},
      {"store",
       {"--headless", "--data-dir", (dir / "damaged").string()},
       1,
       "earwise: cannot open the profile: store "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Run(c.name, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// A stored name of tens of thousands of characters used to hold the
// statistics screen in one frame for minutes, deaf to SIGTERM. The run now
// ends soon after the signal, as after closing the window, keeping the
// profile.
TEST_F(EndToEnd, ASignalEndsTheRunPromptlyWhateverTheStoredName) {
  const fs::path profile = dir / "profile";
  const std::string player = "{\"DisplayName\":\"" + std::string(50000, 'W') + "\",\"PhotoUrl\":null,\"ID\":\"u1\"}";
  {
    earwise::SqliteStore store(profile / "store.sqlite");
    store.SetInt("hadPlayedIntro", 1);
    store.SetString("PlayerData", player);
    store.SetString("ScoreJsonData", "{\"starAmount\":3,\"currentUnlock\":1,\"score\":[3]}");
  }
  std::ofstream(dir / "long.script") << "wait 3.5\ntap MenuButton\nwait 1\ntap StatisticsButton\nwait 3600\n";
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const pid_t pid =
        Spawn("signal", {"--headless", "--data-dir", profile.string(), "--script", (dir / "long.script").string()});
    ASSERT_GT(pid, 0);
    // By then the script has opened the statistics screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(pid, signal);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended != pid) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "still running 8 s after the signal";
    }
    const Result r = Finished("signal", status);
    EXPECT_EQ(r.status, 0) << r.err;
    earwise::SqliteStore store(profile / "store.sqlite");
    EXPECT_EQ(store.GetString("PlayerData"), player) << "what could not be shown is still stored";
    EXPECT_NE(store.GetString("ScoreJsonData").find("\"starAmount\":3"), std::string::npos);
  }
}

// Resources as the build has them, but for one file of the catalogs,
// which `make` puts in place (the rest are links, so nothing shipped is
// written through).
fs::path ResourcesWith(const fs::path& dir, const std::string& file, const std::function<void(const fs::path&)>& make) {
  const char* shipped = std::getenv("EARWISE_RESOURCES");
  const fs::path copy = dir / "resources";
  fs::remove_all(copy);
  fs::create_directories(copy);
  for (const auto& entry : fs::directory_iterator(shipped ? shipped : ""))
    if (entry.path().filename() != file) fs::create_symlink(fs::absolute(entry.path()), copy / entry.path().filename());
  make(copy / file);
  return copy;
}

// Whatever cannot be done says why and ends with an error status: a frame
// that cannot be written (a full disk, which /dev/full stands for), a script
// or a catalog that no run could hold, a number no screen can take.
TEST_F(EndToEnd, WhatCannotBeDoneEndsWithTheReasonAndAnErrorStatus) {
  if (!std::getenv("EARWISE_RESOURCES")) GTEST_SKIP() << "no EARWISE_RESOURCES to copy";
  const std::string lessons = ReadFile(fs::path(std::getenv("EARWISE_RESOURCES")) / "lessonData.json");
  const fs::path folderCatalog =
      ResourcesWith(dir / "a", "lessonData.json", [](const fs::path& f) { fs::create_directories(f); });
  const fs::path hugeCount = ResourcesWith(dir / "b", "lessonData.json", [&](const fs::path& f) {
    std::string text = lessons;
    const size_t at = text.find("\"questionAmount\"");
    const size_t value = text.find_first_of("0123456789", at);
    text.replace(value, text.find_first_not_of("0123456789", value) - value, "1000000000");
    std::ofstream(f) << text;
  });
  std::ofstream(dir / "full.script") << "wait 0.1\nshot /dev/full\n";
  std::ofstream(dir / "drag.script") << "wait 0.1\ndrag IntroCarousel 0 1e39\n";
  const std::string profile = (dir / "profile").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> says;
  } cases[] = {
      {"--screenshot on a full disk",
       {"--headless", "--data-dir", profile, "--seconds", "0.1", "--screenshot", "/dev/full"},
       1,
       {"earwise: could not write /dev/full: No space left on device"}},
      {"shot on a full disk",
       {"--headless", "--data-dir", profile, "--script", (dir / "full.script").string()},
       1,
       {"line 2: could not write /dev/full: No space left on device"}},
      {"a script that never ends", {"--headless", "--data-dir", profile, "--script", "/dev/zero"}, 2, {"too large"}},
      {"a drag past the floats",
       {"--headless", "--data-dir", profile, "--script", (dir / "drag.script").string()},
       2,
       {"line 2: dy must be a number from -100000 to 100000, not 1e39"}},
      {"a catalog that is a folder",
       {"--headless", "--data-dir", profile, "--seconds", "0.1", "--resources", folderCatalog.string()},
       1,
       {"lessonData: ", "lessonData.json is a folder, not a file"}},
      {"a billion questions",
       {"--headless", "--data-dir", profile, "--seconds", "0.1", "--resources", hugeCount.string()},
       1,
       {"lessonData: entry 0", "questionAmount: 1000000000 is outside 1 to 99"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Run("cannot", c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const auto& part : c.says) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
  }
}

}  // namespace
