// A screen waiting for the user costs nothing: the desktop loop sleeps while
// the scene says nothing is busy and then hands it the whole time at once.
// Every committed script is played twice on the headless host, once frame by
// frame and once sleeping as the desktop does; what the screens show, what
// they play and what they store must come out the same. A controller that
// claimed to rest during a glide, a countdown, a pulse or a demonstration
// would be left behind on the sleeping run. Each run must also have slept
// in the states that wait for the user, or nothing would be saved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "platform/scene.h"
#include "platform/view.h"
#include "script.h"
#include "start_scene.h"

namespace earwise {
namespace {

namespace fs = std::filesystem;

const char* kControllers[] = {"MainManager",       "IntroManager",    "LessonManager",  "LessonChordManager",
                              "GameLessonManager", "TrainingManager", "ProfileManager", "MixupManager"};

std::string States(Scene& scene, const ComponentRegistry& registry) {
  std::string out;
  for (const char* name : kControllers) {
    try {
      for (const std::string& state : LiveStates(scene, registry, name)) out += std::string(name) + " " + state + "; ";
    } catch (const std::exception&) {
      // a class that reports no state
    }
  }
  return out;
}

// Where every shown view is and what it says: a glide left behind moves a
// panel, a countdown left behind shows another number.
void Digest(const View& view, std::hash<std::string>& hash, size_t& sum) {
  if (!view.activeSelf()) return;
  char line[160];
  std::snprintf(line, sizeof line, "%s %.3f %.3f %.3f %.3f", view.name.c_str(), view.localPosition().x,
                view.localPosition().y, view.rect.anchoredPosition.x, view.rect.anchoredPosition.y);
  std::string text = line;
  if (view.label) text += view.label->text;
  if (view.image) text += std::to_string(view.image->color.a) + std::to_string(view.image->fillAmount);
  sum = sum * 31 + hash(text);
  for (const auto& child : view.children()) Digest(*child, hash, sum);
}

// Drives the app on the headless host, sampling it every tenth of a second;
// asleep it advances the way the desktop loop does.
class SamplingTarget : public ScriptTarget {
 public:
  SamplingTarget(HeadlessHost& host, bool sleeps) : host_(host), sleeps_(sleeps) {}
  Scene& scene() override { return host_.scene(); }
  InputRouter& input() override { return host_.input(); }
  const ComponentRegistry& registry() override { return host_.registry(); }
  KeyValueStore& store() override { return host_.store(); }
  void Back() override { host_.Back(); }
  bool Shot(const std::string&, std::string&) override { return true; }
  bool Quitting() override { return host_.device().QuitRequested(); }
  bool Reseed(uint32_t seed) override {
    host_.random().Reseed(seed);
    return true;
  }

  void Advance(double seconds) override {
    int frames = static_cast<int>(std::ceil(seconds * 60 - 1e-9));
    while (frames > 0 && !Quitting()) {
      int chunk = std::min(frames, 6);
      frames -= chunk;
      while (chunk > 0) {
        int n = sleeps_ ? FramesToSleep(chunk) : 1;
        host_.Step(n);
        chunk -= n;
      }
      Sample();
    }
  }

  std::vector<std::string> samples;
  std::set<std::string> sleptIn;  // "Class State" seen while the run slept
  int framesSlept = 0;

 private:
  int FramesToSleep(int most) {
    if (host_.scene().NextWork().busy) return 1;
    double until = host_.scene().SecondsUntilWork();
    int n = std::isinf(until) ? most : std::clamp(static_cast<int>(std::ceil(until * 60 - 1e-9)), 1, most);
    if (n > 1) {
      framesSlept += n - 1;
      std::istringstream states(States(host_.scene(), host_.registry()));
      for (std::string item; std::getline(states, item, ';');)
        if (item.size() > 1) sleptIn.insert(item.substr(item[0] == ' ' ? 1 : 0));
    }
    return n;
  }
  void Sample() {
    std::hash<std::string> hash;
    size_t sum = 0;
    for (const auto& root : host_.scene().roots()) Digest(*root, hash, sum);
    char at[32];
    std::snprintf(at, sizeof at, "t=%.3f ", host_.scene().clock().time);
    samples.push_back(at + States(host_.scene(), host_.registry()) + std::to_string(sum));
  }

  HeadlessHost& host_;
  bool sleeps_;
};

struct Played {
  std::vector<std::string> samples, sounds;
  std::string store;
  std::set<std::string> sleptIn;
  int framesSlept = 0;
};

// The scripts of a folder in order, each on a new start of the app on one
// profile, as tests/app/run_scripts.sh plays them.
Played Play(const std::string& folder, bool sleeps) {
  std::vector<fs::path> scripts;
  for (const auto& entry : fs::directory_iterator(fs::path(EARWISE_SCRIPTS_DIR) / folder))
    if (entry.path().extension() == ".script") scripts.push_back(entry.path());
  std::sort(scripts.begin(), scripts.end());
  HeadlessHost host;
  RegisterAppComponents(host.registry());
  Played run;
  for (const fs::path& script : scripts) {
    host.Restart();
    host.audio().events.clear();
    BuildStartScene(host.scene());
    host.Step();
    SamplingTarget target(host, sleeps);
    std::ifstream file(script);
    std::stringstream text;
    text << file.rdbuf();
    std::ostringstream out;
    ScriptOutcome outcome = RunScript(ParseScript(text.str()), target, out);
    EXPECT_TRUE(outcome.passed) << script.filename() << (sleeps ? " asleep" : " awake") << ", line " << outcome.line
                                << ": " << outcome.message;
    for (std::string& s : target.samples) run.samples.push_back(script.filename().string() + " " + s);
    for (const AudioEvent& e : host.audio().events) {
      char line[200];
      std::snprintf(line, sizeof line, "%d %d %s %.3f at %.4f", e.kind, e.output, e.clip.c_str(), e.volume, e.time);
      run.sounds.push_back(line);
    }
    run.sleptIn.insert(target.sleptIn.begin(), target.sleptIn.end());
    run.framesSlept += target.framesSlept;
  }
  run.store = FormatStore(host.store());
  return run;
}

TEST(Rest, ScreensThatSleepWhileTheyWaitPlayExactlyAsScreensThatStepEveryFrame) {
  struct Case {
    const char* folder;
    std::vector<std::string> restsIn;  // at least these states must have slept
  } cases[] = {
      {"shots", {"IntroManager Carousel", "MainManager ShowLessonNoteMenu", "MainManager ModeMenu"}},
      {"lesson-shots", {"LessonManager ListenToNote", "LessonManager Summary", "MainManager LessonMode"}},
      {"game-shots", {"GameLessonManager ReadInstrunction", "GameLessonManager Summary"}},
      {"chord-shots", {"LessonChordManager ListenToChord", "LessonChordManager Summary"}},
      {"training-shots", {"TrainingManager NoteContent", "TrainingManager Summary"}},
      {"home-shots", {"ProfileManager NoteProfileMode", "ProfileManager ChordProfileMode"}},
      {"mixup-shots", {"MixupManager Resting"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Played awake = Play(c.folder, false);
    Played asleep = Play(c.folder, true);
    ASSERT_EQ(awake.samples.size(), asleep.samples.size());
    for (size_t i = 0; i < awake.samples.size(); ++i)
      ASSERT_EQ(awake.samples[i], asleep.samples[i]) << "the first sample where the sleeping run fell behind";
    EXPECT_EQ(awake.sounds, asleep.sounds);
    EXPECT_EQ(awake.store, asleep.store);
    EXPECT_GT(asleep.framesSlept, 0);
    std::string slept;
    for (const std::string& s : asleep.sleptIn) slept += s + "; ";
    for (const std::string& state : c.restsIn)
      EXPECT_TRUE(asleep.sleptIn.count(state)) << state << " never slept; slept in: " << slept;
  }
}

}  // namespace
}  // namespace earwise
