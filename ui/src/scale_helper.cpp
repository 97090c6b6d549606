/*
 * Sizes a view as a fraction of the canvas width, chosen by scale_Type when the component starts.
 * OnStart picks one Scale method, and each of these ends in SetWidthFraction, which reads
 * ScaleManager::CanvasWidth. ScaleManager::OnCreate must therefore have measured the canvas first;
 * while the width is still 0, views collapse to zero width. Nothing here follows later canvas
 * changes, so a new width needs another call.
 */
#include "ui/scale_helper.h"

#include "platform/view.h"
#include "ui/scale_manager.h"

namespace earwise {

void ScaleHelper::Describe(ClassBuilder<ScaleHelper>& c) {
  c.EnumField("scale_Type", &ScaleHelper::scale_Type,
              {{"LessonButton", ScaleType::LessonButton},
               {"LessonFullPanel", ScaleType::LessonFullPanel},
               {"LessonDownButton0", ScaleType::LessonDownButton0},
               {"LessonDownButton1", ScaleType::LessonDownButton1},
               {"LessonDownButton2", ScaleType::LessonDownButton2},
               {"LessonDownButton3", ScaleType::LessonDownButton3},
               {"LessonDownButtonStatus", ScaleType::LessonDownButtonStatus},
               {"MenuSelect", ScaleType::MenuSelect},
               {"SubMenuSelect", ScaleType::SubMenuSelect},
               {"Raycast", ScaleType::Raycast},
               {"LessonButton2", ScaleType::LessonButton2},
               {"ProfileAcc", ScaleType::ProfileAcc},
               {"TrainingBar", ScaleType::TrainingBar}})
      .Operation("ScaleLessonButton", &ScaleHelper::ScaleLessonButton)
      .Operation("ScaleFullPanel", &ScaleHelper::ScaleFullPanel)
      .Operation("ScaleMenuSelected", &ScaleHelper::ScaleMenuSelected)
      .Operation("ScaleSubMenuSelected", &ScaleHelper::ScaleSubMenuSelected)
      .Operation("ScaleRaycast", &ScaleHelper::ScaleRaycast)
      .Operation("ScaleLessonButton2", &ScaleHelper::ScaleLessonButton2)
      .Operation("ScaleProfileAcc", &ScaleHelper::ScaleProfileAcc)
      .Operation("ScaleTrainningBar", &ScaleHelper::ScaleTrainningBar);
}

void ScaleHelper::OnStart() {
  this_Rect = &view();
  switch (scale_Type) {
    case ScaleType::LessonButton:
      ScaleLessonButton();
      break;
    case ScaleType::LessonFullPanel:
      ScaleFullPanel();
      break;
    case ScaleType::LessonDownButton0:
      ScaleDownButton(0);
      break;
    case ScaleType::LessonDownButton1:
      ScaleDownButton(1);
      break;
    case ScaleType::LessonDownButton2:
      ScaleDownButton(2);
      break;
    case ScaleType::LessonDownButton3:
      ScaleDownButton(3);
      break;
    case ScaleType::LessonDownButtonStatus:
      // -1 stands for no slot: the view gets the quarter width but keeps its position.
      ScaleDownButton(-1);
      break;
    case ScaleType::MenuSelect:
      ScaleMenuSelected();
      break;
    case ScaleType::SubMenuSelect:
      ScaleSubMenuSelected();
      break;
    case ScaleType::Raycast:
      ScaleRaycast();
      break;
    case ScaleType::LessonButton2:
      ScaleLessonButton2();
      break;
    case ScaleType::ProfileAcc:
      ScaleProfileAcc();
      break;
    case ScaleType::TrainingBar:
      ScaleTrainningBar();
      break;
    default:
      break;  // a value no template should give: leave the view alone
  }
}

void ScaleHelper::SetWidthFraction(float fraction) {
  // Falls back to view() because the operations may be called before OnStart has filled this_Rect.
  View& v = this_Rect ? *this_Rect : view();
  // Only the width changes; the current height is read back and kept.
  v.SetSize({fraction * ScaleManager::CanvasWidth, v.Size().y});
}

void ScaleHelper::ScaleLessonButton() { SetWidthFraction(0.9f); }
void ScaleHelper::ScaleFullPanel() { SetWidthFraction(1.0f); }

void ScaleHelper::ScaleDownButton(float i) {
  SetWidthFraction(0.25f);
  // The int arguments convert exactly to float, so this equality test is reliable.
  if (i == -1) return;
  View& v = this_Rect ? *this_Rect : view();
  // Centres four quarter-width slots around 0. On a canvas 1000 wide, slots 0 to 3 land at x =
  // -375, -125, 125 and 375, which is 250 apart, the same as their width. Any earlier y offset is
  // replaced by 0.
  v.SetLocalPosition({(i - 1.5f) * 0.25f * ScaleManager::CanvasWidth, 0});
}

// ScaleManager::HideMenuPosition uses the same 0.65 of the canvas width, negated, so change both
// together to keep that offset equal to this width.
void ScaleHelper::ScaleMenuSelected() { SetWidthFraction(0.65f); }
void ScaleHelper::ScaleSubMenuSelected() { SetWidthFraction(0.55f); }
void ScaleHelper::ScaleRaycast() { SetWidthFraction(0.35f); }
void ScaleHelper::ScaleLessonButton2() { SetWidthFraction(0.95f); }
void ScaleHelper::ScaleProfileAcc() { SetWidthFraction(0.85f); }
void ScaleHelper::ScaleTrainningBar() { SetWidthFraction(0.8f); }

}  // namespace earwise
