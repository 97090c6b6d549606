/*
 * Writes time-stamped lines to stderr, escaping each message first, and thins out repeated
 * warnings. Threads may log at the same time: the writer and the throttle each hold a mutex of
 * their own.
 */
#include "log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace earwise::sync {

std::string escape_for_log(std::string_view message) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(message.size());
  for (const char ch : message) {
    // Without the cast, bytes from 0x80 up, as in UTF-8 letters, could be negative and pass for
    // control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      // High digit first: ESC (0x1b) becomes \x1b.
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

void log(LogLevel level, std::string_view raw) {
  const std::string message = escape_for_log(raw);
  static std::mutex mutex;
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  const char* name = level == LogLevel::Info ? "info" : level == LogLevel::Warning ? "warning" : "error";
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "%s earwise-sync %s: %.*s\n", stamp, name, static_cast<int>(message.size()),
               message.data());
}

// One throttle serves all callers, whatever their text. The count of dropped messages goes out
// with the next one let through, and the lock is released before log() writes.
void log_warning_throttled(std::string_view message) {
  static std::mutex mutex;
  static std::chrono::steady_clock::time_point last{};
  static long suppressed = 0;
  const auto now = std::chrono::steady_clock::now();
  std::string line;
  {
    std::lock_guard lock(mutex);
    if (now - last < std::chrono::seconds(1)) {
      ++suppressed;
      return;
    }
    last = now;
    line = std::string(message);
    if (suppressed > 0) line += " (and " + std::to_string(suppressed) + " more like it)";
    suppressed = 0;
  }
  log(LogLevel::Warning, line);
}

}  // namespace earwise::sync
