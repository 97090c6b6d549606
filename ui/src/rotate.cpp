/*
 * Turns an image a fixed step per frame, applying the current angle before lowering it by 2.
 */
#include "ui/rotate.h"

#include "platform/view.h"

namespace earwise {

void Rotate::Describe(ClassBuilder<Rotate>& c) {
  c.Field("image", &Rotate::image).Field("rotation", &Rotate::rotation);
}

void Rotate::OnFrame() {
  if (image) image->rect.rotation = static_cast<float>(rotation);
  rotation -= 2;
}

}  // namespace earwise
