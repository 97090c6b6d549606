/*
 * Does the arithmetic of anchored rectangles and of the 2D transforms that place views inside each
 * other.
 */
#include "platform/geometry.h"

#include <numbers>

namespace earwise {

void RectData::SetOffsetMin(Vec2 value) {
  // Only the min corner moves. With pivot 0.5, raising its x by 10 narrows the size by 10 and
  // shifts the position by 5, so the right edge stays.
  Vec2 offset = value - offsetMin();
  sizeDelta -= offset;
  anchoredPosition += offset.Scale(Vec2{1, 1} - pivot);
}

void RectData::SetOffsetMax(Vec2 value) {
  Vec2 offset = value - offsetMax();
  sizeDelta += offset;
  anchoredPosition += offset.Scale(pivot);
}

Vec2 RectData::LocalPosition(Vec2 parentSize, Vec2 parentPivot) const {
  Vec2 anchorReference = anchorMin + (anchorMax - anchorMin).Scale(pivot);
  return parentSize.Scale(anchorReference - parentPivot) + anchoredPosition;
}

void RectData::SetLocalPosition(Vec2 parentSize, Vec2 parentPivot, Vec2 position) {
  anchoredPosition += position - LocalPosition(parentSize, parentPivot);
}

Affine Affine::ScaleRotate(Vec2 scale, float degrees) {
  float radians = degrees * std::numbers::pi_v<float> / 180.0f;
  float cs = std::cos(radians);
  float sn = std::sin(radians);
  return {cs * scale.x, sn * scale.x, -sn * scale.y, cs * scale.y, {0, 0}};
}

// The product applies `o` first and then this transform, so a parent goes on the left.
Affine Affine::operator*(const Affine& o) const {
  Affine r;
  r.a = a * o.a + c * o.b;
  r.b = b * o.a + d * o.b;
  r.c = a * o.c + c * o.d;
  r.d = b * o.c + d * o.d;
  r.t = Apply(o.t);
  return r;
}

Affine Affine::Inverse() const {
  float det = a * d - b * c;
  // A view scaled to zero has no inverse; a default Affine avoids the division by zero.
  if (det == 0) return {};
  float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  Affine r{ia, ib, ic, id, {0, 0}};
  r.t = -r.ApplyLinear(t);
  return r;
}

}  // namespace earwise
