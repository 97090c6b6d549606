#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/json.h"

namespace earwise {

class Resources;

struct LessonInformation {
  std::string type = "lesson";
  std::string name = "LESSON";
  std::string notes = "test";
  int questionAmount = 10;
  std::string explainText;
};

struct LessonData {
  std::vector<LessonInformation> lessonInfo = std::vector<LessonInformation>(42);
};

struct QuizData {
  std::vector<int> needStarAmount = std::vector<int>(42, 0);
};

struct LessonChordInformation {
  std::string type = "lesson";
  std::string name = "LESSON";
  std::string name2 = "LESSON";
  std::string chordOrders = "test";
  int questionAmount = 10;
  std::string explainText;
};

struct LessonChordData {
  std::vector<LessonChordInformation> lessonInfo = std::vector<LessonChordInformation>(42);
};

struct QuizChordData {
  std::vector<std::string> needQuiz = std::vector<std::string>(42);
};

EARWISE_JSON_RECORD(LessonInformation, type, name, notes, questionAmount, explainText)
EARWISE_JSON_RECORD(LessonData, lessonInfo)
EARWISE_JSON_RECORD(QuizData, needStarAmount)
EARWISE_JSON_RECORD(LessonChordInformation, type, name, name2, chordOrders, questionAmount, explainText)
EARWISE_JSON_RECORD(LessonChordData, lessonInfo)
EARWISE_JSON_RECORD(QuizChordData, needQuiz)

// The five catalog resources as the app reads them. The chord list itself
// belongs to the sample player; it is kept here only as JSON so the course
// can be checked against it.
struct Catalogs {
  LessonData lessonData;
  QuizData quizData;
  LessonChordData lessonChordData;
  QuizChordData quizChordData;
  Json chordData;
};

// A catalog that is missing, not JSON, of the wrong shape or against the
// rules of the course. The message lists every problem found, one a line,
// each naming the resource, the entry and the field.
class CatalogError : public std::runtime_error {
 public:
  explicit CatalogError(std::vector<std::string> problems);
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

// What the screens can show of a catalog, to which the check holds every
// entry: a catalog is outside input to the build, and an absurd count would
// otherwise surface only as a screen that grows without end.
// The question counter ("10/10") shows two digits.
inline constexpr int kMaxQuestionAmount = 99;
// A title fits a map card's one line, in UTF-16 code units.
inline constexpr size_t kMaxEntryNameLength = 40;
// An introduction fits its panel, in UTF-16 code units.
inline constexpr size_t kMaxExplainTextLength = 500;
// Far more entries than a track has; a longer list is not even decoded.
inline constexpr size_t kMaxCatalogEntries = 1000;

// The resource names, in the order they are read.
inline constexpr const char* kLessonDataResource = "lessonData";
inline constexpr const char* kQuizDataResource = "quizData";
inline constexpr const char* kLessonChordDataResource = "lessonChordData";
inline constexpr const char* kQuizChordDataResource = "quizChordData";
inline constexpr const char* kChordDataResource = "ChordData";

// Decodes catalog texts into records; problems of form (missing field, wrong
// type) are appended to `problems` and leave that record at its default.
Catalogs DecodeCatalogs(const std::string& lessonData, const std::string& quizData, const std::string& lessonChordData,
                        const std::string& quizChordData, const std::string& chordData,
                        std::vector<std::string>& problems);

// Every rule the screens and the progression rules rely on, and the shape of
// the course; empty when the catalogs are sound.
std::vector<std::string> CheckCatalogs(const Catalogs& catalogs);

// Reads, decodes and checks the five resources; throws CatalogError.
Catalogs LoadCatalogs(const Resources& resources);

}  // namespace earwise
