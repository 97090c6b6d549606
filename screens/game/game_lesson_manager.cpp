#include "screens/game/game_lesson_manager.h"

#include <string>

#include "platform/scene.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"

namespace earwise {

void GameLessonManager::Describe(ClassBuilder<GameLessonManager>& c) {
  c.Operation("LoadGame", &GameLessonManager::LoadGame).Operation("Exit", &GameLessonManager::Exit);
}

void GameLessonManager::OnCreate() {
  if (instance && instance.get() != this) {
    scene().Destroy(&view());
    return;
  }
  instance = this;
}

void GameLessonManager::OnDestroy() {
  if (instance.get() == this) instance.reset();
}

void GameLessonManager::LoadGame(int level) {
  gameLevel = level;
  if (View* day = view().FindDescendant("GamePanelDayText"))
    if (day->label) day->label->text = "Day " + std::to_string(level + 1);
}

void GameLessonManager::Exit() {
  if (MainManager* home = MainManager::instance.get()) home->state = MainManager::MainState::ShowLessonNoteMenu;
  scene().Destroy(&view());
}

}  // namespace earwise
