#include "host/desktop/midi_notes.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace earwise {

MidiNotes::MidiNotes(std::unique_ptr<Ports> ports, std::function<void()> wake)
    : MidiNotes(std::move(ports), std::move(wake), Options{}) {}

MidiNotes::MidiNotes(std::unique_ptr<Ports> ports, std::function<void()> wake, Options options)
    : ports_(std::move(ports)), wake_(std::move(wake)), options_(options) {
  // The first look runs on the watcher too: a slow MIDI system never holds
  // up the start.
  if (ports_) watcher_ = std::thread([this] { Watch(); });
}

MidiNotes::~MidiNotes() {
  {
    MutexLock lock(watchMutex_);
    stopping_ = true;
  }
  watchWake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  // Closing an input waits for its messages, which still come here.
  MutexLock lock(portsMutex_);
  open_.clear();
}

void MidiNotes::Watch() {
  MutexLock lock(watchMutex_);
  while (!stopping_) {
    lock.Unlock();
    Rescan();
    lock.Lock();
    lock.WaitFor(watchWake_, std::chrono::duration<double>(options_.rescanSeconds),
                 [this]() EARWISE_REQUIRES(watchMutex_) { return stopping_; });
  }
}

void MidiNotes::Rescan() {
  if (!ports_) return;
  MutexLock lock(portsMutex_);
  std::vector<std::string> names;
  try {
    names = ports_->List();
  } catch (const std::exception&) {
    return;  // the MIDI system is busy or gone: look again next time
  }
  for (auto it = open_.begin(); it != open_.end();) {
    if (std::find(names.begin(), names.end(), it->first) == names.end()) it = open_.erase(it);
    else ++it;
  }
  for (const auto& name : names) {
    if (open_.count(name)) continue;
    try {
      auto connection = ports_->Open(name, [this](const unsigned char* bytes, size_t size) { Heard(bytes, size); });
      if (connection) open_.emplace(name, std::move(connection));
    } catch (const std::exception&) {
      // Tried again at the next look.
    }
  }
}

std::vector<std::string> MidiNotes::OpenInputs() const {
  MutexLock lock(portsMutex_);
  std::vector<std::string> names;
  for (const auto& [name, connection] : open_) names.push_back(name);
  return names;
}

std::vector<int> MidiNotes::TakeNotes() {
  MutexLock lock(notesMutex_);
  std::vector<int> taken;
  taken.swap(notes_);
  return taken;
}

void MidiNotes::Heard(const unsigned char* bytes, size_t size) {
  auto note = NoteOn(bytes, size);
  if (!note) return;
  {
    MutexLock lock(notesMutex_);
    notes_.push_back(*note);
  }
  if (wake_) wake_();
}

std::optional<int> MidiNotes::NoteOn(const unsigned char* bytes, size_t size) {
  constexpr unsigned char kNoteOn = 0x90;
  if (!bytes || size < 3 || (bytes[0] & 0xF0) != kNoteOn) return std::nullopt;
  const int note = bytes[1] & 0x7F;
  const int velocity = bytes[2] & 0x7F;
  // A note-on of velocity 0 is how most instruments say the key came up.
  if (velocity == 0) return std::nullopt;
  return note;
}

}  // namespace earwise
