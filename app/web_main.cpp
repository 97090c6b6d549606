// earwise (web): the app in a browser page, on the web host.
//
// The page (host/web/page/) loads this module with the resources packed
// beside it, mounts the profile's folder from IndexedDB, takes the profile's
// lock and then runs main(). main builds the same start scene as the desktop
// on the web host and draws the first frame; from then on the page calls
// earwise_frame on an animation frame while the scene has work, and waits for
// the next deadline or input otherwise. With ?script=FILE the page hands over
// a script, which runs on virtual time as `earwise --headless --script` does
// on the desktop; its shots are written to /shots for the page to read.
#include <emscripten.h>
#include <malloc.h>

#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/fire_base_manager.h"
#include "core/cloud_sync.h"
#include "host/desktop/sdl_mixer_audio.h"
#include "host/net/settings.h"
#include "host/store/profile_lock.h"
#include "host/store/retrying_store.h"
#include "host/store/sqlite_store.h"
#include "host/web/fetched_audio.h"
#include "host/web/web_cloud.h"
#include "host/web/web_host.h"
#include "platform/cloud.h"
#include "platform/input.h"
#include "platform/parts.h"
#include "platform/resources.h"
#include "platform/view.h"
#include "save_notice.h"
#include "script.h"
#include "start_scene.h"

namespace {

using namespace earwise;

// The JavaScript below is not C++: clang-format would break its operators.
// clang-format off
// What the page knows before main: whether another tab holds the profile,
// the script to run, the browser's name for itself.
EM_JS(int, PageProfileInUse, (), { return Module['earwiseProfileInUse'] ? 1 : 0; });
EM_JS(char*, PageText, (const char* name), {
  var text = Module['earwise' + UTF8ToString(name)];
  if (typeof text !== 'string') return 0;
  var bytes = lengthBytesUTF8(text) + 1;
  var out = _malloc(bytes);
  stringToUTF8(text, out, bytes);
  return out;
});
EM_JS(void, PageSay, (const char* what, const char* text), {
  var hook = Module['earwise' + UTF8ToString(what)];
  if (hook) hook(UTF8ToString(text));
});
EM_JS(void, PageFetchPack, (const char* pack), { Module['earwiseFetchPack'](UTF8ToString(pack)); });
// Writes the profile's folder back to IndexedDB (the page coalesces calls).
EM_JS(void, PagePersist, (), { Module['earwisePersist'](); });
// clang-format on

std::optional<std::string> Page(const char* name) {
  char* text = PageText(name);
  if (!text) return std::nullopt;
  std::string value(text);
  free(text);
  return value;
}

constexpr const char* kProfileFolder = "/profile";
constexpr const char* kResourcesFolder = "/resources";
// The site's sign-in settings, the desktop's cloud.conf, put here by the
// page before main when the site has one.
constexpr const char* kCloudSettings = "/cloud.conf";

// Notes every write that reached the database file, so that the page writes
// the folder back to IndexedDB right after the frame that saved.
class WrittenMarker final : public KeyValueStore {
 public:
  explicit WrittenMarker(KeyValueStore& inner) : inner_(inner) {}
  bool HasKey(const std::string& key) const override { return inner_.HasKey(key); }
  std::string GetString(const std::string& key, const std::string& fallback) const override {
    return inner_.GetString(key, fallback);
  }
  int GetInt(const std::string& key, int fallback) const override { return inner_.GetInt(key, fallback); }
  void SetString(const std::string& key, const std::string& value) override {
    inner_.SetString(key, value);
    written = true;
  }
  void SetInt(const std::string& key, int value) override {
    inner_.SetInt(key, value);
    written = true;
  }
  void DeleteKey(const std::string& key) override {
    inner_.DeleteKey(key);
    written = true;
  }
  std::vector<std::pair<std::string, StoredValue>> Entries() const override { return inner_.Entries(); }
  bool written = false;

 private:
  KeyValueStore& inner_;
};

// Which pack holds each sample, by resource path: Audio/packs.txt has a
// line "pack file bytes" per clip.
std::map<std::string, std::string> ReadPacks(const Resources& resources) {
  std::map<std::string, std::string> packs;
  std::istringstream lines(resources.ReadText("Audio/packs.txt").value_or(""));
  std::string pack, file;
  size_t bytes = 0;
  while (lines >> pack >> file >> bytes) packs[std::filesystem::path(file).replace_extension().string()] = pack;
  return packs;
}

// The host as a script sees it: virtual time, as a headless desktop run.
class WebTarget : public ScriptTarget {
 public:
  WebTarget(WebHost& host, KeyValueStore& store) : host_(host), store_(store) {}
  Scene& scene() override { return host_.scene(); }
  InputRouter& input() override { return host_.input(); }
  const ComponentRegistry& registry() override { return host_.registry(); }
  KeyValueStore& store() override { return store_; }
  void Advance(double seconds) override { host_.RunHeadless(seconds); }
  void Back() override { host_.PressBack(); }
  bool Shot(const std::string& file, std::string& error) override {
    return host_.SaveScreenshot("/shots/" + file, &error);
  }
  bool Quitting() override { return host_.device().QuitRequested(); }
  bool Reseed(uint32_t seed) override {
    host_.random().Reseed(seed);
    return true;
  }

 private:
  WebHost& host_;
  KeyValueStore& store_;
};

struct WebApp {
  std::unique_ptr<Resources> resources;
  std::unique_ptr<SqliteStore> disk;
  std::unique_ptr<WrittenMarker> marker;
  std::unique_ptr<RetryingStore> store;
  std::unique_ptr<SdlMixerAudio> mixer;
  std::unique_ptr<FetchedClipAudio> audio;
  Cloud offline;  // when the site has no usable sign-in settings
  std::unique_ptr<WebCloud> webCloud;
  std::unique_ptr<WebHost> host;
  std::vector<ScriptCommand> script;
};

WebApp* app = nullptr;

// What is wrong with the site's sign-in settings, or nothing. Every address
// is one the page may send a sign-in to, and nothing in them is secret: a
// page keeps no secret from anyone who loads it.
std::optional<std::string> CloudSettingsProblem(const net::CloudSettings& s) {
  const std::pair<const char*, const std::string*> addresses[] = {
      {"EARWISE_SYNC_URL", &s.serverUrl},
      {"EARWISE_GOOGLE_AUTH_URL", &s.googleAuthUrl},
      {"EARWISE_GOOGLE_TOKEN_URL", &s.googleTokenUrl},
      {"EARWISE_FACEBOOK_DEVICE_URL", &s.facebookDeviceUrl},
      {"EARWISE_FACEBOOK_DEVICE_STATUS_URL", &s.facebookDeviceStatusUrl}};
  for (const auto& [name, url] : addresses)
    if (!url->empty() && !WebAcceptableUrl(*url))
      return std::string(name) + " must be an https address (plain http only on this machine)";
  if (!s.googleClientSecret.empty()) return "EARWISE_GOOGLE_CLIENT_SECRET cannot be kept secret in a web page";
  return std::nullopt;
}

// Sign-in and sync with the site's settings; without any, the buttons say
// that no sync server is set up, as on a desktop without one.
void MakeCloud() {
  app->offline.available = false;
  app->offline.unavailableReason = "No sync server is set up";
  if (!std::filesystem::exists(kCloudSettings)) return;
  net::CloudSettings settings;
  std::optional<std::string> problem;
  try {
    settings = net::LoadCloudSettings(std::filesystem::path(kCloudSettings));
    problem = CloudSettingsProblem(settings);
  } catch (const net::SettingsError& e) {
    problem = e.what();
  }
  if (problem) {
    std::cerr << "error: the site's cloud.conf: " << *problem << std::endl;
    app->offline.unavailableReason = "Sign-in settings are broken";
    return;
  }
  WebCloud::Options options;
  options.settings = settings;
  try {
    options.deviceId = net::ProfileId(kProfileFolder);
  } catch (const std::exception&) {
    // A profile that cannot keep its ID signs in without one.
  }
  options.returnPage = Page("SignInPage").value_or("");
  options.secureContext = Page("SecureContext").value_or("") == "1";
  app->webCloud = std::make_unique<WebCloud>(options);
}

// A sign-in that took this tab to the provider has come back: it finishes
// as the one the user started.
void FinishReturnedSignIn() {
  auto returned = Page("SignInReturn");
  if (!returned || !app->webCloud || !FireBaseManager::instance) return;
  app->webCloud->ResumeSignIn(*returned);
  FireBaseManager::instance->LoginWithGoogle();
}

void Persist() {
  if (app && app->marker && app->marker->written) {
    app->marker->written = false;
    PagePersist();
  }
}

int Start() {
  if (PageProfileInUse()) {
    // Two tabs would save over each other's stars, as two windows would.
    PageSay("Refuse", (ProfileLock::InUseMessage("this profile in another tab") + "; use that tab").c_str());
    return 0;
  }
  auto scriptText = Page("ScriptText");
  std::vector<ScriptCommand> commands;
  if (scriptText) {
    try {
      commands = ParseScript(*scriptText);
    } catch (const ScriptError& e) {
      PageSay(
          "ScriptDone",
          (std::string("{\"passed\":false,\"bad\":true,\"message\":") + nlohmann::json(e.what()).dump() + "}").c_str());
      return 2;
    }
  }
  app = new WebApp();
  app->resources = std::make_unique<Resources>(kResourcesFolder);
  setenv("EARWISE_FONT_DIR", "/resources/fonts", 1);
  try {
    app->disk = std::make_unique<SqliteStore>(std::filesystem::path(kProfileFolder) / "store.sqlite");
  } catch (const std::exception& e) {
    PageSay("Fail", (std::string("Cannot open the profile: ") + e.what()).c_str());
    return 1;
  }
  app->marker = std::make_unique<WrittenMarker>(*app->disk);
  app->store = std::make_unique<RetryingStore>(*app->marker);

  SdlMixerAudio::Options sound;
  // The browser's audio runs on the page's own thread: a larger buffer rides
  // over a busy frame, and there is no thread to decode on or to rest.
  sound.bufferFrames = 1024;
  sound.restWhenSilent = false;
  sound.decodeThreads = 0;
  app->mixer = std::make_unique<SdlMixerAudio>(*app->resources, sound);
  app->audio = std::make_unique<FetchedClipAudio>(*app->mixer, ReadPacks(*app->resources),
                                                  [](const std::string& pack) { PageFetchPack(pack.c_str()); });

  MakeCloud();

  WebHost::Options options;
  options.resources = kResourcesFolder;
  options.store = app->store.get();
  options.audio = app->audio.get();
  options.cloud = app->webCloud ? app->webCloud->cloud() : &app->offline;
  options.seed = commands.empty() ? 0 : 1;  // a script plays the same every time
  options.model = Page("UserAgent").value_or("Web");
  try {
    app->host = std::make_unique<WebHost>(options);
    RegisterAppComponents(app->host->registry());
    BuildStartScene(app->host->scene());
    WatchSaves(app->host->scene(), *app->store);
  } catch (const StoreError& e) {
    PageSay("Fail", (std::string("Cannot read the profile: ") + e.what()).c_str());
    return 1;
  } catch (const std::exception& e) {
    PageSay("Fail", (std::string("The start scene is broken: ") + e.what()).c_str());
    return 1;
  }
  if (app->webCloud) app->webCloud->SetPictureResources(&app->host->resources());
  app->script = std::move(commands);
  // The first frame: every controller starts and the screen shows. A script
  // steps the same 1/60 s as the desktop's headless runs do.
  app->host->Frame(app->script.empty() ? 0.0 : 1.0 / 60);
  Persist();
  PageSay("FirstFrame", app->script.empty() ? "live" : "script");
  if (app->script.empty()) FinishReturnedSignIn();
  return 0;
}

}  // namespace

extern "C" {

// One frame of the live loop; the seconds the page may wait for the next
// (0: the next animation frame; below 0: the app has quit).
EMSCRIPTEN_KEEPALIVE double earwise_frame(double nowMilliseconds) {
  if (!app || !app->host) return -1;
  const double now = nowMilliseconds / 1000;
  app->audio->Tick(now);
  double rest = app->host->LiveFrame(now);
  Persist();
  // Clips are decoded a few milliseconds at a time between frames, so that
  // the frames go on while an instrument's samples come in.
  if (rest >= 0 && app->mixer->DecodeQueued(0.004)) rest = 0;
  if (rest < 0) {
    app->store->Flush();
    Persist();
  }
  return rest;
}

// The page is hidden (the phone locked, another app in front): it runs no
// frames and its sound stops until it shows again. Every write held for a
// retry is tried now, so that the page's write-back to IndexedDB, which
// follows, has them all.
EMSCRIPTEN_KEEPALIVE void earwise_pause() {
  if (!app || !app->store) return;
  app->store->Flush();
}

// The page shows again: the time it was hidden does not count.
EMSCRIPTEN_KEEPALIVE void earwise_resume() {
  if (app && app->host) app->host->Resume();
}

// The page is online again: the cloud writes made meanwhile go now.
EMSCRIPTEN_KEEPALIVE void earwise_online() {
  if (app && app->webCloud) app->webCloud->Online();
}

// What the browser said when asked to keep the page's storage.
EMSCRIPTEN_KEEPALIVE void earwise_storage_kept(int kept) {
  if (!app || !app->host) return;
  app->host->device().storageMayBeCleared = kept == 0;
  CurrentSyncViews().UpdateSignInState();
}

// The page has written a sample pack's files under /resources.
EMSCRIPTEN_KEEPALIVE void earwise_pack_arrived(const char* pack, double nowMilliseconds) {
  if (app && app->audio) app->audio->Arrived(pack, nowMilliseconds / 1000);
}

// The packs asked for that have not come yet, space-separated.
EMSCRIPTEN_KEEPALIVE const char* earwise_packs_waiting() {
  static std::string waiting;
  waiting.clear();
  if (app && app->audio)
    for (const std::string& pack : app->audio->waiting()) waiting += (waiting.empty() ? "" : " ") + pack;
  return waiting.c_str();
}

// Runs the script handed over before main, on virtual time, and tells the
// page how it went: {"passed", "line", "message", "output"}.
EMSCRIPTEN_KEEPALIVE void earwise_run_script() {
  if (!app || !app->host) return;
  app->mixer->WaitUntilLoaded();
  WebTarget target(*app->host, *app->store);
  std::ostringstream out;
  ScriptOutcome outcome = RunScript(app->script, target, out);
  app->script.clear();
  Persist();
  nlohmann::json report{{"passed", outcome.passed},
                        {"line", outcome.line},
                        {"message", outcome.message},
                        {"quit", outcome.quit},
                        {"output", out.str()}};
  PageSay("ScriptDone", report.dump().c_str());
}

// What a test sees of the app, as a script's checks do: the states of a
// class's live controllers (space-separated), a view's label, and where to
// touch a shown view, in CSS pixels of the page ("x y"; empty when hidden).
EMSCRIPTEN_KEEPALIVE const char* earwise_states(const char* className) {
  static std::string states;
  states.clear();
  if (!app || !app->host) return "";
  try {
    for (const std::string& state : LiveStates(app->host->scene(), app->host->registry(), className))
      states += (states.empty() ? "" : " ") + state;
  } catch (const std::exception&) {
  }
  return states.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* earwise_text(const char* path) {
  static std::string text;
  text.clear();
  if (!app || !app->host) return "";
  if (View* view = FindScriptView(app->host->scene(), path))
    if (const Label* label = FirstShownLabel(*view)) text = label->text;
  return text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* earwise_view_point(const char* path) {
  static std::string point;
  point.clear();
  if (!app || !app->host) return "";
  View* view = FindScriptView(app->host->scene(), path);
  if (!view || !view->activeInHierarchy()) return "";
  Vec2 at = app->host->ScreenToWindow(app->host->input().ScreenCenter(*view));
  point = std::to_string(at.x) + " " + std::to_string(at.y);
  return point.c_str();
}

// Writes the frame shown now to /shots/NAME, as a script's shot does.
EMSCRIPTEN_KEEPALIVE int earwise_shot(const char* name) {
  return app && app->host && app->host->SaveScreenshot(std::string("/shots/") + name) ? 1 : 0;
}

// Whether this run has signed in with the sync server (for tests).
EMSCRIPTEN_KEEPALIVE int earwise_signed_in() {
  return FireBaseManager::instance && FireBaseManager::instance->HasCurrentUser() ? 1 : 0;
}

// Bytes the module has allocated now (its memory only grows, to its peak).
EMSCRIPTEN_KEEPALIVE double earwise_heap_used() { return static_cast<double>(mallinfo().uordblks); }

// Drawing times of the frames drawn since the last call, in milliseconds,
// comma-separated; for the benchmark.
EMSCRIPTEN_KEEPALIVE const char* earwise_frame_times() {
  static std::string times;
  times.clear();
  if (!app || !app->host) return "";
  for (double t : app->host->frameTimes()) times += (times.empty() ? "" : ",") + std::to_string(t * 1000);
  app->host->ClearFrameTimes();
  return times.c_str();
}
}

int main() {
  try {
    return Start();
  } catch (const std::exception& e) {
    PageSay("Fail", e.what());
    return 1;
  }
}
