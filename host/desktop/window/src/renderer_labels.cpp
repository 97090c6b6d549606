// Labels: a label's text laid out, rendered once into a texture and kept
// while it does not change, and drawn centred on its cap height.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/desktop/renderer.h"
#include "host/text/fonts.h"
#include "host/text/text_layout.h"
#include "platform/richtext.h"
#include "platform/view.h"
#include "render_geometry.h"
#include "renderer_pass.h"

namespace earwise {

using namespace render;

namespace {

// Centring a line on its cap height: DejaVu's capitals are 0.73 em tall.
constexpr float kBaselineBelowCentre = 0.365f;

}  // namespace

// A label's text as far as it is drawn: longer texts than any the app
// writes are cut, at a character boundary, so layout and glyphs stay cheap.
std::string ViewRenderer::DrawnText(const std::string& text) {
  if (text.size() <= kMaxLabelTextBytes) return text;
  size_t end = kMaxLabelTextBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void ViewRenderer::DrawLabel(const View& view, const Label& label, const Pass& pass, Rect local) {
  if (!hasFonts() || label.color.a <= 0) return;
  // Text may run past its rectangle, but not by more than its size and a
  // few lines of the font.
  Quad reach = Place(local, pass.toPixel);
  if (OutOfSight(reach, std::max(reach.w, reach.h) + 4 * label.fontSize * pass.restScale, clip_)) return;
  LabelKey key;  // its text only once it is needed: labels rarely change
  key.pixelSize = LabelPixelSize(label.fontSize, pass.restScale);
  key.bold = label.bold;
  key.rich = label.richText;
  key.wrapWidth = label.wrap ? std::max(1, static_cast<int>(std::lround(std::abs(local.size.x) * pass.restScale))) : 0;
  key.balance = label.balance;
  key.r = Color::ToByte(label.color.r);
  key.g = Color::ToByte(label.color.g);
  key.b = Color::ToByte(label.color.b);
  key.align = label.align;
  key.lineSpacing = label.lineSpacing;
  CachedLabel* cached = LabelTexture(view, key, label.text);
  if (!cached || !cached->text.texture) return;

  // Place the text block in the rectangle, in rest-scale pixels from its
  // top-left corner (y down), then take it back to canvas units.
  float rectW = std::abs(local.size.x) * pass.restScale;
  float rectH = std::abs(local.size.y) * pass.restScale;
  float textW = static_cast<float>(cached->text.width);
  float textH = static_cast<float>(cached->text.height);
  float spread = static_cast<float>((cached->lineCount - 1) * cached->pitch);
  float x = 0, firstBaseline = 0;
  switch (label.align) {
    case TextAlign::TopLeft:
    case TextAlign::Left:
    case TextAlign::BottomLeft:
      x = 0;
      break;
    case TextAlign::Top:
    case TextAlign::Center:
    case TextAlign::Bottom:
      x = (rectW - textW) / 2;
      break;
    default:
      x = rectW - textW;
      break;
  }
  switch (label.align) {
    case TextAlign::TopLeft:
    case TextAlign::Top:
    case TextAlign::TopRight:
      firstBaseline = static_cast<float>(cached->ascent);
      break;
    case TextAlign::Left:
    case TextAlign::Center:
    case TextAlign::Right:
      firstBaseline = rectH / 2 + kBaselineBelowCentre * key.pixelSize - spread / 2;
      break;
    default:
      firstBaseline = rectH - static_cast<float>(cached->descent) - spread;
      break;
  }
  float y = firstBaseline - static_cast<float>(cached->ascent);
  float s = pass.restScale;
  Rect textRect{{local.min.x + x / s, local.max().y - (y + textH) / s}, {textW / s, textH / s}};
  BlitOp(cached->text, textRect, pass.toPixel, Tint(Color{1, 1, 1, label.color.a}, pass.alpha));
}

// DejaVu Sans Bold draws the sharp and flat signs with hairline strokes
// beside its heavy letters ("D♭" reads as a D and a smudge). Over each sign
// the same glyph goes again, outlined, which thickens its strokes to the
// letters' weight; its advance is the plain glyph's, so nothing moves.
void ViewRenderer::DrawHeavyAccidentals(SDL_Surface* block, const std::string& text, SDL_Color color, int x, int y,
                                        int pixelSize) {
  static const std::string kSigns[] = {"\u266D", "\u266F"};
  const int outline = std::max(1, static_cast<int>(std::lround(pixelSize * 0.035f)));
  TTF_Font* plain = fonts_.Face(pixelSize, true);
  TTF_Font* heavy = nullptr;
  for (size_t at = 0; at < text.size(); ++at) {
    const std::string* sign = nullptr;
    for (const auto& s : kSigns)
      if (text.compare(at, s.size(), s) == 0) sign = &s;
    if (!sign) continue;
    if (!heavy && !(heavy = fonts_.Outlined(pixelSize, outline))) return;
    int before = 0, h = 0;
    if (at > 0) TTF_SizeUTF8(plain, text.substr(0, at).c_str(), &before, &h);
    if (SDL_Surface* glyph = TTF_RenderUTF8_Blended(heavy, sign->c_str(), color)) {
      SDL_SetSurfaceBlendMode(glyph, SDL_BLENDMODE_BLEND);
      SDL_Rect place{x + before - outline, y - outline, glyph->w, glyph->h};
      SDL_BlitSurface(glyph, nullptr, block, &place);
      SDL_FreeSurface(glyph);
    }
    at += sign->size() - 1;
  }
}

ViewRenderer::CachedLabel* ViewRenderer::LabelTexture(const View& view, LabelKey& key, const std::string& text) {
  auto it = labels_.find(&view);
  if (it != labels_.end()) {
    const LabelKey& had = it->second.key;
    if (had.text == text && had.pixelSize == key.pixelSize && had.bold == key.bold && had.rich == key.rich &&
        had.wrapWidth == key.wrapWidth && had.balance == key.balance && had.r == key.r && had.g == key.g &&
        had.b == key.b && had.align == key.align && had.lineSpacing == key.lineSpacing) {
      Touch(it->second.text);
      return &it->second;
    }
  }
  key.text = text;
  TTF_Font* font = fonts_.Face(key.pixelSize, key.bold);
  if (!font) return nullptr;
  if (it != labels_.end() && it->second.text.texture) SDL_DestroyTexture(it->second.text.texture);
  CachedLabel& label = labels_[&view];
  label = {};
  label.key = key;
  Touch(label.text);
  ++counters_.textBuilds;

  Color base = Color::FromBytes(key.r, key.g, key.b);
  std::vector<PlacedLine> lines =
      LayoutText(font, ParseRichText(DrawnText(key.text), key.rich), base, key.wrapWidth, key.balance);
  label.ascent = TTF_FontAscent(font);
  label.descent = -TTF_FontDescent(font);
  label.pitch = static_cast<int>(std::lround(TTF_FontLineSkip(font) * key.lineSpacing));
  // Lines past what one texture holds would not show anyway; dropping them
  // keeps the block's height and its placement in step.
  const int fitting = 1 + std::max(0, maxTextureSide_ - label.ascent - label.descent) / std::max(1, label.pitch);
  if (static_cast<int>(lines.size()) > fitting) lines.resize(static_cast<size_t>(fitting));
  label.lineCount = static_cast<int>(lines.size());
  int width = 1;
  for (const auto& line : lines) width = std::max(width, line.width);
  int height = std::max(1, (label.lineCount - 1) * label.pitch + label.ascent + label.descent);
  // What does not fit a texture would not show anyway; asking for it could
  // ask for gigabytes.
  width = std::min(width, maxTextureSide_);
  height = std::min(height, maxTextureSide_);
  // The block is painted straight into the texture's pixels (see Painted).
  auto paint = [&](uint8_t* pixels, int pitch) {
    SDL_Surface* block = SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, pitch, SDL_PIXELFORMAT_RGBA32);
    if (!block) return;
    SDL_FillRect(block, nullptr, SDL_MapRGBA(block->format, 0, 0, 0, 0));
    for (size_t i = 0; i < lines.size(); ++i) {
      const PlacedLine& line = lines[i];
      int lineX = 0;
      switch (key.align) {
        case TextAlign::Top:
        case TextAlign::Center:
        case TextAlign::Bottom:
          lineX = (width - line.width) / 2;
          break;
        case TextAlign::TopRight:
        case TextAlign::Right:
        case TextAlign::BottomRight:
          lineX = width - line.width;
          break;
        default:
          break;
      }
      for (const auto& run : line.runs) {
        if (run.text.empty()) continue;
        SDL_Color color{Color::ToByte(run.color.r), Color::ToByte(run.color.g), Color::ToByte(run.color.b), 255};
        SDL_Surface* glyphs = TTF_RenderUTF8_Blended(font, run.text.c_str(), color);
        if (!glyphs) continue;
        // Runs sit side by side, so copying (not blending) keeps each run's
        // coverage as it is.
        SDL_SetSurfaceBlendMode(glyphs, SDL_BLENDMODE_NONE);
        SDL_Rect at{lineX + run.x, static_cast<int>(i) * label.pitch, glyphs->w, glyphs->h};
        SDL_BlitSurface(glyphs, nullptr, block, &at);
        SDL_FreeSurface(glyphs);
        if (key.bold) DrawHeavyAccidentals(block, run.text, color, at.x, at.y, key.pixelSize);
      }
    }
    SDL_FreeSurface(block);
  };
  if (auto made = Painted(width, height, paint)) {
    made->lastUsed = frame_;
    label.text = *made;
  }
  return &label;
}

}  // namespace earwise
