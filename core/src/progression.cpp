/*
 * Decides what a finished entry opens next, with the small parsing and summing helpers this needs.
 * NoteUnlockStep advances a single counter, at most one entry per call; ChordUnlockStep appends to
 * a list of opened entries, at most one lesson and one quiz per call. Both change the score record
 * in place and report what they opened, so scores and, for notes, starAmount must be up to date
 * before the call.
 */
#include "core/progression.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <numeric>

namespace earwise {

namespace {

bool IsQuiz(const LessonData& lessons, int day) {
  return day >= 0 && day < static_cast<int>(lessons.lessonInfo.size()) && lessons.lessonInfo[day].type == "quiz";
}

// A requirement the catalog does not give can never be met.
int NeedStars(const QuizData& quizData, int day) {
  if (day < 0 || day >= static_cast<int>(quizData.needStarAmount.size())) return INT_MAX;
  return quizData.needStarAmount[day];
}

int ScoreAt(const std::vector<int>& score, int day) {
  return day >= 0 && day < static_cast<int>(score.size()) ? score[day] : 0;
}

bool Contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Summed wide and clamped: the records hold 0..3 per entry, but the fields
// are public and a sum must never be undefined.
int SumOfScores(const std::vector<int>& score) {
  const long long sum = std::accumulate(score.begin(), score.end(), 0LL);
  return static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
}

std::vector<std::string> SplitAtSpaces(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  while (true) {
    size_t space = text.find(' ', start);
    // For the last part `space` is npos, and the oversized count makes substr run to the end. Two
    // spaces in a row give an empty part, which ParseDecimal rejects.
    parts.push_back(text.substr(start, space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return parts;
}

bool ParseDecimal(const std::string& text, int& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // The whole text must be consumed: "12a" stops at the "a" and fails, though `out` is already 12
  // by then.
  return ec == std::errc() && ptr == end;
}

int NoteUnlockStep(ScoreData& scoreData, const LessonData& lessonData, const QuizData& quizData, int i) {
  const int c = scoreData.currentUnlock;
  const int n = static_cast<int>(lessonData.lessonInfo.size());
  // An entry before the newest one opens nothing, and neither does the last entry, which has no
  // successor.
  if (c > i || i + 1 >= n) return -1;
  // A quiz waiting behind the newest entry opens once that entry has a star
  // and the total is high enough, whichever day was just finished.
  if (IsQuiz(lessonData, c + 1) && ScoreAt(scoreData.score, c) >= 1) {
    if (scoreData.starAmount < NeedStars(quizData, c + 1)) return -1;
    scoreData.currentUnlock = c + 1;
    return c + 1;
  }
  if (i != c) return -1;
  if (!IsQuiz(lessonData, i + 1)) {
    scoreData.currentUnlock = i + 1;
    return i + 1;
  }
  if (scoreData.starAmount < NeedStars(quizData, i + 1)) return -1;
  scoreData.currentUnlock = i + 1;
  return i + 1;
}

ChordUnlocks ChordUnlockStep(ScoreChordData& scoreChordData, const LessonChordData& lessonChordData,
                             const QuizChordData& quizChordData, int i) {
  ChordUnlocks opened;
  const int m = static_cast<int>(quizChordData.needQuiz.size());
  const int entries = static_cast<int>(lessonChordData.lessonInfo.size());
  auto& unlocked = scoreChordData.unlockList;
  for (int a = 0; a < m && a < entries; ++a) {
    if (lessonChordData.lessonInfo[a].type != "lesson" || Contains(unlocked, a)) continue;
    int k = 0;
    // A lesson whose needQuiz is "3" opens when i is 3; an empty or unreadable text never matches.
    if (ParseDecimal(quizChordData.needQuiz[a], k) && k == i) {
      unlocked.push_back(a);
      opened.lesson = a;
      break;
    }
  }
  // Runs after the lesson pass, so a lesson opened just now already counts as unlocked here.
  for (int j = 0; j < m && j < entries; ++j) {
    if (lessonChordData.lessonInfo[j].type != "quiz" || Contains(unlocked, j)) continue;
    const auto parts = SplitAtSpaces(quizChordData.needQuiz[j]);
    // Without this an empty requirement would hold trivially and open the quiz.
    bool holds = !parts.empty();
    for (const auto& part : parts) {
      int k = 0;
      // For "2 4", entries 2 and 4 must both be unlocked and have a score of at least 1.
      if (!ParseDecimal(part, k) || ScoreAt(scoreChordData.score, k) < 1 || !Contains(unlocked, k)) {
        holds = false;
        break;
      }
    }
    if (holds) {
      unlocked.push_back(j);
      opened.quiz = j;
      break;
    }
  }
  return opened;
}

}  // namespace earwise
