/*
 * Vets the parts of a request: it takes the path out of the target, splits it into node and user,
 * tests those against fixed forms, and checks a body without building a document from it. The
 * functions share no state. data_path only splits, so its results still have to pass is_node_name
 * and is_user_id.
 */
#include "nodes.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace earwise::sync {

namespace {

// Checks the text without building it: only the nesting depth and the
// kind of the outermost value are kept.
class Checker : public nlohmann::json_sax<nlohmann::json> {
 public:
  // In these callbacks true lets the parser go on and false ends the parse.
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  // A key neither nests nor stands outermost, so it changes nothing.
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  // Tells a stop at the depth limit from a syntax error, as sax_parse returns false for both.
  bool too_deep = false;
  bool object = false;

 private:
  // A scalar at depth 0 is the whole document, so the body is not an object.
  bool value() {
    if (depth_ == 0) object = false;
    return true;
  }
  // The kind is noted before the depth grows, so only the outermost container sets it. With a
  // limit of 64, the 65th open bracket stops the parse.
  bool open(bool is_object) {
    if (depth_ == 0) object = is_object;
    if (++depth_ > kMaxJsonDepth) {
      too_deep = true;
      return false;
    }
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
};

}  // namespace

bool is_node_name(std::string_view name) {
  return std::find(kNodeNames.begin(), kNodeNames.end(), name) != kNodeNames.end();
}

BodyCheck check_body(std::string_view body) {
  // Tested before parsing: 65535 bytes pass, 65536 do not.
  if (body.size() >= kMaxBodyBytes) return BodyCheck::TooLarge;
  Checker checker;
  const bool ok = nlohmann::json::sax_parse(body, &checker, nlohmann::json::input_format_t::json, /*strict=*/true);
  // Must precede the test of ok, which is false here too and would report NotJson.
  if (checker.too_deep) return BodyCheck::TooDeep;
  if (!ok) return BodyCheck::NotJson;
  if (!checker.object) return BodyCheck::NotObject;
  return BodyCheck::Ok;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view request_path(std::string_view target, std::string& decoded) {
  // The query is cut off before decoding, so an escaped %3F stays part of the path.
  target = target.substr(0, target.find('?'));
  // A path without escapes (every path the app asks for) is the target itself.
  if (target.find('%') == std::string_view::npos) return target;
  decoded.clear();
  decoded.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    // "%2F" gives 2 * 16 + 15 = 47, a slash. An incomplete or non-hex escape is copied as it
    // stands. Decoding is a single pass: "%2541" becomes "%41" and no further.
    if (target[i] == '%' && i + 2 < target.size() && hex_value(target[i + 1]) >= 0 && hex_value(target[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(target[i + 1]) * 16 + hex_value(target[i + 2]));
      i += 2;
    } else {
      decoded += target[i];
    }
  }
  return decoded;
}

// For "/v1/data/scoredata/abc" the rest is "scoredata/abc" with its slash at 9. Both outputs are
// written only on success.
bool data_path(std::string_view path, std::string& node, std::string& user) {
  constexpr std::string_view prefix = "/v1/data/";
  if (path.substr(0, prefix.size()) != prefix) return false;
  const auto rest = path.substr(prefix.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return false;
  if (rest.find('/', slash + 1) != std::string_view::npos) return false;
  node = std::string(rest.substr(0, slash));
  user = std::string(rest.substr(slash + 1));
  return true;
}

bool is_user_id(std::string_view id) {
  // Explicit ranges keep the test independent of the locale.
  return id.size() == 22 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
         });
}

}  // namespace earwise::sync
