#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Like NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE, but for every JSON flavour: the
// library's macro of this version only serves nlohmann::json, while records
// are written with the ordered `Json`. Fields are written in the order given
// and every one is required when reading.
#define EARWISE_JSON_RECORD(Type, ...)                                                             \
  template <class BasicJson>                                                                       \
    requires nlohmann::detail::is_basic_json<BasicJson>::value                                     \
  void to_json(BasicJson& nlohmann_json_j, const Type& nlohmann_json_t) {                          \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))                       \
  }                                                                                                \
  template <class BasicJson>                                                                       \
    requires nlohmann::detail::is_basic_json<BasicJson>::value                                     \
  void from_json(const BasicJson& nlohmann_json_j, Type& nlohmann_json_t) {                        \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_FROM, __VA_ARGS__))                     \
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

// Parses JSON text; empty when the text is not JSON.
inline std::optional<Json> ParseJson(const std::string& text) {
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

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
