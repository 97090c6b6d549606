/*
 * Converts JSON field values into colours and view references, throwing FieldError for values of
 * the wrong form.
 */
#include "platform/registry.h"

#include <charconv>

#include "platform/view.h"

namespace earwise {

namespace {
int HexByte(std::string_view text, size_t at) {
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + at + 2, value, 16);
  // The end pointer is checked too, since from_chars would read "1G" as 1 and stop. The caller
  // must ensure two characters exist at `at`.
  if (ec != std::errc{} || ptr != text.data() + at + 2) throw FieldError("bad colour \"" + std::string(text) + "\"");
  return value;
}
}  // namespace

Color ParseColor(const Json& value) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
      throw FieldError("bad colour \"" + text + "\": expected #RRGGBB or #RRGGBBAA");
    // Alpha is opaque unless given: "#FF800040" gives 255, 128, 0 and 64.
    int a = text.size() == 9 ? HexByte(text, 7) : 255;
    return Color::FromBytes(HexByte(text, 1), HexByte(text, 3), HexByte(text, 5), a);
  }
  if (value.is_array() && (value.size() == 3 || value.size() == 4)) {
    int c[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < value.size(); ++i) {
      auto channel = JsonIntIn(value[i], 0, 255);
      if (!channel) throw FieldError("bad colour: channels must be whole numbers 0..255");
      c[i] = *channel;
    }
    return Color::FromBytes(c[0], c[1], c[2], c[3]);
  }
  throw FieldError("bad colour: expected \"#RRGGBB\" or [r, g, b(, a)]");
}

Ref<View> FieldReader<Ref<View>>::Read(const Json& v, const FieldContext& context) {
  // Null is a valid way to leave the reference empty; a string is resolved by the context.
  if (v.is_null()) return {};
  if (!v.is_string()) throw FieldError("expected a view path");
  return Ref<View>(context.resolveView(v.get<std::string>()));
}

}  // namespace earwise
