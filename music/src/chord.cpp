/*
 * Turns the JSON chord catalog into chords with numeric notes, and spells accidentals with musical
 * signs. The text is decoded into a record, whose entries are then parsed one by one. Malformed
 * JSON, an ill-fitting record and an unknown note name all end as ChordCatalogError, so a caller
 * never gets a partial catalog.
 */
#include "music/chord.h"

#include "music/note.h"

namespace earwise {

namespace {

// The name with every `plain` character written as the sign `sign`.
std::string WithSign(const std::string& name, char plain, const char* sign) {
  std::string out;
  // In UTF-8 each sign takes three bytes in place of one, so 8 spare bytes cover four
  // replacements.
  out.reserve(name.size() + 8);
  for (char c : name) {
    if (c == plain) out += sign;
    else out += c;
  }
  return out;
}

}  // namespace

std::string FlatSpelling(const std::string& catalogName) { return WithSign(catalogName, 'b', "\u266D"); }

std::string SharpSpelling(const std::string& sharpName) { return WithSign(sharpName, '#', "\u266F"); }

Chord ParseChord(const ChordInformation& info) {
  Chord chord;
  chord.flatName = FlatSpelling(info.name);
  chord.sharpName = info.name2;
  size_t start = 0;
  while (true) {
    // Two spaces in a row give an empty token, which is looked up like the others, not skipped.
    size_t space = info.notes.find(' ', start);
    std::string token = info.notes.substr(start, space == std::string::npos ? std::string::npos : space - start);
    std::string bare;
    for (char c : token)
      if (c != '-') bare += c;
    auto note = NoteFromEnumName(bare);
    if (!note)
      throw ChordCatalogError("chord \"" + info.name + "\": \"" + token + "\" in \"" + info.notes +
                              "\" is not a note name");
    int n = static_cast<int>(*note);
    // A token that lost a '-' is shorter, and its note is stored as ~n: 0 becomes -1, 4 becomes
    // -5. Plain negation could not mark 0.
    chord.notes.push_back(bare.size() == token.size() ? n : ~n);
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return chord;
}

std::vector<Chord> ParseChords(const ChordData& data) {
  std::vector<Chord> chords;
  chords.reserve(data.chordInfo.size());
  for (size_t i = 0; i < data.chordInfo.size(); ++i) {
    try {
      chords.push_back(ParseChord(data.chordInfo[i]));
    } catch (const ChordCatalogError& e) {
      // Prefixes the zero-based position, since names may not single out an entry.
      throw ChordCatalogError("chord " + std::to_string(i) + ": " + e.what());
    }
  }
  return chords;
}

std::vector<Chord> ParseChordCatalog(const std::string& jsonText) {
  auto json = ParseJson(jsonText);
  if (!json || !json->is_object()) throw ChordCatalogError("the chord catalog is not a JSON object");
  ChordData data;
  try {
    data = json->get<ChordData>();
  } catch (const nlohmann::json::exception& e) {
    throw ChordCatalogError(std::string("the chord catalog does not fit its record: ") + e.what());
  }
  return ParseChords(data);
}

}  // namespace earwise
