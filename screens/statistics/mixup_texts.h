#pragma once

#include <string>
#include <vector>

namespace earwise {

struct MixupPair;

// "once", "twice", "7 times".
std::string TimesText(int count);

// A mix-up in words, the names already in the current spelling:
// "You hear E when it's E♭ — 7 times".
std::string MixupSentence(const std::string& heard, const std::string& played, int count);

// The names of what a note or chord mix-up pairs, in the current spelling.
std::string NoteMixupSentence(const MixupPair& pair);
std::string ChordMixupSentence(const MixupPair& pair);

// What "Practise weak notes" offers now: the notes to preset training with,
// or, when there are none, the line that says why.
struct WeakNotesOffer {
  std::vector<int> notes;
  std::string reason;
};
WeakNotesOffer CurrentWeakNotes();

}  // namespace earwise
