#pragma once
// The four per-user JSON nodes the app mirrors its progress records to.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace earwise::sync {

inline constexpr std::array<std::string_view, 4> kNodeNames = {"scoredata", "profiledata",
                                                               "scorechorddata", "profilechorddata"};

// Bodies are refused from this size on; a record is a few kilobytes.
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// Records nest two levels deep; anything past this is not one of ours, and
// PostgreSQL's own JSON check would run out of stack on it.
inline constexpr std::size_t kMaxJsonDepth = 64;

bool is_node_name(std::string_view name);

enum class BodyCheck { Ok, TooLarge, NotJson, NotObject, TooDeep };

// A body is accepted when it is one JSON object, under kMaxBodyBytes, in
// valid UTF-8, nested at most kMaxJsonDepth deep, with nothing but
// whitespace around it.
BodyCheck check_body(std::string_view body);

// The path of a request target, percent-decoded, without the query: the
// target itself when it holds no escapes, else the text written into
// `decoded` (which must outlive the view).
std::string_view request_path(std::string_view target, std::string& decoded);

// "/v1/data/<node>/<user>": both parts non-empty, no further slash.
bool data_path(std::string_view path, std::string& node, std::string& user);

// User IDs are ours (22 characters of base64url); anything else in a path is
// refused before it reaches the database.
bool is_user_id(std::string_view id);

}  // namespace earwise::sync
