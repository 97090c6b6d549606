// The textures the renderer keeps between frames: shapes, rings, pictures
// (SVG and PNG), each made once per size and colour and let go when unused.
#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/desktop/renderer.h"
#include "platform/resources.h"
#include "raster.h"

namespace earwise {

using namespace render;

namespace {

// The pixels of its edges' middles a shape in pieces keeps (see
// CachedTexture::span): more means fewer copies to draw an edge.
constexpr int kShapeSpan = 256;

// The least pixels of a texture sorted into pieces (see TexturePieces): a
// small one's pieces would cost more calls than the pixels they save.
constexpr int kLeastSorted = 64 * 64;

uint32_t Packed(std::array<uint8_t, 4> rgba) {
  return static_cast<uint32_t>(rgba[0]) << 24 | rgba[1] << 16 | rgba[2] << 8 | rgba[3];
}

std::tuple<int, int, int, int> ShapeKey(int w, int h, float radius, float stroke) {
  return {w, h, static_cast<int>(std::lround(radius * 4)), static_cast<int>(std::lround(stroke * 4))};
}

bool HasExtension(const std::string& file, const char* ext) {
  std::string lower = file;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.size() >= std::strlen(ext) &&
         lower.compare(lower.size() - std::strlen(ext), std::string::npos, ext) == 0;
}

}  // namespace

std::optional<ViewRenderer::CachedTexture> ViewRenderer::FromSvg(const std::string& svg, int w, int h, int corner) {
  SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
  SDL_Surface* surface = IMG_LoadSizedSVG_RW(rw, w, h);
  SDL_RWclose(rw);
  return FromSurface(surface, corner);
}

void ViewRenderer::ScanPatches(CachedTexture& made, const uint8_t* pixels, int pitch, int w, int h, int corner) {
  if (corner <= 0 || 2 * corner >= w || 2 * corner >= h) return;
  made.corner = corner;
  int xs[4] = {0, corner, w - corner, w};
  int ys[4] = {0, corner, h - corner, h};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      bool solid = true, empty = true;
      for (int y = ys[j]; y < ys[j + 1] && (solid || empty); ++y) {
        const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
        for (int x = xs[i]; x < xs[i + 1]; ++x) {
          const uint8_t* px = row + x * 4;
          if (px[3] != 0) empty = false;
          if (px[0] != 255 || px[1] != 255 || px[2] != 255 || px[3] != 255) solid = false;
        }
      }
      made.patches[j * 3 + i] = solid ? Patch::Solid : empty ? Patch::Empty : Patch::Mixed;
    }
  }
}

std::optional<ViewRenderer::CachedTexture> ViewRenderer::FromSurface(SDL_Surface* surface, int corner,
                                                                     bool makeTexture) {
  if (!surface) return std::nullopt;
  CachedTexture made;
  if (!makeTexture) {
    made.width = surface->w;
    made.height = surface->h;
  }
  if (corner > 0 && 2 * corner < surface->w && 2 * corner < surface->h) {
    SDL_Surface* rgba = surface->format->format == SDL_PIXELFORMAT_RGBA32
                            ? surface
                            : SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    if (rgba) {
      ScanPatches(made, static_cast<const uint8_t*>(rgba->pixels), rgba->pitch, rgba->w, rgba->h, corner);
      if (rgba != surface) SDL_FreeSurface(rgba);
    }
  }
  if (!makeTexture) {
    SDL_FreeSurface(surface);
    return made;
  }
  if (software_ && surface->w * surface->h >= kLeastSorted) {
    SDL_Surface* rgba = surface->format->format == SDL_PIXELFORMAT_RGBA32
                            ? surface
                            : SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    if (rgba && !SDL_MUSTLOCK(rgba))
      made.pieces = SortPixels(static_cast<const uint8_t*>(rgba->pixels), rgba->pitch, rgba->w, rgba->h);
    if (rgba && rgba != surface) SDL_FreeSurface(rgba);
  }
  made.texture = SDL_CreateTextureFromSurface(renderer_, surface);
  made.width = surface->w;
  made.height = surface->h;
  SDL_FreeSurface(surface);
  if (!made.texture) return std::nullopt;
  Made(made);
  return made;
}

void ViewRenderer::Made(CachedTexture& made) {
  SDL_SetTextureBlendMode(made.texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(made.texture, SDL_ScaleModeLinear);
  made.lastUsed = frame_;
  made.id = NewTextureId();
}

std::optional<ViewRenderer::CachedTexture> ViewRenderer::Painted(int w, int h,
                                                                 const std::function<void(uint8_t*, int)>& paint,
                                                                 int corner) {
  if (!software_) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return std::nullopt;
    paint(static_cast<uint8_t*>(surface->pixels), surface->pitch);
    return FromSurface(surface, corner);
  }
  // A streaming texture of the software renderer is a plain surface whose
  // pixels a lock hands out: painted there, the pixels are never copied.
  CachedTexture made;
  made.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!made.texture) return std::nullopt;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(made.texture, nullptr, &pixels, &pitch) != 0) {
    SDL_DestroyTexture(made.texture);
    return std::nullopt;
  }
  paint(static_cast<uint8_t*>(pixels), pitch);
  ScanPatches(made, static_cast<const uint8_t*>(pixels), pitch, w, h, corner);
  if (w * h >= kLeastSorted) made.pieces = SortPixels(static_cast<const uint8_t*>(pixels), pitch, w, h);
  SDL_UnlockTexture(made.texture);
  made.width = w;
  made.height = h;
  Made(made);
  return made;
}

std::shared_ptr<const ViewRenderer::TexturePieces> ViewRenderer::SortPixels(const uint8_t* rgba, int pitch, int w,
                                                                            int h) {
  auto sorted = std::make_shared<TexturePieces>();
  auto row = [&](int y) { return rgba + static_cast<ptrdiff_t>(y) * pitch; };
  // The solid colour: the first opaque pixel's. Opaque pixels of any other
  // colour are copied.
  bool haveSolid = false;
  for (int y = 0; y < h && !haveSolid; ++y)
    for (int x = 0; x < w && !haveSolid; ++x)
      if (const uint8_t* p = row(y) + 4 * x; p[3] == 255) {
        sorted->solid = {p[0], p[1], p[2]};
        haveSolid = true;
      }
  const int kBand = sorted->band;
  constexpr int kLeastSolid = 8;  // a shorter opaque run is copied with what is around it
  constexpr int kLeastClear = 4;  // a shorter transparent run too
  enum Kind : uint8_t { Clear, Solid, Mixed };
  std::vector<Kind> columns(static_cast<size_t>(w));
  for (int y0 = 0; y0 < h; y0 += kBand) {
    sorted->bandStart.push_back(static_cast<uint32_t>(sorted->pieces.size()));
    const int y1 = std::min(h, y0 + kBand);
    for (int x = 0; x < w; ++x) {
      bool clear = true, solid = haveSolid;
      for (int y = y0; y < y1 && (clear || solid); ++y) {
        const uint8_t* p = row(y) + 4 * x;
        if (p[3] != 0) clear = false;
        if (p[3] != 255 || p[0] != sorted->solid[0] || p[1] != sorted->solid[1] || p[2] != sorted->solid[2])
          solid = false;
      }
      columns[static_cast<size_t>(x)] = clear ? Clear : solid ? Solid : Mixed;
    }
    // Runs of one kind; short solid and clear ones go with the copied.
    struct Run {
      int from, to;
      Kind kind;
    };
    std::vector<Run> runs;
    for (int x = 0; x < w;) {
      int end = x;
      while (end < w && columns[static_cast<size_t>(end)] == columns[static_cast<size_t>(x)]) ++end;
      Kind kind = columns[static_cast<size_t>(x)];
      if (kind == Solid && end - x < kLeastSolid) kind = Mixed;
      if (kind == Clear && end - x < kLeastClear && x > 0 && end < w) kind = Mixed;
      if (!runs.empty() && runs.back().kind == kind) runs.back().to = end;
      else runs.push_back({x, end, kind});
      x = end;
    }
    for (const Run& run : runs)
      if (run.kind != Clear) sorted->pieces.push_back({{run.from, y0, run.to - run.from, y1 - y0}, run.kind == Solid});
  }
  sorted->bandStart.push_back(static_cast<uint32_t>(sorted->pieces.size()));
  return sorted;
}

ViewRenderer::CachedTexture* ViewRenderer::Shape(int w, int h, float radius, float stroke, std::array<uint8_t, 4> rgba,
                                                 bool pieces) {
  // The corners hold everything that is not straight: the rounding and the
  // anti-aliased inside of an outline.
  int corner = RoundedRectCorner(radius, stroke);
  // Kept in pieces where those are smaller than the whole.
  SDL_Point span{std::min(w - 2 * corner, kShapeSpan), std::min(h - 2 * corner, kShapeSpan)};
  pieces = pieces && span.x > 0 && span.y > 0 && (span.x < w - 2 * corner || span.y < h - 2 * corner);
  if (!pieces) span = {0, 0};
  auto key = std::tuple_cat(ShapeKey(w, h, radius, stroke), std::make_tuple(Packed(rgba), pieces));
  if (auto it = shapes_.find(key); it != shapes_.end()) return Touch(it->second);
  // Only the white shape's pieces are worked out: a baked colour has the
  // same ones.
  bool white = rgba == std::array<uint8_t, 4>{255, 255, 255, 255};
  const int textureW = pieces ? 2 * corner + span.x : w, textureH = pieces ? 2 * corner + span.y : h;
  auto made = Painted(
      textureW, textureH,
      [&](uint8_t* pixels, int pitch) { PaintRoundedRect(pixels, pitch, w, h, radius, stroke, rgba, span); },
      white ? corner : 0);
  if (!made) return nullptr;
  if (!white) made->corner = corner;
  if (pieces) {
    made->shape = {w, h};
    made->span = span;
  }
  ++counters_.shapeBuilds;
  return Touch(shapes_[key] = *made);
}

// The pieces follow from the shape itself: its corners hold all of the
// rounding, so between them a filled shape is solid up to its edges and an
// outline is soft across its edges and empty inside.
const ViewRenderer::CachedTexture* ViewRenderer::ShapeLayout(int w, int h, float radius, float stroke) {
  auto key = ShapeKey(w, h, radius, stroke);
  if (auto it = layouts_.find(key); it != layouts_.end()) return &it->second;
  CachedTexture made;
  made.width = w;
  made.height = h;
  int corner = RoundedRectCorner(radius, stroke);
  if (2 * corner < w && 2 * corner < h) {
    made.corner = corner;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        bool inCorner = i != 1 && j != 1, middle = i == 1 && j == 1;
        made.patches[j * 3 + i] = inCorner     ? Patch::Mixed
                                  : stroke > 0 ? (middle ? Patch::Empty : Patch::Mixed)
                                               : Patch::Solid;
      }
  }
  return &(layouts_[key] = made);
}

const ViewRenderer::CachedTexture* ViewRenderer::BakedShape(const CachedTexture& layout, float radius, float stroke,
                                                            std::array<uint8_t, 4> rgba, SDL_Point& fold) {
  fold = {0, 0};
  int c = layout.corner;
  if (c <= 0) return Shape(layout.width, layout.height, radius, stroke, rgba);
  if (stroke > 0) return Shape(layout.width, layout.height, radius, stroke, rgba, true);
  // Only the corners of a filled shape are copied, and they are those of a
  // shape two corners wide: that small one is made, and the copies fold
  // their far corners onto it.
  fold = {layout.width - 2 * c, layout.height - 2 * c};
  return Shape(2 * c, 2 * c, radius, 0, rgba);
}

ViewRenderer::CachedTexture* ViewRenderer::Ring(int w, int h, float stroke, float fill, bool clockwise,
                                                std::array<uint8_t, 4> rgb) {
  int colour = rgb[0] << 16 | rgb[1] << 8 | rgb[2];
  const int quarters = static_cast<int>(std::lround(stroke * 4)), turn = static_cast<int>(std::lround(fill * 4096));
  auto key = std::make_tuple(w, h, quarters, turn, clockwise, colour);
  if (auto it = rings_.find(key); it != rings_.end()) return Touch(it->second);
  const bool whole = fill >= 0.9999f;
  if (whole && software_) {
    // A ring that changes colour (a pulse) gets a new one every frame: one
    // of its colours not drawn lately is painted over in place instead, as
    // its alpha is the same whatever the colour.
    for (auto it = rings_.lower_bound(std::make_tuple(w, h, quarters, turn, clockwise, -1));
         it != rings_.end() && std::get<0>(it->first) == w && std::get<1>(it->first) == h &&
         std::get<2>(it->first) == quarters && std::get<3>(it->first) == turn && std::get<4>(it->first) == clockwise;
         ++it) {
      if (frame_ - it->second.lastUsed <= 2) continue;
      void* pixels = nullptr;
      int pitch = 0;
      CachedTexture& ring = it->second;
      if (SDL_LockTexture(ring.texture, nullptr, &pixels, &pitch) != 0) break;
      for (int y = 0; y < ring.height; ++y) {
        auto* p = static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch;
        for (int x = 0; x < ring.width; ++x, p += 4) p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2];
      }
      SDL_UnlockTexture(ring.texture);
      ring.id = NewTextureId();
      if (ring.pieces) {
        // Its opaque pixels are all of the ring's colour, now this one.
        auto pieces = std::make_shared<TexturePieces>(*ring.pieces);
        pieces->solid = {rgb[0], rgb[1], rgb[2]};
        ring.pieces = std::move(pieces);
      }
      auto node = rings_.extract(it);
      node.key() = key;
      ++counters_.shapeBuilds;
      return Touch(rings_.insert(std::move(node)).position->second);
    }
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%06x", colour);
  // A whole ring is worked out directly; an arc's round ends go through SVG.
  std::shared_ptr<const RingRuns> runs;
  auto made = whole ? Painted(w, h,
                              [&](uint8_t* pixels, int pitch) {
                                PaintWholeRing(pixels, pitch, w, h, stroke, rgb);
                                runs = RunsOf(pixels, pitch, w, h);
                              })
                    : FromSvg(RingSvg(w, h, stroke, fill, clockwise, hex), w, h);
  if (made) made->runs = std::move(runs);
  if (!made) return nullptr;
  ++counters_.shapeBuilds;
  return Touch(rings_[key] = *made);
}

std::shared_ptr<const ViewRenderer::RingRuns> ViewRenderer::RunsOf(const uint8_t* rgba, int pitch, int w, int h) {
  auto runs = std::make_shared<RingRuns>();
  runs->rows.assign(static_cast<size_t>(std::max(h, 0)), {0, 0, 0, 0});
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = rgba + static_cast<ptrdiff_t>(y) * pitch;
    std::array<int, 4>& found = runs->rows[static_cast<size_t>(y)];
    int count = 0;
    for (int x = 0; x < w;) {
      if (!row[4 * x + 3]) {
        ++x;
        continue;
      }
      int end = x;
      while (end < w && row[4 * end + 3]) ++end;
      // A third run (which a ring has not) joins the second.
      if (count < 2) found[2 * count++] = x;
      found[2 * count - 1] = end;
      x = end;
    }
  }
  return runs;
}

const ViewRenderer::PictureSource* ViewRenderer::Source(const std::string& picture) {
  // Looked up once: a frame asks for every picture it shows.
  auto it = sources_.find(picture);
  if (it == sources_.end()) {
    std::optional<PictureSource> source;
    if (auto file = resources_.PictureFile(picture)) {
      source.emplace();
      source->file = file->string();
      source->svg = HasExtension(source->file, ".svg");
      if (source->svg) {
        std::ifstream in(*file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        source->text = text.str();
      }
    }
    it = sources_.emplace(picture, std::move(source)).first;
  }
  return it->second ? &*it->second : nullptr;
}

ViewRenderer::CachedTexture* ViewRenderer::Picture(const std::string& picture, int w, int h,
                                                   std::array<uint8_t, 4> rgba) {
  const PictureSource* source = Source(picture);
  if (!source) return nullptr;
  // Bitmaps are loaded once and scaled by the renderer; vectors are
  // rasterised at every size they are shown at.
  auto key = std::make_tuple(picture, source->svg ? w : 0, source->svg ? h : 0, Packed(rgba));
  if (auto it = pictures_.find(key); it != pictures_.end()) return Touch(it->second);
  SDL_Surface* surface = nullptr;
  if (source->svg) {
    SDL_RWops* rw = SDL_RWFromConstMem(source->text.data(), static_cast<int>(source->text.size()));
    surface = IMG_LoadSizedSVG_RW(rw, w, h);
    SDL_RWclose(rw);
  } else {
    surface = IMG_Load(source->file.c_str());
  }
  auto made = FromSurface(Multiplied(surface, rgba));
  if (!made) return nullptr;
  ++counters_.pictureBuilds;
  return Touch(pictures_[key] = *made);
}

Vec2 ViewRenderer::NaturalSize(const std::string& picture) {
  if (auto it = naturalSizes_.find(picture); it != naturalSizes_.end()) return it->second;
  Vec2 size{0, 0};
  if (auto file = resources_.PictureFile(picture)) {
    if (SDL_Surface* surface = IMG_Load(file->string().c_str())) {
      size = {static_cast<float>(surface->w), static_cast<float>(surface->h)};
      SDL_FreeSurface(surface);
    }
  }
  naturalSizes_[picture] = size;
  return size;
}

void ViewRenderer::Evict() {
  // Entries are keyed by what they show (a label also by its view's address,
  // never followed), so a stale entry is never wrong, only memory. Labels not
  // drawn for ten seconds go, so do shapes and pictures once a cache is large.
  // The labels are looked through once a second, not every frame: a
  // screen has a few hundred.
  if (frame_ % 60 == 0)
    for (auto it = labels_.begin(); it != labels_.end();) {
      if (frame_ - it->second.text.lastUsed > 600) {
        if (it->second.text.texture) SDL_DestroyTexture(it->second.text.texture);
        it = labels_.erase(it);
      } else {
        ++it;
      }
    }
  auto trim = [this](auto& cache, size_t limit) {
    if (cache.size() <= limit) return;
    for (auto it = cache.begin(); it != cache.end();) {
      if (frame_ - it->second.lastUsed > 2) {
        SDL_DestroyTexture(it->second.texture);
        it = cache.erase(it);
      } else {
        ++it;
      }
    }
  };
  // A layout is a few bytes; those of sizes an animation passed through go
  // in bulk now and then.
  if (layouts_.size() > 1024) layouts_.clear();
  trim(shapes_, 256);
  trim(rings_, 64);
  trim(pictures_, 128);
  if (cacheBudget > 0) KeepWithinBudget();
}

namespace {

// A cached texture's pixels, in bytes.
template <class Texture>
size_t TextureBytes(const Texture& t) {
  return t.texture ? static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 4 : 0;
}

}  // namespace

size_t ViewRenderer::CachedBytes() const {
  size_t total = 0;
  for (const auto& [key, t] : shapes_) total += TextureBytes(t);
  for (const auto& [key, t] : rings_) total += TextureBytes(t);
  for (const auto& [key, t] : pictures_) total += TextureBytes(t);
  for (const auto& [view, label] : labels_) total += TextureBytes(label.text);
  return total;
}

void ViewRenderer::KeepWithinBudget() {
  auto bytes = [](const CachedTexture& t) { return TextureBytes(t); };
  size_t total = 0;
  // What may go: not drawn in the last frames, oldest first.
  std::vector<std::tuple<uint64_t, size_t, std::function<void()>>> old;
  auto gather = [&](auto& cache) {
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      const size_t size = bytes(it->second);
      total += size;
      if (size && frame_ - it->second.lastUsed > 2)
        old.emplace_back(it->second.lastUsed, size, [&cache, key = it->first] {
          auto found = cache.find(key);
          SDL_DestroyTexture(found->second.texture);
          cache.erase(found);
        });
    }
  };
  gather(shapes_);
  gather(rings_);
  gather(pictures_);
  for (auto it = labels_.begin(); it != labels_.end(); ++it) {
    const size_t size = bytes(it->second.text);
    total += size;
    if (size && frame_ - it->second.text.lastUsed > 2)
      old.emplace_back(it->second.text.lastUsed, size, [this, view = it->first] {
        auto found = labels_.find(view);
        SDL_DestroyTexture(found->second.text.texture);
        labels_.erase(found);
      });
  }
  if (total <= cacheBudget) return;
  std::sort(old.begin(), old.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  for (auto& [used, size, drop] : old) {
    if (total <= cacheBudget) break;
    drop();
    total -= size;
  }
}

}  // namespace earwise
