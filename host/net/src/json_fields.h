#pragma once
// Fields of JSON that came from outside (a provider, the sync server, the
// secret service). json::value() throws when a key holds another type than
// its fallback, and an exception on a sign-in thread would end the app, so
// outside JSON is read only through these: a missing field, one of another
// type or one out of bounds reads as nothing.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace earwise::net {

inline std::optional<std::string> JsonText(const nlohmann::json& object, const char* key, size_t longest) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.size() > longest) return std::nullopt;
  return text;
}

inline std::optional<long long> JsonInteger(const nlohmann::json& object, const char* key, long long lo, long long hi) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(hi))
    return std::nullopt;
  const long long value = it->get<long long>();
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

inline const nlohmann::json* JsonObject(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace earwise::net
