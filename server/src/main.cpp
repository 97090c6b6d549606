// earwise-sync: sign-in exchange and per-user progress storage for Earwise.
// Settings come from the environment and, with --config, from a file only
// the service account may read; see server/README.md.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "config.hpp"
#include "http_server.hpp"
#include "log.hpp"
#include "service.hpp"

namespace {

// Help that was asked for goes to the output; a wrong command line to the errors.
void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: earwise-sync [--config FILE]\n"
               "       earwise-sync --help | --version\n"
               "Settings are EARWISE_SYNC_* environment variables or NAME = value lines in FILE\n"
               "(which must be mode 600); the environment wins. See earwise-sync(8).\n");
}

void write_port_file(const std::string& path, int port) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << port << "\n";
  }
  std::rename(tmp.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace earwise::sync;
  std::string config_path;
  if (const char* c = std::getenv("EARWISE_SYNC_CONFIG")) config_path = c;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      config_path = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      usage(stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("earwise-sync %s\n", EARWISE_VERSION);
      return 0;
    } else {
      std::fprintf(stderr, "earwise-sync: %s %s\n", arg == "--config" ? "a value is missing after" : "unknown option",
                   arg.c_str());
      usage(stderr);
      return 2;
    }
  }

  Settings settings;
  try {
    settings = load_settings(process_environment(), config_path);
  } catch (const ConfigError& e) {
    log_error(e.what());
    return 2;
  }
  // Handle SIGINT and SIGTERM on one thread of our own, so the server stops
  // cleanly however the signal arrives.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Every open connection costs a descriptor: take all the system allows
  // (the server caps its connections below that).
  const auto files = raise_file_limit();
  if (files.now != files.before) {
    log_info("open files: raised the limit from " + std::to_string(files.before) + " to " + std::to_string(files.now));
  }

  try {
    SyncServer server(settings);
    const int port = server.bind();
    if (!settings.port_file.empty()) write_port_file(settings.port_file, port);
    log_info(std::string("serving ") + (settings.tls() ? "https" : "http") + " on " + settings.listen_host +
             ":" + std::to_string(port));
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&signals, &sig);
      log_info("stopping");
      server.stop();
    });
    const bool ok = server.serve();
    if (!ok) pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    log_error(std::string("cannot start: ") + e.what());
    return 1;
  }
}
