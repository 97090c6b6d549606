#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace earwise {

// The app's one reader of UTF-8. Texts come from catalogs, the store and the
// cloud, so any of them may hold damaged bytes: a malformed sequence reads
// as U+FFFD, one for each maximal part of a sequence that could have been
// valid (the practice Unicode recommends, and what browsers do), so
// "\xE2AB" is U+FFFD, 'A', 'B' and no letter is swallowed. Overlong forms,
// surrogates and values past U+10FFFF are malformed.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point at byte `i`, moving `i` past it (past the malformed part
// when it is one). `i` must be below text.size().
char32_t DecodeUtf8(std::string_view text, std::size_t& i);

// Appends `codePoint` as UTF-8 (a surrogate or a value past U+10FFFF as U+FFFD).
void AppendUtf8(std::string& out, char32_t codePoint);

// Whether `text` is well-formed UTF-8, and `text` with every malformed part
// replaced by U+FFFD.
bool IsValidUtf8(std::string_view text);
std::string RepairUtf8(std::string_view text);

// `text` as it may be shown or logged when it came from outside: repaired
// as above, and without control characters (C0, DEL, C1) or the line and
// paragraph separators, so a name can neither start a log line of its own
// nor drive a terminal.
std::string StripControlCharacters(std::string_view text);

// UTF-16, in which the app's texts count their lengths and positions; a lone
// surrogate turns into U+FFFD on the way back.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// How many UTF-16 code units `text` is, and its longest beginning of at most
// `units` units that ends between two characters.
std::size_t Utf16Length(std::string_view text);
std::string Utf16Prefix(std::string_view text, std::size_t units);

}  // namespace earwise
