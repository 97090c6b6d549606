#pragma once

#include <chrono>
#include <thread>

namespace earwise {

// Ends the app promptly on SIGTERM and SIGINT, whatever it is doing. The
// signal asks the main loop to quit, as closing the window does (an SDL
// quit event, on which every loop, a headless run and a script end and then
// save what they hold). Should the main thread not get there within `grace`
// (a frame that does not return), or should a second signal come, the
// process exits at once with status 128 + the signal: every save is
// committed to the store on its own, so that exit keeps all that was saved,
// as a crash does. Make one before SDL starts (it takes the signals from
// SDL); on destruction the signals go back to their default.
class QuitSignals {
 public:
  explicit QuitSignals(std::chrono::milliseconds grace = std::chrono::seconds(5));
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  static void Watch(std::chrono::milliseconds grace);
  std::jthread watcher_;
};

}  // namespace earwise
