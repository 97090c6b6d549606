/*
 * Converts text between UTF-8 and UTF-16, and checks, repairs, measures, cuts and filters UTF-8.
 * Decode does the reading for every function that takes UTF-8: it consumes one sequence, moves the
 * caller's index past it and flags bad input. AppendUtf8 is the matching writer. No state is kept
 * between calls; bad bytes turn into U+FFFD instead of stopping a conversion.
 */
#include "platform/utf8.h"

namespace earwise {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The range the second byte of a sequence may take after `lead`; the rest
// are plain continuation bytes. These ranges are what rules out overlong
// forms, surrogates and values past U+10FFFF.
struct Lead {
  int length;  // 0: no lead byte at all
  unsigned char secondLow, secondHigh;
};

Lead ReadLead(unsigned char byte) {
  if (byte < 0x80) return {1, 0, 0};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  // E0 and ED need narrower second bytes, so both must be tested before the general E1 to EF
  // range, which would otherwise take ED.
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  // Stray continuation bytes, C0, C1 and F5 upwards end here.
  return {0, 0, 0};
}

// The code point at `i`, or U+FFFD with `malformed` set.
char32_t Decode(std::string_view text, std::size_t& i, bool& malformed) {
  // The flag is needed because well-formed text may itself contain U+FFFD, so the returned value
  // alone can't tell an error. The index must be below the text's size on entry; it moves by at
  // least one byte, which lets the callers' loops end.
  malformed = false;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char first = byte(i);
  const Lead lead = ReadLead(first);
  if (lead.length == 1) {
    ++i;
    return first;
  }
  if (lead.length == 0) {
    ++i;
    malformed = true;
    return kReplacementCharacter;
  }
  // The shift keeps just the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
  // for four.
  char32_t codePoint = first & (0x7F >> lead.length);
  std::size_t k = i + 1;
  for (int taken = 1; taken < lead.length; ++taken, ++k) {
    const bool fits = k < text.size() &&
                      (taken == 1 ? byte(k) >= lead.secondLow && byte(k) <= lead.secondHigh : IsContinuation(byte(k)));
    if (!fits) {
      // The byte that failed is not consumed, as it may start the next character: E2 82 41 gives
      // one U+FFFD, then "A".
      i = k;  // the maximal part read so far is one replacement
      malformed = true;
      return kReplacementCharacter;
    }
    codePoint = (codePoint << 6) | (byte(k) & 0x3F);
  }
  i = k;
  return codePoint;
}

}  // namespace

char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
  bool malformed = false;
  return Decode(text, i, malformed);
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so the output stays valid whatever is
  // passed in.
  if ((cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsValidUtf8(std::string_view text) {
  bool malformed = false;
  for (std::size_t i = 0; i < text.size() && !malformed;) Decode(text, i, malformed);
  return !malformed;
}

std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    bool malformed = false;
    // Well-formed sequences are copied byte for byte; a bad one can grow, from one byte to the
    // three of U+FFFD.
    Decode(text, i, malformed);
    if (malformed) AppendUtf8(out, kReplacementCharacter);
    else out.append(text.substr(at, i - at));
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = DecodeUtf8(text, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, unit);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) units += DecodeUtf8(text, i) > 0xFFFF ? 2 : 1;
  return units;
}

std::string Utf16Prefix(std::string_view text, std::size_t units) {
  std::size_t i = 0, taken = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const std::size_t width = DecodeUtf8(text, i) > 0xFFFF ? 2 : 1;
    // A surrogate pair is never split: with one unit left, a two-unit character is dropped whole
    // and the index returns to its start.
    if (taken + width > units) {
      i = at;
      break;
    }
    taken += width;
  }
  return std::string(text.substr(0, i));
}

std::string StripControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = DecodeUtf8(text, i);
    // Tabs and line breaks go too, as do the line and paragraph separators U+2028 and U+2029.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) continue;
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace earwise
