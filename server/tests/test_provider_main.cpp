// Runs the local test provider on its own, for the benchmark script: prints
// the base URL and the Facebook app secret it made up, then serves until
// stdin closes or the process is signalled.
#include <cstdio>
#include <iostream>
#include <string>

#include "test_provider.hpp"

int main() {
  earwise::sync::testing::TestProvider provider;
  std::cout << provider.base_url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
