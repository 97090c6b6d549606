#pragma once

#include <string>
#include <vector>

#include "core/catalogs.h"
#include "core/records.h"

namespace earwise {

// The progression rules on plain records, without the map. DataManager runs
// them and tells the map what changed; the catalog check plays whole tracks
// with them to prove every entry can be reached.

// The sum of every element of the score array.
int SumOfScores(const std::vector<int>& score);

// Opens the next note-track entry when finishing day `i` allows it; returns
// the day opened, or -1.
int NoteUnlockStep(ScoreData& scoreData, const LessonData& lessonData, const QuizData& quizData, int i);

struct ChordUnlocks {
  int lesson = -1;  // chord day opened as a lesson, or -1
  int quiz = -1;    // chord day opened as a quiz, or -1
};

// Opens at most one chord lesson whose requirement names day `i`, then at
// most one chord quiz whose requirements all hold.
ChordUnlocks ChordUnlockStep(ScoreChordData& scoreChordData, const LessonChordData& lessonChordData,
                             const QuizChordData& quizChordData, int i);

// Splits at single spaces; "" gives no parts.
std::vector<std::string> SplitAtSpaces(const std::string& text);
// A plain decimal integer (optional leading minus), or false.
bool ParseDecimal(const std::string& text, int& out);

}  // namespace earwise
