#include "core/records.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string_view>

#include "core/mixup_records.h"
#include "core/progression.h"

namespace earwise {

void to_json(Json& j, const PlayerData& p) {
  j = Json::object();
  j["DisplayName"] = p.DisplayName;
  // An absent photo is written as an explicit null, because from_json looks the key up with at(),
  // which throws when it is missing.
  j["PhotoUrl"] = p.PhotoUrl ? Json(*p.PhotoUrl) : Json(nullptr);
  j["ID"] = p.ID;
}

// The strict counterpart of ReadPlayerData: a missing key or a value of the wrong type throws here
// instead of being noted and replaced.
void from_json(const Json& j, PlayerData& p) {
  j.at("DisplayName").get_to(p.DisplayName);
  const Json& url = j.at("PhotoUrl");
  p.PhotoUrl = url.is_null() ? std::nullopt : std::optional<std::string>(url.get<std::string>());
  j.at("ID").get_to(p.ID);
}

namespace {

// Records nest three deep at most (a record, a list, a mix-up cell); what
// lies deeper belongs to no field and is skipped however deep it goes.
constexpr size_t kRecordDepth = 8;
// 2^63: a float this large stands for no integer a field could hold.
constexpr double kBeyondIntegers = 9223372036854775808.0;

// A bad value as a problem line shows it: short, whatever its size.
std::string Shown(const Json& value) {
  if (value.is_array()) return "a list of " + std::to_string(value.size());
  if (value.is_object()) return "an object";
  // Cuts a long string before dumping it, so a huge value is not escaped in full just to be
  // shortened. The recursion ends after one step, since the copy has 40 bytes.
  if (value.is_string() && value.get_ref<const std::string&>().size() > 40)
    return Shown(Json(value.get_ref<const std::string&>().substr(0, 40)));
  // The cut above may split a multi-byte character; the replace handler keeps dump from throwing
  // on it.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

// Reads the fields of one record object, noting every repair.
class FieldReader {
 public:
  FieldReader(const Json& object, std::vector<std::string>& problems) : object_(object), problems_(problems) {}

  // Adds to each problem told once how many more there were like it.
  void Finish() {
    for (const auto& [kind, seen] : repeats_)
      if (seen.second > 0) problems_[seen.first] += " (and " + std::to_string(seen.second) + " more like it)";
    repeats_.clear();
  }

  // The field's value, or null (noted) when it is missing.
  const Json* Find(const char* field, const char* fallback) {
    auto it = object_.find(field);
    // A field holding JSON null still gives a non-null pointer, so callers can tell it from a
    // missing one. The pointer stays valid only as long as the object does.
    if (it != object_.end()) return &*it;
    Note(std::string("\"") + field + "\" is missing; " + fallback);
    return nullptr;
  }

  int Int(const char* field, int lo, int hi, int fallback) {
    const Json* value = Find(field, ("it is " + std::to_string(fallback)).c_str());
    return value ? Element(std::string("\"") + field + "\"", *value, lo, hi, fallback) : fallback;
  }

  // An array of exactly `length` ints in lo..hi.
  std::vector<int> Ints(const char* field, size_t length, int lo, int hi) {
    // Filled with zeros up front, so every return path gives exactly `length` elements.
    std::vector<int> out(length, 0);
    const Json* list = Find(field, "every element is 0");
    if (!list) return out;
    if (!list->is_array()) {
      Note(std::string("\"") + field + "\" is " + Shown(*list) + ", not a list; every element is 0");
      return out;
    }
    if (list->size() < length)
      Note(std::string("\"") + field + "\" has " + std::to_string(list->size()) + " elements, not " +
           std::to_string(length) + "; the missing ones are 0");
    if (list->size() > length)
      Note(std::string("\"") + field + "\" has " + std::to_string(list->size()) + " elements, not " +
           std::to_string(length) + "; the extra ones are dropped");
    // Elements are mended one by one. With length 5 and a list of 3, the three are read, the last
    // two stay 0, and the shortfall is noted once above.
    for (size_t i = 0; i < std::min(length, list->size()); ++i)
      out[i] = Element(std::string(field) + "[" + std::to_string(i) + "]", (*list)[i], lo, hi, 0);
    return out;
  }

  // A list of distinct ints in lo..hi, in order; anything else is dropped.
  std::vector<int> DistinctInts(const char* field, int lo, int hi) {
    std::vector<int> out;
    const Json* list = Find(field, "the list is empty");
    if (!list) return out;
    if (!list->is_array()) {
      Note(std::string("\"") + field + "\" is " + Shown(*list) + ", not a list; the list is empty");
      return out;
    }
    for (size_t i = 0; i < list->size(); ++i) {
      const auto where = [&] { return std::string(field) + "[" + std::to_string(i) + "]"; };
      auto value = JsonIntIn((*list)[i], lo, hi);
      if (!value)
        NoteOnce(field, "outside", [&] {
          return where() + " is " + Shown((*list)[i]) + ", not " + std::to_string(lo) + ".." + std::to_string(hi) +
                 "; dropped";
        });
      else if (std::find(out.begin(), out.end(), *value) != out.end())
        NoteOnce(field, "repeats", [&] { return where() + " repeats " + std::to_string(*value) + "; dropped"; });
      else out.push_back(*value);
    }
    return out;
  }

  // Counted chord pairs, each once, in pair order. A cell whose chords are
  // not in the chord list, or that is not a cell, is dropped (moving its
  // count to another chord would invent a mix-up); a count is clamped like
  // any counter, and a cell left with none carries nothing.
  std::vector<ChordMixup> ChordCells(const char* field) {
    std::vector<ChordMixup> out;
    const Json* list = Find(field, "there are none");
    if (!list) return out;
    if (!list->is_array()) {
      Note(std::string("\"") + field + "\" is " + Shown(*list) + ", not a list; there are none");
      return out;
    }
    for (size_t i = 0; i < list->size(); ++i) {
      const Json& cell = (*list)[i];
      const auto where = [&] { return std::string(field) + "[" + std::to_string(i) + "]"; };
      const auto chord = [&](const char* key) {
        return cell.is_object() && cell.contains(key) ? JsonIntIn(cell[key], 0, kChordCount - 1) : std::nullopt;
      };
      const auto asked = chord("asked"), answered = chord("answered");
      const bool counted = cell.is_object() && cell.contains("count");
      if (!asked || !answered || !counted) {
        NoteOnce(field, "cell", [&] {
          return where() + " is " + Shown(cell) + ", not two chords 0.." + std::to_string(kChordCount - 1) +
                 " with a count; dropped";
        });
        continue;
      }
      const bool repeated = std::any_of(
          out.begin(), out.end(), [&](const ChordMixup& c) { return c.asked == *asked && c.answered == *answered; });
      if (repeated) {
        NoteOnce(field, "repeats", [&] {
          return where() + " repeats the pair " + std::to_string(*asked) + ", " + std::to_string(*answered) +
                 "; dropped";
        });
        continue;
      }
      const int count = Element(where() + ".count", cell["count"], 0, INT_MAX, 0);
      if (count > 0) out.push_back({*asked, *answered, count});
    }
    std::sort(out.begin(), out.end(), [](const ChordMixup& a, const ChordMixup& b) {
      return a.asked != b.asked ? a.asked < b.asked : a.answered < b.answered;
    });
    return out;
  }

  // Text of at most `longest` bytes: a longer one is cut there, at the
  // start of a character.
  std::string String(const char* field, size_t longest = std::string::npos) {
    const Json* value = Find(field, "it is empty");
    if (!value) return {};
    if (!value->is_string()) {
      Note(std::string("\"") + field + "\" is " + Shown(*value) + ", not text; it is empty");
      return {};
    }
    const auto& text = value->get_ref<const std::string&>();
    if (text.size() <= longest) return text;
    size_t cut = longest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    Note(std::string("\"") + field + "\" is " + std::to_string(text.size()) + " bytes long; cut to " +
         std::to_string(cut));
    return text.substr(0, cut);
  }

  std::optional<std::string> NullableString(const char* field) {
    const Json* value = Find(field, "it has no value");
    // An explicit null is a proper value here and is not noted; only a missing field is, by Find.
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    Note(std::string("\"") + field + "\" is " + Shown(*value) + ", not text; it has no value");
    return std::nullopt;
  }

 private:
  int Element(const std::string& where, const Json& value, int lo, int hi, int fallback) {
    auto integer = JsonInteger(value);
    // A number too large for any integer (1e20, or 1e400 read as the largest
    // double) arrives as a float; it is clamped as an integer out of range is.
    if (!integer && value.is_number_float() && std::fabs(value.get<double>()) >= kBeyondIntegers) {
      const int kept = value.get<double>() > 0 ? hi : lo;
      Note(where + " is " + Shown(value) + ", kept as " + std::to_string(kept));
      return kept;
    }
    if (!integer) {
      Note(where + " is " + Shown(value) + ", not an integer; it is " + std::to_string(fallback));
      return fallback;
    }
    const auto kept = static_cast<int>(std::clamp<std::int64_t>(*integer, lo, hi));
    if (kept != *integer) Note(where + " is " + std::to_string(*integer) + ", kept as " + std::to_string(kept));
    return kept;
  }

  void Note(std::string problem) { problems_.push_back(std::move(problem)); }

  // A problem that a list of any length may repeat for each element: the
  // first one is told, the others only counted (Finish adds the count), so
  // a list of a million bad values makes one line, not a million.
  // The text is made only for the first.
  template <class Problem>
  void NoteOnce(const char* field, const char* kind, Problem problem) {
    auto [it, first] = repeats_.try_emplace({field, kind}, problems_.size(), 0);
    if (first) Note(problem());
    else ++it->second.second;
  }

  const Json& object_;
  std::vector<std::string>& problems_;
  // By kind: where its first problem is and how many more there were.
  std::map<std::pair<std::string_view, std::string_view>, std::pair<size_t, size_t>> repeats_;
};

// Parses the text as one JSON object, mending stray bytes first; nothing (with
// the reason noted) when there is no object to read fields from.
template <class T>
std::optional<Json> ParseObject(const std::string& stored, RecordRead<T>& read) {
  std::string text = stored;
  if (RepairJsonText(text)) read.problems.push_back("bytes that are not UTF-8 text were replaced");
  JsonMends mends;
  auto json = ParseJsonForgiving(text, kRecordDepth, mends);
  if (mends.hugeNumbers > 0)
    read.problems.push_back(std::to_string(mends.hugeNumbers) + " number(s) too large to read (the first: " +
                            mends.firstHugeNumber + ") were taken as the largest there is");
  if (mends.deepValues > 0)
    read.problems.push_back(std::to_string(mends.deepValues) + " value(s) nested deeper than " +
                            std::to_string(kRecordDepth) + " levels were skipped");
  if (!json || !json->is_object()) {
    read.problems.push_back(json ? "the text is " + Shown(*json) + ", not a JSON object" : "the text is not JSON");
    return std::nullopt;
  }
  read.readable = true;
  return json;
}

template <class T, class Fill>
RecordRead<T> Read(const std::string& text, Fill fill) {
  RecordRead<T> read;
  if (auto json = ParseObject(text, read)) {
    FieldReader fields(*json, read.problems);
    fill(fields, read.record);
    fields.Finish();
  }
  return read;
}

template <class T>
std::optional<T> IfReadable(RecordRead<T> read) {
  if (!read.readable) return std::nullopt;
  // The move is spelled out because returning a member of a local object would otherwise copy it.
  return std::move(read.record);
}

constexpr int kMaxCount = INT_MAX;

}  // namespace

RecordRead<ScoreData> ReadScoreData(const std::string& text) {
  return Read<ScoreData>(text, [](FieldReader& f, ScoreData& r) {
    r.currentUnlock = f.Int("currentUnlock", 0, kNoteTrackDays - 1, 0);
    r.score = f.Ints("score", kNoteTrackDays, 0, kMaxStars);
    // Computed from the mended scores, after they are read; a starAmount in the text is ignored,
    // so the total cannot disagree with the list.
    r.starAmount = SumOfScores(r.score);
  });
}

RecordRead<ProfileData> ReadProfileData(const std::string& text) {
  return Read<ProfileData>(text, [](FieldReader& f, ProfileData& r) {
    r.allPlayed = f.Ints("allPlayed", kNoteCount, 0, kMaxCount);
    r.rightPlayed = f.Ints("rightPlayed", kNoteCount, 0, kMaxCount);
  });
}

RecordRead<ScoreChordData> ReadScoreChordData(const std::string& text) {
  return Read<ScoreChordData>(text, [](FieldReader& f, ScoreChordData& r) {
    r.unlockList = f.DistinctInts("unlockList", 0, kChordTrackDays - 1);
    r.score = f.Ints("score", kChordTrackDays, 0, kMaxStars);
    r.starAmount = SumOfScores(r.score);
  });
}

RecordRead<ProfileChordData> ReadProfileChordData(const std::string& text) {
  return Read<ProfileChordData>(text, [](FieldReader& f, ProfileChordData& r) {
    r.allPlayed = f.Ints("allPlayed", kChordCount, 0, kMaxCount);
    r.rightPlayed = f.Ints("rightPlayed", kChordCount, 0, kMaxCount);
  });
}

RecordRead<PlayerData> ReadPlayerData(const std::string& text) {
  return Read<PlayerData>(text, [](FieldReader& f, PlayerData& r) {
    r.DisplayName = f.String("DisplayName", kMaxDisplayNameBytes);
    r.PhotoUrl = f.NullableString("PhotoUrl");
    r.ID = f.String("ID");
  });
}

// An empty result means the text held no JSON object. Damaged fields still give a record, but the
// notes about them are lost; callers that want those use the Read function.
std::optional<ScoreData> DecodeScoreData(const std::string& text) { return IfReadable(ReadScoreData(text)); }
std::optional<ProfileData> DecodeProfileData(const std::string& text) { return IfReadable(ReadProfileData(text)); }
std::optional<ScoreChordData> DecodeScoreChordData(const std::string& text) {
  return IfReadable(ReadScoreChordData(text));
}
std::optional<ProfileChordData> DecodeProfileChordData(const std::string& text) {
  return IfReadable(ReadProfileChordData(text));
}
std::optional<PlayerData> DecodePlayerData(const std::string& text) { return IfReadable(ReadPlayerData(text)); }

RecordRead<MixupData> ReadMixupData(const std::string& text) {
  // The table is one flat list with a counter for each pair of notes, so its length is the square
  // of kNoteCount even when the field is missing.
  return Read<MixupData>(
      text, [](FieldReader& f, MixupData& r) { r.counts = f.Ints("counts", kNoteCount * kNoteCount, 0, kMaxCount); });
}

RecordRead<MixupChordData> ReadMixupChordData(const std::string& text) {
  return Read<MixupChordData>(text, [](FieldReader& f, MixupChordData& r) { r.mixups = f.ChordCells("mixups"); });
}

std::optional<MixupData> DecodeMixupData(const std::string& text) { return IfReadable(ReadMixupData(text)); }
std::optional<MixupChordData> DecodeMixupChordData(const std::string& text) {
  return IfReadable(ReadMixupChordData(text));
}

// Stays at INT_MAX once there, as overflow of a signed int is undefined.
int SaturatingIncrement(int value) { return value < INT_MAX ? value + 1 : INT_MAX; }

// A right answer raises both counters, a wrong one only allPlayed: from 4 and 3, a right answer
// gives 5 and 4, a wrong one 5 and 3.
void CountAnswer(std::vector<int>& allPlayed, std::vector<int>& rightPlayed, int index, bool right) {
  // Must precede the cast, which would turn a negative index into a huge one. An index past the
  // end of a list leaves that list unchanged.
  if (index < 0) return;
  const auto at = static_cast<size_t>(index);
  if (at < allPlayed.size()) allPlayed[at] = SaturatingIncrement(allPlayed[at]);
  if (right && at < rightPlayed.size()) rightPlayed[at] = SaturatingIncrement(rightPlayed[at]);
}

}  // namespace earwise
