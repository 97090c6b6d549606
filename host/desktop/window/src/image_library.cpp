// SDL_image, opened when the host starts rather than linked. Debian's build
// of it links TIFF (with JBIG, LERC and libdeflate), WebP and JPEG, none of
// which the app reads: its pictures are SVG and PNG (libpng comes with the
// fonts' FreeType anyway). Opened on a thread while SDL opens the window
// (ImageLibrarySoon), the loading runs beside it instead of before main.
//
// The functions below stand for the ones of SDL_image the host calls, with
// the same names and types. Without the library pictures and the icon are
// not drawn and screenshots cannot be written, each saying so through
// SDL's error.
#include <SDL.h>
#include <SDL_image.h>

#include "host/desktop/image_library.h"
#include "host/desktop/late_library.h"

namespace earwise {

namespace {
LateLibrary& Image() {
  static LateLibrary library("libSDL2_image-2.0.so.0");
  return library;
}
}  // namespace

void ImageLibrarySoon() { Image().OpenSoon(); }

}  // namespace earwise

// Each looks its function up once.
#define EARWISE_IMAGE(name) static const auto fn = earwise::Image().Find<decltype(&name)>(#name)

extern "C" {

int IMG_Init(int flags) {
  EARWISE_IMAGE(IMG_Init);
  return fn ? fn(flags) : 0;
}

void IMG_Quit(void) {
  EARWISE_IMAGE(IMG_Quit);
  if (fn) fn();
}

SDL_Surface* IMG_Load(const char* file) {
  EARWISE_IMAGE(IMG_Load);
  if (!fn) {
    SDL_SetError("no SDL_image: %s", earwise::Image().error().c_str());
    return nullptr;
  }
  return fn(file);
}

SDL_Surface* IMG_LoadSizedSVG_RW(SDL_RWops* src, int width, int height) {
  EARWISE_IMAGE(IMG_LoadSizedSVG_RW);
  if (!fn) {
    SDL_SetError("no SDL_image: %s", earwise::Image().error().c_str());
    return nullptr;
  }
  return fn(src, width, height);
}

int IMG_SavePNG_RW(SDL_Surface* surface, SDL_RWops* dst, int freedst) {
  EARWISE_IMAGE(IMG_SavePNG_RW);
  if (!fn) {
    if (freedst && dst) SDL_RWclose(dst);
    return SDL_SetError("no SDL_image: %s", earwise::Image().error().c_str());
  }
  return fn(surface, dst, freedst);
}

int IMG_SavePNG(SDL_Surface* surface, const char* file) {
  EARWISE_IMAGE(IMG_SavePNG);
  if (!fn) return SDL_SetError("no SDL_image: %s", earwise::Image().error().c_str());
  return fn(surface, file);
}

}  // extern "C"
