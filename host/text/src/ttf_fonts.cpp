/*
 * Opens each face on first request and keeps it in a map by size and style; the handles given out
 * stay owned here and end with this object.
 */
#include "host/text/ttf_fonts.h"

#include <algorithm>
#include <cmath>

namespace earwise {

TtfFonts::TtfFonts(std::shared_future<FontFiles> files) : files_(std::move(files)) {
  // SDL_ttf counts its starts, so each set of faces holds it open.
  started_ = TTF_Init() == 0;
  if (!files_.valid()) {
    std::promise<FontFiles> now;
    now.set_value({FindFontFile("DejaVu Sans", false), FindFontFile("DejaVu Sans", true)});
    files_ = now.get_future().share();
  }
}

TtfFonts::~TtfFonts() {
  // Faces have to be closed while SDL_ttf is still running, so before TTF_Quit.
  for (auto& [key, font] : faces_)
    if (font) TTF_CloseFont(font);
  for (auto& [key, font] : outlined_)
    if (font) TTF_CloseFont(font);
  if (started_) TTF_Quit();
}

TTF_Font* TtfFonts::Face(int pixelSize, bool bold) {
  auto key = std::make_pair(pixelSize, bold);
  if (auto it = faces_.find(key); it != faces_.end()) return it->second;
  const std::string& file = bold ? files().bold : files().regular;
  TTF_Font* font = file.empty() || !started_ ? nullptr : TTF_OpenFont(file.c_str(), pixelSize);
  if (font) TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  // A failed open is stored as null too, so later calls do not retry it.
  faces_[key] = font;
  return font;
}

TTF_Font* TtfFonts::Outlined(int pixelSize, int outline) {
  auto key = std::make_pair(pixelSize, outline);
  if (auto it = outlined_.find(key); it != outlined_.end()) return it->second;
  TTF_Font* font = files().bold.empty() || !started_ ? nullptr : TTF_OpenFont(files().bold.c_str(), pixelSize);
  if (font) {
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    // The outline is a setting of the font object, so this handle cannot be shared with Face.
    TTF_SetFontOutline(font, outline);
  }
  outlined_[key] = font;
  return font;
}

// Rounds to the nearest pixel, at least 1: size 15 at scale 1.5 is 22.5, giving 23.
int LabelPixelSize(float size, float scale) { return std::max(1, static_cast<int>(std::lround(size * scale))); }

}  // namespace earwise
