/*
 * Runs a Scene on time that moves forward in Step, hands it services backed mostly by the host's
 * own members, and turns view names into taps, presses and drags. Restart builds the scene, then
 * the audio on that scene's clock, then the input router, and takes the old ones down router
 * first. Sound becomes a list of events: LoadClip works out a clip's length, outputs append to the
 * shared RecordingAudio, and whether one is playing follows from the clock and that length.
 */
#include "host/headless/headless_host.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#ifdef EARWISE_MEASURED_TEXT
#include "host/text/ttf_text_metrics.h"
#endif
#include "platform/cloud.h"
#include "platform/controls.h"

namespace earwise {

// An empty range returns its lower bound without using up a queued value or a seeded draw. Queued
// values leave the engine untouched, so the seeded sequence continues afterwards where it stood.
int SeededRandom::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  if (!queued_.empty()) {
    int value = queued_.front();
    queued_.pop_front();
    if (value < minInclusive || value >= maxExclusive)
      throw std::logic_error("queued random value " + std::to_string(value) + " is outside [" +
                             std::to_string(minInclusive) + ", " + std::to_string(maxExclusive) + ")");
    return value;
  }
  // The distribution includes both ends, hence the - 1: Range(0, 3) draws 0, 1 or 2.
  std::uniform_int_distribution<int> dist(minInclusive, maxExclusive - 1);
  return dist(engine_);
}

// --- audio ---------------------------------------------------------------

namespace {

// The length in seconds of a PCM WAV file; negative when it is not one.
double WavLength(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char riff[12];
  if (!in.read(riff, 12) || std::string(riff, 4) != "RIFF" || std::string(riff + 8, 4) != "WAVE") return -1;
  uint32_t byteRate = 0;
  // Walks the chunks until "data", whose size over the byte rate is the length: 176400 bytes at
  // 88200 per second give 2.0. A "data" chunk that comes before "fmt " finds no rate and gives -1.
  while (in) {
    char header[8];
    if (!in.read(header, 8)) break;
    // Sizes are little-endian. Each char goes through uint8_t first, as a signed char of 0x80 or
    // more would spread its sign over the higher bytes.
    uint32_t size = static_cast<uint8_t>(header[4]) | static_cast<uint8_t>(header[5]) << 8 |
                    static_cast<uint8_t>(header[6]) << 16 |
                    static_cast<uint32_t>(static_cast<uint8_t>(header[7])) << 24;
    std::string id(header, 4);
    if (id == "fmt ") {
      char fmt[16];
      if (size < 16 || !in.read(fmt, 16)) return -1;
      byteRate = static_cast<uint8_t>(fmt[8]) | static_cast<uint8_t>(fmt[9]) << 8 |
                 static_cast<uint8_t>(fmt[10]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(fmt[11])) << 24;
      // Skips what is left of a longer "fmt " chunk, plus the pad byte that follows an odd size:
      // 18 skips 2 more bytes, 16 none.
      in.seekg(size - 16 + (size & 1), std::ios::cur);
    } else if (id == "data") {
      return byteRate ? static_cast<double>(size) / byteRate : -1;
    } else {
      in.seekg(size + (size & 1), std::ios::cur);
    }
  }
  return -1;
}

// Holds a reference to the RecordingAudio that made it, so it must not outlive that object.
class RecordingOutput : public AudioOutput {
 public:
  RecordingOutput(RecordingAudio& audio, int index) : audio_(audio), index_(index) {}

  void SetClip(std::shared_ptr<AudioClip> clip) override {
    clip_ = std::move(clip);
    // The gain belongs to the clip, so SetClipGain has to come after SetClip to have an effect.
    clipGain_ = 1;
    playing_ = false;  // a new clip waits for Play, as a real source does
  }
  const std::shared_ptr<AudioClip>& clip() const override { return clip_; }
  void SetVolume(float volume) override {
    volume_ = volume;
    audio_.events.push_back({AudioEvent::Volume, index_, clip_ ? clip_->path() : "", volume_, audio_.now(), clipGain_});
  }
  float volume() const override { return volume_; }
  void SetClipGain(float gain) override { clipGain_ = gain; }
  float clipGain() const override { return clipGain_; }
  void Play() override {
    if (!clip_) return;
    playing_ = true;
    startedAt_ = audio_.now();
    audio_.events.push_back({AudioEvent::Play, index_, clip_->path(), volume_, startedAt_, clipGain_});
  }
  void Stop() override {
    // A clip that has already run out logs no Stop event.
    if (IsPlaying())
      audio_.events.push_back({AudioEvent::Stop, index_, clip_ ? clip_->path() : "", volume_, audio_.now(), clipGain_});
    playing_ = false;
  }
  // Worked out on each call: a 2.0 s clip started at 1.5 plays until the clock reaches 3.5.
  bool IsPlaying() const override { return playing_ && clip_ && audio_.now() < startedAt_ + clip_->length(); }

 private:
  RecordingAudio& audio_;
  int index_;
  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1;
  float clipGain_ = 1;
  bool playing_ = false;
  double startedAt_ = 0;
};

}  // namespace

std::shared_ptr<AudioClip> RecordingAudio::LoadClip(const std::string& resourcePath) {
  double length = -1;
  if (auto file = resources_.ClipFile(resourcePath)) length = WavLength(*file);
  if (length < 0) length = missingClipLength;
  if (length < 0) return nullptr;
  loaded.push_back(resourcePath);
  return std::make_shared<RecordedClip>(resourcePath, length);
}

std::unique_ptr<AudioOutput> RecordingAudio::CreateOutput() {
  return std::make_unique<RecordingOutput>(*this, ++outputs_);
}

std::vector<std::string> RecordingAudio::PlayedClips() const {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.kind == AudioEvent::Play) out.push_back(e.clip);
  return out;
}

// --- host ------------------------------------------------------------------

namespace {
std::filesystem::path DefaultResources(const std::filesystem::path& given) {
  if (!given.empty()) return given;
  return Resources::Locate(std::filesystem::current_path(), EARWISE_DEFAULT_RESOURCES);
}
}  // namespace

HeadlessHost::HeadlessHost() : HeadlessHost(Options{}) {}

HeadlessHost::HeadlessHost(Options options)
    : options_(options), resources_(DefaultResources(options.resources)), random_(options.seed) {
#ifdef EARWISE_MEASURED_TEXT
  // The fonts are opened when first measured: most tests measure nothing.
  text_ = std::make_unique<TtfTextMetrics>([this] { return scene_ ? DrawnScale(*scene_) : 1.0f; });
#endif
  // text_ has to be set by now, because MakeServices copies its raw pointer into the scene's
  // services.
  Restart();
}

HeadlessHost::~HeadlessHost() {
  input_.reset();
  if (scene_) AttachCloudTo(options_.cloud, nullptr);
  scene_.reset();
}

Services HeadlessHost::MakeServices() {
  Services services;
  services.store = options_.store ? options_.store : &store_;
  services.random = &random_;
  services.device = &device_;
  services.audio = audio_.get();
  services.log = &log_;
  services.resources = &resources_;
  services.registry = &registry_;
  services.cloud = options_.cloud;
  services.keys = &keys_;
  services.text = text_.get();
  return services;
}

const TextMetrics& HeadlessHost::text() const {
  if (text_ && text_->Available()) return *text_;
  return EstimatedTextMetrics::Shared();
}

void HeadlessHost::Restart() {
  input_.reset();
  // The cloud posts to the old scene's main-thread queue, so it is detached before that scene
  // goes.
  if (scene_) AttachCloudTo(options_.cloud, nullptr);
  scene_.reset();
  // The outputs read the clock of the scene they play in, so they are made
  // with it.
  audio_.reset();
  scene_ = std::make_unique<Scene>(MakeServices());
  audio_ = std::make_unique<RecordingAudio>(resources_, scene_->clock());
  // MakeServices ran while audio_ was still null, since the audio needs the new scene's clock; the
  // pointer is filled in here.
  scene_->services().audio = audio_.get();
  scene_->clock().fixedDeltaTime = options_.fixedStep;
  scene_->SetScreenSize(device_.screenSize);
  input_ = std::make_unique<InputRouter>(*scene_);
  AttachCloudTo(options_.cloud, &scene_->mainThread());
}

void HeadlessHost::Step() { Step(1); }

void HeadlessHost::Step(int frames) {
  double dt = std::max(1, frames) / options_.framesPerSecond;
  device_.backPressed = backPending_;
  device_.elapsedSeconds += dt;
  scene_->SetScreenSize(device_.screenSize);
  scene_->AdvanceFrame(dt);
  // A frame may run no fixed step: at 60 frames per second it lasts about 0.0167 s, less than the
  // default step of 0.02. The press is kept until a frame has run one.
  if (backPending_ && scene_->clock().fixedStepsLastFrame > 0) {
    backPending_ = false;
    device_.backPressed = false;
  }
}

void HeadlessHost::RunFor(double seconds) {
  // Rounds up to whole frames: 0.51 s at 60 is 30.6, so 31. The small subtraction stops a rounding
  // error just above a whole number from adding a frame.
  int frames = static_cast<int>(std::ceil(seconds * options_.framesPerSecond - 1e-9));
  for (int i = 0; i < frames; ++i) Step();
}

View* HeadlessHost::TryGet(const std::string& path) {
  size_t slash = path.find('/');
  std::string first = path.substr(0, slash);
  View* view = scene_->Find(first);
  // Falls back to the scene's roots by exact name; if several match, the last one wins.
  if (!view)
    for (const auto& root : scene_->roots())
      if (root->name == first) view = root.get();
  if (!view || slash == std::string::npos) return view;
  return view->Find(path.substr(slash + 1));
}

View& HeadlessHost::Get(const std::string& path) {
  if (View* view = TryGet(path)) return *view;
  throw std::runtime_error("no view \"" + path + "\" (a name must be shown; a path's first view too)");
}

void HeadlessHost::Tap(const std::string& path) {
  View& view = Get(path);
  if (!view.activeInHierarchy()) throw std::runtime_error("cannot tap hidden view \"" + path + "\"");
  input_->Tap(view);
}

void HeadlessHost::Press(const std::string& path) {
  View& view = Get(path);
  if (!view.button) throw std::runtime_error("view \"" + path + "\" has no button");
  // Goes straight to the button, without the hidden-view check that Tap makes.
  ClickButton(view);
  scene_->ApplyDestructions();
}

void HeadlessHost::SetToggle(const std::string& path, bool on) {
  View& view = Get(path);
  if (!view.toggle) throw std::runtime_error("view \"" + path + "\" has no toggle");
  if (view.toggle->isOn != on) ClickToggle(view);
  scene_->ApplyDestructions();
}

void HeadlessHost::Drag(const std::string& path, Vec2 delta) { input_->Drag(Get(path), delta); }

void HeadlessHost::PointerDown(const std::string& path) {
  View& view = Get(path);
  input_->PointerDown(input_->ScreenCenter(view));
  // The centre is computed again, so the release follows a view that the press has moved.
  input_->PointerUp(input_->ScreenCenter(view));
}

// Calls made before a fixed step has run merge into one press.
void HeadlessHost::Back() { backPending_ = true; }

void HeadlessHost::NoteKey(int note) {
  keys_.NoteKey(note);
  // Clears destroyed views at once, so a test sees the result without calling Step.
  scene_->ApplyDestructions();
}

void HeadlessHost::MainButton() {
  keys_.MainButton();
  scene_->ApplyDestructions();
}

void HeadlessHost::CloseButton() {
  keys_.CloseButton();
  scene_->ApplyDestructions();
}

}  // namespace earwise
