#pragma once

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/registry.h"

namespace earwise {

class View;

// What width a view takes on start, as a fraction of the canvas width.
enum class ScaleType {
  LessonButton = 0,
  LessonFullPanel = 1,
  LessonDownButton0 = 2,
  LessonDownButton1 = 3,
  LessonDownButton2 = 4,
  LessonDownButton3 = 5,
  LessonDownButtonStatus = 6,
  MenuSelect = 7,
  SubMenuSelect = 8,
  Raycast = 9,
  LessonButton2 = 10,
  ProfileAcc = 11,
  TrainingBar = 12,
};

// Sets its view's width from the canvas width on start (the height stays),
// so rows of buttons fill phones and tablets alike.
class ScaleHelper : public Component {
 public:
  Ref<View> this_Rect;
  ScaleType scale_Type = ScaleType::LessonButton;

  static void Describe(ClassBuilder<ScaleHelper>& c);

  void ScaleLessonButton();
  void ScaleFullPanel();
  // The four bottom buttons share the width side by side, centred on the
  // parent's origin (i = 0..3); i = -1 only sets the width.
  void ScaleDownButton(float i);
  void ScaleMenuSelected();
  void ScaleSubMenuSelected();
  void ScaleRaycast();
  void ScaleLessonButton2();
  void ScaleProfileAcc();
  void ScaleTrainningBar();

 protected:
  void OnStart() override;

 private:
  void SetWidthFraction(float fraction);
};

}  // namespace earwise
