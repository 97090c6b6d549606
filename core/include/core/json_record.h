#pragma once

#include "platform/json.h"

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
