#pragma once

#include <string>

#include "platform/component.h"
#include "platform/geometry.h"
#include "platform/registry.h"

namespace earwise {

// Measures the home screen's canvas once, on creation, and publishes the
// values every screen controller reads on its own creation. All lengths are
// canvas units. It must be created before any screen controller.
class ScaleManager : public Component {
 public:
  static inline float CanvasHieght = 0;
  static inline float CanvasWidth = 0;
  // Fraction of the remaining way a glide covers per step.
  static inline float Speed = 0;
  // Width/height match for every screen's canvas scaler: 0 = by width, 1 = by height.
  static inline float CanvasMatch = 0;
  // Hidden place of the lesson, chord lesson and game screens.
  static inline Vec2 HidePosition{900, 0};
  // Factor for the scale of pop-up panels.
  static inline float Scale = 0.96f;
  // Panels rest at y = -0.5 x AdJustValue (more room on tall screens).
  static inline float AdJustValue = 20;
  // Hidden anchored position of the side menus.
  static inline Vec2 HideMenuPosition{0, 0};

  // Back to the values a fresh run starts with (each creation starts there,
  // so a second scene in the same process measures its own screen).
  static void ResetToDefaults();

  // True for the phone models whose tall screens keep the small adjustment.
  static bool KeepsSmallAdjustment(const std::string& model);

 protected:
  void OnCreate() override;
};

// One step of a glide: `from` moved the fraction Speed of the way to `to`.
Vec2 GlideToward(Vec2 from, Vec2 to);

}  // namespace earwise
