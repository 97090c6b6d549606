#pragma once

#include "platform/geometry.h"
#include "platform/ref.h"
#include "platform/routine.h"

namespace earwise {

class View;

// The app's palette and its one feedback effect, the colour pulse: fade to a
// colour in time/8, hold it for time/2, fade back in time/8 (0.75 x time in
// all, plus a few frames). The caller starts the returned routine on its own
// controller, so the pulse dies with the screen that started it.
class ColorHelper {
 public:
  static constexpr Color RedColor{0.9019608f, 0.3529412f, 0.3529412f, 1};
  static constexpr Color GreyColor{0.8156863f, 0.8156863f, 0.8156863f, 1};
  static constexpr Color Grey2Color{0.6784314f, 0.6784314f, 0.6784314f, 1};
  static constexpr Color Grey3Color{0.9098039f, 0.9098039f, 0.9098039f, 1};
  static constexpr Color BlueColor{0.21176471f, 0.52156866f, 0.70980394f, 1};
  static constexpr Color YellowColor{1, 0.8117647f, 0.12941177f, 1};
  static constexpr Color GreenColor{0.37254903f, 0.8117647f, 0.5019608f, 1};

  // Pulses the colour of the view's image part.
  static Routine PlayColorBackAndForthOnImage(Ref<View> image, Color color, float time);
  // Pulses the text colour of the view's label part.
  static Routine PlayColorBackAndForthOnText(Ref<View> text, Color color, float time);
};

}  // namespace earwise
