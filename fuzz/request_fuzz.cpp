// The sync server's checks of a request's path and body: whatever the
// bytes, they end in an answer, and what they let through is what the
// handlers rely on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nodes.hpp"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace earwise::sync;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  const std::string_view path = request_path(text, decoded);
  Require(path.size() <= text.size());
  std::string node, user;
  if (data_path(path, node, user)) {
    Require(!node.empty() && !user.empty());
    Require(user.find('/') == std::string::npos);
    if (is_user_id(user)) Require(user.size() == 22);
  }
  const BodyCheck check = check_body(text);
  if (check == BodyCheck::Ok) Require(text.size() < kMaxBodyBytes && text.find('{') != std::string::npos);
  return 0;
}
