#pragma once

#include <SDL_ttf.h>

#include <future>
#include <map>
#include <utility>

#include "host/text/fonts.h"

namespace earwise {

// The faces of DejaVu Sans that labels are drawn and measured in, opened
// through SDL_ttf at the pixel sizes asked for and kept open. The renderer
// draws with one of these and the text metrics measure with the same one,
// so a width the layout was given is the width drawn.
class TtfFonts {
 public:
  // `files` may still be being looked up: it is waited for when a face is
  // first needed. Without it the files are looked up here.
  explicit TtfFonts(std::shared_future<FontFiles> files = {});
  ~TtfFonts();
  TtfFonts(const TtfFonts&) = delete;
  TtfFonts& operator=(const TtfFonts&) = delete;

  // Whether both faces were found; without them there is no text.
  bool found() const { return !files().regular.empty() && !files().bold.empty(); }
  // The face at `pixelSize` (SDL_ttf's points at 72 dpi: a pixel is a point,
  // so this is the em), lightly hinted; null when it cannot be opened.
  TTF_Font* Face(int pixelSize, bool bold);
  // The bold face with an outline of `outline` pixels.
  TTF_Font* Outlined(int pixelSize, int outline);
  const FontFiles& files() const { return files_.get(); }

 private:
  TTF_Font* Open(bool bold, int pixelSize) const;

  bool started_ = false;
  std::shared_future<FontFiles> files_;
  std::map<std::pair<int, bool>, TTF_Font*> faces_;
  std::map<std::pair<int, int>, TTF_Font*> outlined_;
};

// The pixel size a label of `size` canvas units is drawn at, `scale` pixels
// to the unit.
int LabelPixelSize(float size, float scale);

}  // namespace earwise
