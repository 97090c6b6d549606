/*
 * Each operation reads a day number from its own view's name and hands it to one of the home
 * screen's select calls, doing nothing when there is no home screen or no readable number.
 */
#include "screens/home/lesson_button.h"

#include <charconv>

#include "platform/view.h"
#include "screens/home/main_manager.h"

namespace earwise {

namespace {

// Neither prefix occurs inside the other, so a chord item's name read with the note prefix keeps
// its letters and yields no day.
constexpr const char* kNotePrefix = "selectedPanel";
constexpr const char* kChordPrefix = "selectedChordPanel";

}  // namespace

void LessonButton::Describe(ClassBuilder<LessonButton>& c) {
  c.Operation("LoadLesson", &LessonButton::LoadLesson)
      .Operation("LoadGame", &LessonButton::LoadGame)
      .Operation("LoadLessonChord", &LessonButton::LoadLessonChord)
      .Operation("LoadGameChord", &LessonButton::LoadGameChord);
}

std::optional<int> LessonButton::DayFromName(const std::string& name, const std::string& prefix) {
  std::string rest = name;
  // Needs a non-empty `prefix`: an empty one would be found again forever.
  for (size_t at = rest.find(prefix); at != std::string::npos; at = rest.find(prefix)) rest.erase(at, prefix.size());
  int day = 0;
  const char* end = rest.data() + rest.size();
  auto [stop, error] = std::from_chars(rest.data(), end, day);
  // The number must fill the whole remainder: "selectedPanel12" gives 12, while "12a" stops early
  // and a value too big for int sets `error`.
  if (rest.empty() || error != std::errc() || stop != end) return std::nullopt;
  return day;
}

void LessonButton::LoadLesson() {
  MainManager* home = MainManager::Instance().get();
  if (auto day = DayFromName(view().name, kNotePrefix); day && home) home->SelectLesson(*day);
}

void LessonButton::LoadGame() {
  MainManager* home = MainManager::Instance().get();
  if (auto day = DayFromName(view().name, kNotePrefix); day && home) home->SelectGame(*day);
}

void LessonButton::LoadLessonChord() {
  MainManager* home = MainManager::Instance().get();
  if (auto day = DayFromName(view().name, kChordPrefix); day && home) home->SelectLessonChord(*day);
}

void LessonButton::LoadGameChord() {
  MainManager* home = MainManager::Instance().get();
  if (auto day = DayFromName(view().name, kChordPrefix); day && home) home->SelectLesson(*day);
}

}  // namespace earwise
