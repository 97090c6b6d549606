#include "keyboard/explain_text.h"

#include "keyboard/keybord_note.h"

namespace earwise {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    char32_t cp = kReplacement;
    size_t length = 1;
    if (byte < 0x80) {
      cp = byte;
    } else if ((byte & 0xE0) == 0xC0) {
      cp = byte & 0x1F, length = 2;
    } else if ((byte & 0xF0) == 0xE0) {
      cp = byte & 0x0F, length = 3;
    } else if ((byte & 0xF8) == 0xF0) {
      cp = byte & 0x07, length = 4;
    } else {
      length = 0;  // a stray continuation byte
    }
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!valid) {
      cp = kReplacement;
      length = 1;
    }
    i += length;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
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

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      AppendUtf8(out, kReplacement);  // half a pair, cut by a marker
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace

std::string ExtractExplainNoteString(const std::string& explainText) {
  const std::u16string text = ToUtf16(explainText);
  std::u16string shown;
  shown.reserve(text.size());
  size_t p = 0;
  while (p < text.size()) {
    if (text[p] != u'[') {
      shown.push_back(text[p]);
      ++p;
      continue;
    }
    // A marker is "[", two letters and the closing bracket. A "[" too close
    // to the end to hold a name shows nothing.
    if (p + 2 < text.size() && text[p + 1] < 0x80 && text[p + 2] < 0x80) {
      std::string name{static_cast<char>(text[p + 1]), static_cast<char>(text[p + 2])};
      std::u16string noteName = ToUtf16(KeybordNote::GetNoteStringByString(name));
      shown += noteName;
    }
    p += 4;
  }
  return ToUtf8(shown);
}

}  // namespace earwise
