#include "host/text/ttf_text_metrics.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "host/text/text_layout.h"
#include "host/text/ttf_fonts.h"
#include "platform/richtext.h"
#include "platform/scene.h"

namespace earwise {

namespace {

// Every host without a window in a process measures in the same files, so
// fontconfig is asked once, not once a host (tests make hundreds).
std::shared_future<FontFiles> SharedFontFiles() {
  static std::once_flag once;
  static std::shared_future<FontFiles> files;
  std::call_once(once, [] {
    std::promise<FontFiles> found;
    found.set_value(FindFontFiles("DejaVu Sans"));
    files = found.get_future().share();
  });
  return files;
}

}  // namespace

TtfTextMetrics::TtfTextMetrics(std::function<float()> pixelsPerUnit) : pixelsPerUnit_(std::move(pixelsPerUnit)) {}

TtfTextMetrics::TtfTextMetrics(TtfFonts& fonts, std::function<float()> pixelsPerUnit)
    : fonts_(&fonts), pixelsPerUnit_(std::move(pixelsPerUnit)) {}

TtfTextMetrics::~TtfTextMetrics() = default;

TtfFonts* TtfTextMetrics::Fonts() const {
  if (fonts_) return fonts_;
  if (!own_) own_ = std::make_unique<TtfFonts>(SharedFontFiles());
  return own_.get();
}

float TtfTextMetrics::Scale() const {
  const float scale = pixelsPerUnit_ ? pixelsPerUnit_() : 1.0f;
  return scale > 0 ? scale : 1.0f;
}

bool TtfTextMetrics::Available() const { return Fonts()->found(); }

// Both measure what the renderer lays out: the same face at the same pixel
// size, the same lines and breaks, trailing spaces left out.
float TtfTextMetrics::LineWidth(std::string_view utf8, float size, bool bold) const {
  const float scale = Scale();
  TTF_Font* font = Fonts()->Face(LabelPixelSize(size, scale), bold);
  if (!font) return EstimatedTextMetrics::Shared().LineWidth(utf8, size, bold);
  int widest = 0;
  for (const PlacedLine& line : LayoutText(font, ParseRichText(utf8, false), Color{}, 0))
    widest = std::max(widest, line.width);
  return static_cast<float>(widest) / scale;
}

int TtfTextMetrics::WrappedLines(std::string_view utf8, float size, bool bold, float width) const {
  const float scale = Scale();
  TTF_Font* font = Fonts()->Face(LabelPixelSize(size, scale), bold);
  if (!font) return EstimatedTextMetrics::Shared().WrappedLines(utf8, size, bold, width);
  const int maxWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
  return static_cast<int>(LayoutText(font, ParseRichText(utf8, false), Color{}, maxWidth).size());
}

float DrawnScale(const Scene& scene) {
  for (const auto& root : scene.roots())
    if (root->canvasScaler) return scene.ScaleFactor(*root);
  return 1.0f;
}

}  // namespace earwise
