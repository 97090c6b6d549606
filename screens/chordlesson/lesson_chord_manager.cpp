#include "screens/chordlesson/lesson_chord_manager.h"

#include <string>

#include "platform/scene.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"

namespace earwise {

void LessonChordManager::Describe(ClassBuilder<LessonChordManager>& c) {
  c.Operation("LoadLesson", &LessonChordManager::LoadLesson).Operation("Exit", &LessonChordManager::Exit);
}

void LessonChordManager::OnCreate() {
  if (instance && instance.get() != this) {
    scene().Destroy(&view());
    return;
  }
  instance = this;
}

void LessonChordManager::OnDestroy() {
  if (instance.get() == this) instance.reset();
}

void LessonChordManager::LoadLesson(int dayNumber) {
  dateNumber = dayNumber;
  if (View* day = view().FindDescendant("LessonChordPanelDayText"))
    if (day->label) day->label->text = "Chord day " + std::to_string(dayNumber + 1);
}

void LessonChordManager::Exit() {
  if (MainManager* home = MainManager::instance.get()) home->state = MainManager::MainState::ShowLessonChordMenu;
  scene().Destroy(&view());
}

}  // namespace earwise
