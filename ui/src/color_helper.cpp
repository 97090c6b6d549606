#include "ui/color_helper.h"

#include "platform/scene.h"
#include "platform/view.h"

namespace earwise {

namespace {

// Where a pulse reads and writes its colour: an image's colour or a label's.
enum class Target { Image, Text };

Color* ColorOf(View& view, Target target) {
  if (target == Target::Image) return view.image ? &view.image->color : nullptr;
  return view.label ? &view.label->color : nullptr;
}

// The frame time of the frame the routine is resumed in (scaled seconds).
float FrameTime(const View& view) { return static_cast<float>(view.scene().clock().deltaTime); }

// Several pulses may run on one view at once: each captures the colour the
// view has when it starts and restores exactly that, so a pulse begun during
// another's fade returns the view to the tint it found.
Routine Pulse(Ref<View> view, Target target, Color color, float time) {
  if (!view || !ColorOf(*view, target)) co_return;
  float elapsed = 0;
  Color start = *ColorOf(*view, target);
  float hold = time * 0.5f;
  float fade = hold * 0.25f;

  while (elapsed < fade) {
    if (!view) co_return;
    *ColorOf(*view, target) = Lerp(start, color, elapsed / fade);
    elapsed += FrameTime(*view);
    co_await NextFrame{};
  }
  elapsed = 0;
  while (elapsed < hold) {
    if (!view) co_return;
    elapsed += FrameTime(*view);
    co_await NextFrame{};
  }
  elapsed = 0;
  while (elapsed < fade) {
    if (!view) co_return;
    *ColorOf(*view, target) = Lerp(color, start, elapsed / fade);
    elapsed += FrameTime(*view);
    co_await NextFrame{};
  }
  if (!view) co_return;
  *ColorOf(*view, target) = start;
  co_await NextFrame{};
}

}  // namespace

Routine ColorHelper::PlayColorBackAndForthOnImage(Ref<View> image, Color color, float time) {
  return Pulse(std::move(image), Target::Image, color, time);
}

Routine ColorHelper::PlayColorBackAndForthOnText(Ref<View> text, Color color, float time) {
  return Pulse(std::move(text), Target::Text, color, time);
}

}  // namespace earwise
