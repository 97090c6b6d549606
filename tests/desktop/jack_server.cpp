/*
 * Runs a private jackd for tests that need MIDI without hardware. The constructor finds the
 * program on the PATH, spawns it under a name made from the process id and waits for its socket
 * before pointing JACK clients at it through the environment. Each failure leaves a reason in why_
 * instead of throwing, so callers check that first. The destructor stops the process if one was
 * spawned.
 */
#include "jack_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace earwise {

namespace {

std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

}  // namespace

JackServer::JackServer() {
  const std::string jackd = FindInPath("jackd");
  if (jackd.empty()) {
    why_ = "no JACK server to start here (jackd, from the Debian package jackd2)";
    return;
  }
  name_ = "earwise-test-" + std::to_string(getpid());
  std::vector<std::string> args = {jackd, "-n", name_, "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "256"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid_, jackd.c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) {
    pid_ = -1;
    why_ = "jackd could not be started";
    return;
  }
  // The server is up once its socket is.
  const std::string socket = "/dev/shm/jack_" + name_ + "_" + std::to_string(getuid()) + "_0";
  // Waits at most 200 times 50 ms, about ten seconds.
  for (int i = 0; i < 200 && access(socket.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (access(socket.c_str(), F_OK) != 0) {
    // pid_ stays set here, so the destructor still ends the process.
    why_ = "jackd started but never opened " + socket;
    return;
  }
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

JackServer::~JackServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Collects the exit status, so no zombie is left behind.
  waitpid(pid_, &status, 0);
  unsetenv("JACK_DEFAULT_SERVER");
}

}  // namespace earwise
