#pragma once

#include <string>
#include <vector>

namespace earwise {

class ComponentRegistry;
class Scene;
class View;

// The roots of the start scene, in the order they were built.
struct StartScene {
  View* canvas = nullptr;  // "MainCanvas": the home screen
  View* app = nullptr;     // the long-lived controllers; the home controller's view holds opened screens
  View* home = nullptr;    // the home controller's own view
  View* intro = nullptr;   // the start-up intro, when this build has one
};

struct StartSceneOptions {
  // Whether to lay the start-up intro over the home screen when this build
  // has one (tests of the home screen alone leave it out).
  bool intro = true;
};

// Registers every component class the app's templates name, layer by layer.
void RegisterAppComponents(ComponentRegistry& registry);

// Builds the start scene: the home screen from "Prefabs/StartScene", then
// the controllers in the order in which each reads what the earlier ones set
// up (ScaleManager, DataManager, MainManager, AudioManager, FireBaseManager),
// then the start-up intro "Prefabs/IntroCanvas" on top when it exists. Every
// controller is created before this returns; they start with the first
// frame. Throws when a template or a catalog is broken.
StartScene BuildStartScene(Scene& scene, StartSceneOptions options = {});

// The templates a start reads before its first frame is shown, in the order
// it needs them: what is worth parsing ahead (TemplateLoader::ParseAhead).
std::vector<std::string> StartSceneTemplates();

}  // namespace earwise
