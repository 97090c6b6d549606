#pragma once
// The four per-user JSON nodes the app mirrors its progress records to.
#include <array>
#include <cstddef>
#include <string_view>

namespace earwise::sync {

inline constexpr std::array<std::string_view, 4> kNodeNames = {"scoredata", "profiledata",
                                                               "scorechorddata", "profilechorddata"};

// Bodies are refused from this size on; a record is a few kilobytes.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;

bool is_node_name(std::string_view name);

enum class BodyCheck { Ok, TooLarge, NotJson, NotObject };

// A body is accepted when it is one JSON object, under kMaxBodyBytes, in
// valid UTF-8, with nothing but whitespace around it.
BodyCheck check_body(std::string_view body);

// User IDs are ours (22 characters of base64url); anything else in a path is
// refused before it reaches the database.
bool is_user_id(std::string_view id);

}  // namespace earwise::sync
