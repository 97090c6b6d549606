#pragma once

#include <sys/types.h>

#include <string>

namespace earwise {

// A JACK server of our own on the dummy driver, for as long as the object
// lives: MIDI through RtMidi with neither sound hardware nor a kernel
// sequencer. JACK clients started meanwhile in this process find it
// (JACK_DEFAULT_SERVER names it).
class JackServer {
 public:
  JackServer();
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  // Why there is no server; empty when there is one.
  const std::string& why() const { return why_; }

 private:
  std::string name_;
  std::string why_;
  pid_t pid_ = -1;
};

}  // namespace earwise
