#pragma once
// Plain-text log lines on stderr. Callers pass only what is safe to show:
// never tokens, secrets, database URLs or request bodies. Messages may quote
// what a client sent (a request path): every control character and backslash
// is escaped, so no input can start a line of its own or move the cursor.
#include <string>
#include <string_view>

namespace earwise::sync {

enum class LogLevel { Info, Warning, Error };

void log(LogLevel level, std::string_view message);
// The message as it is written: control characters as \xNN, a backslash as \\.
std::string escape_for_log(std::string_view message);
inline void log_info(std::string_view m) { log(LogLevel::Info, m); }
inline void log_warning(std::string_view m) { log(LogLevel::Warning, m); }
inline void log_error(std::string_view m) { log(LogLevel::Error, m); }
// For conditions that hit every request while they last (the database is
// down): at most one line a second, saying how many were left out.
void log_warning_throttled(std::string_view message);

}  // namespace earwise::sync
