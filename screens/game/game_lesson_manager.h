#pragma once

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/registry.h"

namespace earwise {

// The note game of the quiz days, so far only what the lesson map needs of
// it: it opens over the home screen with its level and offers the way back.
class GameLessonManager : public Component {
 public:
  static inline Ref<GameLessonManager> instance;
  int gameLevel = -1;

  static void Describe(ClassBuilder<GameLessonManager>& c);

  void LoadGame(int level);
  // Back to the note map, which rests again.
  void Exit();

 protected:
  void OnCreate() override;
  void OnDestroy() override;
};

}  // namespace earwise
