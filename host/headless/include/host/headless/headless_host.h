#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/store/memory_store.h"
#include "platform/input.h"
#include "platform/key_input.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/services.h"

namespace earwise {

// Seedable uniform integers; tests can queue exact values to come first.
class SeededRandom : public Random {
 public:
  explicit SeededRandom(uint32_t seed = 1) : engine_(seed) {}
  int Range(int minInclusive, int maxExclusive) override;
  // The next draws return these values (each must fall in the range asked).
  void Queue(std::vector<int> values) { queued_.insert(queued_.end(), values.begin(), values.end()); }
  void Reseed(uint32_t seed) { engine_.seed(seed); }

 private:
  std::mt19937 engine_;
  std::deque<int> queued_;
};

class HeadlessDevice : public Device {
 public:
  bool BackPressed() const override { return backPressed; }
  void Quit() override { quitRequested = true; }
  bool QuitRequested() const override { return quitRequested; }
  Vec2 ScreenSize() const override { return screenSize; }
  std::string Model() const override { return model; }
  int64_t LocalTicks() const override { return startTicks + static_cast<int64_t>(elapsedSeconds * 1e7); }
  bool StorageMayBeCleared() const override { return storageMayBeCleared; }

  bool backPressed = false;
  bool storageMayBeCleared = false;
  bool quitRequested = false;
  Vec2 screenSize{640, 1136};
  std::string model = "Headless";
  // 2026-01-05 09:00 local by default; tests move it as they like.
  int64_t startTicks = 639'032'652'000'000'000;
  double elapsedSeconds = 0;  // advanced with the virtual clock
};

// A clip known by its path and length; the samples themselves are not read.
class RecordedClip : public AudioClip {
 public:
  RecordedClip(std::string path, double length) : path_(std::move(path)), length_(length) {}
  const std::string& path() const override { return path_; }
  double length() const override { return length_; }

 private:
  std::string path_;
  double length_;
};

// What an output did and when, in scaled seconds.
struct AudioEvent {
  enum Kind { Play, Stop, Volume } kind;
  int output;  // 1-based, in order of creation
  std::string clip;
  float volume;
  double time;
  float clipGain = 1;  // heard: volume x clip gain
};

// Audio outputs that record what they play and report "is playing" from the
// clip's length on the virtual clock.
class RecordingAudio : public AudioSystem {
 public:
  RecordingAudio(const Resources& resources, const Clock& clock) : resources_(resources), clock_(clock) {}

  std::shared_ptr<AudioClip> LoadClip(const std::string& resourcePath) override;
  std::unique_ptr<AudioOutput> CreateOutput() override;

  std::vector<AudioEvent> events;
  std::vector<std::string> loaded;  // every clip path loaded, in order
  // When the clip file is missing (samples not rendered in this build), a
  // clip of this length stands in; a negative value makes LoadClip fail.
  double missingClipLength = 2.0;

  double now() const { return clock_.time; }
  // The clips started, in order ("Audio/piano/3/C").
  std::vector<std::string> PlayedClips() const;

 private:
  const Resources& resources_;
  const Clock& clock_;
  int outputs_ = 0;
};

class CapturingLog : public Log {
 public:
  void Info(const std::string& line) override { lines.push_back(line); }
  void Error(const std::string& line) override {
    lines.push_back("ERROR " + line);
    errors.push_back(line);
  }
  std::vector<std::string> lines;
  std::vector<std::string> errors;
};

// A host without a screen or sound: a virtual clock that tests step, input
// addressed by view name or path, recording audio and an in-memory store.
class HeadlessHost {
 public:
  struct Options {
    std::filesystem::path resources;  // empty: EARWISE_RESOURCES or the build's folder
    uint32_t seed = 1;
    double framesPerSecond = 60;
    double fixedStep = 0.02;
    Cloud* cloud = nullptr;  // sign-in and sync; null: none
    // A store to use in place of the in-memory one (a failing or a real one);
    // it must outlive the host. store() still answers the in-memory one.
    KeyValueStore* store = nullptr;
  };

  HeadlessHost();
  explicit HeadlessHost(Options options);
  ~HeadlessHost();

  Scene& scene() { return *scene_; }
  ComponentRegistry& registry() { return registry_; }
  MemoryStore& store() { return store_; }
  SeededRandom& random() { return random_; }
  HeadlessDevice& device() { return device_; }
  RecordingAudio& audio() { return *audio_; }
  CapturingLog& log() { return log_; }
  Resources& resources() { return resources_; }
  InputRouter& input() { return *input_; }
  // The computer's keys and MIDI of this host: no letters to show on the
  // keys unless a test gives some.
  KeyInput& keys() { return keys_; }
  // Text measured as the desktop draws it (SDL_ttf in DejaVu Sans, no
  // window needed), or the estimate where the fonts are missing.
  const TextMetrics& text() const;

  // Replaces the scene with a new, empty one (the store and the registry
  // stay), as a restart of the app does.
  void Restart();

  // One frame of 1 / framesPerSecond seconds.
  void Step();
  // One frame as long as `frames` of them, as a host that slept through
  // them delivers it (see Scene::SecondsUntilWork).
  void Step(int frames);
  // Frames until `seconds` of real time have passed.
  void RunFor(double seconds);

  // Views by name ("StartButton": the first shown one) or by path ("A/B/C":
  // the first segment as by name, then children, hidden ones too). Throws
  // std::runtime_error when there is none.
  View& Get(const std::string& path);
  View* TryGet(const std::string& path);

  // Input as a user gives it, each followed by the destruction pass.
  void Tap(const std::string& path);                 // a finger on the view's centre
  void Press(const std::string& path);               // the button's action, directly
  void SetToggle(const std::string& path, bool on);  // a tap if it changes the value
  void Drag(const std::string& path, Vec2 delta);    // pixels
  void PointerDown(const std::string& path);
  // The back key: seen by the fixed steps of the next frame that runs any.
  void Back();
  // A real keyboard's key for note `note` (0..11, or a MIDI note number),
  // the key for the screen's main button and the one for its close or back
  // button, as the desktop delivers them.
  void NoteKey(int note);
  void MainButton();
  void CloseButton();

 private:
  Services MakeServices();

  Options options_;
  Resources resources_;
  ComponentRegistry registry_;
  MemoryStore store_;
  SeededRandom random_;
  HeadlessDevice device_;
  CapturingLog log_;
  KeyInput keys_;
  std::unique_ptr<RecordingAudio> audio_;
  std::unique_ptr<TextMetrics> text_;  // null in a build without SDL_ttf
  std::unique_ptr<Scene> scene_;
  std::unique_ptr<InputRouter> input_;
  bool backPending_ = false;
};

}  // namespace earwise
