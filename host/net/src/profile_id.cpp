/*
 * Returns the ID kept in dataDir, or makes a new random one and stores it for the next start. A
 * file whose first line is not 32 hex digits counts as absent and is replaced. A failed write or
 * rename throws.
 */
#include <cctype>
#include <fstream>
#include <random>
#include <system_error>

#include "host/net/settings.h"

namespace earwise::net {

namespace {

constexpr const char* kProfileIdFile = "sign-in-profile";

bool PlainId(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string ProfileId(const std::filesystem::path& dataDir) {
  const auto file = dataDir / kProfileIdFile;
  {
    std::ifstream in(file);
    std::string id;
    if (in && std::getline(in, id) && PlainId(id)) return id;
  }
  std::random_device random;
  std::string id;
  static const char* hex = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    // Each of 16 bytes gives two digits, 0xA7 becoming "a7", so the result has the 32 that PlainId
    // demands.
    const unsigned byte = random() & 0xFF;
    id += hex[byte >> 4];
    id += hex[byte & 15];
  }
  // Written whole or not at all: a half-written ID would be a new profile
  // at the next start.
  const auto part = dataDir / (std::string(kProfileIdFile) + ".part");
  {
    std::ofstream out(part, std::ios::trunc);
    out << id << "\n";
    out.flush();
    if (!out) throw std::filesystem::filesystem_error("cannot write", part, std::make_error_code(std::errc::io_error));
  }
  std::filesystem::rename(part, file);
  return id;
}

}  // namespace earwise::net
