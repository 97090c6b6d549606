/*
 * Checks UTF-8 decoding, validation and repair, and the conversions and length counts in UTF-16
 * units. Damaged input is the main concern: the functions must agree on how many replacement
 * characters a broken sequence yields, so that decoding text before or after repair gives the same
 * code points.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace earwise {
namespace {

// The loop has no step of its own: DecodeUtf8 moves i past what it read, and must do so on damaged
// bytes too, or the loop would not end.
std::vector<char32_t> CodePoints(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) out.push_back(DecodeUtf8(text, i));
  return out;
}

constexpr char32_t R = kReplacementCharacter;

// Damaged bytes read as one U+FFFD per maximal part that could have begun a
// character, so the letters after the damage are never swallowed.
TEST(Utf8, MalformedBytesReadAsOneReplacementPerBrokenPart) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<char32_t> expected;
    // Damaged rows leave this false. It is needed because a real U+FFFD decodes to the same value
    // as a broken part.
    bool valid = false;
  };
  // Literals are split after a hex escape where a letter from A to F follows, since "\xE2AB" would
  // be read as one escape. An overlong, surrogate or too large form is already broken at its
  // second byte, so each of its bytes counts separately.
  const Case cases[] = {
      {"ascii", "Db", {'D', 'b'}, true},
      {"sharp sign", "C\u266F", {'C', 0x266F}, true},
      {"two, three and four bytes", "\u00E9\u266D\U0001F3B9", {0xE9, 0x266D, 0x1F3B9}, true},
      {"a lead byte followed by letters",
       "\xE2"
       "AB",
       {R, 'A', 'B'}},
      {"a sequence cut short by a letter",
       "\xE2\x99"
       "A",
       {R, 'A'}},
      {"four bytes cut after three",
       "\xF0\x9F\x8E"
       "A",
       {R, 'A'}},
      {"a sequence cut short by the end", "A\xE2\x99", {'A', R}},
      {"a stray continuation byte",
       "A\x80"
       "B",
       {'A', R, 'B'}},
      {"an overlong slash", "\xC0\xAF", {R, R}},
      {"an overlong three-byte form", "\xE0\x80\xAF", {R, R, R}},
      {"a surrogate", "\xED\xA0\x80", {R, R, R}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"bytes that never start anything", "\xF5\xFF\xFE", {R, R, R}},
      {"a real replacement character", "\xEF\xBF\xBD", {R}, true},
      {"the largest code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodePoints(c.text), c.expected);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
    // What is repaired reads the same, and is whole.
    const std::string repaired = RepairUtf8(c.text);
    EXPECT_TRUE(IsValidUtf8(repaired));
    EXPECT_EQ(CodePoints(repaired), c.expected);
    if (c.valid) {
      EXPECT_EQ(repaired, c.text);
    }
  }
}

TEST(Utf8, Utf16CountsAndCutsBetweenCharacters) {
  EXPECT_EQ(Utf8ToUtf16("C\u266F\U0001F3B9"), u"C\u266F\U0001F3B9");
  EXPECT_EQ(Utf8ToUtf16("\xE2"
                        "AB"),
            u"\uFFFDAB");
  EXPECT_EQ(Utf16ToUtf8(u"C\u266F\U0001F3B9"), "C\u266F\U0001F3B9");
  // Half a surrogate pair, as a cut in the middle of one leaves it.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"A") + char16_t(0xD83C) + u"B"), "A\uFFFDB");
  // The second half of a pair with no first half before it is replaced as well.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDFB9))), "\uFFFD");

  EXPECT_EQ(Utf16Length("D\u266D Quiz"), 7u);
  EXPECT_EQ(Utf16Length("\U0001F3B9"), 2u);
  EXPECT_EQ(Utf16Length("\xE2"
                        "AB"),
            3u);
  EXPECT_EQ(Utf16Prefix("D\u266D Quiz", 2), "D\u266D");
  // The piano character needs two units, but only one is left after the A, so it is dropped whole.
  EXPECT_EQ(Utf16Prefix("A\U0001F3B9", 2), "A") << "never half a pair";
  // The prefix keeps the damaged byte as it was; counting it as one unit does not repair it.
  EXPECT_EQ(Utf16Prefix("\xE2"
                        "AB",
                        2),
            "\xE2"
            "A")
      << "a broken part is one unit";
}

TEST(Utf8, AppendsWhatCanBeEncodedAndReplacesTheRest) {
  std::string out;
  // The last two values, a surrogate and one past U+10FFFF, have no valid encoding and give the
  // two U+FFFD at the end.
  for (char32_t cp :
       {char32_t('A'), char32_t(0xE9), char32_t(0x266F), char32_t(0x1F3B9), char32_t(0xD800), char32_t(0x110000)})
    AppendUtf8(out, cp);
  EXPECT_EQ(out, "A\u00E9\u266F\U0001F3B9\uFFFD\uFFFD");
}

}  // namespace
}  // namespace earwise
