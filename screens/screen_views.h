#pragma once

#include <string>

#include "platform/geometry.h"
#include "platform/ref.h"

namespace earwise {

class Resources;
class View;

// Small view chores every lesson-like screen does the same way.

// The view itself when it has a label, else the first label below it
// (hidden ones too), or null.
View* FirstLabel(View* view);
// Writes the text of that label; nothing when there is none.
void SetLabelText(const Ref<View>& view, const std::string& text);
// Colours what the view shows: its icon, else its image, else its label.
void SetViewColor(const Ref<View>& view, Color color);
// The size a picture was drawn at (the mascot is 300 x 300), so it can be
// shown at its natural size; (0, 0) when it is not known.
Vec2 PictureNaturalSize(const Resources& resources, const std::string& picture);
// Puts a picture on an image view at its natural size times `sizeFactor`.
void ShowPictureAtNaturalSize(View& image, const Resources& resources, const std::string& picture,
                              float sizeFactor = 1);

}  // namespace earwise
