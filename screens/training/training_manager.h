#pragma once

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/registry.h"

namespace earwise {

class View;

// The free-training screen, so far only what the home screen drives: it
// registers itself, waits off screen to the right until the home screen
// glides it in, and offers the way back.
class TrainingManager : public Component {
 public:
  static inline Ref<TrainingManager> instance;
  Ref<View> trainingPanel;  // "TrainingPanel", the panel that glides
  Ref<View> menuPanel;      // "TrainingMenuPanel", the screen's side menu

  static void Describe(ClassBuilder<TrainingManager>& c);

  // Back to the lesson maps: the home screen glides this screen out.
  void SwapBackToLessonSelect();

 protected:
  void OnCreate() override;
};

}  // namespace earwise
