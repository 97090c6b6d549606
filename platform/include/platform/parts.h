#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/ref.h"

namespace earwise {

class View;

enum class TextAlign { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

// Text drawn in the view's rectangle. With `richText`, `<color=#RRGGBB>…</color>`
// colours a run and "\n" breaks the line (see richtext.h).
// The longest text a label shows: pages of text, far above anything the app
// writes, and small enough that drawing it stays cheap.
inline constexpr size_t kMaxLabelTextBytes = 16 * 1024;

struct Label {
  std::string text;
  float fontSize = 32;
  Color color = Color::FromBytes(43, 52, 64);
  TextAlign align = TextAlign::Center;
  bool bold = false;
  bool richText = true;
  bool wrap = true;
  // Wrapped lines are made as even as the line count allows, so a message
  // does not end on one lone word.
  bool balance = false;
  float lineSpacing = 1.0f;  // multiple of the font's natural line pitch
  // Every field counts: a renderer tells by this whether a label changed.
  bool operator==(const Label&) const = default;
};

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

// A filled shape or a picture. Without a picture the rectangle is filled with
// `color`, its corners rounded by `cornerRadius` (a radius of half the height
// or more makes a pill).
struct Image {
  Color color{1, 1, 1, 1};
  std::string picture;     // resource path such as "Vevorer/3"; empty for a plain shape
  Vec2 naturalSize{0, 0};  // the picture's own size, when known
  float fillAmount = 1;
  FillMethod fillMethod = FillMethod::None;
  bool fillClockwise = true;  // radial fills start at 12 o'clock
  float cornerRadius = 0;
  float outlineWidth = 0;
  Color outlineColor{0, 0, 0, 0};
  bool shadow = false;        // the same shape offset downwards, faint
  bool raycastTarget = true;  // whether it catches pointer input
  bool preserveAspect = true;
  bool operator==(const Image&) const = default;  // every field, as for Label
};

// A small picture used as a glyph (stars, lives), tinted by `color`.
struct IconLabel {
  std::string icon;  // resource path of the icon picture
  Color color{1, 1, 1, 1};
  bool operator==(const IconLabel&) const = default;
};

// A press action. Setting it at run time replaces the one from the template.
struct Button {
  bool interactable = true;
  std::function<void()> onClick;
  void SetAction(std::function<void()> action) { onClick = std::move(action); }
};

struct ToggleGroup {
  bool allowSwitchOff = false;
};

// An on/off control. Value-changed callbacks run synchronously for every
// change, from the user or from code. `graphic` (optional) is shown while on.
struct Toggle {
  bool isOn = false;
  bool interactable = true;
  Ref<View> group;    // a view with a ToggleGroup part
  Ref<View> graphic;  // shown while on
  std::vector<std::function<void(bool)>> onValueChanged;
};

// A clipped viewport whose content view moves with drags and the wheel.
struct ScrollView {
  Ref<View> content;
  bool horizontal = false;
  bool vertical = true;
  bool clamp = true;  // keep the content within the viewport's bounds
};

// Scales the root canvas with the screen: the canvas keeps `referenceResolution`
// in the matched direction (0 = width, 1 = height, blended in between).
struct CanvasScaler {
  Vec2 referenceResolution{640, 1136};
  float matchWidthOrHeight = 0;
  float ScaleFactor(Vec2 screenSize) const;
};

// One keyframe of a view animation. Values multiply or add to the view's
// resting state, so an animation never fights a layout.
struct AnimationKey {
  float time = 0;  // seconds from the start of the clip
  Vec2 scale{1, 1};
  float rotation = 0;  // degrees added
  Vec2 offset{0, 0};   // canvas units added to the drawn position
  float alpha = 1;     // multiplies the drawn opacity
};

enum class AnimationWrap { Once, PingPong, Loop };

struct ViewAnimation {
  std::vector<AnimationKey> keys;
  AnimationWrap wrap = AnimationWrap::Once;  // how Play() runs
  bool playing = false;
  AnimationWrap playingWrap = AnimationWrap::Once;
  float time = 0;
  bool playOnCreate = false;

  void Play() { Play(wrap); }
  void Play(AnimationWrap how) {
    playing = true;
    playingWrap = how;
    time = 0;
  }
  // Stops and returns the view to its resting look.
  void Stop() {
    playing = false;
    time = 0;
  }
  float Length() const { return keys.empty() ? 0 : keys.back().time; }
  // The frame at the current time (the resting key when stopped).
  AnimationKey Sample() const;
  // Advances by `dt` seconds; a one-shot clip stops at its end.
  void Advance(float dt);
};

// Pointer callbacks of a view: pointer-down and the start and end of a drag.
struct PointerEvents {
  std::function<void()> onPointerDown;
  std::function<void()> onBeginDrag;
  std::function<void()> onEndDrag;
};

}  // namespace earwise
