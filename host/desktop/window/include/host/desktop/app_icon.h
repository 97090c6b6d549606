#pragma once

#include <SDL.h>

#include <filesystem>

namespace earwise {

// The app's icon as a square picture of `size` pixels, rasterised from its
// SVG; null (with SDL's error set) when the file is missing or unreadable.
// The caller frees the surface.
SDL_Surface* RasteriseIcon(const std::filesystem::path& svg, int size);

// The resource the icon is drawn from ("AppIcon.svg" in the resources).
inline constexpr const char* kAppIconResource = "AppIcon";

}  // namespace earwise
