// The web build links SDL's surface fills here (-Wl,--wrap=SDL_FillRects):
// the software renderer's opaque fills of four-byte pixels, clipped as SDL
// clips them, go through FillRows; anything else as SDL does it.
#include <SDL.h>

#include "host/web/row_fill.h"

extern "C" int __real_SDL_FillRects(SDL_Surface* dst, const SDL_Rect* rects, int count, Uint32 color);

extern "C" int __wrap_SDL_FillRects(SDL_Surface* dst, const SDL_Rect* rects, int count, Uint32 color) {
  if (!dst || !rects || !dst->pixels || dst->w == 0 || dst->h == 0 || dst->format->BytesPerPixel != 4)
    return __real_SDL_FillRects(dst, rects, count, color);
  for (int i = 0; i < count; ++i) {
    SDL_Rect clipped;
    if (!SDL_IntersectRect(&rects[i], &dst->clip_rect, &clipped)) continue;
    earwise::FillRows(static_cast<uint8_t*>(dst->pixels) + static_cast<ptrdiff_t>(clipped.y) * dst->pitch +
                          static_cast<ptrdiff_t>(clipped.x) * 4,
                      dst->pitch, clipped.w, clipped.h, color);
  }
  return 0;
}
