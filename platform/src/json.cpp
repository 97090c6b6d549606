/*
 * Reads numbers out of parsed JSON without overflow, and examines or mends raw JSON text before
 * parsing. The number readers return nullopt for a wrong kind or range, so the caller picks the
 * fallback. The text functions track strings and escapes by hand, since brackets and control
 * characters mean something else inside a string.
 */
#include "platform/json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "platform/utf8.h"

namespace earwise {

std::optional<std::int64_t> JsonInteger(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // Clamped instead of wrapped: 2^64-1 would otherwise turn into -1 and could pass a range check
    // in JsonIntIn.
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // Numbers written with a fraction, such as 2.0, also end here.
  return std::nullopt;
}

std::optional<int> JsonIntIn(const Json& value, int lo, int hi) {
  auto integer = JsonInteger(value);
  if (!integer || *integer < lo || *integer > hi) return std::nullopt;
  return static_cast<int>(*integer);
}

std::optional<float> JsonFloat(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  // Checked before the cast, because converting a double beyond float's range, such as 1e39, is
  // undefined.
  if (!std::isfinite(d) || std::abs(d) > std::numeric_limits<float>::max()) return std::nullopt;
  return static_cast<float>(d);
}

// Counts without recursion and without checking the syntax: [{"a":"]"}] gives 2, and unmatched
// closing brackets are ignored.
size_t JsonNesting(const std::string& text) {
  size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char ch : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (ch == '\\') escaped = true;
      else if (ch == '"') inString = false;
    } else if (ch == '"') {
      inString = true;
    } else if (ch == '[' || ch == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

bool RepairJsonText(std::string& text) {
  bool changed = false;
  if (!IsValidUtf8(text)) {
    text = RepairUtf8(text);
    changed = true;
  }
  // JSON allows no raw control character inside a string; outside one they
  // are either whitespace or a real syntax error, which stays an error.
  std::string out;
  bool inString = false, escaped = false, controls = false;
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // A control character right after a backslash is copied as it is; escaping it would make an
    // escaped backslash followed by plain text.
    if (inString && !escaped && byte < 0x20) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
      controls = true;
      continue;
    }
    out += ch;
    if (escaped) escaped = false;
    else if (inString && ch == '\\') escaped = true;
    else if (ch == '"') inString = !inString;
  }
  if (controls) text.swap(out);
  return changed || controls;
}

}  // namespace earwise
