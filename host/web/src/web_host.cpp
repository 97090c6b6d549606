#include "host/web/web_host.h"

#include <SDL_image.h>
#include <SDL_ttf.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <stdexcept>

#include "host/desktop/computer_keys.h"
#include "host/desktop/png_file.h"
#include "host/text/fonts.h"
#include "platform/cloud.h"

namespace earwise {

namespace {

// The JavaScript below is not C++: clang-format would break its operators.
// clang-format off
// The page's safe area (clear of notches and rounded corners) as insets in
// CSS pixels: top, right, bottom, left. The page's element #safe-area has
// env(safe-area-inset-*) as its padding.
EM_JS(void, ReadSafeArea, (double* insets), {
  var probe = document.getElementById('safe-area');
  var style = probe ? getComputedStyle(probe) : null;
  [ 'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft' ].forEach(function(side, i) {
    var value = style ? parseFloat(style[side]) : 0;
    HEAPF64[(insets >> 3) + i] = isFinite(value) && value > 0 ? value : 0;
  });
});

// Copies the changed rectangles of the frame (RGBA, `width` pixels a row)
// to the canvas. The image is a view of the module's memory, made again
// only when the frame moves or the memory grows.
EM_JS(void, ShowPixels, (const uint8_t* pixels, int width, int height, const int* rects, int count), {
  var canvas = Module['canvas'];
  var page = Module['earwisePresent'] || (Module['earwisePresent'] = {});
  if (page.canvas !== canvas || !page.context) {
    page.canvas = canvas;
    page.context = canvas.getContext('2d', {alpha: false});
    page.image = null;
  }
  var image = page.image;
  if (!image || page.pixels !== pixels || image.width !== width || image.height !== height ||
      image.data.buffer !== HEAPU8.buffer) {
    image = page.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4), width, height);
    page.pixels = pixels;
  }
  for (var i = 0; i < count; i++) {
    var r = (rects >> 2) + i * 4;
    page.context.putImageData(image, 0, 0, HEAP32[r], HEAP32[r + 1], HEAP32[r + 2], HEAP32[r + 3]);
  }
});
// Asks the page for a frame soon, when its loop rests.
EM_JS(void, PageWake, (), {
  if (window['earwise'] && window['earwise']['wake']) window['earwise']['wake']();
});
// clang-format on

// What the drawing keeps of shapes, pictures and labels: a phone's screen
// has some 2.5 million pixels, each shape or picture as large as drawn.
constexpr size_t kCacheBytes = 24u << 20;

std::filesystem::path DefaultResources(const std::filesystem::path& given) {
  return given.empty() ? std::filesystem::path("/resources") : given;
}

}  // namespace

WebHost::WebHost(Options options) : options_(std::move(options)), resources_(DefaultResources(options_.resources)) {
  device_.model = options_.model;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw std::runtime_error(std::string("SDL could not start its video: ") + SDL_GetError());
  if (TTF_Init() != 0) throw std::runtime_error(std::string("SDL_ttf could not start: ") + TTF_GetError());
  IMG_Init(IMG_INIT_PNG);
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  // The page's own mouse events stand for no touch: SDL turns touches into
  // finger events only.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  double cssW = 0, cssH = 0;
  emscripten_get_element_css_size("#canvas", &cssW, &cssH);
  // The window is the canvas: the page's style sizes it to fill the screen,
  // and SDL gives it the device's pixels (SDL_WINDOW_ALLOW_HIGHDPI).
  window_ = SDL_CreateWindow("Earwise", 0, 0, std::max(1, static_cast<int>(cssW)), std::max(1, static_cast<int>(cssH)),
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) throw std::runtime_error(std::string("SDL could not open the canvas: ") + SDL_GetError());
  fonts_ = FindFontFilesSoon("DejaVu Sans");
  FitCanvas();
  if (!renderer_) throw std::runtime_error(std::string("SDL could not make a renderer: ") + SDL_GetError());
  // The screen's shape is the safe area's at the start.
  SDL_Rect area = Viewport();
  shape_ = {static_cast<float>(area.w), static_cast<float>(area.h)};
  textMetrics_ = std::make_unique<TtfTextMetrics>([this] { return scene_ ? DrawnScale(*scene_) : 1.0f; });
  random_ = std::make_unique<DesktopRandom>(options_.seed ? options_.seed : std::random_device{}());
  silentAudio_ = std::make_unique<SilentAudio>(resources_);
  scene_ = std::make_unique<Scene>(MakeServices());
  SyncScreenSize();
  input_ = std::make_unique<InputRouter>(*scene_);
  // A finger wobbles by some CSS pixels on a tap, whatever the pixel ratio.
  input_->dragThreshold *= static_cast<float>(std::max(1.0, emscripten_get_device_pixel_ratio()));
  events_ = std::make_unique<SdlInputEvents>(window_, [this](Vec2 point) { return WindowToScreen(point); });
  events_->Attach(*input_, *scene_, keys_);
  AttachCloudTo(options_.cloud, &scene_->mainThread());
  // Work posted by the page's answers (the network, timers) wakes a loop
  // that rests.
  scene_->mainThread().SetWakeUp([] { PageWake(); });
  keys_.hints = ComputerKeyNames();
}

WebHost::~WebHost() {
  events_.reset();
  input_.reset();
  if (scene_) scene_->mainThread().SetWakeUp(nullptr);
  if (scene_) AttachCloudTo(options_.cloud, nullptr);
  scene_.reset();
  textMetrics_.reset();
  viewRenderer_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (pixels_) SDL_FreeSurface(pixels_);
  if (window_) SDL_DestroyWindow(window_);
  IMG_Quit();
  TTF_Quit();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

Services WebHost::MakeServices() {
  Services services;
  services.store = options_.store ? options_.store : &memoryStore_;
  services.random = random_.get();
  services.device = &device_;
  services.audio = options_.audio ? options_.audio : silentAudio_.get();
  services.log = &log_;
  services.resources = &resources_;
  services.registry = &registry_;
  services.cloud = options_.cloud;
  services.keys = &keys_;
  services.text = textMetrics_.get();
  return services;
}

void WebHost::FitCanvas() {
  // One canvas pixel to each of the screen's, so the frame is never
  // resampled: SDL sizes the canvas with a pixel ratio in single precision,
  // which falls a pixel short on some screens (915 x 2.6).
  double cssW = 0, cssH = 0;
  emscripten_get_element_css_size("#canvas", &cssW, &cssH);
  const double ratio = emscripten_get_device_pixel_ratio();
  int w = std::max(1, static_cast<int>(std::lround(cssW * ratio)));
  int h = std::max(1, static_cast<int>(std::lround(cssH * ratio)));
  int canvasW = 0, canvasH = 0;
  emscripten_get_canvas_element_size("#canvas", &canvasW, &canvasH);
  if (canvasW != w || canvasH != h) emscripten_set_canvas_element_size("#canvas", w, h);
  w = std::max(1, w);
  h = std::max(1, h);
  if (pixels_ && pixels_->w == w && pixels_->h == h) return;
  // The software renderer draws into one surface for good, so a new size
  // takes a new renderer and a fresh set of cached textures.
  viewRenderer_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (pixels_) SDL_FreeSurface(pixels_);
  renderer_ = nullptr;
  pixels_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!pixels_) return;
  renderer_ = SDL_CreateSoftwareRenderer(pixels_);
  if (!renderer_) return;
  viewRenderer_ = std::make_unique<ViewRenderer>(renderer_, resources_, fonts_);
  viewRenderer_->cacheBudget = kCacheBytes;
  viewRenderer_->outputSurface = pixels_;
}

SDL_Rect WebHost::Viewport() const {
  const int outW = pixels_ ? pixels_->w : 1, outH = pixels_ ? pixels_->h : 1;
  int winW = 0, winH = 0;
  SDL_GetWindowSize(window_, &winW, &winH);
  double ratio = winW > 0 ? static_cast<double>(outW) / winW : 1;
  double insets[4] = {0, 0, 0, 0};
  ReadSafeArea(insets);
  const int top = static_cast<int>(std::lround(insets[0] * ratio));
  const int right = static_cast<int>(std::lround(insets[1] * ratio));
  const int bottom = static_cast<int>(std::lround(insets[2] * ratio));
  const int left = static_cast<int>(std::lround(insets[3] * ratio));
  SDL_Rect area{left, top, std::max(1, outW - left - right), std::max(1, outH - top - bottom)};
  if (shape_.x <= 0 || shape_.y <= 0) return area;
  float scale = std::min(area.w / shape_.x, area.h / shape_.y);
  int w = std::max(1, static_cast<int>(std::lround(shape_.x * scale)));
  int h = std::max(1, static_cast<int>(std::lround(shape_.y * scale)));
  return {area.x + (area.w - w) / 2, area.y + (area.h - h) / 2, w, h};
}

// Canvas pixels to a CSS pixel of the window, across and down.
Vec2 WebHost::PixelsPerPoint() const {
  int winW = 0, winH = 0;
  SDL_GetWindowSize(window_, &winW, &winH);
  return {winW > 0 && pixels_ ? static_cast<float>(pixels_->w) / winW : 1,
          winH > 0 && pixels_ ? static_cast<float>(pixels_->h) / winH : 1};
}

Vec2 WebHost::WindowToScreen(Vec2 windowPoint) const {
  const Vec2 s = PixelsPerPoint();
  SDL_Rect v = Viewport();
  return {windowPoint.x * s.x - v.x, (v.y + v.h) - windowPoint.y * s.y};
}

Vec2 WebHost::ScreenToWindow(Vec2 screen) const {
  const Vec2 s = PixelsPerPoint();
  SDL_Rect v = Viewport();
  return {(screen.x + v.x) / s.x, ((v.y + v.h) - screen.y) / s.y};
}

void WebHost::SyncScreenSize() {
  SDL_Rect v = Viewport();
  device_.screenSize = {static_cast<float>(v.w), static_cast<float>(v.h)};
  scene_->SetScreenSize(device_.screenSize);
}

void WebHost::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_RESIZED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        FitCanvas();
        SyncScreenSize();
      }
      // A resized canvas has lost its pixels; a hidden page may have too.
      if (viewRenderer_) viewRenderer_->Invalidate();
      break;
    default:
      if (events_->Handle(event) == SdlInputEvents::Outcome::Back) backPending_ = true;
      break;
  }
}

void WebHost::PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    HandleEvent(event);
    awakeFrames_ = kFramesAfterInput;
  }
}

bool WebHost::Render() {
  if (!viewRenderer_) return false;
  if (!fontsChecked_) {
    fontsChecked_ = true;
    if (!viewRenderer_->hasFonts()) log_.Error("the DejaVu Sans faces are missing from the page: labels are not drawn");
  }
  auto start = std::chrono::steady_clock::now();
  bool drew = viewRenderer_->Draw(*scene_, Viewport());
  if (drew) frameTimes_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return drew;
}

void WebHost::Present() {
  const std::vector<SDL_Rect>& damage = viewRenderer_->damage();
  if (damage.empty()) return;
  SDL_RenderFlush(renderer_);
  ShowPixels(static_cast<const uint8_t*>(pixels_->pixels), pixels_->w, pixels_->h,
             reinterpret_cast<const int*>(damage.data()), static_cast<int>(damage.size()));
  ++framesShown_;
}

void WebHost::Frame(double seconds) {
  Advance(seconds);
  if (Render()) Present();
}

void WebHost::Advance(double seconds) {
  PumpEvents();
  SyncScreenSize();
  device_.backPressed = backPending_;
  scene_->AdvanceFrame(seconds);
  if (awakeFrames_ > 0 && scene_->clock().fixedStepsLastFrame > 0) --awakeFrames_;
  if (backPending_ && scene_->clock().fixedStepsLastFrame > 0) {
    backPending_ = false;
    device_.backPressed = false;
  }
}

double WebHost::SecondsToSleep() const {
  if (awakeFrames_ > 0) return 0;
  return scene_->SecondsUntilWork();
}

double WebHost::LiveFrame(double nowSeconds) {
  if (device_.quitRequested) return -1;
  double elapsed = lastFrame_ < 0 ? 0 : nowSeconds - lastFrame_;
  lastFrame_ = nowSeconds;
  // A tab in the background gets no frames: what it missed is cut short,
  // and the scene caps its catch-up steps too; a planned wait counts in full.
  Frame(std::min(elapsed, slept_ + 0.25));
  if (device_.quitRequested) return -1;
  double rest = SecondsToSleep();
  slept_ = rest > 1.0 / 60 ? std::min(rest, 3600.0) : 0;
  return slept_;
}

void WebHost::Resume() {
  lastFrame_ = -1;
  slept_ = 0;
  awakeFrames_ = kFramesAfterInput;
  if (viewRenderer_) viewRenderer_->Invalidate();
}

void WebHost::RunHeadless(double seconds) {
  int frames = static_cast<int>(std::ceil(seconds * 60 - 1e-9));
  for (int i = 0; i < frames && !device_.quitRequested; ++i) Advance(1.0 / 60);
}

Capture WebHost::CaptureFrame() {
  Render();
  if (!pixels_) return {};
  // The frame drawn is shown as well, so the page and the capture agree.
  Present();
  SDL_Rect v = Viewport();
  Capture capture;
  capture.width = v.w;
  capture.height = v.h;
  capture.rgba.resize(static_cast<size_t>(v.w) * static_cast<size_t>(v.h) * 4);
  if (SDL_RenderReadPixels(renderer_, &v, SDL_PIXELFORMAT_RGBA32, capture.rgba.data(), v.w * 4) != 0) return {};
  return capture;
}

bool WebHost::SaveScreenshot(const std::string& pngPath, std::string* error) {
  std::string why;
  const bool ok = WriteCapturePng(CaptureFrame(), pngPath, why);
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace earwise
