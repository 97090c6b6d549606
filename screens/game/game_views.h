#pragma once

#include <string>

#include "platform/geometry.h"
#include "platform/ref.h"
#include "platform/view.h"

namespace earwise::game_views {

// The view itself when it has a label, else the first label below it: a
// button's or a picture's caption is a child label.
inline View* LabelOf(View* view) {
  if (!view) return nullptr;
  if (view->label) return view;
  for (const auto& child : view->children())
    if (View* found = LabelOf(child.get())) return found;
  return nullptr;
}

inline void SetText(const Ref<View>& view, const std::string& text) {
  if (View* label = LabelOf(view.get())) label->label->text = text;
}

// Tints what the view shows: its icon, else its image, else its text.
inline void SetTint(const Ref<View>& view, Color color) {
  if (!view) return;
  if (view->iconLabel) view->iconLabel->color = color;
  else if (view->image) view->image->color = color;
  else if (view->label) view->label->color = color;
}

inline bool ToggleIsOn(const View* view) { return view && view->toggle && view->toggle->isOn; }

}  // namespace earwise::game_views
