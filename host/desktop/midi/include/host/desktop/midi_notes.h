#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_safety.h"

namespace earwise {

// The note-ons of every connected MIDI input, gathered for the main thread.
//
// A thread of its own looks for inputs every `rescanSeconds` and listens to
// each one that appears; one that vanishes is let go. No input (or no MIDI
// system at all) is no error: the app just hears nothing. The MIDI system's
// threads only queue note numbers here and call `wake`, which must be safe
// from any thread; the main thread takes them with TakeNotes. Note-offs,
// note-ons of velocity 0 (the usual way to send a note-off) and every other
// message are dropped; the velocity of a note-on does not matter.
class MidiNotes {
 public:
  // One input being listened to; closing it (destroying it) stops its
  // messages before it returns.
  class Connection {
   public:
    virtual ~Connection() = default;
  };

  // The MIDI system, as narrow as the bookkeeping needs, so that it can be
  // tested without a sequencer.
  class Ports {
   public:
    // What arrives from an input: the bytes of one whole message.
    using OnMessage = std::function<void(const unsigned char* bytes, size_t size)>;
    virtual ~Ports() = default;
    // The inputs there are now, by a name that stays the same while the
    // input stays connected.
    virtual std::vector<std::string> List() = 0;
    // Starts listening to input `name`; `onMessage` runs on a thread of the
    // MIDI system. Null when the input cannot be opened (it is tried again
    // at the next look).
    virtual std::unique_ptr<Connection> Open(const std::string& name, OnMessage onMessage) = 0;
  };

  struct Options {
    double rescanSeconds = 1.0;
  };

  MidiNotes(std::unique_ptr<Ports> ports, std::function<void()> wake);
  MidiNotes(std::unique_ptr<Ports> ports, std::function<void()> wake, Options options);
  ~MidiNotes();
  MidiNotes(const MidiNotes&) = delete;
  MidiNotes& operator=(const MidiNotes&) = delete;

  // The MIDI note numbers (0..127) played since the last call, oldest first.
  std::vector<int> TakeNotes() EARWISE_EXCLUDES(notesMutex_);
  // The inputs listened to now, by name.
  std::vector<std::string> OpenInputs() const EARWISE_EXCLUDES(portsMutex_);
  // Looks for inputs at once instead of waiting for the next look.
  void Rescan() EARWISE_EXCLUDES(portsMutex_);

  // The note number of a note-on with a velocity above 0 on any channel;
  // nothing for every other message.
  static std::optional<int> NoteOn(const unsigned char* bytes, size_t size);

 private:
  void Watch() EARWISE_EXCLUDES(watchMutex_);
  // On the MIDI system's threads.
  void Heard(const unsigned char* bytes, size_t size) EARWISE_EXCLUDES(notesMutex_);

  // Set before the watcher starts and never changed after.
  std::unique_ptr<Ports> ports_;
  std::function<void()> wake_;
  Options options_;

  // Filled by the MIDI system's threads, emptied by the main thread.
  Mutex notesMutex_;
  std::vector<int> notes_ EARWISE_GUARDED_BY(notesMutex_);

  // Held while the inputs are looked at: by the watcher, by Rescan on any
  // thread, and by the destructor while it closes them.
  mutable Mutex portsMutex_;
  std::map<std::string, std::unique_ptr<Connection>> open_ EARWISE_GUARDED_BY(portsMutex_);

  Mutex watchMutex_;
  std::condition_variable watchWake_;
  bool stopping_ EARWISE_GUARDED_BY(watchMutex_) = false;
  std::thread watcher_;  // started and joined by the owner's thread only
};

// The MIDI systems RtMidi reaches on Linux.
enum class MidiSystem { AlsaSequencer, Jack };

// The inputs of a MIDI system through RtMidi; null in a build without
// RtMidi. A machine without an ALSA sequencer (no /dev/snd/seq) has no
// inputs there, and is looked at again later, so that one loaded while the
// app runs is found.
std::unique_ptr<MidiNotes::Ports> RtMidiInputs(MidiSystem system);

// What the app listens to: every input of the ALSA sequencer, where USB
// keyboards and software instruments both show up.
inline std::unique_ptr<MidiNotes::Ports> AlsaMidiPorts() { return RtMidiInputs(MidiSystem::AlsaSequencer); }

}  // namespace earwise
