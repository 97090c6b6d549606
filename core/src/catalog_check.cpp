#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "core/catalogs.h"
#include "core/progression.h"
#include "core/records.h"
#include "platform/utf8.h"

namespace earwise {

namespace {

// The position is the note number, C = 0 to B = 11. Black keys have flat spellings only, so "C#"
// is not a note name in the catalogs.
constexpr std::array<std::string_view, 12> kNoteNames = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                         "Gb", "G",  "Ab", "A",  "Bb", "B"};
// Chord blocks of the chord list: root spellings and note numbers.
constexpr std::array<std::string_view, 12> kFlatRoots = {"C", "D",  "E",  "F",  "G",  "A",
                                                         "B", "Db", "Eb", "Gb", "Ab", "Bb"};
// Same block order as `kFlatRoots`: an index found in one table is used directly in the other, so
// the two must be reordered together.
constexpr std::array<std::string_view, 12> kSharpRoots = {"C", "D",  "E",  "F",  "G",  "A",
                                                          "B", "C#", "D#", "F#", "G#", "A#"};
// The note number of each block's root in that same order, for example block 7 is Db, note 1.
constexpr std::array<int, 12> kRootNotes = {0, 2, 4, 5, 7, 9, 11, 1, 3, 6, 8, 10};
// Blocks 0 to 6 have natural roots and blocks 7 to 11 black-key roots, so comparing a block with
// this number tells the two apart.
constexpr int kNaturalBlocks = 7;
// Chord types within a block: name suffix and the two intervals above the root.
constexpr std::array<std::string_view, 5> kSuffixes = {"", "m", "aug", "dim", "sus4"};
// Semitones above the root, in the order of `kSuffixes`. A plain major chord is {4, 7}: on C that
// gives C, E and G.
constexpr std::array<std::array<int, 2>, 5> kIntervals = {{{4, 7}, {3, 7}, {4, 8}, {3, 6}, {5, 7}}};
// Lowest note of a chord: between E2 and E-flat 3, counted in semitones from C0.
constexpr int kLowestRoot = 2 * 12 + 4, kHighestRoot = 3 * 12 + 3;

// Chord-track days whose titles the map abbreviates to one character.
constexpr int kFirstTwoCharacterDay = 24;

// The match is exact and case-sensitive. Unknown and empty tokens give -1, which callers must test
// before using the result as a pitch.
int NoteNumber(std::string_view token) {
  for (size_t n = 0; n < kNoteNames.size(); ++n)
    if (kNoteNames[n] == token) return static_cast<int>(n);
  return -1;
}

// A text as a problem line quotes it: a long one only by its beginning.
std::string Quote(const std::string& s) {
  constexpr size_t kShown = 60;
  return "\"" + (Utf16Length(s) > kShown ? Utf16Prefix(s, kShown) + "..." : s) + "\"";
}

// Empty text fails as well, so callers need no separate test for it. Only spaces are looked at: a
// tab passes here and is caught later as part of a bad name or number.
bool SingleSpaced(const std::string& text) {
  return !text.empty() && text.front() != ' ' && text.back() != ' ' && text.find("  ") == std::string::npos;
}

class Checker {
 public:
  explicit Checker(const Catalogs& c) : c_(c) {}

  // The playing waits for an empty list because it trusts what the static checks establish. A
  // chord track of 43 days, for example, would make `PlayChordTrack` write `score[42]`, one past
  // the 42 slots.
  std::vector<std::string> Run() {
    CheckChordList();
    CheckNoteTrack();
    CheckQuizData();
    CheckChordTrack();
    CheckNeedQuiz();
    if (problems_.empty()) {
      PlayNoteTrack();
      PlayChordTrack();
    }
    // A member is not moved implicitly on return, so without std::move the list would be copied.
    return std::move(problems_);
  }

 private:
  // Builds lines such as `resource: entry 3 ("Title"): notes: ...`, with entries counted from 0
  // and the name left out when it is empty. Checks write `return Problem(...)` where going on
  // would index out of range or only repeat the finding.
  void Problem(const char* resource, size_t entry, const std::string& name, const char* field,
               const std::string& text) {
    std::string where = std::string(resource) + ": entry " + std::to_string(entry);
    if (!name.empty()) where += " (" + Quote(name) + ")";
    problems_.push_back(where + ": " + field + ": " + text);
  }
  void Problem(const char* resource, const std::string& text) {
    problems_.push_back(std::string(resource) + ": " + text);
  }

  void CheckQuestionAmount(const char* resource, size_t i, const std::string& name, int amount) {
    if (amount < 1 || amount > kMaxQuestionAmount)
      Problem(resource, i, name, "questionAmount",
              std::to_string(amount) + " is outside 1 to " + std::to_string(kMaxQuestionAmount) +
                  " (the question counter shows two digits)");
  }

  // Texts no longer than their place on screen holds, in UTF-16 units.
  void CheckLengths(const char* resource, size_t i, const std::string& name,
                    std::initializer_list<std::pair<const char*, const std::string*>> fields) {
    for (const auto& [field, text] : fields) {
      const bool isName = std::string_view(field) != "explainText";
      const size_t most = isName ? kMaxEntryNameLength : kMaxExplainTextLength;
      const size_t length = Utf16Length(*text);
      if (length > most)
        Problem(resource, i, name, field,
                "is " + std::to_string(length) + " characters long; " + (isName ? "a title" : "an introduction") +
                    " holds at most " + std::to_string(most));
    }
  }

  // "[Db]" markers: an opening bracket, a two-letter note name, a closing one.
  // A black key's name outside a marker would show in one spelling only
  // ("Db" under sharps too), so the text must write it as a marker.
  void CheckMarkers(const char* resource, size_t i, const std::string& name, const std::string& text) {
    for (size_t p = text.find('['); p != std::string::npos; p = text.find('[', p + 1)) {
      if (p + 3 >= text.size() || NoteNumber(text.substr(p + 1, 2)) < 0 || text[p + 3] != ']')
        return Problem(resource, i, name, "explainText",
                       "a note marker at character " + std::to_string(p) + " is not [Db], [Eb], [Gb], [Ab] or [Bb]");
    }
    if (const size_t at = BareBlackKeyName(text); at != std::string::npos)
      Problem(resource, i, name, "explainText",
              "\"" + text.substr(at, 2) + "\" at character " + std::to_string(at) +
                  " names a black key in one spelling; write it as the marker [" + FlatOf(text.substr(at, 2)) + "]");
  }

  // Where a black key is named as a word of its own outside a marker ("Eb
  // major", "C#"), or npos.
  static size_t BareBlackKeyName(const std::string& text) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    for (size_t p = 0; p + 1 < text.size(); ++p) {
      if (FlatOf(text.substr(p, 2)).empty()) continue;
      const bool wordStart = p == 0 || (!letter(text[p - 1]) && text[p - 1] != '[');
      const bool wordEnd = p + 2 == text.size() || (!letter(text[p + 2]) && text[p + 2] != ']');
      if (wordStart && wordEnd) return p;
    }
    return std::string::npos;
  }

  // The catalog's spelling of a black key written either way ("C#" is
  // "Db"); empty for anything else.
  static std::string FlatOf(const std::string& name) {
    for (size_t block = static_cast<size_t>(kNaturalBlocks); block < kFlatRoots.size(); ++block)
      if (kFlatRoots[block] == name || kSharpRoots[block] == name) return std::string(kFlatRoots[block]);
    return "";
  }

  // ---- the chord list ----
  void CheckChordList() {
    // The key is tested first because the const `operator[]` of the JSON library requires it to
    // exist. A missing list becomes an empty array and is reported by the length test.
    const Json& list = c_.chordData.contains("chordInfo") ? c_.chordData["chordInfo"] : Json::array();
    // Stops here on a wrong length: with 60 entries `i / 5` is at most 11, the last index of the
    // root tables.
    if (list.size() != kChordCount)
      return Problem(kChordDataResource, "chordInfo: expected " + std::to_string(kChordCount) + " chords, found " +
                                             std::to_string(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      const Json& e = list[i];
      // The place in the list decides which chord is expected. Entry 37 is block 37 / 5 = 7 and
      // type 37 % 5 = 2, so it must be "Dbaug", and "C#aug" in sharp spelling.
      const size_t block = i / 5, type = i % 5;
      std::string fields[4];
      const char* names[4] = {"name", "name2", "order", "notes"};
      // Turns false at the first missing or non-string field, which ends the loop, so such an
      // entry yields one report and its names and notes are not compared.
      bool ok = e.is_object();
      for (int f = 0; ok && f < 4; ++f) {
        if (!e.contains(names[f]) || !e[names[f]].is_string()) {
          Problem(kChordDataResource, i, "", names[f], "missing or not a string");
          ok = false;
        } else {
          fields[f] = e[names[f]].get<std::string>();
        }
      }
      if (!e.is_object()) Problem(kChordDataResource, i, "", "name", "the entry is not a JSON object");
      if (!ok) continue;
      const std::string flat = std::string(kFlatRoots[block]) + std::string(kSuffixes[type]);
      const std::string sharp = std::string(kSharpRoots[block]) + std::string(kSuffixes[type]);
      if (fields[0] != flat)
        Problem(kChordDataResource, i, fields[0], "name", "expected " + Quote(flat) + " at this place of the list");
      if (fields[1] != sharp) Problem(kChordDataResource, i, fields[0], "name2", "expected " + Quote(sharp));
      // Root and intervals come from the place in the list, not from the name read, so a misspelt
      // name does not cause a false report about the notes.
      CheckChordNotes(i, fields[0], fields[3], kRootNotes[block], kIntervals[type]);
    }
  }

  // Tests in turn the form, the note names, the spelling, the voicing and the range, and stops at
  // the first failure since each test builds on the one before. "-A Db E" passes for A major: the
  // pitches are 33, 37 and 40, the distances from the root 4 and 7, and 33 lies within 28 to 39.
  void CheckChordNotes(size_t i, const std::string& name, const std::string& notes, int root,
                       const std::array<int, 2>& intervals) {
    const auto tokens = SplitAtSpaces(notes);
    if (!SingleSpaced(notes) || tokens.size() != 3)
      return Problem(kChordDataResource, i, name, "notes",
                     Quote(notes) + " is not three notes separated by single spaces");
    std::vector<int> pitches;
    for (const auto& token : tokens) {
      // Without the sign a note is in octave 3: "C" is 3 * 12 + 0 = 36, while "-E" is 2 * 12 + 4 =
      // 28.
      const bool low = token.starts_with('-');
      const int n = NoteNumber(low ? token.substr(1) : token);
      if (n < 0)
        return Problem(kChordDataResource, i, name, "notes",
                       Quote(token) + " is not a note name, with \"-\" for octave 2");
      pitches.push_back((low ? 2 : 3) * 12 + n);
    }
    // Wrapped at 12 because the upper notes may cross into the next octave: A major is 9, (9 + 4)
    // % 12 = 1 and (9 + 7) % 12 = 4, that is A, Db, E.
    const std::vector<int> expected = {root, (root + intervals[0]) % 12, (root + intervals[1]) % 12};
    for (size_t k = 0; k < 3; ++k)
      if (pitches[k] % 12 != expected[k])
        return Problem(kChordDataResource, i, name, "notes",
                       Quote(notes) + " does not spell the chord its name gives, root first");
    // The spelling test ignores octaves, so "C -E G" gets past it and is caught here: its pitches
    // 36, 28 and 43 do not rise.
    if (!(pitches[0] < pitches[1] && pitches[1] < pitches[2]) || pitches[1] - pitches[0] != intervals[0] ||
        pitches[2] - pitches[0] != intervals[1])
      return Problem(kChordDataResource, i, name, "notes",
                     Quote(notes) + " is not voiced in root position, low to high");
    // The range spans twelve semitones, so each root fits in exactly one octave: E has to be
    // written "-E", E-flat without the sign.
    if (pitches[0] < kLowestRoot || pitches[0] > kHighestRoot)
      Problem(kChordDataResource, i, name, "notes", Quote(notes) + " has its root outside E2 to E-flat 3");
  }

  // ---- the note track ----
  void CheckNoteTrack() {
    const auto& info = c_.lessonData.lessonInfo;
    if (info.size() != kNoteTrackDays)
      Problem(kLessonDataResource, "lessonInfo: expected " + std::to_string(kNoteTrackDays) + " entries, found " +
                                       std::to_string(info.size()));
    for (size_t i = 0; i < info.size(); ++i) {
      const auto& e = info[i];
      const bool quiz = e.type == "quiz";
      if (e.type != "lesson" && !quiz)
        Problem(kLessonDataResource, i, e.name, "type", "must be \"lesson\" or \"quiz\"");
      if (e.name.empty()) Problem(kLessonDataResource, i, e.name, "name", "is empty");
      CheckLengths(kLessonDataResource, i, e.name, {{"name", &e.name}, {"explainText", &e.explainText}});
      const auto tokens = SplitAtSpaces(e.notes);
      std::set<int> distinct;
      bool ok = SingleSpaced(e.notes);
      for (const auto& t : tokens) {
        const int n = NoteNumber(t);
        if (n < 0 || !distinct.insert(n).second) ok = false;
      }
      if (!ok)
        Problem(kLessonDataResource, i, e.name, "notes",
                Quote(e.notes) + " is not distinct note names (C, Db, D, ...) separated by single spaces");
      else if (distinct.size() < 2)
        Problem(kLessonDataResource, i, e.name, "notes", "needs at least two different notes");
      CheckQuestionAmount(kLessonDataResource, i, e.name, e.questionAmount);
      if (quiz && e.questionAmount != 5 && e.questionAmount != 7 && e.questionAmount != 8 && e.questionAmount != 10)
        Problem(kLessonDataResource, i, e.name, "questionAmount", "a quiz plays 5, 7, 8 or 10 questions");
      CheckMarkers(kLessonDataResource, i, e.name, e.explainText);
    }
    // The lesson screen and the game disagree about octaves on these days;
    // each must be of the kind whose screen mixes octaves there.
    auto expect = [&](size_t day, const char* type) {
      if (day < info.size() && info[day].type != type)
        Problem(kLessonDataResource, day, info[day].name, "type",
                std::string("this day mixes octaves only as a ") + type);
    };
    expect(0, "lesson");
    expect(20, "lesson");
    expect(41, "lesson");
    expect(21, "quiz");
    expect(42, "quiz");
  }

  // A lesson must have 0. A quiz on day d may ask for at most 2 * d stars, so 42 on day 21. Both
  // arrays are walked only as far as the shorter one, as their lengths may differ here.
  void CheckQuizData() {
    const auto& need = c_.quizData.needStarAmount;
    const auto& info = c_.lessonData.lessonInfo;
    if (need.size() != info.size())
      Problem(kQuizDataResource, "needStarAmount: expected " + std::to_string(info.size()) +
                                     " elements, one per note-track day, found " + std::to_string(need.size()));
    for (size_t d = 0; d < need.size() && d < info.size(); ++d) {
      if (info[d].type != "quiz") {
        if (need[d] != 0)
          Problem(kQuizDataResource, d, info[d].name, "needStarAmount", "only quizzes have a star requirement");
        continue;
      }
      // About two stars per earlier entry: a diligent learner's total.
      if (need[d] < 1 || need[d] > 2 * static_cast<int>(d))
        Problem(
            kQuizDataResource, d, info[d].name, "needStarAmount",
            std::to_string(need[d]) + " is outside 1 to " + std::to_string(2 * d) + " (two stars per earlier entry)");
    }
  }

  // ---- the chord track ----
  // The root of a chord index: its block.
  static int BlockOf(int chord) { return chord / 5; }

  // One part that is not a number discards the whole list, so callers read an empty result as
  // invalid. Negative and too large numbers do come through; checking the range is left to the
  // caller.
  std::vector<int> ChordsOf(const std::string& orders) const {
    std::vector<int> out;
    for (const auto& part : SplitAtSpaces(orders)) {
      int k = 0;
      if (!ParseDecimal(part, k)) return {};
      out.push_back(k);
    }
    return out;
  }

  // Rewrites a title with sharp roots: "Db" is found at index 7 of the flat roots and becomes
  // "C#". `flatOutsideRoot` is set for a "b" that does not follow A, B, D, E or G, as in "Cb" or
  // an ordinary lower-case word; that "b" is dropped from the result.
  static std::string Sharpened(const std::string& name, bool& flatOutsideRoot) {
    std::string out;
    flatOutsideRoot = false;
    for (size_t i = 0; i < name.size(); ++i) {
      if (name[i] == 'b') {
        const char prev = i > 0 ? name[i - 1] : ' ';
        if (prev < 'A' || prev > 'G' || prev == 'C' || prev == 'F') flatOutsideRoot = true;
        continue;  // handled with the letter before it
      }
      if (i + 1 < name.size() && name[i + 1] == 'b' && name[i] >= 'A' && name[i] <= 'G') {
        const auto it = std::find(kFlatRoots.begin(), kFlatRoots.end(), name.substr(i, 2));
        if (it != kFlatRoots.end()) {
          out += kSharpRoots[it - kFlatRoots.begin()];
          continue;
        }
      }
      out += name[i];
    }
    return out;
  }

  void CheckChordTrack() {
    const auto& info = c_.lessonChordData.lessonInfo;
    if (info.size() != kChordTrackDays)
      Problem(kLessonChordDataResource, "lessonInfo: expected " + std::to_string(kChordTrackDays) + " entries, found " +
                                            std::to_string(info.size()));
    for (size_t i = 0; i < info.size(); ++i) {
      const auto& e = info[i];
      const bool last = i + 1 == info.size();
      const bool quiz = e.type == "quiz";
      if (e.type != "lesson" && !quiz)
        Problem(kLessonChordDataResource, i, e.name, "type", "must be \"lesson\" or \"quiz\"");
      CheckQuestionAmount(kLessonChordDataResource, i, e.name, e.questionAmount);
      CheckLengths(kLessonChordDataResource, i, e.name,
                   {{"name", &e.name}, {"name2", &e.name2}, {"explainText", &e.explainText}});
      CheckMarkers(kLessonChordDataResource, i, e.name, e.explainText);

      const auto chords = ChordsOf(e.chordOrders);
      std::set<int> distinct(chords.begin(), chords.end());
      if (!SingleSpaced(e.chordOrders) || chords.empty() || distinct.size() != chords.size() || *distinct.begin() < 0 ||
          *distinct.rbegin() >= kChordCount) {
        Problem(kLessonChordDataResource, i, e.name, "chordOrders",
                Quote(e.chordOrders) + " is not distinct chord numbers 0 to 59 separated by single spaces");
        continue;
      }
      CheckChordSet(i, e, chords, last);

      // Titles: flats only as the "b" of a root, and the sharp title the same
      // words with sharp roots.
      bool stray = false;
      const std::string sharp = Sharpened(e.name, stray);
      if (stray)
        Problem(kLessonChordDataResource, i, e.name, "name", "a \"b\" that is not a flat would show as a flat sign");
      if (e.name2 != sharp) Problem(kLessonChordDataResource, i, e.name, "name2", "expected " + Quote(sharp));
      if (last) {
        if (e.name != "FINAL QUIZ")
          Problem(kLessonChordDataResource, i, e.name, "name", "the last entry is the \"FINAL QUIZ\"");
        continue;
      }
      const int firstBlock = BlockOf(chords.front());
      const std::string root(kFlatRoots[firstBlock]);
      const char after = e.name.size() > root.size() ? e.name[root.size()] : ' ';
      if (!e.name.starts_with(root) || after == 'b' || after == '#')
        Problem(kLessonChordDataResource, i, e.name, "name",
                "must begin with the root of its first chord, " + Quote(root));
      if (static_cast<int>(i) < kFirstTwoCharacterDay) {
        for (int chord : chords)
          if (BlockOf(chord) >= kNaturalBlocks) {
            Problem(kLessonChordDataResource, i, e.name, "chordOrders", "days before 24 use natural roots only");
            break;
          }
      } else if (firstBlock < kNaturalBlocks && !quiz) {
        Problem(kLessonChordDataResource, i, e.name, "chordOrders", "lessons from day 24 on are on black-key roots");
      }
    }
  }

  // Expects a list that is not empty, with distinct numbers from 0 to 59, as the caller has
  // established. Whatever is not typed "lesson" is held to the quiz rules, and a last entry typed
  // "lesson" to the lesson rule.
  void CheckChordSet(size_t i, const LessonChordInformation& e, const std::vector<int>& chords, bool last) {
    const size_t count = chords.size();
    if (e.type == "lesson") {
      if (count < 3 || count > 5)
        Problem(kLessonChordDataResource, i, e.name, "chordOrders", "a lesson has 3, 4 or 5 chords");
      return;
    }
    if (last) {
      // The count is compared inside the loop, before the element, so a list of another length is
      // refused on the first pass.
      for (size_t k = 0; k < count; ++k)
        if (count != kChordCount || chords[k] != static_cast<int>(k))
          return Problem(kLessonChordDataResource, i, e.name, "chordOrders",
                         "the final quiz lists all 60 chords in order");
      return;
    }
    if (count != 10 && count != 15)
      return Problem(kLessonChordDataResource, i, e.name, "chordOrders", "a quiz has 10 or 15 chords");
    // `k - k % 5` is where the group of five starts. For k = 7 that is 5, so `chords[7]` must be
    // `chords[5] + 2` and `chords[5]` a multiple of 5. The blocks themselves may come in any
    // order: 35 to 39 followed by 0 to 4 passes.
    for (size_t k = 0; k < count; ++k)
      if (chords[k] != chords[k - k % 5] + static_cast<int>(k % 5) || chords[k - k % 5] % 5 != 0)
        return Problem(kLessonChordDataResource, i, e.name, "chordOrders",
                       "a quiz lists whole chord blocks of five, major first");
  }

  // Returns on unequal lengths because one index is used for both arrays from here on.
  void CheckNeedQuiz() {
    const auto& need = c_.quizChordData.needQuiz;
    const auto& info = c_.lessonChordData.lessonInfo;
    if (need.size() != info.size())
      return Problem(kQuizChordDataResource, "needQuiz: expected " + std::to_string(info.size()) +
                                                 " elements, one per chord-track day, found " +
                                                 std::to_string(need.size()));
    if (!need.empty() && need[0] != "-1")
      Problem(kQuizChordDataResource, 0, info[0].name, "needQuiz", "day 0 is open from the start, \"-1\"");
    for (size_t d = 0; d < need.size(); ++d) {
      const auto& e = info[d];
      if (need[d] == "-1") continue;
      const auto chords = ChordsOf(need[d]);
      std::set<int> distinct(chords.begin(), chords.end());
      bool ok = SingleSpaced(need[d]) && !chords.empty() && distinct.size() == chords.size();
      // Naming only earlier days rules out requirements that wait for each other, and keeps the
      // lookups by `k` further down inside both arrays.
      for (int k : chords) ok = ok && k >= 0 && k < static_cast<int>(d);
      if (!ok) {
        Problem(kQuizChordDataResource, d, e.name, "needQuiz",
                Quote(need[d]) + " is not \"-1\" or distinct earlier day numbers separated by single spaces");
        continue;
      }
      if (e.type == "lesson") {
        if (chords.size() != 1)
          Problem(kQuizChordDataResource, d, e.name, "needQuiz", "a lesson names one earlier day");
        continue;
      }
      const bool last = d + 1 == need.size();
      // Quizzes that are open from the start are left out, since naming one is itself reported as
      // a problem. Comparing sets means the final quiz may list its days in any order.
      std::set<int> earlierQuizzes;
      for (size_t k = 0; k < d; ++k)
        if (info[k].type == "quiz" && need[k] != "-1") earlierQuizzes.insert(static_cast<int>(k));
      if (last && distinct != earlierQuizzes)
        Problem(kQuizChordDataResource, d, e.name, "needQuiz", "the final quiz names every earlier quiz");
      for (int k : chords) {
        // A day without chords is reported by the chord-track check; its
        // root is then unknown, not the first of nothing.
        const auto named = ChordsOf(info[k].chordOrders);
        // One report at most per named day. The final quiz is exempt from the last two tests as it
        // names quizzes. The last test wants day and root to agree: day 30 starting with chord 35
        // (block 7) fits, day 10 with the same chord does not.
        if (need[k] == "-1")
          Problem(kQuizChordDataResource, d, e.name, "needQuiz",
                  "day " + std::to_string(k) + " is open from the start and never counts");
        else if (!last && info[k].type != "lesson")
          Problem(kQuizChordDataResource, d, e.name, "needQuiz", "day " + std::to_string(k) + " is not a lesson");
        else if (!last && !named.empty() && (k >= kFirstTwoCharacterDay) != (BlockOf(named.front()) >= kNaturalBlocks))
          Problem(kQuizChordDataResource, d, e.name, "needQuiz",
                  "day " + std::to_string(k) + ": the requirement text shows " +
                      (k >= kFirstTwoCharacterDay ? "two characters" : "one character") +
                      " of its title, which must be its root");
      }
    }
  }

  // ---- playing the tracks from a fresh start ----
  // A learner who earns two stars on every entry reaches every note day.
  void PlayNoteTrack() {
    ScoreData score;
    const int n = static_cast<int>(c_.lessonData.lessonInfo.size());
    // Each pass either opens a further day or returns. The condition also keeps `day + 1` a valid
    // index for the report.
    while (score.currentUnlock + 1 < n) {
      const int day = score.currentUnlock;
      score.score[day] = std::max(score.score[day], 2);
      // Brought up to date before the unlock step, so that it sees a consistent record. When day d
      // is due, the d entries before it have given 2 * d stars, the same figure `CheckQuizData`
      // allows as the highest requirement.
      score.starAmount = SumOfScores(score.score);
      // The first day that stays shut ends the play, because the days after it are opened one by
      // one from there.
      if (NoteUnlockStep(score, c_.lessonData, c_.quizData, day) < 0)
        return Problem(kQuizDataResource, day + 1, c_.lessonData.lessonInfo[day + 1].name, "needStarAmount",
                       "cannot be reached with two stars per entry (" + std::to_string(score.starAmount) + " stars)");
    }
  }

  // Raising any open entry one star at a time eventually opens every entry.
  void PlayChordTrack() {
    // The record starts with no stars and an empty `unlockList`, so at first only the days marked
    // "-1" are open.
    ScoreChordData score;
    const auto& need = c_.quizChordData.needQuiz;
    // Captures the record by reference, so a day opened during a pass counts as open later in the
    // same pass.
    auto open = [&](int d) {
      return need[d] == "-1" ||
             std::find(score.unlockList.begin(), score.unlockList.end(), d) != score.unlockList.end();
    };
    // Repeats until a whole pass raises nothing. That must happen, since each raise adds one star
    // and a day stops at 3: 42 days allow at most 126 raises.
    for (bool progress = true; progress;) {
      progress = false;
      for (int d = 0; d < static_cast<int>(need.size()); ++d) {
        if (!open(d) || score.score[d] >= kMaxStars) continue;
        ++score.score[d];
        score.starAmount = SumOfScores(score.score);
        // Run after every single star, because one call opens at most one lesson and one quiz. A
        // day that several entries wait for thus gets up to three calls.
        ChordUnlockStep(score, c_.lessonChordData, c_.quizChordData, d);
        progress = true;
      }
    }
    for (int d = 0; d < static_cast<int>(need.size()); ++d)
      if (!open(d))
        Problem(kQuizChordDataResource, d, c_.lessonChordData.lessonInfo[d].name, "needQuiz",
                "the entry never opens when the track is played from a fresh start");
  }

  const Catalogs& c_;
  std::vector<std::string> problems_;
};

}  // namespace

// The problems come in the order they were found; an empty list means that the static checks and
// the playing of both tracks found nothing.
std::vector<std::string> CheckCatalogs(const Catalogs& catalogs) { return Checker(catalogs).Run(); }

}  // namespace earwise
