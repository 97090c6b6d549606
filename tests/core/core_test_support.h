#pragma once

#include <string>
#include <vector>

#include "core/data_manager.h"
#include "host/headless/headless_host.h"
#include "platform/view.h"

namespace earwise::test {

// Stands in for the home screen's maps: records what the rules asked of it,
// naming the map item it was handed ("-" when there was none).
class FakeMap : public Component, public LessonMapView {
 public:
  std::vector<std::string> calls;

  void UpdateStarPanel(int stage, int score, int stars) override {
    calls.push_back("stars " + std::to_string(stage) + " " + std::to_string(score) + " " + std::to_string(stars));
  }
  void UpdateStarChordPanel(int stage, int score, int stars) override {
    calls.push_back("chord stars " + std::to_string(stage) + " " + std::to_string(score) + " " + std::to_string(stars));
  }
  void EnableLesson(View* item, const LessonInformation&) override { calls.push_back("lesson " + Name(item)); }
  void EnableQuiz(View* item, const LessonInformation&) override { calls.push_back("quiz " + Name(item)); }
  void EnableChordLesson(View* item, const LessonChordInformation&) override {
    calls.push_back("chord lesson " + Name(item));
  }
  void EnableQuizChord(View* item, const LessonChordInformation&) override {
    calls.push_back("chord quiz " + Name(item));
  }

 private:
  static std::string Name(View* item) { return item ? item->name : "-"; }
};

// A headless app with the start scene's DataManager on the real catalogs.
struct CoreApp {
  CoreApp() { RegisterCoreComponents(host.registry()); }

  DataManager& Start() {
    View* root = host.scene().CreateRoot("Start");
    manager = root->AddComponent<DataManager>();
    return *manager;
  }
  DataManager& Restart() {
    host.Restart();
    return Start();
  }
  FakeMap& AddMap() {
    View* home = host.scene().CreateRoot("MainCanvas");
    map = home->AddComponent<FakeMap>();
    manager->SetLessonMap(map);
    return *map;
  }

  HeadlessHost host;
  DataManager* manager = nullptr;
  FakeMap* map = nullptr;
};

}  // namespace earwise::test
