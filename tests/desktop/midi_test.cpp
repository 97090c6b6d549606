// MIDI input: the bookkeeping of inputs that come and go and the messages
// that count, on a stand-in MIDI system; then the real thing through RtMidi,
// a virtual keyboard answering a lesson question: on the ALSA sequencer the
// app listens to (where the machine has one), and on a JACK server the test
// starts itself, which needs no sound hardware.
#include <gtest/gtest.h>
#include <unistd.h>

#ifdef EARWISE_WITH_RTMIDI
#include <RtMidi.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/desktop/desktop_host.h"
#include "host/desktop/midi_notes.h"
#include "jack_server.h"
#include "screens/home/main_manager.h"
#include "screens/lesson/lesson_manager.h"
#include "start_scene.h"

namespace earwise {
namespace {

// ---- a stand-in MIDI system ------------------------------------------------------------------

// Reached by the test and by the watcher thread of the MidiNotes under test.
struct FakeSystem {
  Mutex mutex;
  std::vector<std::string> inputs EARWISE_GUARDED_BY(mutex);                               // what List() reports
  std::set<std::string> refused EARWISE_GUARDED_BY(mutex);                                 // inputs that will not open
  bool broken EARWISE_GUARDED_BY(mutex) = false;                                           // List() throws
  std::map<std::string, MidiNotes::Ports::OnMessage> listening EARWISE_GUARDED_BY(mutex);  // open connections
  std::vector<std::string> log EARWISE_GUARDED_BY(mutex);                                  // "open X", "close X"

  void Set(std::vector<std::string> names) {
    MutexLock lock(mutex);
    inputs = std::move(names);
  }
  void Refuse(std::set<std::string> names) {
    MutexLock lock(mutex);
    refused = std::move(names);
  }
  void Break(bool now) {
    MutexLock lock(mutex);
    broken = now;
  }
  // A message from an input, on the calling thread as a MIDI thread would.
  bool Send(const std::string& input, std::vector<unsigned char> bytes) {
    MidiNotes::Ports::OnMessage deliver;
    {
      MutexLock lock(mutex);
      auto it = listening.find(input);
      if (it == listening.end()) return false;
      deliver = it->second;
    }
    deliver(bytes.data(), bytes.size());
    return true;
  }
};

class FakeConnection : public MidiNotes::Connection {
 public:
  FakeConnection(std::shared_ptr<FakeSystem> system, std::string name)
      : system_(std::move(system)), name_(std::move(name)) {}
  ~FakeConnection() override {
    MutexLock lock(system_->mutex);
    system_->listening.erase(name_);
    system_->log.push_back("close " + name_);
  }

 private:
  std::shared_ptr<FakeSystem> system_;
  std::string name_;
};

class FakePorts : public MidiNotes::Ports {
 public:
  explicit FakePorts(std::shared_ptr<FakeSystem> system) : system_(std::move(system)) {}
  std::vector<std::string> List() override {
    MutexLock lock(system_->mutex);
    if (system_->broken) throw std::runtime_error("the sequencer went away");
    return system_->inputs;
  }
  std::unique_ptr<MidiNotes::Connection> Open(const std::string& name, OnMessage onMessage) override {
    MutexLock lock(system_->mutex);
    if (system_->refused.count(name)) return nullptr;
    system_->listening[name] = std::move(onMessage);
    system_->log.push_back("open " + name);
    return std::make_unique<FakeConnection>(system_, name);
  }

 private:
  std::shared_ptr<FakeSystem> system_;
};

class MidiNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MidiNotes::Options options;
    options.rescanSeconds = 3600;  // the test looks when it wants to
    midi_ = std::make_unique<MidiNotes>(
        std::make_unique<FakePorts>(system_), [this] { ++wakes_; }, options);
  }
  std::vector<std::string> Open() {
    auto names = midi_->OpenInputs();
    // Sorted, so that comparisons do not hang on the order in which MidiNotes keeps its inputs.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::shared_ptr<FakeSystem> system_ = std::make_shared<FakeSystem>();
  std::atomic<int> wakes_{0};
  // Declared last and so destroyed first: its wake-up callback uses wakes_ and its connections use
  // system_, and both must outlive it.
  std::unique_ptr<MidiNotes> midi_;
};

TEST_F(MidiNotesTest, InputsThatAppearAreHeardAndInputsThatVanishAreLetGo) {
  midi_->Rescan();
  EXPECT_EQ(Open(), std::vector<std::string>{}) << "no input is no error";

  system_->Set({"Keys 20:0"});
  midi_->Rescan();
  EXPECT_EQ(Open(), std::vector<std::string>{"Keys 20:0"});
  ASSERT_TRUE(system_->Send("Keys 20:0", {0x90, 60, 100}));

  system_->Set({"Keys 20:0", "Pads 24:0"});
  midi_->Rescan();
  EXPECT_EQ(Open(), (std::vector<std::string>{"Keys 20:0", "Pads 24:0"}));
  ASSERT_TRUE(system_->Send("Pads 24:0", {0x99, 38, 90}));

  system_->Set({"Pads 24:0"});  // the keyboard is unplugged
  midi_->Rescan();
  EXPECT_EQ(Open(), std::vector<std::string>{"Pads 24:0"});
  EXPECT_FALSE(system_->Send("Keys 20:0", {0x90, 62, 100}));

  system_->Set({"Pads 24:0", "Keys 28:0"});  // and plugged in again
  midi_->Rescan();
  ASSERT_TRUE(system_->Send("Keys 28:0", {0x90, 64, 100}));

  EXPECT_EQ(midi_->TakeNotes(), (std::vector<int>{60, 38, 64}));
  EXPECT_EQ(midi_->TakeNotes(), std::vector<int>{}) << "taken once";
  EXPECT_EQ(wakes_, 3) << "one wake-up per note";
  MutexLock lock(system_->mutex);
  EXPECT_EQ(system_->log,
            (std::vector<std::string>{"open Keys 20:0", "open Pads 24:0", "close Keys 20:0", "open Keys 28:0"}));
}

TEST_F(MidiNotesTest, OnlyNoteOnsWithAVelocityCountAndTheVelocityDoesNotMatter) {
  system_->Set({"Keys"});
  midi_->Rescan();
  // The upper half of the first byte is the kind of message and the lower half the channel from 0,
  // so 0x9F is a note-on for channel 16. The note and the velocity follow, and a message with
  // fewer bytes must not be read past its end.
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::vector<int> notes;
  } cases[] = {
      {"note-on, channel 1", {0x90, 60, 100}, {60}},
      {"note-on, channel 16, the softest touch", {0x9F, 61, 1}, {61}},
      {"note-on at full velocity", {0x90, 127, 127}, {127}},
      {"note-on of velocity 0 is a note-off", {0x90, 62, 0}, {}},
      {"note-off", {0x80, 63, 64}, {}},
      {"a controller", {0xB0, 64, 127}, {}},
      {"a clock tick", {0xF8}, {}},
      {"a cut-off note-on", {0x90, 60}, {}},
      {"aftertouch", {0xA0, 60, 50}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(system_->Send("Keys", c.bytes));
    // Taking the notes empties the queue, so no case sees what an earlier one left.
    EXPECT_EQ(midi_->TakeNotes(), c.notes);
  }
}

TEST_F(MidiNotesTest, AnInputThatWillNotOpenOrASystemThatFailsIsTriedAgainLater) {
  // Refused before it appears: the watcher's own first look may come at any
  // moment of the test.
  system_->Refuse({"Busy"});
  system_->Set({"Busy"});
  midi_->Rescan();
  EXPECT_EQ(Open(), std::vector<std::string>{});
  system_->Break(true);
  midi_->Rescan();
  EXPECT_EQ(Open(), std::vector<std::string>{});
  system_->Break(false);
  system_->Refuse({});
  midi_->Rescan();
  EXPECT_EQ(Open(), std::vector<std::string>{"Busy"});
}

TEST(MidiNotesWatch, TheWatcherLooksByItselfAndStopsWithTheObject) {
  auto system = std::make_shared<FakeSystem>();
  system->Set({"Keys"});
  MidiNotes::Options options;
  options.rescanSeconds = 0.01;
  {
    MidiNotes midi(std::make_unique<FakePorts>(system), nullptr, options);
    for (int i = 0; i < 500 && midi.OpenInputs().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(midi.OpenInputs(), std::vector<std::string>{"Keys"});
  }
  MutexLock lock(system->mutex);
  EXPECT_TRUE(system->listening.empty()) << "every input is closed with it";
}

// ---- real MIDI through RtMidi ----------------------------------------------------------------
#ifdef EARWISE_WITH_RTMIDI

bool HaveSequencer() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

constexpr const char* kNoSequencer =
    "no ALSA sequencer here (/dev/snd/seq is missing or closed): load the snd-seq-dummy module "
    "(modprobe snd-seq-dummy) to send MIDI through a virtual port";

// Runs the host's frames on virtual time while MIDI arrives in real time,
// until `done` holds or `seconds` of real time have passed.
template <class F>
bool PumpUntil(DesktopHost& host, F done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Each turn adds 1/60 of a second of virtual time but sleeps just 2 ms, so the app's clock can
    // run about eight times as fast as the real one. The deadline counts real time, since that is
    // what MIDI delivery takes.
    host.Advance(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool Listening(MidiNotes& midi, const std::string& port) {
  // Looks at once instead of waiting for the timer. Names are matched by part, because the MIDI
  // system adds client names or numbers around the port's own.
  midi.Rescan();
  for (const auto& name : midi.OpenInputs())
    if (name.find(port) != std::string::npos) return true;
  return false;
}

// A keyboard plugged in while the app runs (a virtual output port of
// `system`) plays the right note of a lesson question.
void AnswerALessonQuestionThrough(MidiSystem system, RtMidi::Api api) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  DesktopHost::Options options;
  options.vsync = false;
  options.seed = 1;
  DesktopHost host(options);
  RegisterAppComponents(host.registry());
  // Day 0 seen before: no demonstration, no intro.
  host.scene().services().store->SetInt("hadPlayed0", 1);
  BuildStartScene(host.scene(), {.intro = false});
  host.Advance(1.0 / 60);
  host.StartMidi(RtMidiInputs(system));
  ASSERT_TRUE(host.midi());

  RtMidiOut keyboard(api, "Earwise test keyboard");
  keyboard.openVirtualPort("Earwise test keys");
  ASSERT_TRUE(PumpUntil(
      host, [&] { return Listening(*host.midi(), "Earwise test keys"); }, 10))
      << "the keyboard was not picked up";

  MainManager& home = *MainManager::Instance();
  home.state = MainManager::MainState::LessonMode;
  View* panel = host.scene().Instantiate("Prefabs/LessonPanel", home.mainCanvas.get());
  auto& lesson = *panel->GetComponent<LessonManager>();
  lesson.LoadLesson(0);
  using LessonState = LessonManager::LessonState;
  // Limits in frames of virtual time: 600 are ten seconds and the 1200 below are twenty. The
  // assertion after them catches a lesson that never came to wait for an answer.
  for (int i = 0; i < 600 && lesson.state != LessonState::ListenToNote; ++i) host.Advance(1.0 / 60);
  lesson.EnterTest();
  for (int i = 0; i < 1200 && lesson.state != LessonState::WaitAnswer; ++i) host.Advance(1.0 / 60);
  ASSERT_EQ(lesson.state, LessonState::WaitAnswer);

  // The right note two octaves up, released at once the way many
  // keyboards say it: a note-on of velocity 0.
  const unsigned char note = static_cast<unsigned char>(72 + lesson.currentAnswer);
  std::vector<unsigned char> on = {0x90, note, 90}, off = {0x90, note, 0};
  // Both messages are sent before another frame runs, so the release is already on its way when
  // the lesson handles the answer.
  keyboard.sendMessage(&on);
  keyboard.sendMessage(&off);
  ASSERT_TRUE(PumpUntil(
      host, [&] { return lesson.state == LessonState::CooldownBabyCooldown; }, 10))
      << "the note-on never reached the lesson";
  EXPECT_EQ(lesson.lifeQuota, 3) << "the answer was right";
  EXPECT_EQ(lesson.questionCounter, 2) << "the release answered nothing";
}

TEST(MidiAlsa, AVirtualKeyboardOnTheSequencerAnswersALessonQuestion) {
  if (!HaveSequencer()) GTEST_SKIP() << kNoSequencer;
  AnswerALessonQuestionThrough(MidiSystem::AlsaSequencer, RtMidi::LINUX_ALSA);
}

class MidiJack : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies can rely on a running
    // server.
    if (!server_.why().empty()) GTEST_SKIP() << server_.why();
  }
  // Built with the fixture object, before SetUp, and thus anew for each test. It outlives the
  // clients made in a test's body, which are gone before the server is stopped.
  JackServer server_;
};

TEST_F(MidiJack, AVirtualKeyboardOnJackAnswersALessonQuestion) {
  AnswerALessonQuestionThrough(MidiSystem::Jack, RtMidi::UNIX_JACK);
}

TEST_F(MidiJack, AKeyboardThatComesAndGoesIsFoundHeardAndLetGo) {
  MidiNotes::Options options;
  options.rescanSeconds = 3600;  // the test looks when it wants to
  MidiNotes midi(RtMidiInputs(MidiSystem::Jack), nullptr, options);
  auto waitFor = [&](auto done) {
    // Polls for about five seconds at most and then asks once more for the result, so `done` is
    // called again even after it has held and must still give the same answer.
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  auto plugIn = [] {
    // The port lives as long as this object, so resetting the pointer is what unplugs the
    // keyboard.
    auto keyboard = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "Earwise test keyboard");
    keyboard->openVirtualPort("Earwise test keys");
    return keyboard;
  };
  auto keyboard = plugIn();
  ASSERT_TRUE(waitFor([&] { return Listening(midi, "Earwise test keys"); }));
  // One real note, its note-off and a note-on of velocity 0 for another key; just the 64 may come
  // through.
  for (std::vector<unsigned char> message : {std::vector<unsigned char>{0x90, 64, 100}, {0x80, 64, 0}, {0x90, 65, 0}})
    keyboard->sendMessage(&message);
  std::vector<int> heard;
  ASSERT_TRUE(waitFor([&] {
    // TakeNotes empties the queue, so each poll's notes are added to the list rather than
    // replacing it.
    for (int n : midi.TakeNotes()) heard.push_back(n);
    return !heard.empty();
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time for anything else to arrive
  for (int n : midi.TakeNotes()) heard.push_back(n);
  EXPECT_EQ(heard, std::vector<int>{64}) << "only the note-on with a velocity";

  keyboard.reset();  // unplugged
  EXPECT_TRUE(waitFor([&] { return !Listening(midi, "Earwise test keys"); })) << "the vanished keyboard is let go";
  keyboard = plugIn();  // and plugged in again
  EXPECT_TRUE(waitFor([&] { return Listening(midi, "Earwise test keys"); }));
}

#endif  // EARWISE_WITH_RTMIDI

}  // namespace
}  // namespace earwise
