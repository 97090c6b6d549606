#include "screens/screen_components.h"

#include "platform/registry.h"
// The intro is written beside the home screen; a tree without it yet still
// builds and starts straight on the home screen.
#if __has_include("screens/home/intro_manager.h")
#include "screens/home/intro_manager.h"
#define EARWISE_HAS_INTRO 1
#endif
#include "screens/chordlesson/lesson_chord_manager.h"
#include "screens/game/game_lesson_manager.h"
#include "screens/home/lesson_button.h"
#include "screens/home/main_manager.h"
#include "screens/lesson/lesson_manager.h"
#include "screens/statistics/mixup_manager.h"
#include "screens/statistics/profile_manager.h"
#include "screens/training/training_manager.h"

namespace earwise {

void RegisterScreenComponents(ComponentRegistry& registry) {
  registry.Register<MainManager>("MainManager");
  registry.Register<LessonButton>("LessonButton");
  registry.Register<LessonChordManager>("LessonChordManager");
  registry.Register<GameLessonManager>("GameLessonManager");
  registry.Register<TrainingManager>("TrainingManager");
  registry.Register<ProfileManager>("ProfileManager");
  registry.Register<MixupManager>("MixupManager");
#ifdef EARWISE_HAS_INTRO
  RegisterIntroComponents(registry);
#endif
  RegisterLessonComponents(registry);
}

}  // namespace earwise
