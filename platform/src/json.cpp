/*
 * Reads numbers from parsed JSON within range, and gets a document out of text that a strict parse
 * would refuse. ParseJsonForgiving rewrites overflowing numbers in the text, then parses it
 * through ShallowBuilder, which cuts off deep nesting; both note what they changed in the caller's
 * JsonMends. RepairJsonText works on raw text and is not part of that path, so a caller that needs
 * it runs it first. The text scans track quotes and backslashes alike, so digits and brackets
 * inside strings don't count.
 */
#include "platform/json.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "platform/utf8.h"

namespace earwise {

std::optional<std::int64_t> JsonInteger(const Json& value) {
  // Tested before the signed case, because is_number_integer is true for unsigned values too and
  // 2^63 would come out negative; here it is held at the int64 maximum. A float, even 3.0, gives
  // nothing.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<int> JsonIntIn(const Json& value, int lo, int hi) {
  auto integer = JsonInteger(value);
  // Compared in 64 bits before narrowing, so 4294967297 is refused and not cut down to 1.
  if (!integer || *integer < lo || *integer > hi) return std::nullopt;
  return static_cast<int>(*integer);
}

std::optional<float> JsonFloat(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  // Casting a double beyond float's range is undefined, so 1e39 is refused first.
  if (!std::isfinite(d) || std::abs(d) > std::numeric_limits<float>::max()) return std::nullopt;
  return static_cast<float>(d);
}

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
      // "[{}]" gives 2 and a bare number 0. A closer with nothing open is ignored below, or the
      // unsigned depth would wrap.
      deepest = std::max(deepest, ++depth);
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

namespace {

bool NumberCharacter(char ch) {
  return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == '.' || ch == 'e' || ch == 'E';
}

// A number token as JSON writes it, read whatever the process's locale.
double ReadDouble(const std::string& token) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c ? strtod_l(token.c_str(), nullptr, c) : std::strtod(token.c_str(), nullptr);
}

// Replaces every number outside strings that overflows a double with the
// largest double of its sign. Only a long number or one with an exponent
// can overflow, so most are not read twice.
std::string TameHugeNumbers(const std::string& text, JsonMends& mends) {
  std::string out;
  // Everything before this index is already in `out`; 0 at the end means nothing was replaced.
  size_t copied = 0;
  bool inString = false, escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (ch == '\\') escaped = true;
      else if (ch == '"') inString = false;
      continue;
    }
    if (ch == '"') {
      inString = true;
      continue;
    }
    if (ch != '-' && (ch < '0' || ch > '9')) continue;
    size_t end = i;
    bool exponent = false;
    while (end < text.size() && NumberCharacter(text[end])) exponent |= text[end] == 'e' || text[end] == 'E', ++end;
    const size_t length = end - i;
    // max_exponent10 is 308, and 308 plain digits stay below 1e308, so such a token cannot
    // overflow.
    if (exponent || length > std::numeric_limits<double>::max_exponent10) {
      const std::string token = text.substr(i, length);
      const double value = ReadDouble(token);
      if (std::isinf(value)) {
        out.append(text, copied, i - copied);
        out += value < 0 ? "-1.7976931348623157e308" : "1.7976931348623157e308";
        copied = end;
        if (mends.hugeNumbers++ == 0) mends.firstHugeNumber = token.size() > 24 ? token.substr(0, 21) + "..." : token;
      }
    }
    // The loop's own step then lands on `end`, just past the token.
    i = end - 1;
  }
  if (copied == 0) return text;
  out.append(text, copied, std::string::npos);
  return out;
}

// Builds the document as the library's own builder does, but stands a null
// in for every array or object that opens deeper than `keep`, and skips
// everything inside it.
class ShallowBuilder {
 public:
  // With false the library's builder reports a syntax error by returning false instead of
  // throwing.
  ShallowBuilder(Json& result, size_t keep, JsonMends& mends) : dom_(result, false), keep_(keep), mends_(mends) {}

  // A false answer would stop the parse, so skipped events answer true.
  bool null() { return skipped_ > 0 || dom_.null(); }
  bool boolean(bool value) { return skipped_ > 0 || dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return skipped_ > 0 || dom_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return skipped_ > 0 || dom_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return skipped_ > 0 || dom_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return skipped_ > 0 || dom_.string(value); }
  bool binary(Json::binary_t& value) { return skipped_ > 0 || dom_.binary(value); }
  bool key(Json::string_t& value) { return skipped_ > 0 || dom_.key(value); }
  bool start_object(std::size_t size) { return Open() ? dom_.start_object(size) : Skip(); }
  bool end_object() { return Close() ? dom_.end_object() : true; }
  bool start_array(std::size_t size) { return Open() ? dom_.start_array(size) : Skip(); }
  bool end_array() { return Close() ? dom_.end_array() : true; }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return dom_.parse_error(position, token, error);
  }

 private:
  // True when the container that opens is kept.
  bool Open() {
    // With `keep` 2, "[[[1]]]" becomes [[null]]: the third array finds depth_ at 2 and is dropped.
    if (skipped_ > 0 || depth_ >= keep_) return false;
    ++depth_;
    return true;
  }
  bool Skip() {
    // Only the outermost dropped container leaves a null and is counted; those inside it just
    // raise skipped_, so that their closers pair up.
    if (skipped_++ > 0) return true;
    ++mends_.deepValues;
    return dom_.null();
  }
  // True when the container that closes was kept.
  bool Close() {
    // Skipped containers are always the innermost open ones, so closers use up skipped_ before
    // depth_.
    if (skipped_ > 0) {
      --skipped_;
      return false;
    }
    --depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  size_t keep_, depth_ = 0, skipped_ = 0;
  JsonMends& mends_;
};

}  // namespace

std::optional<Json> ParseJsonForgiving(const std::string& text, size_t keepDepth, JsonMends& mends) {
  // The parser treats a number that overflows a double as an error, so this must come first.
  // Counts in `mends` are added to, not reset, and may have changed even when the parse fails.
  const std::string tamed = TameHugeNumbers(text, mends);
  Json result;
  ShallowBuilder builder(result, keepDepth, mends);
  if (!Json::sax_parse(tamed, &builder) || result.is_discarded()) return std::nullopt;
  return result;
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
