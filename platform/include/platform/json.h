#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Like NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE, but for every JSON flavour: the
// library's macro of this version only serves nlohmann::json, while records
// are written with the ordered `Json`. Fields are written in the order given
// and every one is required when reading.
#define EARWISE_JSON_RECORD(Type, ...)                                                                        \
  template <class BasicJson>                                                                                  \
  requires nlohmann::detail::is_basic_json<BasicJson>::value void to_json(BasicJson& nlohmann_json_j,         \
                                                                          const Type& nlohmann_json_t) {      \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))                                  \
  }                                                                                                           \
  template <class BasicJson>                                                                                  \
  requires nlohmann::detail::is_basic_json<BasicJson>::value void from_json(const BasicJson& nlohmann_json_j, \
                                                                            Type& nlohmann_json_t) {          \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_FROM, __VA_ARGS__))                                \
  }

namespace earwise {

// JSON with keys kept in the order they were written, so records encode with
// their fields in declaration order.
using Json = nlohmann::ordered_json;

// Encodes a record that has to_json (e.g. through EARWISE_JSON_RECORD below)
// as compact JSON text.
template <class T>
std::string EncodeRecord(const T& record) {
  Json j = record;
  return j.dump();
}

// How deep the arrays and objects of a JSON text nest (strings skipped).
size_t JsonNesting(const std::string& text);

// The deepest nesting ParseJson takes. Every JSON the app reads is shallow;
// a text nested thousands deep would only make the recursive walks over the
// parsed value (copies, dumps, comparisons) overflow the stack.
inline constexpr size_t kMaxJsonNesting = 512;

// Parses JSON text; empty when the text is not JSON or nests deeper than
// kMaxJsonNesting.
inline std::optional<Json> ParseJson(const std::string& text) {
  if (JsonNesting(text) > kMaxJsonNesting) return std::nullopt;
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// What a forgiving parse had to mend, for the caller to tell.
struct JsonMends {
  // Numbers beyond any double, read as the largest one of their sign.
  size_t hugeNumbers = 0;
  std::string firstHugeNumber;  // as written, cut short when long
  // Arrays and objects nested deeper than the parse keeps, read as null.
  size_t deepValues = 0;
};

// Parses JSON text for a reader that must not lose a whole document to one
// value in it: a number too large for a double (1e400), which the strict
// parse refuses, is read as the largest double of its sign, and every array
// or object nested deeper than `keepDepth` is read as null however deep it
// goes (the parse itself does not recurse, and what is kept is shallow).
// Empty only when the text is not JSON at all.
std::optional<Json> ParseJsonForgiving(const std::string& text, size_t keepDepth, JsonMends& mends);

// The value of a JSON integer, whatever its size: a float (even 2.0), a bool
// or anything else is not an integer and gives nothing. Integers beyond
// 64 bits arrive from the parser as floats and so give nothing too; unsigned
// ones above INT64_MAX saturate, since callers clamp to a far smaller range.
std::optional<std::int64_t> JsonInteger(const Json& value);

// A JSON integer that fits `lo`..`hi` (an int field); nothing otherwise, so
// 2^32 + 5 is refused rather than read as 5.
std::optional<int> JsonIntIn(const Json& value, int lo, int hi);

// A JSON number as a finite float, or nothing (NaN cannot come from JSON, but
// 1e300 overflows a float).
std::optional<float> JsonFloat(const Json& value);

// Mends bytes that make a whole text unreadable although they only spoil a
// string: invalid UTF-8 becomes U+FFFD and raw control characters inside a
// string become \u escapes. Returns true when something was changed.
bool RepairJsonText(std::string& text);

// Decodes a record; empty when the text is not JSON or does not fit the
// record's shape (missing keys, wrong types).
template <class T>
std::optional<T> DecodeRecord(const std::string& text) {
  auto j = ParseJson(text);
  if (!j) return std::nullopt;
  try {
    return j->template get<T>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace earwise
