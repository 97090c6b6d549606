#include "keyboard/explain_text.h"

#include "keyboard/keybord_note.h"
#include "platform/utf8.h"

namespace earwise {

std::string ExtractExplainNoteString(const std::string& explainText) {
  const std::u16string text = Utf8ToUtf16(explainText);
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
      std::u16string noteName = Utf8ToUtf16(KeybordNote::GetNoteStringByString(name));
      shown += noteName;
    }
    p += 4;
  }
  return Utf16ToUtf8(shown);
}

}  // namespace earwise
