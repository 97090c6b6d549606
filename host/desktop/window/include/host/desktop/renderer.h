#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/geometry.h"
#include "platform/parts.h"

namespace earwise {

class Resources;
class Scene;
class View;

// Draws the shown view trees of a scene with an SDL renderer, in drawing
// order: parents first, later siblings on top, roots in creation order.
//
// What a view shows, in this order: its image's shadow, its image (a picture
// or a plain shape), the image's outline, its icon, its label; then its
// children, clipped to its rectangle when it is a scroll view. View
// animations are applied here (scale, offset, rotation, alpha), so they never
// move the layout; alpha multiplies down the tree.
//
// Plain shapes, pictures and text are rasterised at the pixel size they are
// drawn at and cached, so a still screen only copies textures. Shapes are
// white and tinted, which keeps one texture per size and radius.
//
// A plain shape with a radial fill is a ring when it has an outline width
// (the arc is `outlineWidth` thick, in `color`, with round ends, inside the
// rectangle), otherwise a pie slice.
class ViewRenderer {
 public:
  ViewRenderer(SDL_Renderer* renderer, const Resources& resources);
  ~ViewRenderer();
  ViewRenderer(const ViewRenderer&) = delete;
  ViewRenderer& operator=(const ViewRenderer&) = delete;

  // Clears the output (the letterbox colour outside `viewport`, the
  // background inside) and draws the scene into `viewport`, the output
  // pixels that show the scene's screen.
  void Draw(const Scene& scene, SDL_Rect viewport);

  Color background = Color::FromBytes(255, 255, 255);
  Color letterbox = Color::FromBytes(30, 34, 41);

  // How often each cache had to make a texture: text that does not change
  // must not be rebuilt.
  struct Counters {
    int64_t textBuilds = 0;
    int64_t shapeBuilds = 0;
    int64_t pictureBuilds = 0;
    int64_t solidFills = 0;  // shape parts filled as rectangles instead of copied
  };
  const Counters& counters() const { return counters_; }
  // Whether the fonts were found; without them labels are not drawn.
  bool hasFonts() const { return !regularFile_.empty() && !boldFile_.empty(); }

 private:
  static std::string DrawnText(const std::string& text);
  // A plain shape split three by three at `corner` pixels from each edge:
  // the software renderer copies every texel it is given, so the opaque
  // middle of a panel is filled as a rectangle, its empty middle (an
  // outline's) is skipped and only the rest is copied from the texture.
  enum class Patch : uint8_t { Mixed, Solid, Empty };
  struct CachedTexture {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    uint64_t lastUsed = 0;
    int corner = 0;  // 0: not split, copied whole
    std::array<Patch, 9> patches{};
  };
  struct Piece {
    SDL_Rect src{};  // in the texture; unused for a solid piece
    SDL_Rect dst{};
    bool solid = false;
  };
  struct LabelKey {
    std::string text;
    int pixelSize = 0;
    bool bold = false;
    bool rich = true;
    int wrapWidth = 0;
    uint8_t r = 0, g = 0, b = 0;
    TextAlign align = TextAlign::Center;
    float lineSpacing = 1;
    bool operator==(const LabelKey&) const = default;
  };
  struct CachedLabel {
    LabelKey key;
    CachedTexture text;
    int lineCount = 0;
    int pitch = 0;
    int ascent = 0;
    int descent = 0;
  };
  struct Pass;  // the state handed down the tree while drawing

  void DrawView(const View& view, const Pass& parent);
  void DrawImage(const View& view, const Image& image, const Pass& pass, Rect local);
  void DrawShape(const Image& image, const Pass& pass, Rect local);
  void DrawPicture(const std::string& picture, const Image* image, Color tint, const Pass& pass, Rect local);
  void DrawLabel(const View& view, const Label& label, const Pass& pass, Rect local);

  void ShapePieces(const CachedTexture* shape, SDL_Rect dst, std::vector<Piece>& out) const;
  void DrawPieces(SDL_Texture* texture, const std::vector<Piece>& pieces, Color color, float alpha,
                  const std::vector<SDL_Rect>& covered);
  CachedTexture* Shape(int w, int h, float radius, float stroke);
  CachedTexture* Ring(int w, int h, float stroke, float fill, bool clockwise);
  CachedTexture* Picture(const std::string& picture, int w, int h);
  std::optional<CachedTexture> FromSvg(const std::string& svg, int w, int h, int corner = 0);
  Vec2 NaturalSize(const std::string& picture);
  TTF_Font* Font(int pixelSize, bool bold);
  // The bold face drawn with an outline of `outline` pixels: a heavier
  // weight for the sharp and flat signs, whose bold glyphs are as thin as
  // their regular ones.
  TTF_Font* HeavyFont(int pixelSize, int outline);
  void DrawHeavyAccidentals(SDL_Surface* block, const std::string& text, SDL_Color color, int x, int y, int pixelSize);
  CachedLabel* LabelTexture(const View& view, const LabelKey& key);
  void Evict();

  SDL_Renderer* renderer_;
  const Resources& resources_;
  SDL_Texture* white_ = nullptr;  // 1 × 1, for square shapes
  int maxTextureSide_ = 8192;     // the most any one texture is made, in pixels
  bool software_ = false;         // shapes go in pieces only here (see Patch)
  std::string regularFile_;
  std::string boldFile_;
  uint64_t frame_ = 0;
  Counters counters_;
  std::vector<Piece> pieces_, shadowPieces_;  // reused from shape to shape
  std::vector<SDL_Rect> covered_, scratch_;
  std::map<std::tuple<int, int, int, int>, CachedTexture> shapes_;            // w, h, radius, stroke (1/4 px)
  std::map<std::tuple<int, int, int, int, bool>, CachedTexture> rings_;      // w, h, stroke, fill (1/4096)
  std::map<std::tuple<std::string, int, int>, CachedTexture> pictures_;
  std::map<std::string, Vec2> naturalSizes_;
  std::map<std::string, std::string> svgSources_;
  std::map<std::pair<int, bool>, TTF_Font*> fonts_;
  std::map<std::pair<int, int>, TTF_Font*> heavyFonts_;
  std::unordered_map<const View*, CachedLabel> labels_;
};

}  // namespace earwise
