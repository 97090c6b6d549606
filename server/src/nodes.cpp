#include "nodes.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace earwise::sync {

bool is_node_name(std::string_view name) {
  return std::find(kNodeNames.begin(), kNodeNames.end(), name) != kNodeNames.end();
}

BodyCheck check_body(std::string_view body) {
  if (body.size() >= kMaxBodyBytes) return BodyCheck::TooLarge;
  const auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return BodyCheck::NotJson;
  if (!value.is_object()) return BodyCheck::NotObject;
  return BodyCheck::Ok;
}

bool is_user_id(std::string_view id) {
  return id.size() == 22 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
         });
}

}  // namespace earwise::sync
