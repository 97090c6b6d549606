// From a press to the first mixed buffer that holds the note: a key of a
// note lesson played while the desktop loop runs, with SDL's disk audio
// driver (paced like a sound card, written to /dev/null) and the offscreen
// video driver. A tap is heard in the next buffer after the frame that takes
// it; a computer key and a MIDI note should be too.
//
//   app_midi_bench [PRESSES]
//
// The presses come from a thread of our own: a tap and a computer key as the
// SDL events the window would get; MIDI note-ons through a stand-in for
// RtMidi's thread (its callback hands over the same bytes), through a
// virtual port on the ALSA sequencer where there is one, and through a
// virtual port on a JACK server the bench starts itself. Each source is
// timed under two loops: the host's own, which sleeps until an event or a
// deadline, and one that draws 60 frames a second and is woken early by
// events.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef EARWISE_WITH_RTMIDI
#include <RtMidi.h>
#endif

#include "host/desktop/computer_keys.h"
#include "host/desktop/desktop_host.h"
#include "host/desktop/midi_notes.h"
#include "host/desktop/sdl_mixer_audio.h"
#include "host/store/memory_store.h"
#include "jack_server.h"
#include "keyboard/keybord_note.h"
#include "keyboard/real_keys.h"
#include "music/audio_manager.h"
#include "platform/input.h"
#include "screens/home/main_manager.h"
#include "screens/lesson/lesson_manager.h"
#include "start_scene.h"

namespace {

using namespace earwise;
using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

// One input whose messages the bench sends from a thread of its own.
struct StandIn {
  std::mutex mutex;
  MidiNotes::Ports::OnMessage deliver;
};

class StandInPorts : public MidiNotes::Ports {
 public:
  explicit StandInPorts(std::shared_ptr<StandIn> input) : input_(std::move(input)) {}
  std::vector<std::string> List() override { return {"stand-in keyboard"}; }
  std::unique_ptr<MidiNotes::Connection> Open(const std::string&, OnMessage onMessage) override {
    std::lock_guard lock(input_->mutex);
    input_->deliver = std::move(onMessage);
    return std::make_unique<MidiNotes::Connection>();
  }

 private:
  std::shared_ptr<StandIn> input_;
};

// What the mixer heard, written on the audio thread.
struct Ear {
  std::atomic<bool> armed{false};
  std::atomic<bool> heard{false};
  std::atomic<bool> lastBufferSilent{true};
  std::atomic<int64_t> heardAtNanos{0};
};

struct Run {
  const char* source;
  const char* loop;
  std::vector<double> millis;
  int missed = 0;
};

class Bench {
 public:
  Bench(DesktopHost& host, SdlMixerAudio& audio, LessonManager& lesson) : host_(host), audio_(audio), lesson_(lesson) {
    const int channels = audio.outputChannels();
    const double rate = audio.frequency();
    audio.SetPostMixHook([this, channels, rate](const float* samples, int frames) {
      int first = -1;
      for (int f = 0; f < frames && first < 0; ++f)
        for (int c = 0; c < channels; ++c)
          if (samples[f * channels + c] != 0) {
            first = f;
            break;
          }
      ear_.lastBufferSilent = first < 0;
      if (first >= 0 && ear_.armed.exchange(false)) {
        auto at = Clock::now() + std::chrono::nanoseconds(static_cast<int64_t>(first / rate * 1e9));
        ear_.heardAtNanos = at.time_since_epoch().count();
        ear_.heard = true;
      }
    });
  }
  ~Bench() { audio_.SetPostMixHook(nullptr); }

  // `send` plays a note-on from another thread; `eventLoop` picks the loop.
  Run Measure(const char* source, bool eventLoop, int presses, const std::function<void(int note)>& send) {
    Run run{source, eventLoop ? "60 Hz, woken early" : "host's own loop", {}, 0};
    std::atomic<bool> done{false};
    std::atomic<bool> wantQuiet{false};
    std::thread player([&] {
      std::mt19937 random(7);
      for (int press = 0; press < presses; ++press) {
        // Start from silence, as a note after a quiet moment does.
        wantQuiet = true;
        for (int k = 0; k < 2000 && (wantQuiet || !ear_.lastBufferSilent); ++k)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Anywhere within a frame.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(2000, 19000)(random)));
        ear_.heard = false;
        const auto sentAt = Clock::now();
        ear_.armed = true;
        send(press % 2 ? 7 : 0);  // G and C, the notes of day 0
        for (int k = 0; k < 5000 && !ear_.heard; ++k) std::this_thread::sleep_for(std::chrono::microseconds(100));
        ear_.armed = false;
        if (!ear_.heard) {
          ++run.missed;
          continue;
        }
        run.millis.push_back((ear_.heardAtNanos.load() - sentAt.time_since_epoch().count()) / 1e6);
      }
      done = true;
    });
    while (!done) {
      if (eventLoop) EventLoopFor(0.05);
      else host_.RunFor(0.05);
      if (wantQuiet) {
        // Silences the last note on the main thread, where the outputs live.
        for (int output = 1; output <= 3; ++output)
          if (AudioOutput* o = AudioManager::instance->Output(output)) o->Stop();
        wantQuiet = false;
      }
    }
    player.join();
    if (lesson_.state != LessonManager::LessonState::ListenToNote)
      std::printf("warning: the lesson left free playing\n");
    return run;
  }

 private:
  // Frames at 60 a second at most, sleeping until the next frame is due or
  // an event comes, whichever is first.
  void EventLoopFor(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto last = Clock::now();
    while (Clock::now() < end) {
      auto now = Clock::now();
      host_.Frame(std::min(std::chrono::duration<double>(now - last).count(), 0.25));
      last = now;
      const double spent = std::chrono::duration<double>(Clock::now() - now).count();
      if (spent < 1.0 / 60) SDL_WaitEventTimeout(nullptr, static_cast<int>((1.0 / 60 - spent) * 1000));
    }
  }

  DesktopHost& host_;
  SdlMixerAudio& audio_;
  LessonManager& lesson_;
  Ear ear_;
};

void Print(const Run& run, double bufferMillis) {
  std::printf("%-22s %-18s presses %3zu  median %6.2f ms  p95 %6.2f ms  max %6.2f ms  (%.2f buffers at p95)%s\n",
              run.source, run.loop, run.millis.size(), Percentile(run.millis, 0.5), Percentile(run.millis, 0.95),
              Percentile(run.millis, 1.0), Percentile(run.millis, 0.95) / bufferMillis,
              run.missed ? ("  missed " + std::to_string(run.missed)).c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "disk", 0);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
  // Before the mixer's loader thread starts (see the frames bench).
  PrepareDesktopEnvironment();

  const char* env = std::getenv("EARWISE_RESOURCES");
  Resources resources(env ? std::filesystem::path(env) : std::filesystem::path(EARWISE_DEFAULT_RESOURCES));
  if (!resources.ClipFile("Audio/piano/3/C")) {
    std::printf("skipped: this build has no rendered samples (configure with EARWISE_SAMPLES=ON)\n");
    return 0;
  }
  MemoryStore store;
  store.SetInt("hadPlayedIntro", 1);
  store.SetInt("hadPlayed0", 1);
  SdlMixerAudio audio(resources);
  if (!audio.open()) {
    std::printf("skipped: no audio device, not even SDL's disk driver\n");
    return 0;
  }
  DesktopHost::Options options;
  options.resources = resources.root();
  options.store = &store;
  options.audio = &audio;
  options.vsync = false;
  options.seed = 1;
  options.width = 320;
  options.height = 568;
  DesktopHost host(options);
  RegisterAppComponents(host.registry());
  BuildStartScene(host.scene(), {.intro = false});
  host.Frame(1.0 / 60);

  // Day 0 on screen, free playing: its keys play C and G.
  MainManager& home = *MainManager::Instance();
  home.state = MainManager::MainState::LessonMode;
  View* panel = host.scene().Instantiate("Prefabs/LessonPanel", home.mainCanvas.get());
  LessonManager& lesson = *panel->GetComponent<LessonManager>();
  lesson.LoadLesson(0);
  for (int i = 0; i < 600 && lesson.state != LessonManager::LessonState::ListenToNote; ++i) host.Frame(1.0 / 60);

  const double bufferMillis = audio.bufferFrames() * 1000.0 / audio.frequency();
  std::printf("mixer: %d Hz, %d frames a buffer (%.2f ms); %d presses per run\n", audio.frequency(),
              audio.bufferFrames(), bufferMillis, presses);
  Bench bench(host, audio, lesson);

  // A tap and a computer key, as the window would get them.
  std::array<Vec2, 12> keyAt{};
  for (int note : {0, 7}) {
    KeybordNote* key = ReachableKey(host.scene(), note);
    if (!key) {
      std::printf("the lesson shows no key of note %d\n", note);
      return 1;
    }
    keyAt[static_cast<size_t>(note)] = host.ScreenToWindow(InputRouter(host.scene()).ScreenCenter(key->view()));
  }
  auto tap = [&](int note) {
    for (Uint32 type : {Uint32{SDL_MOUSEBUTTONDOWN}, Uint32{SDL_MOUSEBUTTONUP}}) {
      SDL_Event event{};
      event.type = type;
      event.button.button = SDL_BUTTON_LEFT;
      event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      event.button.x = static_cast<Sint32>(keyAt[static_cast<size_t>(note)].x);
      event.button.y = static_cast<Sint32>(keyAt[static_cast<size_t>(note)].y);
      SDL_PushEvent(&event);
    }
  };
  auto computerKey = [&](int note) {
    for (Uint32 type : {Uint32{SDL_KEYDOWN}, Uint32{SDL_KEYUP}}) {
      SDL_Event event{};
      event.type = type;
      event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      event.key.keysym.scancode = ScancodeOfNote(note);
      event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
      SDL_PushEvent(&event);
    }
  };
  for (bool eventLoop : {false, true}) Print(bench.Measure("tap (mouse)", eventLoop, presses, tap), bufferMillis);
  for (bool eventLoop : {false, true})
    Print(bench.Measure("computer key", eventLoop, presses, computerKey), bufferMillis);

  auto input = std::make_shared<StandIn>();
  host.StartMidi(std::make_unique<StandInPorts>(input));
  auto opened = [&] {
    std::lock_guard lock(input->mutex);
    return static_cast<bool>(input->deliver);
  };
  for (int i = 0; i < 1000 && !opened(); ++i) {
    host.Frame(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto standIn = [&](int note) {
    const unsigned char bytes[] = {0x90, static_cast<unsigned char>(60 + note), 100};
    std::lock_guard lock(input->mutex);
    input->deliver(bytes, sizeof bytes);
  };
  for (bool eventLoop : {false, true})
    Print(bench.Measure("stand-in MIDI thread", eventLoop, presses, standIn), bufferMillis);

#ifdef EARWISE_WITH_RTMIDI
  // A virtual keyboard on a MIDI system, listened to as the app does.
  auto throughPort = [&](const char* source, MidiSystem system, RtMidi::Api api) {
    RtMidiOut keyboard(api, "Earwise bench keyboard");
    keyboard.openVirtualPort("Earwise bench keys");
    host.StartMidi(RtMidiInputs(system));
    bool found = false;
    for (int i = 0; i < 500 && !found; ++i) {
      host.midi()->Rescan();
      for (const auto& name : host.midi()->OpenInputs())
        found = found || name.find("Earwise bench keys") != std::string::npos;
      host.Frame(1.0 / 60);
    }
    auto send = [&](int note) {
      std::vector<unsigned char> on = {0x90, static_cast<unsigned char>(60 + note), 100};
      keyboard.sendMessage(&on);
    };
    if (found)
      for (bool eventLoop : {false, true}) Print(bench.Measure(source, eventLoop, presses, send), bufferMillis);
    else std::printf("%s: the bench's port did not show up\n", source);
    host.StartMidi(nullptr);  // let go of the port before it closes
  };
  if (access("/dev/snd/seq", R_OK | W_OK) == 0)
    throughPort("ALSA virtual port", MidiSystem::AlsaSequencer, RtMidi::LINUX_ALSA);
  else std::printf("ALSA virtual port: skipped, no sequencer here (/dev/snd/seq; modprobe snd-seq-dummy)\n");
  JackServer jack;
  if (jack.why().empty()) throughPort("JACK virtual port", MidiSystem::Jack, RtMidi::UNIX_JACK);
  else std::printf("JACK virtual port: skipped, %s\n", jack.why().c_str());
#else
  std::printf("MIDI ports: skipped, this build has no RtMidi\n");
#endif
  host.StartMidi(nullptr);
  return 0;
}
