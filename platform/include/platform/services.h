#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/store.h"
#include "platform/thread_safety.h"

namespace earwise {

// Uniform random integers in [minInclusive, maxExclusive). A range with
// max <= min returns min.
class Random {
 public:
  virtual ~Random() = default;
  virtual int Range(int minInclusive, int maxExclusive) = 0;
};

// The device the app runs on.
class Device {
 public:
  virtual ~Device() = default;
  // True during the step in which the back key (Ctrl+Q on the desktop) went down.
  virtual bool BackPressed() const = 0;
  virtual void Quit() = 0;
  virtual bool QuitRequested() const = 0;
  virtual Vec2 ScreenSize() const = 0;  // pixels
  virtual std::string Model() const = 0;
  // Local date and time as 100-ns ticks since 0001-01-01 00:00.
  virtual int64_t LocalTicks() const = 0;
  // True where the local store may be cleared by someone other than the
  // app: a browser that has not granted the page lasting storage.
  virtual bool StorageMayBeCleared() const { return false; }
};

// A loaded sound clip. Hosts subclass it to keep their own sample data.
class AudioClip {
 public:
  virtual ~AudioClip() = default;
  virtual const std::string& path() const = 0;
  virtual double length() const = 0;  // seconds
};

// One audio output: plays one clip at a time at its own volume.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // A new clip plays at the output's volume alone (a clip gain of 1).
  virtual void SetClip(std::shared_ptr<AudioClip> clip) = 0;
  virtual const std::shared_ptr<AudioClip>& clip() const = 0;
  virtual void SetVolume(float volume) = 0;  // 0..1
  virtual float volume() const = 0;
  // A gain for the clip set last, on top of the volume (which it leaves as
  // it is): for a clip that must sound at one level whatever volume the
  // screen has given the output. What is heard is volume x clip gain, up to 1.
  virtual void SetClipGain(float gain) = 0;
  virtual float clipGain() const = 0;
  virtual void Play() = 0;  // from the start of the clip
  virtual void Stop() = 0;
  virtual bool IsPlaying() const = 0;
};

class AudioSystem {
 public:
  virtual ~AudioSystem() = default;
  // Loads a clip by resource path ("Audio/piano/3/C#"); null when missing.
  virtual std::shared_ptr<AudioClip> LoadClip(const std::string& resourcePath) = 0;
  virtual std::unique_ptr<AudioOutput> CreateOutput() = 0;
};

class Log {
 public:
  virtual ~Log() = default;
  virtual void Info(const std::string& line) = 0;
  virtual void Error(const std::string& line) = 0;
};

// Work finished on other threads is posted here and runs on the main thread
// between frames, so completions never touch views or records concurrently.
class MainThreadQueue {
 public:
  void Post(std::function<void()> work) EARWISE_EXCLUDES(mutex_) {
    std::function<void()> wake;
    {
      MutexLock lock(mutex_);
      pending_.push_back(std::move(work));
      wake = wakeUp_;
    }
    if (wake) wake();
  }
  bool HasPending() const EARWISE_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return !pending_.empty();
  }
  // Called on the posting thread after every Post: a host asleep until the
  // next input event is woken to run the work.
  void SetWakeUp(std::function<void()> wake) EARWISE_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    wakeUp_ = std::move(wake);
  }
  // Runs everything posted so far (work posted while running waits a frame).
  void RunPending() EARWISE_EXCLUDES(mutex_) {
    std::vector<std::function<void()>> batch;
    {
      MutexLock lock(mutex_);
      batch.swap(pending_);
    }
    for (auto& work : batch) work();
  }

 private:
  mutable Mutex mutex_;
  std::vector<std::function<void()>> pending_ EARWISE_GUARDED_BY(mutex_);
  std::function<void()> wakeUp_ EARWISE_GUARDED_BY(mutex_);
};

// How wide text is as labels draw it, for screens that fit text to a box
// (a chip around its name, a title on one line). Sizes and widths are in
// canvas units. Text is plain: no colour tags; "\n" breaks a line, as in a
// label.
class TextMetrics {
 public:
  virtual ~TextMetrics() = default;
  // False when the host has no fonts to measure with (a machine without
  // them); callers then get the estimate below instead (see
  // Component::textMetrics).
  virtual bool Available() const = 0;
  // The width of the widest line, unwrapped.
  virtual float LineWidth(std::string_view utf8, float size, bool bold) const = 0;
  // How many lines the text takes when word-wrapped into `width`, as a
  // wrapping label breaks it.
  virtual int WrappedLines(std::string_view utf8, float size, bool bold, float width) const = 0;
};

// Text measured without a font: every character one average advance (a
// space less), a little wider than most text is, so what is fitted by it
// does not overflow on most fonts.
class EstimatedTextMetrics : public TextMetrics {
 public:
  bool Available() const override { return true; }
  float LineWidth(std::string_view utf8, float size, bool bold) const override;
  int WrappedLines(std::string_view utf8, float size, bool bold, float width) const override;
  static const EstimatedTextMetrics& Shared();
};

class Resources;
class ComponentRegistry;
struct Cloud;
class KeyInput;

// What the host hands the app. Every pointer is set by the host before the
// scene starts; the objects outlive the scene.
struct Services {
  KeyValueStore* store = nullptr;
  Random* random = nullptr;
  Device* device = nullptr;
  AudioSystem* audio = nullptr;
  Log* log = nullptr;
  Resources* resources = nullptr;
  ComponentRegistry* registry = nullptr;
  Cloud* cloud = nullptr;       // sign-in and sync; null when the host has none
  KeyInput* keys = nullptr;     // null on a host without keys to press
  TextMetrics* text = nullptr;  // null on a host without fonts: text is estimated
};

}  // namespace earwise
