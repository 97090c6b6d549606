#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/services.h"

namespace earwise {

class Scene;
class TtfFonts;

// Text measured with SDL_ttf in the faces labels are drawn in, at the pixel
// size they are drawn at, and wrapped by the renderer's own line breaking.
class TtfTextMetrics : public TextMetrics {
 public:
  // Its own faces, looked up when first measured (a host without a window:
  // SDL_ttf needs no video). `pixelsPerUnit` is the scale the canvas is
  // drawn at now; none: one pixel to the unit.
  explicit TtfTextMetrics(std::function<float()> pixelsPerUnit = {});
  // The renderer's faces.
  TtfTextMetrics(TtfFonts& fonts, std::function<float()> pixelsPerUnit);
  ~TtfTextMetrics() override;

  bool Available() const override;
  float LineWidth(std::string_view utf8, float size, bool bold) const override;
  int WrappedLines(std::string_view utf8, float size, bool bold, float width) const override;

 private:
  TtfFonts* Fonts() const;
  float Scale() const;
  mutable std::unique_ptr<TtfFonts> own_;
  TtfFonts* fonts_ = nullptr;
  std::function<float()> pixelsPerUnit_;
};

// The pixels to the canvas unit the renderer draws `scene` at: the scale of
// its first root with a canvas scaler, 1 without one.
float DrawnScale(const Scene& scene);

}  // namespace earwise
