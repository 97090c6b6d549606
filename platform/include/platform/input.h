#pragma once

#include "platform/geometry.h"
#include "platform/ref.h"

namespace earwise {

class Scene;
class View;

// Turns pointer input in screen pixels (origin bottom-left) into presses,
// pointer-down, drags and scrolling on the view tree, as a finger would:
// the top-most view that catches input under the point decides, and its
// nearest button, toggle, pointer handler or scroll view acts.
class InputRouter {
 public:
  explicit InputRouter(Scene& scene) : scene_(scene) {}

  void PointerDown(Vec2 screen);
  void PointerMove(Vec2 screen);
  void PointerUp(Vec2 screen);
  // Scrolls the scroll view under the point by `canvasUnits` (positive: the
  // content moves up, showing what is further down).
  void Wheel(Vec2 screen, float canvasUnits);

  // The top-most view under the point that catches input (an image that is a
  // raycast target, or a control), clipped by scroll views; null when none.
  View* HitTest(Vec2 screen) const;
  // The screen point at the centre of a view.
  Vec2 ScreenCenter(const View& view) const;
  // A tap at the centre of the view: down and up.
  void Tap(const View& view);
  // A drag from the view's centre by (dx, dy) pixels, in a few moves.
  void Drag(const View& view, Vec2 delta);

  // Pixels a pointer must travel before a press becomes a drag.
  float dragThreshold = 10;

 private:
  Scene& scene_;
  bool down_ = false;
  bool dragging_ = false;
  Vec2 start_;
  Vec2 last_;
  Ref<View> pressTarget_;
  Ref<View> dragHandler_;
  Ref<View> scrollTarget_;
};

// Moves a scroll view's content by `delta` canvas units along its allowed
// axes, kept within bounds when the scroll view clamps.
void ScrollBy(View& scrollView, Vec2 delta);

}  // namespace earwise
