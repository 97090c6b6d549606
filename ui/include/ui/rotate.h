#pragma once

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/registry.h"

namespace earwise {

class View;

// A spinner: turns `image` 2 degrees clockwise every frame (at 60 frames per
// second, one turn in 3 seconds).
class Rotate : public Component {
 public:
  Ref<View> image;
  int rotation = 0;  // degrees, counter-clockwise positive

  static void Describe(ClassBuilder<Rotate>& c);

 protected:
  void OnFrame() override;
};

}  // namespace earwise
