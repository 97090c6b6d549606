#include "platform/parts.h"

#include <algorithm>
#include <cmath>

namespace earwise {

float CanvasScaler::ScaleFactor(Vec2 screenSize) const {
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screenSize.x <= 0 || screenSize.y <= 0) return 1;
  // Blend the width and height ratios on a log scale, so that a match of 0.5
  // treats doubling one side and halving the other alike.
  float logWidth = std::log2(screenSize.x / referenceResolution.x);
  float logHeight = std::log2(screenSize.y / referenceResolution.y);
  float match = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  return std::pow(2.0f, Lerp(logWidth, logHeight, match));
}

AnimationKey ViewAnimation::Sample() const {
  if (keys.empty()) return {};
  if (!playing) return keys.front();
  float length = Length();
  float t = time;
  if (length > 0) {
    switch (playingWrap) {
      case AnimationWrap::Once:
        t = std::min(t, length);
        break;
      case AnimationWrap::Loop:
        t = std::fmod(t, length);
        break;
      case AnimationWrap::PingPong: {
        float cycle = std::fmod(t, 2 * length);
        t = cycle <= length ? cycle : 2 * length - cycle;
        break;
      }
    }
  }
  if (t <= keys.front().time) return keys.front();
  for (size_t i = 1; i < keys.size(); ++i) {
    const AnimationKey& a = keys[i - 1];
    const AnimationKey& b = keys[i];
    if (t <= b.time) {
      float span = b.time - a.time;
      float f = span > 0 ? (t - a.time) / span : 1;
      return {t, Lerp(a.scale, b.scale, f), Lerp(a.rotation, b.rotation, f), Lerp(a.offset, b.offset, f),
              Lerp(a.alpha, b.alpha, f)};
    }
  }
  return keys.back();
}

void ViewAnimation::Advance(float dt) {
  if (!playing) return;
  time += dt;
  if (playingWrap == AnimationWrap::Once && time >= Length()) {
    // A one-shot clip rests on its first key once played, like a bounce.
    playing = false;
    time = 0;
  }
}

}  // namespace earwise
