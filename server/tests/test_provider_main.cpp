// Runs the local test provider on its own, for the benchmark script: prints
// its base URL and serves until SIGINT or SIGTERM. Its /issue?sub=..&name=..
// hands out valid ID tokens for the test client ID (with &nonce=.. and
// &picture=.. when given).
#include <signal.h>

#include <iostream>

#include "test_provider.hpp"

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  earwise::sync::testing::TestProvider provider;
  std::cout << provider.base_url() << std::endl;
  int sig = 0;
  sigwait(&signals, &sig);
  return 0;
}
