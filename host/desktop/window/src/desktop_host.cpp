#include "host/desktop/desktop_host.h"

#include "platform/cloud.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <thread>

#include "host/desktop/app_icon.h"
#include "host/desktop/computer_keys.h"
#include "host/desktop/image_library.h"
#include "host/desktop/png_file.h"
#include "host/desktop/renderer_choice.h"
#include "host/text/fonts.h"
#include "host/text/library_leaks.h"

namespace earwise {

namespace {

std::filesystem::path DefaultResources(const std::filesystem::path& given) {
  if (!given.empty()) return given;
  std::filesystem::path exeDir = std::filesystem::current_path();
  if (char* base = SDL_GetBasePath()) {
    exeDir = base;
    SDL_free(base);
  }
  return Resources::Locate(exeDir);
}

bool OffscreenVideo() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::string(driver) == "offscreen";
}

// SDL_RENDER_DRIVER=software asks for the software renderer; it must take the
// same path as the option, or SDL would back its framebuffer with OpenGL.
bool SoftwareAskedFor() {
  const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return driver && SDL_strcasecmp(driver, "software") == 0;
}

// Where OpenGL would be a software rasteriser, SDL's software renderer
// costs a fraction: it draws only what changed into the window's pixels,
// where llvmpipe redraws every changed frame whole on four threads, and it
// starts without loading Mesa and LLVM. SDL_RENDER_DRIVER names another.
bool SoftwareCheaper(SDL_Window* window) {
  const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (driver && *driver) return false;
  return OnlySoftwareGl(ReadGlFacts(window));
}

}  // namespace

void PrepareDesktopEnvironment() {
  // The app takes no typed text, so X's input method need not read the
  // compose tables of the locale, which costs some 10 ms of every start.
  setenv("XCOMPOSEFILE", "/dev/null", 0);
  // SDL connects to the session bus as it starts a subsystem. Where there
  // is none to find (no address given, none at the runtime folder's usual
  // place: Xvfb, X over ssh), libdbus would fork the whole process to run
  // dbus-launch for one, right on the way to the first frame. The app asks
  // nothing of a bus started for it (SDL holds the screensaver off through
  // X as well), so it is pointed at the usual place, which fails at once.
  const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (given && *given) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string bus = (runtime && *runtime ? std::string(runtime) : "/run/user/" + std::to_string(getuid())) + "/bus";
  std::error_code error;
  if (std::filesystem::exists(bus, error)) return;  // libdbus finds that one itself
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 0);
}

// --- host ------------------------------------------------------------------------

DesktopHost::DesktopHost() : DesktopHost(Options{}) {}

DesktopHost::DesktopHost(Options options)
    : options_(std::move(options)), resources_(DefaultResources(options_.resources)) {
  LibraryAllocations startUp;
  // Before any thread that could read the environment: a variable set
  // while another thread reads one can crash it.
  PrepareDesktopEnvironment();
  // Wanted for the window's icon, while SDL opens the window.
  ImageLibrarySoon();
  // Looked up while SDL opens the window.
  std::shared_future<FontFiles> fonts = FindFontFilesSoon("DejaVu Sans");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw std::runtime_error(std::string("SDL could not start its video: ") + SDL_GetError());
  if (TTF_Init() != 0) throw std::runtime_error(std::string("SDL_ttf could not start: ") + TTF_GetError());
  IMG_Init(IMG_INIT_PNG);
  // Mouse events made up from touches would press everything twice.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");

  int width = options_.width, height = options_.height;
  if (width <= 0 || height <= 0) {
    // The canvas at 1:1 when it fits, otherwise scaled to 90 % of the
    // display's height, which is what a portrait phone canvas needs on most
    // landscape screens.
    width = static_cast<int>(options_.canvas.x);
    height = static_cast<int>(options_.canvas.y);
    SDL_Rect usable{};
    if (!OffscreenVideo() && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && usable.h * 0.9 < height) {
      float scale = usable.h * 0.9f / height;
      width = static_cast<int>(std::lround(width * scale));
      height = static_cast<int>(std::lround(height * scale));
    }
  }
  window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) throw std::runtime_error(std::string("SDL could not open a window: ") + SDL_GetError());
  SetIcon();
  bool software = options_.softwareRenderer || OffscreenVideo() || SoftwareAskedFor() || SoftwareCheaper(window_);
  if (!software) {
    Uint32 flags = SDL_RENDERER_ACCELERATED | (options_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    renderer_ = SDL_CreateRenderer(window_, -1, flags);
  }
  if (!renderer_) {
    // The software renderer draws into the window's own framebuffer. Left to
    // itself SDL backs that buffer with an OpenGL texture, which loads Mesa
    // and LLVM (some 65 MiB) to copy pixels the display could take directly.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!renderer_) throw std::runtime_error(std::string("SDL could not make a renderer: ") + SDL_GetError());
  viewRenderer_ = std::make_unique<ViewRenderer>(renderer_, resources_, fonts);
  // Measured at the scale the canvas is drawn at now, as the renderer sizes
  // its labels' fonts.
  textMetrics_ =
      std::make_unique<TtfTextMetrics>(viewRenderer_->fonts(), [this] { return scene_ ? DrawnScale(*scene_) : 1.0f; });

  random_ = std::make_unique<DesktopRandom>(options_.seed ? options_.seed : std::random_device{}());
  silentAudio_ = std::make_unique<SilentAudio>(resources_);
  // The loop paces its frames to the display's refresh.
  ReadRefreshRate();
  scene_ = std::make_unique<Scene>(MakeServices());
  // Work posted from another thread wakes a loop that waits for events.
  wakeEvent_ = SDL_RegisterEvents(1);
  if (wakeEvent_ != static_cast<Uint32>(-1)) {
    Uint32 type = wakeEvent_;
    scene_->mainThread().SetWakeUp([type] {
      SDL_Event wake{};
      wake.type = type;
      SDL_PushEvent(&wake);
    });
  }
  SyncScreenSize();
  input_ = std::make_unique<InputRouter>(*scene_);
  events_ = std::make_unique<SdlInputEvents>(window_, [this](Vec2 point) { return WindowToScreen(point); });
  events_->Attach(*input_, *scene_, keys_);
  AttachCloudTo(options_.cloud, &scene_->mainThread());
  keys_.hints = ComputerKeyNames();
  if (options_.midi) StartMidi(AlsaMidiPorts());
}

// The bear in the title bar and the task switcher. Without its file the
// window keeps the system's icon: a missing picture is no reason not to run.
void DesktopHost::SetIcon() {
  std::optional<std::filesystem::path> file = resources_.PictureFile(kAppIconResource);
  if (!file) return;
  if (SDL_Surface* icon = RasteriseIcon(*file, 64)) {
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
    hasIcon_ = true;
  }
}

DesktopHost::~DesktopHost() {
  if (scene_) scene_->mainThread().SetWakeUp(nullptr);
  midi_.reset();
  events_.reset();
  input_.reset();
  if (scene_) AttachCloudTo(options_.cloud, nullptr);
  scene_.reset();
  textMetrics_.reset();
  viewRenderer_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  IMG_Quit();
  TTF_Quit();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

Services DesktopHost::MakeServices() {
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

SDL_Rect DesktopHost::Viewport() const {
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  float scale = std::min(outW / options_.canvas.x, outH / options_.canvas.y);
  int w = std::max(1, static_cast<int>(std::lround(options_.canvas.x * scale)));
  int h = std::max(1, static_cast<int>(std::lround(options_.canvas.y * scale)));
  return {(outW - w) / 2, (outH - h) / 2, w, h};
}

Vec2 DesktopHost::WindowToScreen(Vec2 windowPoint) const {
  int winW = 0, winH = 0, outW = 0, outH = 0;
  SDL_GetWindowSize(window_, &winW, &winH);
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  // On a high-density display the output has more pixels than the window
  // has points.
  float sx = winW > 0 ? static_cast<float>(outW) / winW : 1;
  float sy = winH > 0 ? static_cast<float>(outH) / winH : 1;
  SDL_Rect v = Viewport();
  return {windowPoint.x * sx - v.x, (v.y + v.h) - windowPoint.y * sy};
}

Vec2 DesktopHost::ScreenToWindow(Vec2 screen) const {
  int winW = 0, winH = 0, outW = 0, outH = 0;
  SDL_GetWindowSize(window_, &winW, &winH);
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  float sx = winW > 0 ? static_cast<float>(outW) / winW : 1;
  float sy = winH > 0 ? static_cast<float>(outH) / winH : 1;
  SDL_Rect v = Viewport();
  return {(screen.x + v.x) / sx, ((v.y + v.h) - screen.y) / sy};
}

void DesktopHost::SyncScreenSize() {
  SDL_Rect v = Viewport();
  device_.screenSize = {static_cast<float>(v.w), static_cast<float>(v.h)};
  scene_->SetScreenSize(device_.screenSize);
}

void DesktopHost::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      device_.quitRequested = true;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) device_.quitRequested = true;
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) SyncScreenSize();
      if (event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) ReadRefreshRate();
      // What the window showed may be lost (uncovered, resized, restored).
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_SHOWN)
        viewRenderer_->Invalidate();
      break;
    case SDL_KEYMAPCHANGED:
      keys_.hints = ComputerKeyNames();
      break;
    default:
      if (midiEvent_ != 0 && event.type == midiEvent_) DeliverMidi();
      else if (events_->Handle(event) == SdlInputEvents::Outcome::Back) backPending_ = true;
      break;
  }
}

void DesktopHost::StartMidi(std::unique_ptr<MidiNotes::Ports> ports) {
  midi_.reset();
  if (!ports) return;
  if (midiEvent_ == 0) midiEvent_ = SDL_RegisterEvents(1);
  if (midiEvent_ == static_cast<Uint32>(-1)) {
    midiEvent_ = 0;
    return;
  }
  const Uint32 type = midiEvent_;
  // Runs on the MIDI threads: SDL's event queue is safe from any thread, and
  // an event wakes a loop that waits for one.
  midi_ = std::make_unique<MidiNotes>(std::move(ports), [type] {
    SDL_Event wake{};
    wake.type = type;
    SDL_PushEvent(&wake);
  });
}

void DesktopHost::DeliverMidi() {
  if (!midi_) return;
  for (int note : midi_->TakeNotes()) {
    keys_.NoteKey(note);
    scene_->ApplyDestructions();
  }
}

bool DesktopHost::PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    HandleEvent(event);
    awakeFrames_ = kFramesAfterInput;
  }
  return !device_.quitRequested;
}

bool DesktopHost::Render() {
  if (!fontsChecked_) {
    // Only now, so that the look-up runs alongside the start.
    fontsChecked_ = true;
    if (!viewRenderer_->hasFonts()) log_.Error("DejaVu Sans not found through fontconfig: labels are not drawn");
  }
  auto start = std::chrono::steady_clock::now();
  bool drew = viewRenderer_->Draw(*scene_, Viewport());
  if (drew) frameTimes_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return drew;
}

void DesktopHost::Frame(double seconds) {
  TakeFrameSlot(std::chrono::steady_clock::now());
  Advance(seconds);
  // A frame that would look like the one on screen is neither drawn nor
  // presented.
  if (!Render()) return;
  LibraryAllocations present;  // see library_leaks.h
  const std::vector<SDL_Rect>& damage = viewRenderer_->damage();
  if (viewRenderer_->keepsPixels() && !damage.empty()) {
    // The software renderer draws into the window's own pixels: only what
    // changed goes to the display.
    SDL_RenderFlush(renderer_);
    if (SDL_UpdateWindowSurfaceRects(window_, damage.data(), static_cast<int>(damage.size())) == 0) return;
  }
  viewRenderer_->Show();
  SDL_RenderPresent(renderer_);
}

void DesktopHost::Advance(double seconds) {
  PumpEvents();
  SyncScreenSize();
  // The back key counts for the steps of the first frame that runs any, so a
  // key pressed during a frame without a fixed step is not lost.
  device_.backPressed = backPending_;
  scene_->AdvanceFrame(seconds);
  if (awakeFrames_ > 0 && scene_->clock().fixedStepsLastFrame > 0) --awakeFrames_;
  if (backPending_ && scene_->clock().fixedStepsLastFrame > 0) {
    backPending_ = false;
    device_.backPressed = false;
  }
}

void DesktopHost::Run() { RunFor(std::numeric_limits<double>::infinity()); }

double DesktopHost::SecondsToSleep() const {
  // Input is followed by a few frames: a controller may answer it in its
  // next fixed step, which a quick event can arrive before.
  if (awakeFrames_ > 0) return 0;
  return scene_->SecondsUntilWork();
}

void DesktopHost::ReadRefreshRate() {
  SDL_DisplayMode mode{};
  int display = SDL_GetWindowDisplayIndex(window_);
  int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
  framePeriod_ = 1.0 / (hz > 0 ? hz : kDefaultRefreshRate);
}

void DesktopHost::WaitForFrameSlot(std::chrono::steady_clock::time_point until) {
  std::this_thread::sleep_until(std::min(nextFrame_, until));
}

void DesktopHost::TakeFrameSlot(std::chrono::steady_clock::time_point now) {
  const auto period =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(framePeriod_));
  // Slots follow one another a refresh apart, so a frame that started a
  // little late does not push every later one back; after a rest, or a
  // frame that took longer than a refresh, they start again from now.
  nextFrame_ = now - nextFrame_ < period ? nextFrame_ + period : now + period;
}

bool DesktopHost::RunFor(double seconds) {
  using clock = std::chrono::steady_clock;
  auto begin = clock::now();
  auto until =
      std::isfinite(seconds)
          ? begin + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(std::max(0.0, seconds)))
          : clock::time_point::max();
  auto last = begin;
  double slept = 0;  // how long the last wait was meant to be
  while (!device_.quitRequested) {
    // A frame starts at most once per refresh, whatever it draws: the
    // software renderer, a frame drawn only where it changed and a frame
    // not drawn at all present nothing that could wait for the display.
    WaitForFrameSlot(until);
    auto now = clock::now();
    if (now >= until) break;
    double elapsed = std::chrono::duration<double>(now - last).count();
    last = now;
    // A long stall (a dragged window, a debugger) is cut short here and the
    // scene caps its catch-up steps too; time slept on purpose counts in
    // full, so the clock stays with the wall.
    Frame(std::min(elapsed, slept + 0.25));
    slept = 0;
    double rest = std::min(SecondsToSleep(), std::chrono::duration<double>(until - clock::now()).count());
    if (rest > framePeriod_) {
      // Nothing to do until the next deadline or event: block, drawing and
      // stepping nothing.
      double capped = std::min(rest, 3600.0);
      SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(capped * 1000)));
      slept = capped;
    }
  }
  return !device_.quitRequested;
}

void DesktopHost::RunHeadless(double seconds) {
  int frames = static_cast<int>(std::ceil(seconds * 60 - 1e-9));
  // Nobody watches a headless run, so frames are drawn only when captured.
  for (int i = 0; i < frames && !device_.quitRequested; ++i) Advance(1.0 / 60);
}

Capture DesktopHost::CaptureFrame() {
  // The frame is read from where it was drawn: the software renderer's
  // window, or the renderer's canvas texture, both of which keep what was
  // drawn last. A back buffer that was presented may hold nothing, so there
  // the whole frame is drawn for reading back.
  if (!viewRenderer_->keepsFrame()) viewRenderer_->Invalidate();
  Render();
  SDL_Rect v = Viewport();
  Capture capture;
  capture.width = v.w;
  capture.height = v.h;
  capture.rgba.resize(static_cast<size_t>(v.w) * static_cast<size_t>(v.h) * 4);
  if (!viewRenderer_->ReadPixels(v, capture.rgba.data(), v.w * 4)) return {};
  return capture;
}

bool DesktopHost::SaveScreenshot(const std::string& pngPath, std::string* error) {
  std::string why;
  const bool ok = WriteCapturePng(CaptureFrame(), pngPath, why);
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace earwise
