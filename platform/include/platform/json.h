#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace earwise {

// JSON with keys kept in the order they were written, so records encode with
// their fields in declaration order.
using Json = nlohmann::ordered_json;

// Encodes a record that has to_json (e.g. through
// NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE) as compact JSON text.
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
