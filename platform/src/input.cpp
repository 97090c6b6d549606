#include "platform/input.h"

#include <algorithm>
#include <cmath>

#include "platform/controls.h"
#include "platform/scene.h"

namespace earwise {

namespace {

bool CatchesInput(const View& view) {
  return (view.image && view.image->raycastTarget) || view.button || view.toggle || view.pointerEvents ||
         view.scrollView;
}

bool InsideView(const View& view, Vec2 rootPoint) {
  // The point goes into the view's own frame, so rotated and scaled views are tested against their
  // plain rectangle.
  Vec2 local = view.LocalToRoot().Inverse().Apply(rootPoint);
  return view.rect.LocalRect(view.ParentSize()).Contains(local);
}

// Walks in drawing order (parents before children, later siblings on top)
// and remembers the last hit.
void HitWalk(View& view, Vec2 rootPoint, View*& hit) {
  // Skipping a hidden view skips everything below it, so activeSelf is enough here.
  if (!view.activeSelf()) return;
  bool inside = InsideView(view, rootPoint);
  if (inside && CatchesInput(view)) hit = &view;
  // A scroll view clips what it shows, so nothing outside it can be hit.
  if (view.scrollView && !inside) return;
  for (const auto& child : view.children()) HitWalk(*child, rootPoint, hit);
}

template <class Pred>
View* NearestUp(View* from, Pred pred) {
  for (View* v = from; v; v = v->parent())
    if (pred(*v)) return v;
  return nullptr;
}

// Input comes from outside (a window system, a script, a test): a point
// that is not a number is no event at all, and one far beyond any screen
// is held there, so no view is ever moved by infinity or NaN.
constexpr float kFarthestPoint = 1e6f;
bool Usable(Vec2& screen) {
  if (!std::isfinite(screen.x) || !std::isfinite(screen.y)) return false;
  screen.x = std::clamp(screen.x, -kFarthestPoint, kFarthestPoint);
  screen.y = std::clamp(screen.y, -kFarthestPoint, kFarthestPoint);
  return true;
}

// Root coordinates start at the screen centre. On an 800x600 screen with factor 2, the point (500,
// 300) becomes (50, 0).
Vec2 ToRoot(const Scene& scene, const View& root, Vec2 screen) {
  return (screen - scene.screenSize() * 0.5f) / scene.ScaleFactor(root);
}

}  // namespace

View* InputRouter::HitTest(Vec2 screen) const {
  View* hit = nullptr;
  // Each root has its own scale factor, so the point is converted per root; a hit in a later root
  // replaces an earlier one.
  for (const auto& root : scene_.roots()) HitWalk(*root, ToRoot(scene_, *root, screen), hit);
  return hit;
}

Vec2 InputRouter::ScreenCenter(const View& view) const {
  const View* root = &view;
  while (root->parent()) root = root->parent();
  Rect local = view.rect.LocalRect(view.ParentSize());
  Vec2 rootPoint = view.LocalToRoot().Apply(local.center());
  return rootPoint * scene_.ScaleFactor(*root) + scene_.screenSize() * 0.5f;
}

void InputRouter::PointerDown(Vec2 screen) {
  if (!Usable(screen)) return;
  View* hit = HitTest(screen);
  down_ = true;
  dragging_ = false;
  start_ = last_ = screen;
  pressTarget_ = NearestUp(hit, [](const View& v) { return v.button || v.toggle; });
  dragHandler_ = NearestUp(hit, [](const View& v) {
    return v.pointerEvents && (v.pointerEvents->onBeginDrag || v.pointerEvents->onEndDrag);
  });
  scrollTarget_ = NearestUp(hit, [](const View& v) { return v.scrollView.has_value(); });
  if (View* handler = NearestUp(hit, [](const View& v) { return v.pointerEvents && v.pointerEvents->onPointerDown; })) {
    auto action = handler->pointerEvents->onPointerDown;
    action();
  }
  scene_.ApplyDestructions();
}

void InputRouter::PointerMove(Vec2 screen) {
  if (!down_ || !Usable(screen)) return;
  if (!dragging_ && (screen - start_).Length() >= dragThreshold && (dragHandler_ || scrollTarget_)) {
    dragging_ = true;
    pressTarget_.reset();  // a drag is not a tap
    if (View* handler = dragHandler_.get(); handler && handler->pointerEvents->onBeginDrag) {
      auto action = handler->pointerEvents->onBeginDrag;
      action();
    }
  }
  if (dragging_) {
    if (View* scroll = scrollTarget_.get()) {
      const View* root = scroll;
      while (root->parent()) root = root->parent();
      ScrollBy(*scroll, (screen - last_) / scene_.ScaleFactor(*root));
    }
  }
  last_ = screen;
  scene_.ApplyDestructions();
}

void InputRouter::PointerUp(Vec2 screen) {
  if (!down_) return;
  // The finger is lifted all the same, where it was last.
  if (!Usable(screen)) screen = last_;
  PointerMove(screen);
  down_ = false;
  if (dragging_) {
    dragging_ = false;
    if (View* handler = dragHandler_.get(); handler && handler->pointerEvents->onEndDrag) {
      auto action = handler->pointerEvents->onEndDrag;
      action();
    }
  } else if (View* target = pressTarget_.get()) {
    // A tap counts when it ends on the view it began on.
    View* hit = HitTest(screen);
    if (NearestUp(hit, [target](const View& v) { return &v == target; })) {
      if (target->button) ClickButton(*target);
      else ClickToggle(*target);
    }
  }
  pressTarget_.reset();
  dragHandler_.reset();
  scrollTarget_.reset();
  scene_.ApplyDestructions();
}

void InputRouter::Wheel(Vec2 screen, float canvasUnits) {
  if (!Usable(screen) || !std::isfinite(canvasUnits)) return;
  View* hit = HitTest(screen);
  if (View* scroll = NearestUp(hit, [](const View& v) { return v.scrollView.has_value(); })) {
    ScrollBy(*scroll, {0, canvasUnits});
    scene_.ApplyDestructions();
  }
}

// Goes through the hit test like a real press, so a view covering the centre gets the tap instead.
void InputRouter::Tap(const View& view) {
  Vec2 at = ScreenCenter(view);
  PointerDown(at);
  PointerUp(at);
}

void InputRouter::Drag(const View& view, Vec2 delta) {
  Vec2 at = ScreenCenter(view);
  PointerDown(at);
  constexpr int kMoves = 8;
  // The last step lands exactly on `at + delta`, so the move inside PointerUp adds no distance.
  for (int i = 1; i <= kMoves; ++i) PointerMove(at + delta * (static_cast<float>(i) / kMoves));
  PointerUp(at + delta);
}

void ScrollBy(View& scrollView, Vec2 delta) {
  if (!scrollView.scrollView) return;
  View* content = scrollView.scrollView->content.get();
  if (!content) return;
  const ScrollView& scroll = *scrollView.scrollView;
  if (!scroll.horizontal) delta.x = 0;
  if (!scroll.vertical) delta.y = 0;
  const Vec2 was = content->rect.anchoredPosition;
  content->rect.anchoredPosition += delta;
  // However far it is asked to go, the content stays somewhere.
  const auto finite = [](Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); };
  if (!finite(content->rect.anchoredPosition)) content->rect.anchoredPosition = was;
  if (!scroll.clamp) return;
  // Keep the content covering the viewport; content smaller than the
  // viewport stays at its top-left.
  Rect viewport = scrollView.RootRect();
  Rect box = content->RootRect();
  Vec2 fix{0, 0};
  if (scroll.horizontal) {
    if (box.size.x <= viewport.size.x) fix.x = viewport.min.x - box.min.x;
    else if (box.min.x > viewport.min.x) fix.x = viewport.min.x - box.min.x;
    else if (box.max().x < viewport.max().x) fix.x = viewport.max().x - box.max().x;
  }
  if (scroll.vertical) {
    if (box.size.y <= viewport.size.y) fix.y = viewport.max().y - box.max().y;
    else if (box.max().y < viewport.max().y) fix.y = viewport.max().y - box.max().y;
    else if (box.min.y > viewport.min.y) fix.y = viewport.min.y - box.min.y;
  }
  if (finite(fix)) content->rect.anchoredPosition += fix;
}

}  // namespace earwise
