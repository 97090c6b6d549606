#include "ui/scale_manager.h"

#include <algorithm>
#include <array>

#include "platform/scene.h"
#include "platform/services.h"
#include "platform/view.h"

namespace earwise {

void ScaleManager::ResetToDefaults() {
  CanvasHieght = 0;
  CanvasWidth = 0;
  Speed = 0;
  CanvasMatch = 0;
  HidePosition = {900, 0};
  Scale = 0.96f;
  AdJustValue = 20;
  HideMenuPosition = {0, 0};
}

bool ScaleManager::KeepsSmallAdjustment(const std::string& model) {
  // These models draw their rounded screen corners and system bars inside
  // the 2:1 area, so the layout must not move down further on them.
  static constexpr std::array<const char*, 6> kModels = {"SM-G960", "SM-G965", "SM-G950",
                                                         "SM-G955", "SM-N950", "SM-N960"};
  return std::any_of(kModels.begin(), kModels.end(), [&](const char* m) { return model.find(m) != std::string::npos; });
}

void ScaleManager::OnCreate() {
  ResetToDefaults();
  View* canvas = scene().Find("MainCanvas");
  if (!canvas) {
    log().Error("ScaleManager: no view \"MainCanvas\" to measure");
    return;
  }
  Vec2 size = canvas->Size();
  CanvasHieght = size.y;
  CanvasWidth = size.x;
  // The speed follows the first width only, so glides take the same number
  // of steps whichever way the canvas is matched below.
  Speed = CanvasWidth / 3000.0f;
  CanvasMatch = CanvasHieght / CanvasWidth > 1.6f ? 0.0f : 1.0f;

  Vec2 screen = device().ScreenSize();
  if (CanvasMatch == 1) {
    // Squat screens (tablets) keep the reference height and grow sideways.
    Vec2 reference = canvas->canvasScaler ? canvas->canvasScaler->referenceResolution : size;
    CanvasHieght = reference.y;
    CanvasWidth = static_cast<float>(static_cast<double>(CanvasHieght) * (static_cast<double>(screen.x) / screen.y));
    HidePosition = {CanvasWidth, 0};
    Scale = 0.9f;
  }
  if (!KeepsSmallAdjustment(device().Model()) && static_cast<double>(screen.y) / screen.x >= 2.0) AdJustValue = 100;
  HideMenuPosition = {-0.65f * CanvasWidth, 0};
}

Vec2 GlideToward(Vec2 from, Vec2 to) { return Lerp(from, to, std::clamp(ScaleManager::Speed, 0.0f, 1.0f)); }

}  // namespace earwise
