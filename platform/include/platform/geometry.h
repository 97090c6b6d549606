#pragma once

#include <cmath>
#include <cstdint>

namespace earwise {

struct Vec2 {
  float x = 0;
  float y = 0;

  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  // Component-wise product, the usual way anchors scale a parent size.
  constexpr Vec2 Scale(Vec2 o) const { return {x * o.x, y * o.y}; }
  Vec2& operator+=(Vec2 o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  Vec2& operator-=(Vec2 o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  constexpr bool operator==(const Vec2&) const = default;
  float Length() const { return std::sqrt(x * x + y * y); }
};

constexpr Vec2 Lerp(Vec2 a, Vec2 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
constexpr float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// A colour with channels 0..1.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;

  static constexpr Color FromBytes(int r, int g, int b, int a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  constexpr bool operator==(const Color&) const = default;
  constexpr Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
  // 8-bit channel value, rounded.
  static constexpr uint8_t ToByte(float channel) {
    float c = channel < 0 ? 0 : (channel > 1 ? 1 : channel);
    return static_cast<uint8_t>(c * 255.0f + 0.5f);
  }
};

constexpr Color Lerp(Color a, Color b, float t) {
  return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}

// An axis-aligned rectangle by its lower-left corner and size (y grows upwards).
struct Rect {
  Vec2 min;
  Vec2 size;

  constexpr Vec2 max() const { return min + size; }
  constexpr Vec2 center() const { return min + size * 0.5f; }
  constexpr bool Contains(Vec2 p) const {
    return p.x >= min.x && p.y >= min.y && p.x <= min.x + size.x && p.y <= min.y + size.y;
  }
  constexpr bool Overlaps(const Rect& o) const {
    return min.x <= o.min.x + o.size.x && o.min.x <= min.x + size.x && min.y <= o.min.y + o.size.y &&
           o.min.y <= min.y + size.y;
  }
  constexpr bool operator==(const Rect&) const = default;
};

// The anchored-rectangle model of a view, relative to its parent's rectangle.
// All lengths are canvas units; anchors and pivot are fractions of a size.
//  - anchorMin/anchorMax: where the view's corners hang in the parent (0..1).
//  - pivot: the point of the view that its position refers to and that it
//    scales and rotates about (0..1 of its own size).
//  - anchoredPosition: the pivot's offset from the anchor reference point, the
//    point at the pivot's fraction between the two anchors.
//  - sizeDelta: how much bigger the view is than the span between its anchors.
struct RectData {
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{0, 0};
  Vec2 sizeDelta{100, 100};
  Vec2 localScale{1, 1};
  float rotation = 0;  // degrees, counter-clockwise, in the plane

  // Edges relative to the anchors: lower-left and upper-right.
  Vec2 offsetMin() const { return anchoredPosition - sizeDelta.Scale(pivot); }
  Vec2 offsetMax() const { return anchoredPosition + sizeDelta.Scale(Vec2{1, 1} - pivot); }
  // Moving one edge keeps the other edge where it is.
  void SetOffsetMin(Vec2 value);
  void SetOffsetMax(Vec2 value);

  Vec2 Size(Vec2 parentSize) const { return parentSize.Scale(anchorMax - anchorMin) + sizeDelta; }
  // Sets the size (not the anchors): sizeDelta takes up the difference.
  void SetSize(Vec2 parentSize, Vec2 size) { sizeDelta = size - parentSize.Scale(anchorMax - anchorMin); }

  // The pivot's position relative to the parent's pivot (the parent's local
  // frame, before the parent's own scale and rotation).
  Vec2 LocalPosition(Vec2 parentSize, Vec2 parentPivot) const;
  void SetLocalPosition(Vec2 parentSize, Vec2 parentPivot, Vec2 position);

  // The view's rectangle in its own local frame (origin at its pivot).
  Rect LocalRect(Vec2 parentSize) const {
    Vec2 size = Size(parentSize);
    return {-size.Scale(pivot), size};
  }
};

// A 2D affine transform: p' = linear * p + translation, with linear as
// [[a, c], [b, d]].
struct Affine {
  float a = 1, b = 0, c = 0, d = 1;
  Vec2 t{0, 0};

  static Affine Translate(Vec2 v) { return {1, 0, 0, 1, v}; }
  static Affine ScaleRotate(Vec2 scale, float degrees);
  Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + t.x, b * p.x + d * p.y + t.y}; }
  Vec2 ApplyLinear(Vec2 p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
  Affine operator*(const Affine& o) const;  // this after o
  Affine Inverse() const;
};

}  // namespace earwise
