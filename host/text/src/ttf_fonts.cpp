/*
 * Opens SDL_ttf faces on demand and keeps them until the object goes: plain ones by pixel size and
 * weight, outlined ones by pixel size and outline width. Face and Outlined each look in their own
 * map and call Open on a miss.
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
    now.set_value(FindFontFiles("DejaVu Sans"));
    files_ = now.get_future().share();
  }
}

// Faces close before TTF_Quit, and files_ goes after this body, so mapped font bytes outlast the
// faces reading them.
TtfFonts::~TtfFonts() {
  for (auto& [key, font] : faces_)
    if (font) TTF_CloseFont(font);
  for (auto& [key, font] : outlined_)
    if (font) TTF_CloseFont(font);
  if (started_) TTF_Quit();
}

TTF_Font* TtfFonts::Open(bool bold, int pixelSize) const {
  const std::string& file = bold ? files().bold : files().regular;
  if (file.empty() || !started_) return nullptr;
  // From memory where the file is mapped: the same face without a read or
  // a seek per table.
  if (const auto& mapped = bold ? files().boldData : files().regularData)
    if (SDL_RWops* source = SDL_RWFromConstMem(mapped->data(), static_cast<int>(mapped->size())))
      return TTF_OpenFontRW(source, 1, pixelSize);
  return TTF_OpenFont(file.c_str(), pixelSize);
}

TTF_Font* TtfFonts::Face(int pixelSize, bool bold) {
  auto key = std::make_pair(pixelSize, bold);
  if (auto it = faces_.find(key); it != faces_.end()) return it->second;
  TTF_Font* font = Open(bold, pixelSize);
  if (font) TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  // A failed open is stored as null too, so it is not tried again.
  faces_[key] = font;
  return font;
}

TTF_Font* TtfFonts::Outlined(int pixelSize, int outline) {
  auto key = std::make_pair(pixelSize, outline);
  if (auto it = outlined_.find(key); it != outlined_.end()) return it->second;
  TTF_Font* font = Open(true, pixelSize);
  if (font) {
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    // The outline is a setting of the font itself, so these faces cannot be shared with Face.
    TTF_SetFontOutline(font, outline);
  }
  outlined_[key] = font;
  return font;
}

// 15 units at scale 1.5 is 22.5, which rounds to 23; 0.3 at scale 1 rounds to 0 and is raised to
// 1.
int LabelPixelSize(float size, float scale) { return std::max(1, static_cast<int>(std::lround(size * scale))); }

}  // namespace earwise
