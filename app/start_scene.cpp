#include "start_scene.h"

#include <string>
#include <vector>

#include "cloud/fire_base_manager.h"
#include "core/data_manager.h"
#include "keyboard/keybord_note.h"
#include "keyboard/real_keys.h"
#include "music/audio_manager.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/view.h"
#include "save_notice.h"
#include "screens/home/main_manager.h"
#include "screens/screen_components.h"
#include "ui/scale_manager.h"
#include "ui/ui_components.h"

namespace earwise {

namespace {

// Holds component creation while the scene is put together, so that the
// controllers are created in one pass, in order, with their fields set.
class CreationHold {
 public:
  explicit CreationHold(Scene& scene) : scene_(scene) { ++scene_.holdCreation; }
  ~CreationHold() { --scene_.holdCreation; }
  CreationHold(const CreationHold&) = delete;
  CreationHold& operator=(const CreationHold&) = delete;

 private:
  Scene& scene_;
};

void Stretch(View& view) {
  view.rect.anchorMin = {0, 0};
  view.rect.anchorMax = {1, 1};
  view.rect.sizeDelta = {0, 0};
  view.rect.anchoredPosition = {0, 0};
}

Ref<View> Descendant(View& root, const char* name) { return Ref<View>(root.FindDescendant(name)); }

}  // namespace

void RegisterAppComponents(ComponentRegistry& registry) {
  RegisterCoreComponents(registry);
  RegisterMusicComponents(registry);
  RegisterKeyboardComponents(registry);
  RegisterUiComponents(registry);
  RegisterCloudComponents(registry);
  RegisterScreenComponents(registry);
  registry.Register<SaveNotice>("SaveNotice");
}

std::vector<std::string> StartSceneTemplates() {
  // The home screen with the keys it includes, the intro over it, the save
  // notice and the note map's days. The rest wait for the frames after.
  return {"Prefabs/StartScene", "Prefabs/Keyboard", "Prefabs/IntroCanvas", "Prefabs/SaveNotice", "Prefabs/DAY"};
}

StartScene BuildStartScene(Scene& scene, StartSceneOptions options) {
  StartScene built;
  {
    CreationHold hold(scene);
    // The home screen's canvas is a root of its own: the intro hides it while
    // it shows, and must not hide itself, the tour or an opened screen with it.
    built.canvas = scene.Instantiate("Prefabs/StartScene", nullptr);
    built.canvas->name = "MainCanvas";

    // The controllers sit beside the canvas on a root with the same scaler,
    // so the screens opened under the home controller are laid out alike.
    built.app = scene.CreateRoot("Earwise");
    Stretch(*built.app);
    built.app->canvasScaler = built.canvas->canvasScaler;

    built.app->AddChild("ScaleManager")->AddComponent<ScaleManager>();
    built.app->AddChild("DataManager")->AddComponent<DataManager>();

    built.home = built.app->AddChild("MainManager");
    // Screens opened under the home controller fill the canvas.
    Stretch(*built.home);
    auto* home = built.home->AddComponent<MainManager>();
    home->NOTDStageObjects = {Descendant(*built.canvas, "NOTDStage0"), Descendant(*built.canvas, "NOTDStage1"),
                              Descendant(*built.canvas, "NOTDStage2")};
    home->NOTDStage = 0;

    // The sample player and the sign-in controller live on the home
    // controller's object, created right after it.
    auto* audio = built.home->AddComponent<AudioManager>();
    audio->togglePiano = Descendant(*built.canvas, "TogglePiano");
    audio->toggleGuitar = Descendant(*built.canvas, "ToggleGuitar");
    audio->toggleBass = Descendant(*built.canvas, "ToggleBass");
    built.home->AddComponent<FireBaseManager>();

    // The computer's keys and a MIDI instrument press what a finger would.
    built.app->AddChild("KeyboardInput")->AddComponent<KeyboardInput>();

    if (options.intro && scene.services().resources && scene.services().resources->ReadText("Prefabs/IntroCanvas"))
      built.intro = scene.Instantiate("Prefabs/IntroCanvas", nullptr);
  }
  scene.CreateComponentsBelow(*built.canvas);
  scene.CreateComponentsBelow(*built.app);
  // The home controller has just matched its canvas to the screen; the
  // controllers' root follows, for the screens that open under it.
  if (built.app->IsAlive() && built.app->canvasScaler)
    built.app->canvasScaler->matchWidthOrHeight = ScaleManager::CanvasMatch;
  if (built.intro) scene.CreateComponentsBelow(*built.intro);
  return built;
}

}  // namespace earwise
