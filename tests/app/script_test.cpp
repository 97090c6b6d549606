/*
 * Checks the script language at two levels: turning text into commands, and playing commands
 * against the app without a display. The parsing tests compare commands field for field with
 * expected ones, or catch the ScriptError that names the bad line. The run tests build the start
 * scene on a HeadlessHost and hand RunScript a target that forwards to that host, then read the
 * outcome, the printed store dump, the store and the live states. A script is parsed whole before
 * its first command plays, so a malformed line throws, while a check that fails during play comes
 * back in the ScriptOutcome.
 */
#include "script.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/headless/headless_host.h"
#include "platform/input.h"
#include "platform/key_input.h"
#include "platform/scene.h"
#include "platform/view.h"
#include "start_scene.h"

namespace earwise {
namespace {

using Kind = ScriptCommand::Kind;

// Builds an expected command; fields not passed in keep their defaults, and the tests set the rest
// by hand. The line is 7 because ReadsEveryCommand parses its lines as number 7, so the two
// numbers have to change together.
ScriptCommand Command(Kind kind, std::string target = {}, std::string text = {}) {
  ScriptCommand c;
  c.kind = kind;
  c.line = 7;
  c.target = std::move(target);
  c.text = std::move(text);
  return c;
}

// Each line must parse to exactly the expected command. The table also covers extra spaces, quoted
// arguments with escapes, a trailing carriage return, and "off" and "wait 0", which match a
// command left at its defaults.
TEST(ScriptParse, ReadsEveryCommand) {
  ScriptCommand toggleOn = Command(Kind::Toggle, "MenuPanel/InstrumentGroup/ToggleGuitar");
  toggleOn.on = true;
  ScriptCommand drag = Command(Kind::Drag, "IntroCarousel");
  // Both numbers are exact in binary, so comparing the parsed floats for equality is sound here; a
  // value such as 0.1 would depend on how it was rounded.
  drag.delta = {-300, 12.5f};
  ScriptCommand wait = Command(Kind::Wait);
  wait.seconds = 1.5;
  ScriptCommand storeInt = Command(Kind::StoreInt, "lastChordPlayStage");
  storeInt.number = -9;
  ScriptCommand storeText = Command(Kind::StoreText, "ScoreChordJsonData", "{\"unlockList\":[9]}");
  ScriptCommand seed = Command(Kind::Seed);
  // The largest unsigned 32-bit value, while store-int above puts -9 in the same field: number has
  // to be signed and wider than 32 bits to hold both.
  seed.number = 4294967295;
  // Key notes are numbered in semitones from C within one octave, 0 to 11. C is 0, E is 4, and C#
  // and Db are both 1. Accidentals wrap round the octave: Cb is 11 and B# is 0.
  auto note = [](long long n) {
    ScriptCommand c = Command(Kind::KeyNote);
    c.number = n;
    return c;
  };
  struct Case {
    std::string line;
    ScriptCommand expected;
  } cases[] = {
      {"tap StartButton", Command(Kind::Tap, "StartButton")},
      {"  tap   MainCanvas/MainPanel/TopBar/MenuButton  ",
       Command(Kind::Tap, "MainCanvas/MainPanel/TopBar/MenuButton")},
      {"tap \"Take a tour\"", Command(Kind::Tap, "Take a tour")},
      {"toggle MenuPanel/InstrumentGroup/ToggleGuitar on", toggleOn},
      {"toggle ToggleSharp off", Command(Kind::Toggle, "ToggleSharp")},
      {"drag IntroCarousel -300 12.5", drag},
      {"key back", Command(Kind::KeyBack)},
      {"key main", Command(Kind::KeyMain)},
      {"key close", Command(Kind::KeyClose)},
      {"key-note E", note(4)},
      {"key-note C", note(0)},
      {"key-note C#", note(1)},
      {"key-note Db", note(1)},
      {"key-note B\u266D", note(10)},
      {"key-note F\u266F", note(6)},
      {"key-note Cb", note(11)},
      {"key-note B#", note(0)},
      {"wait 1.5", wait},
      {"wait 0", Command(Kind::Wait)},
      {"shot \"out/home screen.png\"", Command(Kind::Shot, "out/home screen.png")},
      {"expect-text LoadingText \"Loading…\"", Command(Kind::ExpectText, "LoadingText", "Loading…")},
      {"expect-text A \"say \\\"hi\\\" \\\\ bye\"", Command(Kind::ExpectText, "A", "say \"hi\" \\ bye")},
      {"expect-text star-count-text x0", Command(Kind::ExpectText, "star-count-text", "x0")},
      {"expect-text Empty \"\"", Command(Kind::ExpectText, "Empty", "")},
      {"expect-state MainManager ModeMenu", Command(Kind::ExpectState, "MainManager", "ModeMenu")},
      {"dump-store", Command(Kind::DumpStore)},
      {"dump-store\r", Command(Kind::DumpStore)},
      {"store-int lastChordPlayStage -9", storeInt},
      {"store-text ScoreChordJsonData \"{\\\"unlockList\\\":[9]}\"", storeText},
      {"seed 4294967295", seed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = ParseScriptLine(c.line, 7);
    // The assertion leaves the test here when nothing was parsed, so the dereference below never
    // touches an empty optional.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.expected);
  }
}

// An empty optional means there is nothing to play, which is different from an error: bad lines
// throw instead. A comment may be indented, and a command behind the # is not read.
TEST(ScriptParse, SkipsCommentsAndBlankLines) {
  for (const char* line : {"", "   ", "\t\r", "# a comment", "   # tap StartButton"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ParseScriptLine(line, 1).has_value());
  }
}

// A script read from a device never ends, and one endless line is as bad:
// both are refused before anything runs, the line by its number.
TEST(ScriptParse, RefusesAnEndlessLineOrScript) {
  // The second line is the two bytes "# " plus as many x's as the limit allows, so it is two bytes
  // too long. It is a comment, which shows that the limit holds even for lines that yield no
  // command.
  const std::string longLine = "wait 1\n# " + std::string(kMaxScriptLineBytes, 'x') + "\nwait 1\n";
  try {
    ParseScript(longLine);
    ADD_FAILURE() << "accepted";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.line, 2);
    EXPECT_NE(std::string(e.what()).find("a line is at most 65536"), std::string::npos) << e.what();
  }
  // Every line here is short and valid, so only the total size can be the reason for the refusal.
  // The loop stops at the first length past the limit.
  std::string many;
  while (many.size() <= kMaxScriptBytes) many += "wait 0\n";
  EXPECT_THROW(ParseScript(many), ScriptError);
  // The boundary case: "# " and the limit less two x's make a line of exactly the permitted
  // length, which is accepted. The comment gives no command, so only the wait is counted.
  EXPECT_EQ(ParseScript("wait 0\n# " + std::string(kMaxScriptLineBytes - 2, 'x') + "\n").size(), 1u);
}

// The expected texts are fragments of the message, so wording around them may change without
// breaking the table. Each one must still tell the reader what was wrong, and often quotes the
// offending word.
TEST(ScriptParse, RejectsBadLinesNamingTheLineAndTheProblem) {
  struct Case {
    const char* line;
    const char* says;
  } cases[] = {
      {"press StartButton", "unknown command \"press\""},
      {"Tap StartButton", "unknown command \"Tap\""},
      {"tap", "usage: tap <view>"},
      {"tap A B", "usage: tap <view>"},
      {"toggle ToggleGuitar", "usage: toggle"},
      {"toggle ToggleGuitar yes", "on or off, not \"yes\""},
      {"drag IntroCarousel -300", "usage: drag"},
      {"drag IntroCarousel left 0", "dx must be a number, not \"left\""},
      {"drag IntroCarousel 10 1e999", "dy must be a number"},
      {"drag IntroCarousel 10 nan", "dy must be a number"},
      // Finite as a double, infinite as the float a drag moves by.
      {"drag IntroCarousel 0 1e39", "dy must be a number from -100000 to 100000, not 1e39"},
      {"drag IntroCarousel -3e38 0", "dx must be a number from -100000 to 100000"},
      {"drag IntroCarousel 0 inf", "dy must be a number, not \"inf\""},
      {"key escape", "the keys are back, close and main, not \"escape\""},
      {"key", "usage: key back|close|main"},
      {"key-note", "usage: key-note <note>"},
      {"key-note H", "a note is a letter A to G with # or b, not \"H\""},
      {"key-note e", "not \"e\""},
      {"key-note E##", "not \"E##\""},
      {"key-note 4", "not \"4\""},
      {"wait", "usage: wait"},
      {"wait -1", "0 to 3600 seconds"},
      {"wait 5000", "0 to 3600 seconds"},
      {"wait 1s", "must be a number, not \"1s\""},
      {"shot", "usage: shot"},
      {"shot out/home screen.png", "usage: shot"},
      {"expect-text LoadingText", "usage: expect-text"},
      {"expect-text LoadingText \"Loading", "not closed"},
      {"expect-text LoadingText \"a\"b", "followed by a space"},
      {"expect-text LoadingText a\"b\"", "a quote inside a word"},
      {"expect-text LoadingText \"\\t\"", "unknown escape"},
      {"expect-state MainManager", "usage: expect-state"},
      {"dump-store now", "usage: dump-store"},
      {"store-int modeselect", "usage: store-int"},
      {"store-int modeselect 1.5", "must be a whole number"},
      {"store-int modeselect 9999999999", "must be a whole number"},
      {"store-text PlayerData", "usage: store-text"},
      {"seed -1", "must be a whole number from 0"},
      {"seed", "usage: seed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      // Reaching the next statement means the bad line was accepted. Only ScriptError is caught,
      // so an exception of another type, say from a failed number conversion, fails the test as
      // well.
      ParseScriptLine(c.line, 12);
      ADD_FAILURE() << "accepted";
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.line, 12);
      std::string what = e.what();
      // Searching backwards from position 0 can match only at the very start, so the message has
      // to begin with the line number and not merely contain it.
      EXPECT_EQ(what.rfind("line 12: ", 0), 0u) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
}

TEST(ScriptParse, AWholeScriptNumbersItsLinesAndStopsAtTheFirstBadOne) {
  auto commands = ParseScript("# start\n\ntap StartButton\nwait 2\r\ndump-store");
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].line, 3);
  EXPECT_EQ(commands[1].line, 4);
  EXPECT_EQ(commands[2].line, 5);
  try {
    ParseScript("wait 1\n\nrun rm -rf /\nwait 1\n");
    ADD_FAILURE() << "accepted";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.line, 3);
  }
}

// The start scene on the headless host, driven by scripts.
class HeadlessTarget : public ScriptTarget {
 public:
  // Keeps a reference only, so the host must outlive the target.
  explicit HeadlessTarget(HeadlessHost& host) : host_(host) {}
  Scene& scene() override { return host_.scene(); }
  InputRouter& input() override { return host_.input(); }
  const ComponentRegistry& registry() override { return host_.registry(); }
  KeyValueStore& store() override { return host_.store(); }
  void Advance(double seconds) override { host_.RunFor(seconds); }
  void Back() override { host_.Back(); }
  // Writes no picture: it notes the name and reports success, so a test can check which shots were
  // asked for without touching the disk.
  bool Shot(const std::string& file, std::string&) override {
    shots.push_back(file);
    return true;
  }
  bool Quitting() override { return host_.device().QuitRequested(); }
  std::vector<std::string> shots;

 private:
  HeadlessHost& host_;
};

// Gives each test a fresh host with the start scene on it. Several Run calls within one test share
// that scene, its clock and its store, so a later script carries on where the earlier one stopped.
class ScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAppComponents(host.registry());
    BuildStartScene(host.scene());
    // One frame is played before any script looks, since many of the scripts below check a state
    // or a label in their first line without waiting.
    host.Step();
  }
  ScriptOutcome Run(const std::string& script) {
    // Empties the output first, so that a dump holds only what the latest script printed.
    out.str("");
    return RunScript(ParseScript(script), target, out);
  }
  HeadlessHost host;
  // Has to stay below host: members are built in the order they are declared, and the target binds
  // to the host.
  HeadlessTarget target{host};
  std::ostringstream out;
};

// Switching ToggleGuitar on twice is deliberate: the second time it is already on, and it must
// stay so, leaving SoundType at 1 in the dump.
TEST_F(ScriptRun, WalksTheIntroIntoTheHomeScreenAndSwitchesTheInstrument) {
  ScriptOutcome outcome =
      Run("expect-state IntroManager Carousel\n"
          "expect-state MainManager Intro\n"
          "drag IntroCarousel -300 0\n"
          "wait 1\n"
          "tap StartButton\n"
          "wait 2\n"
          "expect-state MainManager ShowLessonNoteMenu\n"
          "expect-text NoteModeButton NOTES\n"
          "tap MenuButton\n"
          "wait 1\n"
          "expect-state MainManager ModeMenu\n"
          "toggle ToggleGuitar on\n"
          "toggle ToggleGuitar on\n"
          "tap MenuCloseButton\n"
          "wait 1\n"
          "expect-state MainManager ShowLessonNoteMenu\n"
          "shot home.png\n"
          "store-text Greeting \"hi there\"\n"
          "store-int Answer 42\n"
          "dump-store\n");
  EXPECT_TRUE(outcome.passed) << "line " << outcome.line << ": " << outcome.message;
  EXPECT_FALSE(outcome.quit);
  EXPECT_EQ(target.shots, std::vector<std::string>{"home.png"});
  std::string dump = out.str();
  for (const char* line : {"hadPlayedIntro = 1\n", "SoundType = 1\n", "LoginVersion = \"4.0\"\n", "modeselect = 0\n",
                           "Greeting = \"hi there\"\n", "Answer = 42\n"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(dump.find(line), std::string::npos) << dump;
  }
  EXPECT_EQ(dump.find("FireBaseToken"), std::string::npos);
}

// All cases run on the same scene, and only the first lets time pass. The later ones rely on the
// app still being in the intro, for instance on StartButton still reading START.
TEST_F(ScriptRun, AFailureSaysWhatWasExpectedAndWhatWasSeenAndStopsThere) {
  struct Case {
    const char* script;
    int line;
    const char* says;
  } cases[] = {
      {"wait 0.1\nexpect-state MainManager ModeMenu\ntap StartButton", 2,
       "expected MainManager in ModeMenu, saw Intro"},
      {"expect-text StartButton \"GO\"", 1, "expected StartButton to read \"GO\", saw \"START\""},
      {"expect-state LessonManager Waiting", 1, "expected LessonManager in Waiting, saw none alive"},
      {"expect-state ScaleManager Idle", 1, "class ScaleManager reports no state"},
      {"expect-state Nobody Idle", 1, "no component class \"Nobody\""},
      {"tap NoSuchView", 1, "no view \"NoSuchView\""},
      {"tap MainCanvas/MainPanel/Nope", 1, "no view \"MainCanvas/MainPanel/Nope\""},
      {"toggle StartButton on", 1, "is not a toggle"},
      {"expect-text IntroCarousel/IntroCenter x", 1, "shows no label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptOutcome outcome = Run(c.script);
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.line, c.line);
    EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
  }
  EXPECT_EQ(LiveStates(host.scene(), host.registry(), "MainManager"), std::vector<std::string>{"Intro"})
      << "the failed first case never tapped the start button";
}

TEST_F(ScriptRun, StoreWritesReachTheStoreAndASeedNeedsAHostThatCanRestartItsNumbers) {
  ScriptOutcome outcome = Run("store-int lastChordPlayStage 9\nstore-text PlayerData \"{}\"\n");
  EXPECT_TRUE(outcome.passed) << outcome.message;
  // The fallbacks, -1 here and an empty string below, differ from the written values, so a missing
  // entry cannot pass for a stored one.
  EXPECT_EQ(host.store().GetInt("lastChordPlayStage", -1), 9);
  EXPECT_EQ(host.store().GetString("PlayerData", ""), "{}");
  // HeadlessTarget does not override Reseed, so the base class answers, and the seed command has
  // to fail with a reason instead of being quietly ignored.
  outcome = Run("seed 3\n");
  EXPECT_FALSE(outcome.passed);
  EXPECT_NE(outcome.message.find("cannot restart its random numbers"), std::string::npos) << outcome.message;
}

// Records what the host's keys deliver.
class HeardKeys : public KeyInput::Listener {
 public:
  // Notes are recorded as they come, 0 to 11, and the two buttons as -1 and -2, which no note can
  // be. One list thus shows both what arrived and in which order.
  void OnNoteKey(int note) override { heard.push_back(note); }
  void OnMainButton() override { heard.push_back(-1); }
  void OnCloseButton() override { heard.push_back(-2); }
  std::vector<int> heard;
};

TEST_F(ScriptRun, NoteKeysAndTheMainButtonGoThroughTheHostsKeys) {
  HeardKeys keys;
  KeyInput::Listener* app = host.keys().listener();
  ASSERT_NE(app, nullptr) << "the app listens to the keys";
  host.keys().SetListener(&keys);
  ScriptOutcome outcome = Run("key-note E\nkey main\nkey close\nkey-note Bb\n");
  // The app's listener goes back before anything is checked. The recorder is a local that dies
  // with this test body, while the host lives on in the fixture and would be left with a dangling
  // pointer.
  host.keys().SetListener(app);
  EXPECT_TRUE(outcome.passed) << outcome.message;
  EXPECT_EQ(keys.heard, (std::vector<int>{4, -1, -2, 10}));
}

TEST_F(ScriptRun, TheMainButtonOnTheIntroStartsTheApp) {
  ScriptOutcome outcome = Run("key main\nwait 2\nexpect-state MainManager ShowLessonNoteMenu\n");
  EXPECT_TRUE(outcome.passed) << "line " << outcome.line << ": " << outcome.message;
}

TEST_F(ScriptRun, TheBackKeyOnTheIntroQuitsAndTheRestOfTheScriptIsSkipped) {
  ScriptOutcome outcome = Run("key back\nwait 0.1\ntap StartButton\nexpect-state MainManager ModeMenu\n");
  EXPECT_TRUE(outcome.passed) << outcome.message;
  EXPECT_TRUE(outcome.quit);
  EXPECT_EQ(outcome.line, 3);
}

}  // namespace
}  // namespace earwise
