#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "host/text/fonts.h"
#include "host/text/ttf_fonts.h"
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
// A frame is first written down as a list of drawing operations and only
// then drawn. A list equal to the last frame's draws nothing at all; one
// that differs redraws only the output pixels where the two lists differ
// (on the software renderer, whose window keeps its pixels between frames;
// elsewhere the whole frame), and skips whatever an opaque fill drawn later
// hides. There, too, a list that only scrolled by whole pixels has its
// pixels moved, and only what scrolled into sight is drawn.
//
// A plain shape with a radial fill is a ring when it has an outline width
// (the arc is `outlineWidth` thick, in `color`, with round ends, inside the
// rectangle), otherwise a pie slice.
class ViewRenderer {
 public:
  // `fonts` may still be being looked up: it is waited for when the first
  // label is drawn. Without it the fonts are looked up here.
  ViewRenderer(SDL_Renderer* renderer, const Resources& resources, std::shared_future<FontFiles> fonts = {});
  ~ViewRenderer();
  ViewRenderer(const ViewRenderer&) = delete;
  ViewRenderer& operator=(const ViewRenderer&) = delete;

  // Clears the output (the letterbox colour outside `viewport`, the
  // background inside) and draws the scene into `viewport`, the output
  // pixels that show the scene's screen. False when the frame would look
  // exactly like the last one drawn: then nothing was drawn.
  bool Draw(const Scene& scene, SDL_Rect viewport);
  // The next Draw draws the whole output (its pixels were lost or are to be
  // read back).
  void Invalidate() { invalid_ = true; }
  // The output pixels the last Draw changed (drawn, or moved where a list
  // scrolled).
  const std::vector<SDL_Rect>& damage() const { return damage_; }
  // Whether the output keeps its pixels between frames, so that presenting
  // only `damage()` of the window's own pixels is enough (the software
  // renderer).
  bool keepsPixels() const { return software_; }
  // Elsewhere a frame is drawn into a texture that keeps its pixels, where
  // only what changed is drawn again; Show copies it to the back buffer,
  // before each present. Nothing to do where there is no such texture.
  void Show();
  // Whether the last frame's pixels are kept somewhere (the window's, or
  // the canvas texture), for reading back.
  bool keepsFrame() const { return software_ || canvas_; }
  // The output pixels of `rect` as RGBA, from wherever the frame was drawn.
  bool ReadPixels(const SDL_Rect& rect, void* rgba, int pitch);

  // The surface a software renderer of no window draws into (one made with
  // SDL_CreateSoftwareRenderer): a scrolled list's pixels are moved there.
  SDL_Surface* outputSurface = nullptr;

  Color background = Color::FromBytes(255, 255, 255);
  Color letterbox = Color::FromBytes(30, 34, 41);
  // Bytes of cached pixels (shapes, rings, pictures, labels) kept at most
  // once a frame is done; the least recently drawn go first, never one the
  // last frames drew. 0: no limit beyond the caches' counts. A phone's
  // screen has several times a desktop window's pixels, and a page's memory
  // never shrinks.
  size_t cacheBudget = 0;

  // How often each cache had to make a texture: text that does not change
  // must not be rebuilt.
  struct Counters {
    int64_t textBuilds = 0;
    int64_t shapeBuilds = 0;
    int64_t pictureBuilds = 0;
    int64_t solidFills = 0;  // shape parts filled as rectangles instead of copied
    int64_t framesDrawn = 0;
    int64_t framesUnchanged = 0;  // not drawn: they looked like the last one
    int64_t damagedPixels = 0;    // output pixels redrawn, summed over frames
    int64_t scrolledPixels = 0;   // output pixels moved with a scrolled list instead
    // Output pixels drawn by kind of work, which is what the software
    // renderer's time goes on: opaque fills are the cheapest, then plain
    // copies, blended fills, and copies with a colour to multiply by.
    int64_t opaqueFillPixels = 0;
    int64_t blendedFillPixels = 0;
    int64_t plainCopyPixels = 0;
    int64_t tintedCopyPixels = 0;
  };
  const Counters& counters() const { return counters_; }
  // Bytes of pixels the caches hold now (shapes, rings, pictures, labels).
  size_t CachedBytes() const;
  // Whether the fonts were found; without them labels are not drawn.
  bool hasFonts() const { return fonts_.found(); }
  // The faces labels are drawn in, for measuring text as it is drawn.
  TtfFonts& fonts() { return fonts_; }

 private:
  static std::string DrawnText(const std::string& text);
  // A plain shape split three by three at `corner` pixels from each edge:
  // the software renderer copies every texel it is given, so the opaque
  // middle of a panel is filled as a rectangle, its empty middle (an
  // outline's) is skipped and only the rest is copied from the texture.
  enum class Patch : uint8_t { Mixed, Solid, Empty };
  // Where a whole ring's pixels are not fully transparent: per row, up to
  // two runs [x0, x1) (its left and right sides, or one across its top or
  // bottom; unused ones empty).
  struct RingRuns {
    std::vector<std::array<int, 4>> rows;
  };
  // A ring's runs from its pixels' alpha (RGBA, `pitch` bytes a row).
  static std::shared_ptr<const RingRuns> RunsOf(const uint8_t* rgba, int pitch, int w, int h);
  // A large texture's pixels sorted, band by band of rows, into runs that
  // are opaque in one colour, filled instead of copied (a fill costs the
  // software renderer a fraction of a blended copy), and runs of the rest,
  // copied; what is left out is fully transparent and not drawn at all.
  // Rectangles in the texture's pixels.
  struct TexturePieces {
    struct Piece {
      SDL_Rect rect;
      bool solid;
    };
    std::vector<Piece> pieces;        // band by band, left to right
    std::vector<uint32_t> bandStart;  // where each band's pieces start, and the end
    int band = 16;                    // rows
    std::array<uint8_t, 3> solid{};   // the colour of the solid ones
  };
  static std::shared_ptr<const TexturePieces> SortPixels(const uint8_t* rgba, int pitch, int w, int h);
  struct CachedTexture {
    SDL_Texture* texture = nullptr;
    uint64_t id = 0;  // never reused, unlike the texture's address
    int width = 0;
    int height = 0;
    uint64_t lastUsed = 0;
    int corner = 0;  // 0: not split, copied whole
    std::array<Patch, 9> patches{};
    std::shared_ptr<const RingRuns> runs;         // a whole ring's, from its alpha
    std::shared_ptr<const TexturePieces> pieces;  // large ones', on the software renderer
    // A shape kept as its pieces only: its corners and `span` pixels of
    // each edge between them, which stand for the rest of that edge; the
    // shape is `shape` pixels large. {0, 0}: the texture is all of it.
    SDL_Point shape{0, 0};
    SDL_Point span{0, 0};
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
    bool balance = false;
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

  // One drawing call, with the colour modulation and clip it is made with.
  struct DrawOp {
    enum class Kind : uint8_t { Copy, CopyEx, Fill, Fan };
    Kind kind = Kind::Fill;
    SDL_Texture* texture = nullptr;
    uint64_t textureId = 0;
    SDL_Rect src{};
    SDL_Rect dst{};    // Copy, Fill
    SDL_FRect fdst{};  // CopyEx
    double angle = 0;
    SDL_RendererFlip flip = SDL_FLIP_NONE;
    std::array<uint8_t, 4> rgba{255, 255, 255, 255};
    bool blend = true;                          // Fill: blended, or replacing what is below
    uint32_t firstVertex = 0, vertexCount = 0;  // Fan
    SDL_Rect clip{};
    SDL_Rect bounds{};  // the output pixels it can touch, inside clip
    // Carried over whole from the last frame's operations, at this index
    // there (see ViewMemo); kFresh when worked out in this frame.
    uint32_t carried = kFresh;
    const TexturePieces* pieces = nullptr;  // the texture's, while it is drawn
  };
  static constexpr uint32_t kFresh = UINT32_MAX;
  void AddOp(DrawOp op);
  void CopyOp(const CachedTexture& texture, const SDL_Rect& src, const SDL_Rect& dst, std::array<uint8_t, 4> rgba);
  void BlitOp(const CachedTexture& texture, Rect local, const Affine& m, std::array<uint8_t, 4> rgba, Vec2 offset = {});
  void BlitOp(const CachedTexture& texture, Rect local, const Affine& m, std::array<uint8_t, 4> rgba, Vec2 offset,
              float u0, float v0, float u1, float v1);
  void FillOp(const SDL_Rect& rect, std::array<uint8_t, 4> rgba);
  void FanOp(const CachedTexture& texture, std::array<uint8_t, 4> rgba, float fill, bool clockwise,
             const std::function<SDL_FPoint(float u, float v)>& at);
  bool SameOp(const DrawOp& a, const std::vector<SDL_Vertex>& av, const DrawOp& b,
              const std::vector<SDL_Vertex>& bv) const;
  // Whether the last frame's operation `was` and this frame's `now` are the
  // same: at once when `now` was carried over from it.
  bool Same(size_t was, size_t now) const {
    return ops_[now].carried == was || SameOp(lastOps_[was], lastVertices_, ops_[now], vertices_);
  }
  // Whether `b` is `a` moved down by `dy` pixels (0: the same), whatever
  // the clip cut off either.
  static bool SameMoved(const DrawOp& a, const std::vector<SDL_Vertex>& av, const DrawOp& b,
                        const std::vector<SDL_Vertex>& bv, int dy);
  // How many operations the last frame and this one share at their start
  // and at their end.
  void SharedEnds(size_t& head, size_t& tail) const;
  // The damage where the operations between those shared ends differ.
  void FindDamage(SDL_Rect output, size_t head, size_t tail);
  // Makes the canvas texture the render target, (re)made at `output`'s
  // size; false where frames are drawn straight into the back buffer.
  bool UseCanvas(SDL_Rect output);
  // Whether `now` is `was` (of the last frame) moved down by `dy` pixels.
  bool Moved(const DrawOp& was, const DrawOp& now, int dy) const;
  // Moves the pixels of a list that scrolled and sets what is left to draw;
  // false when this frame is no such scroll.
  bool FindScroll(size_t head, size_t tail);
  void AddDamage(SDL_Rect rect);
  // The damage of an operation of the last frame changed into `now`.
  void AddChange(const DrawOp& was, const DrawOp& now);
  void Replay(SDL_Rect viewport);
  void Issue(const DrawOp& op, const SDL_Rect& area);
  // A copy of a texture with pieces that lands 1:1 on whole pixels, drawn
  // piece by piece; false when it is no such copy.
  bool IssuePieces(const DrawOp& op, const SDL_Rect& area);
  // An opaque fill of output pixels (see Replay).
  void FillOpaque(const SDL_Rect& rect, uint8_t r, uint8_t g, uint8_t b);
  uint64_t NewTextureId() { return ++nextTextureId_; }

  void DrawView(const View& view, const Pass& parent);
  // A view's own image, icon and label (not its children).
  void DrawOwn(const View& view, const Pass& pass, Rect local);
  // What a view's own drawing depended on and what it drew, so that a view
  // drawn just as in the frame before has its operations carried over
  // instead of worked out again: on a screen where one thing moves, every
  // other view is drawn the same from frame to frame.
  struct ViewMemo {
    uint64_t frame = 0;  // the Draw that made or last used it
    Affine toPixel;
    float alpha = 0, restScale = 0, rootScale = 0;
    SDL_Rect clip{};
    Rect local;
    std::optional<Image> image;
    std::optional<IconLabel> icon;
    std::optional<Label> label;
    uint32_t firstOp = 0, opCount = 0;  // among that Draw's operations
    int64_t solidFills = 0;
    // The cached textures its operations copy from, kept from eviction
    // while it is used.
    std::vector<CachedTexture*> textures;
  };
  bool Unchanged(const ViewMemo& memo, const View& view, const Pass& pass, Rect local) const;
  // Marks a cached texture used in this frame (and by the memo being made).
  CachedTexture* Touch(CachedTexture& texture) {
    texture.lastUsed = frame_;
    if (touched_) touched_->push_back(&texture);
    return &texture;
  }
  void DrawImage(const View& view, const Image& image, const Pass& pass, Rect local);
  void DrawShape(const Image& image, const Pass& pass, Rect local);
  void DrawPicture(const std::string& picture, const Image* image, Color tint, const Pass& pass, Rect local);
  void DrawLabel(const View& view, const Label& label, const Pass& pass, Rect local);

  void ShapePieces(const CachedTexture* shape, SDL_Rect dst, std::vector<Piece>& out) const;
  void DrawPieces(const CachedTexture& texture, const std::vector<Piece>& pieces, Color color, float alpha,
                  const std::vector<SDL_Rect>& covered, const CachedTexture* baked = nullptr, SDL_Point fold = {0, 0});
  // A shape of `layout`'s size in a colour, for copying its pieces; `fold`
  // says how far its far corners' pieces move to find their pixels in it.
  const CachedTexture* BakedShape(const CachedTexture& layout, float radius, float stroke, std::array<uint8_t, 4> rgba,
                                  SDL_Point& fold);
  // White unless `rgba` is given: then that colour (and alpha) is baked in.
  // `pieces`: only drawn in pieces, so kept as them (see CachedTexture).
  CachedTexture* Shape(int w, int h, float radius, float stroke, std::array<uint8_t, 4> rgba = {255, 255, 255, 255},
                       bool pieces = false);
  // Copies the part `src` of a shape (in the shape's own pixels) to `dst`,
  // from wherever the texture keeps it.
  void CopyPiece(const CachedTexture& texture, const SDL_Rect& src, const SDL_Rect& dst, std::array<uint8_t, 4> rgba);
  CachedTexture* Ring(int w, int h, float stroke, float fill, bool clockwise, std::array<uint8_t, 4> rgb);
  struct ArcPlace {
    float cx = 0, cy = 0, w = 0, h = 0;
  };
  void ArcOps(const ArcPlace& q, float stroke, float fill, bool clockwise, std::array<uint8_t, 4> rgb,
              std::array<uint8_t, 4> alphaOnly);
  void ArcRows(const CachedTexture& ring, float left, float top, double turn, bool clockwise,
               std::array<uint8_t, 4> rgba);
  struct PictureSource {
    std::string file;
    bool svg = false;
    std::string text;  // an SVG's
  };
  const PictureSource* Source(const std::string& picture);
  CachedTexture* Picture(const std::string& picture, int w, int h, std::array<uint8_t, 4> rgba);
  std::optional<CachedTexture> FromSvg(const std::string& svg, int w, int h, int corner = 0);
  // Takes the surface (freed here) into a texture.
  std::optional<CachedTexture> FromSurface(SDL_Surface* surface, int corner = 0, bool makeTexture = true);
  // A w × h RGBA texture whose pixels `paint` sets (pixels, pitch). On the
  // software renderer they are painted in the texture's own memory, so no
  // second copy is ever held.
  std::optional<CachedTexture> Painted(int w, int h, const std::function<void(uint8_t*, int)>& paint, int corner = 0);
  // Finishes a texture made here: its modes, when it was made and its id.
  void Made(CachedTexture& made);
  // Sets the pieces of `made` (see Patch) from its RGBA pixels.
  static void ScanPatches(CachedTexture& made, const uint8_t* pixels, int pitch, int w, int h, int corner);
  // A white shape's pieces (see Patch) without its pixels.
  const CachedTexture* ShapeLayout(int w, int h, float radius, float stroke);
  Vec2 NaturalSize(const std::string& picture);
  void DrawHeavyAccidentals(SDL_Surface* block, const std::string& text, SDL_Color color, int x, int y, int pixelSize);
  // `key` is complete but for its text, which is set when the label is
  // made again.
  CachedLabel* LabelTexture(const View& view, LabelKey& key, const std::string& text);
  void Evict();
  void KeepWithinBudget();

  SDL_Renderer* renderer_;
  const Resources& resources_;
  CachedTexture white_;        // 1 × 1, for square shapes
  int maxTextureSide_ = 8192;  // the most any one texture is made, in pixels
  bool software_ = false;      // shapes go in pieces only here (see Patch)
  bool wantsCanvas_ = false;   // frames go to canvas_ (see Show)
  SDL_Texture* canvas_ = nullptr;
  SDL_Point canvasSize_{0, 0};
  TtfFonts fonts_;
  uint64_t frame_ = 0;
  Counters counters_;
  std::vector<Piece> pieces_, shadowPieces_;  // reused from shape to shape
  std::vector<SDL_Rect> covered_, scratch_;
  uint64_t nextTextureId_ = 0;
  SDL_Rect clip_{};  // where the views being drawn may draw
  std::vector<DrawOp> ops_, lastOps_;
  std::vector<SDL_Vertex> vertices_, lastVertices_;
  std::vector<SDL_Rect> damage_;
  std::vector<SDL_Rect> redraw_;  // the part of damage_ drawn again
  // Large opaque fills, by their place among the operations (see Replay).
  struct Occluder {
    size_t index;
    SDL_Rect rect;
  };
  std::vector<Occluder> occluders_, nearOccluders_;
  SDL_Surface* direct_ = nullptr;  // while Replay draws: the window's pixels, filled directly
  SDL_Rect lastOutput_{};
  SDL_Rect lastViewport_{};
  bool invalid_ = true;
  // w, h, radius, stroke (1/4 px), colour, in pieces
  std::map<std::tuple<int, int, int, int, uint32_t, bool>, CachedTexture> shapes_;
  std::map<std::tuple<int, int, int, int, bool, int>, CachedTexture> rings_;  // w, h, stroke, fill (1/4096), colour
  std::map<std::tuple<std::string, int, int, uint32_t>, CachedTexture> pictures_;  // picture, w, h, colour
  std::map<std::string, std::optional<PictureSource>> sources_;
  std::map<std::tuple<int, int, int, int>, CachedTexture> layouts_;  // w, h, radius, stroke: no textures
  std::map<std::string, Vec2> naturalSizes_;
  std::unordered_map<const View*, CachedLabel> labels_;
  std::unordered_map<const View*, ViewMemo> memos_;
  size_t memosUsed_ = 0;                            // in this Draw
  std::vector<CachedTexture*>* touched_ = nullptr;  // where Touch records
};

}  // namespace earwise
