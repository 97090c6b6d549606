/*
 * Turns five JSON resource texts into one Catalogs value, gathering problems in a shared list
 * instead of stopping at the first. LoadCatalogs works in three stages: read every text, decode
 * them, then check the decoded result. Each stage that leaves a problem in the list ends in a
 * CatalogError, so a caller gets either complete catalogs or the full list from the stage that
 * failed. Within decoding, a Reader per resource does the field checks and prefixes its messages
 * with the resource name.
 */
#include "core/catalogs.h"

#include <climits>

#include "platform/resources.h"

namespace earwise {

namespace {

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text = "broken catalog:";
  for (const auto& line : lines) text += "\n  " + line;
  return text;
}

// Reads catalog JSON field by field, so a problem names its entry and field
// instead of surfacing as a bare parser message.
class Reader {
 public:
  // Both arguments are kept by pointer or reference, so they must outlive the reader.
  Reader(const char* resource, std::vector<std::string>& problems) : resource_(resource), problems_(problems) {}

  // Gives back an object or nothing; each failure adds one problem.
  std::optional<Json> Parse(const std::string& text) {
    auto json = ParseJson(text);
    if (!json) Problem("the text is not valid JSON");
    else if (!json->is_object()) Problem("expected a JSON object");
    else return json;
    return std::nullopt;
  }

  // The result points into `object`, so it is valid only while that Json lives. The size limit is
  // tested here, before callers allocate a list of that length.
  const Json* Array(const Json& object, const char* field) {
    auto it = object.find(field);
    if (it == object.end()) Problem(std::string("field \"") + field + "\" is missing");
    else if (!it->is_array()) Problem(std::string("field \"") + field + "\" must be an array");
    else if (it->size() > kMaxCatalogEntries)
      Problem(std::string("field \"") + field + "\" has " + std::to_string(it->size()) + " entries; at most " +
              std::to_string(kMaxCatalogEntries) + " are read");
    else return &*it;
    return nullptr;
  }

  // On a problem `out` keeps the value it had, and the caller goes on to the next field. T is int
  // or std::string: whatever is not int takes the string branch.
  template <class T>
  void Field(const Json& entry, size_t index, const char* field, T& out) {
    const std::string where = "entry " + std::to_string(index) + ": field \"" + field + "\" ";
    if (!entry.is_object()) {
      // Field runs once per field, so a non-object entry is reported only for the first one. If
      // entry 3 is the number 7, "type" reports it and the calls for the other fields return
      // silently.
      if (field == firstField_) Problem("entry " + std::to_string(index) + ": expected a JSON object");
      return;
    }
    auto it = entry.find(field);
    if (it == entry.end()) return Problem(where + "is missing");
    if constexpr (std::is_same_v<T, int>) {
      auto value = JsonIntIn(*it, INT_MIN, INT_MAX);
      if (!value) return Problem(where + "must be an integer that fits an int");
      out = *value;
    } else {
      if (!it->is_string()) return Problem(where + "must be a string");
      out = it->template get<std::string>();
    }
  }

  void Problem(const std::string& text) { problems_.push_back(std::string(resource_) + ": " + text); }
  // Must name a field that is read for each entry, or non-object entries would go unreported.
  std::string firstField_;

 private:
  const char* resource_;
  std::vector<std::string>& problems_;
};

}  // namespace

// The base is initialised before the member, so the message is built before the list is moved
// away.
CatalogError::CatalogError(std::vector<std::string> problems)
    : std::runtime_error(JoinLines(problems)), problems_(std::move(problems)) {}

// A text that fails leaves its catalog at the default while the others are still decoded. The
// result is usable only if `problems` gained nothing.
Catalogs DecodeCatalogs(const std::string& lessonText, const std::string& quizText, const std::string& chordLessonText,
                        const std::string& chordQuizText, const std::string& chordListText,
                        std::vector<std::string>& problems) {
  Catalogs out;
  {
    Reader r(kLessonDataResource, problems);
    r.firstField_ = "type";
    if (auto json = r.Parse(lessonText))
      if (const Json* list = r.Array(*json, "lessonInfo")) {
        // Sized up front so that an entry keeps its JSON index even when some of its fields fail.
        out.lessonData.lessonInfo.assign(list->size(), LessonInformation{});
        for (size_t i = 0; i < list->size(); ++i) {
          auto& e = out.lessonData.lessonInfo[i];
          const Json& j = (*list)[i];
          r.Field(j, i, "type", e.type);
          r.Field(j, i, "name", e.name);
          r.Field(j, i, "notes", e.notes);
          r.Field(j, i, "questionAmount", e.questionAmount);
          r.Field(j, i, "explainText", e.explainText);
        }
      }
  }
  {
    Reader r(kQuizDataResource, problems);
    if (auto json = r.Parse(quizText))
      if (const Json* list = r.Array(*json, "needStarAmount")) {
        out.quizData.needStarAmount.assign(list->size(), 0);
        for (size_t i = 0; i < list->size(); ++i) {
          if (auto value = JsonIntIn((*list)[i], INT_MIN, INT_MAX)) out.quizData.needStarAmount[i] = *value;
          else
            r.Problem("entry " + std::to_string(i) + ": field \"needStarAmount\" must be an integer that fits an int");
        }
      }
  }
  {
    Reader r(kLessonChordDataResource, problems);
    r.firstField_ = "type";
    if (auto json = r.Parse(chordLessonText))
      if (const Json* list = r.Array(*json, "lessonInfo")) {
        out.lessonChordData.lessonInfo.assign(list->size(), LessonChordInformation{});
        for (size_t i = 0; i < list->size(); ++i) {
          auto& e = out.lessonChordData.lessonInfo[i];
          const Json& j = (*list)[i];
          r.Field(j, i, "type", e.type);
          r.Field(j, i, "name", e.name);
          r.Field(j, i, "name2", e.name2);
          r.Field(j, i, "chordOrders", e.chordOrders);
          r.Field(j, i, "questionAmount", e.questionAmount);
          r.Field(j, i, "explainText", e.explainText);
        }
      }
  }
  {
    Reader r(kQuizChordDataResource, problems);
    if (auto json = r.Parse(chordQuizText))
      if (const Json* list = r.Array(*json, "needQuiz")) {
        out.quizChordData.needQuiz.assign(list->size(), "");
        for (size_t i = 0; i < list->size(); ++i) {
          if ((*list)[i].is_string()) out.quizChordData.needQuiz[i] = (*list)[i].get<std::string>();
          else r.Problem("entry " + std::to_string(i) + ": field \"needQuiz\" must be a string");
        }
      }
  }
  {
    Reader r(kChordDataResource, problems);
    if (auto json = r.Parse(chordListText)) {
      // The chord list is kept as the whole parsed object; its entries are not examined here.
      if (r.Array(*json, "chordInfo")) out.chordData = *json;
    }
  }
  return out;
}

Catalogs LoadCatalogs(const Resources& resources) {
  std::vector<std::string> problems;
  auto read = [&](const char* name) {
    std::optional<std::string> text;
    try {
      text = resources.ReadText(name);
      if (!text)
        problems.push_back(std::string(name) + ": the resource is missing (looked in " + resources.root().string() +
                           ")");
    } catch (const ResourceError& e) {
      problems.push_back(std::string(name) + ": " + e.what());
    }
    // The empty object is only a filler: a problem has been noted by then, so it never gets
    // decoded.
    return text.value_or("{}");
  };
  const std::string lesson = read(kLessonDataResource), quiz = read(kQuizDataResource),
                    chordLesson = read(kLessonChordDataResource), chordQuiz = read(kQuizChordDataResource),
                    chords = read(kChordDataResource);
  // Thrown before decoding, or each filler would add a misleading "field is missing" problem.
  if (!problems.empty()) throw CatalogError(problems);
  Catalogs catalogs = DecodeCatalogs(lesson, quiz, chordLesson, chordQuiz, chords, problems);
  if (!problems.empty()) throw CatalogError(problems);
  // Runs only on fully decoded catalogs; the list it replaces is empty here.
  problems = CheckCatalogs(catalogs);
  if (!problems.empty()) throw CatalogError(problems);
  return catalogs;
}

}  // namespace earwise
