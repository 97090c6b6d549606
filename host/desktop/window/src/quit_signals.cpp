#include "host/desktop/quit_signals.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace earwise {

namespace {

// The pipe from the handler to the watcher; only one watcher runs at a
// time. A byte is a signal's number, or 0 for the watcher to stop.
int pipeIn = -1, pipeOut = -1;
constexpr int kSignals[] = {SIGTERM, SIGINT};

// write(2), whose outcome nobody here could act on.
void Put(int fd, const void* bytes, size_t size) {
  if (fd >= 0 && ::write(fd, bytes, size) < 0) return;
}

extern "C" void OnQuitSignal(int signal) {
  const int saved = errno;  // a handler must leave errno as it found it
  const char byte = static_cast<char>(signal);
  Put(pipeIn, &byte, 1);
  errno = saved;
}

// A line on standard error, written as it stands.
void Say(const std::string& line) { Put(2, line.data(), line.size()); }

// The next byte from the pipe within `wait` (negative: for ever); -1 when none came.
int NextByte(std::chrono::milliseconds wait) {
  pollfd in{pipeOut, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    const int timeout = wait.count() < 0 ? -1 : static_cast<int>(std::max<long long>(left, 0));
    const int ready = ::poll(&in, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    char byte = 0;
    const ssize_t n = ::read(pipeOut, &byte, 1);
    if (n == 1) return static_cast<unsigned char>(byte);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return -1;
  }
}

}  // namespace

QuitSignals::QuitSignals(std::chrono::milliseconds grace) {
  int ends[2];
  if (pipeIn >= 0 || ::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot watch for quit signals");
  pipeOut = ends[0];
  pipeIn = ends[1];
  ::fcntl(pipeIn, F_SETFL, O_NONBLOCK);  // a full pipe drops a signal rather than block the handler
  // SDL would install handlers of its own that only take effect at the next
  // look at its events.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
  watcher_ = std::jthread([grace] { Watch(grace); });
}

QuitSignals::~QuitSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
  const char stop = 0;
  Put(pipeIn, &stop, 1);
  watcher_.join();
  ::close(pipeIn);
  ::close(pipeOut);
  pipeIn = pipeOut = -1;
}

void QuitSignals::Watch(std::chrono::milliseconds grace) {
  const int signal = NextByte(std::chrono::milliseconds(-1));
  if (signal <= 0) return;
  // SDL's queue may be written from any thread. Before SDL has started
  // there is no queue yet: the quit is tried again until there is one,
  // within the grace.
  const auto until = std::chrono::steady_clock::now() + grace;
  int next = -1;
  for (;;) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    const bool pushed = SDL_PushEvent(&quit) > 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    next = NextByte(pushed ? left : std::min(left, std::chrono::milliseconds(20)));
    if (pushed || next >= 0 || std::chrono::steady_clock::now() >= until) break;
  }
  if (next == 0) return;  // the app ended in time
  Say(std::string("earwise: ") + (next > 0 ? "a second " : "") + strsignal(signal) +
      (next > 0 ? "; ending at once" : "; the app did not end in time, ending at once") +
      " (everything saved so far is kept)\n");
  ::_exit(128 + signal);
}

}  // namespace earwise
