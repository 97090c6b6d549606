// MIDI inputs through RtMidi. Each input gets an RtMidiIn of its own (one
// RtMidiIn listens to one port), plus one that only looks at what ports
// there are.
#include <unistd.h>

#include <RtMidi.h>

#include <memory>
#include <string>
#include <vector>

#include "host/desktop/midi_notes.h"

namespace earwise {

namespace {

constexpr const char* kClientName = "Earwise";
constexpr const char* kSequencerDevice = "/dev/snd/seq";

// RtMidi reports through this instead of printing or throwing: a port that
// cannot be read is simply not listened to.
void NoteFailure(RtMidiError::Type type, const std::string& /*text*/, void* failed) {
  if (failed && type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING) *static_cast<bool*>(failed) = true;
}

class RtMidiConnection : public MidiNotes::Connection {
 public:
  RtMidiConnection(RtMidi::Api api, MidiNotes::Ports::OnMessage onMessage)
      : api_(api), onMessage_(std::move(onMessage)) {}
  ~RtMidiConnection() override {
    // Closing joins RtMidi's thread, so no message comes after this.
    if (in_) in_->closePort();
  }

  bool Open(unsigned int port) {
    try {
      in_ = std::make_unique<RtMidiIn>(api_, kClientName);
    } catch (const RtMidiError&) {
      return false;
    }
    in_->setErrorCallback(&NoteFailure, &failed_);
    in_->setCallback(&RtMidiConnection::Arrived, this);
    in_->openPort(port, "Earwise input");
    return !failed_ && in_->isPortOpen();
  }

 private:
  static void Arrived(double /*deltaSeconds*/, std::vector<unsigned char>* message, void* self) {
    if (message && !message->empty())
      static_cast<RtMidiConnection*>(self)->onMessage_(message->data(), message->size());
  }

  RtMidi::Api api_;
  MidiNotes::Ports::OnMessage onMessage_;
  bool failed_ = false;
  std::unique_ptr<RtMidiIn> in_;
};

class RtMidiPorts : public MidiNotes::Ports {
 public:
  // `device`: a file the system needs, checked before RtMidi is asked; null
  // for none.
  RtMidiPorts(RtMidi::Api api, const char* device) : api_(api), device_(device) {}

  std::vector<std::string> List() override {
    std::vector<std::string> names;
    if (!Ready()) return names;
    failed_ = false;
    const unsigned int count = scanner_->getPortCount();
    for (unsigned int i = 0; i < count; ++i) {
      std::string name = scanner_->getPortName(i);
      if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
  }

  std::unique_ptr<MidiNotes::Connection> Open(const std::string& name, OnMessage onMessage) override {
    if (!Ready()) return nullptr;
    // Port numbers move when ports come and go, so the name is looked up
    // right before opening.
    const unsigned int count = scanner_->getPortCount();
    for (unsigned int i = 0; i < count; ++i) {
      if (scanner_->getPortName(i) != name) continue;
      auto connection = std::make_unique<RtMidiConnection>(api_, std::move(onMessage));
      if (!connection->Open(i)) return nullptr;
      return connection;
    }
    return nullptr;
  }

 private:
  bool Ready() {
    if (scanner_) return true;
    // Without the device ALSA would print its own complaint; no sequencer
    // is no error here.
    if (device_ && access(device_, R_OK | W_OK) != 0) return false;
    try {
      scanner_ = std::make_unique<RtMidiIn>(api_, kClientName);
    } catch (const RtMidiError&) {
      return false;
    }
    scanner_->setErrorCallback(&NoteFailure, &failed_);
    return true;
  }

  RtMidi::Api api_;
  const char* device_;
  bool failed_ = false;
  std::unique_ptr<RtMidiIn> scanner_;
};

}  // namespace

std::unique_ptr<MidiNotes::Ports> RtMidiInputs(MidiSystem system) {
  if (system == MidiSystem::Jack) return std::make_unique<RtMidiPorts>(RtMidi::UNIX_JACK, nullptr);
  return std::make_unique<RtMidiPorts>(RtMidi::LINUX_ALSA, kSequencerDevice);
}

}  // namespace earwise
