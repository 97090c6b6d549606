/*
 * Supplies components whose behaviour tests can observe: lifecycle calls, operations and
 * broadcasts turn into strings in one shared log. Describe ties the names used in templates and
 * broadcasts to members, and RegisterTestComponents must run on a host's registry before a
 * template naming these classes is loaded. Tests clear the log, act, then compare the list, which
 * checks order too.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/view.h"

namespace earwise::test {

// Every lifecycle call of every Probe, as "name:event", in order.
inline std::vector<std::string>& Events() {
  // A static inside an inline function is one object for the whole program, so all test files that
  // include this header share it.
  static std::vector<std::string> events;
  return events;
}

enum class Colour { Red, Green, Blue };

// A component that records what happens to it and offers a few operations
// and fields for templates to bind.
class Probe : public Component {
 public:
  std::string tag = "probe";
  int number = 0;
  float speed = 0;
  bool flag = false;
  Colour colour = Colour::Red;
  Color tint;
  Ref<View> target;
  std::vector<Ref<View>> targets;
  int pressed = 0;
  int lastArg = -1;

  static void Describe(ClassBuilder<Probe>& c) {
    c.Field("tag", &Probe::tag)
        .Field("number", &Probe::number)
        .Field("speed", &Probe::speed)
        .Field("flag", &Probe::flag)
        .Field("tint", &Probe::tint)
        .Field("target", &Probe::target)
        .Field("targets", &Probe::targets)
        .EnumField("colour", &Probe::colour, {{"Red", Colour::Red}, {"Green", Colour::Green}, {"Blue", Colour::Blue}})
        .Operation("Press", &Probe::Press)
        .Operation("Select", &Probe::Select)
        .Handler("Ping", &Probe::Ping);
  }

  void Press() {
    ++pressed;
    Events().push_back(tag + ":press");
  }
  // With tag "probe", Select(2) logs "probe:select2".
  void Select(int arg) {
    lastArg = arg;
    Events().push_back(tag + ":select" + std::to_string(arg));
  }
  void Ping() { Events().push_back(tag + ":ping"); }

 protected:
  void OnCreate() override { Events().push_back(tag + ":create"); }
  void OnStart() override { Events().push_back(tag + ":start"); }
  void OnFixedStep() override {
    ++fixedSteps;
    if (logSteps) Events().push_back(tag + ":fixed");
  }
  void OnFrame() override {
    ++frames;
    if (logSteps) Events().push_back(tag + ":frame");
  }
  void OnDestroy() override { Events().push_back(tag + ":destroy"); }

 public:
  int fixedSteps = 0;
  int frames = 0;
  // Off by default, because an entry for each step would swamp the lists tests compare; the two
  // counters run either way.
  bool logSteps = false;
};

// A second class, so broadcasts and bindings can tell classes apart.
class Other : public Component {
 public:
  static void Describe(ClassBuilder<Other>& c) { c.Handler("Ping", &Other::Ping); }
  void Ping() { Events().push_back("other:ping"); }
};

inline void RegisterTestComponents(ComponentRegistry& registry) {
  registry.Register<Probe>("Probe");
  registry.Register<Other>("Other");
}

}  // namespace earwise::test
