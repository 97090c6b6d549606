/*
 * Opens an SVG as an SDL stream just long enough for SDL_image to rasterise it.
 */
#include "host/desktop/app_icon.h"

#include <SDL_image.h>

namespace earwise {

SDL_Surface* RasteriseIcon(const std::filesystem::path& svg, int size) {
  SDL_RWops* file = SDL_RWFromFile(svg.c_str(), "rb");
  if (!file) return nullptr;
  SDL_Surface* surface = IMG_LoadSizedSVG_RW(file, size, size);
  // The loader leaves the stream open, whether it succeeds or fails.
  SDL_RWclose(file);
  return surface;
}

}  // namespace earwise
