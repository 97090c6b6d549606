// SIGTERM and SIGINT end the app from any state: through the main loop when
// it looks at its events, and at once when it does not within the grace.
#include "host/desktop/quit_signals.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace earwise {
namespace {

using namespace std::chrono_literals;

// Runs `body` in a child once it watches for the signals, sends it the
// signals, and gives its exit status (-1 when it did not end within `wait`).
int StatusAfterSignals(const std::function<void()>& body, std::initializer_list<int> signals,
                       std::chrono::milliseconds wait) {
  int ready[2];
  if (pipe(ready) != 0) return -2;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    {
      QuitSignals quit(300ms);
      if (write(ready[1], "r", 1) != 1) _exit(90);
      body();
    }
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool started = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  // Apart, so that a second one is not merged into the first while pending.
  for (int signal : signals) {
    kill(child, signal);
    std::this_thread::sleep_for(50ms);
  }
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + wait;
  while (started && std::chrono::steady_clock::now() < until) {
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
    std::this_thread::sleep_for(10ms);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

TEST(QuitSignals, EndTheMainLoopOrTheProcessWhateverItIsDoing) {
  // A main loop that looks at its events ends on the quit event and exits
  // as it would after closing the window.
  const auto loop = [] {
    SDL_Init(SDL_INIT_EVENTS);
    SDL_Event event;
    while (SDL_WaitEvent(&event) && event.type != SDL_QUIT) {
    }
    SDL_Quit();
  };
  // One that never does (a frame that does not return).
  const auto stuck = [] {
    for (;;) std::this_thread::sleep_for(1s);
  };
  struct Case {
    const char* what;
    std::function<void()> body;
    std::initializer_list<int> signals;
    int status;
  } cases[] = {
      {"SIGTERM to a running loop", loop, {SIGTERM}, 0},
      {"SIGINT to a running loop", loop, {SIGINT}, 0},
      {"SIGTERM to a stuck frame, after the grace", stuck, {SIGTERM}, 128 + SIGTERM},
      {"SIGINT twice to a stuck frame", stuck, {SIGINT, SIGINT}, 128 + SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StatusAfterSignals(c.body, c.signals, 20s), c.status);
  }
}

}  // namespace
}  // namespace earwise
