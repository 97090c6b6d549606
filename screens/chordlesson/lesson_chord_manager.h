#pragma once

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/registry.h"

namespace earwise {

// The chord lesson screen, so far only what the lesson map needs of it: it
// opens over the home screen with its day and offers the way back.
class LessonChordManager : public Component {
 public:
  static inline Ref<LessonChordManager> instance;
  int dateNumber = -1;

  static void Describe(ClassBuilder<LessonChordManager>& c);

  void LoadLesson(int dayNumber);
  // Back to the chord map, which rests again.
  void Exit();

 protected:
  void OnCreate() override;
  void OnDestroy() override;
};

}  // namespace earwise
