#pragma once

// What the tree walk hands from a view to its children; shared by the files
// that draw views (renderer.cpp) and their labels (renderer_labels.cpp).

#include <SDL.h>

#include "host/desktop/renderer.h"
#include "platform/geometry.h"

namespace earwise {

struct ViewRenderer::Pass {
  Affine toPixel;       // local frame → output pixels
  float alpha = 1;      // inherited from animations
  float restScale = 1;  // pixels per canvas unit without animations, for rasterising
  float rootScale = 1;  // pixels per canvas unit of the root
  SDL_Rect clip{};
  // A scroll view's content lands on whole pixels along the axes it
  // scrolls, so a scroll moves everything in it by the same whole number
  // of pixels, which the software renderer moves instead of drawing (see
  // FindScroll), and no edge or glyph shimmers from one frame to the next.
  bool snapX = false, snapY = false;
  // The size and pivot of the view the children are laid out in, handed
  // down so that no view works its parents' sizes out again.
  Vec2 parentSize{0, 0};
  Vec2 parentPivot{0.5f, 0.5f};
};

}  // namespace earwise
