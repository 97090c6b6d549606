#pragma once

#include <string>

#include "platform/ref.h"
#include "platform/routine.h"

namespace earwise {

class View;
class Scene;
class KeyValueStore;
class Random;
class Device;
class AudioSystem;
class Log;
class Resources;
class TextMetrics;

// The base of every controller. The scene calls, in this order:
//   OnCreate    once, when the component's view is live and shown (at once
//               when added to a shown view, or when a template instance is
//               complete, or when a hidden view is first shown);
//   OnStart     once, before the first fixed step or frame the component sees;
//   OnFixedStep every fixed step while its view is shown and it is enabled;
//   OnFrame     every frame, likewise;
//   OnDestroy   once, when its destruction takes effect (only if created).
// Nothing runs on a destroyed component, and every Ref to it reads empty.
class Component : public Object {
 public:
  ~Component() override = default;

  View& view() const { return *view_; }
  Scene& scene() const;
  bool enabled = true;
  bool created() const { return created_; }
  bool started() const { return started_; }
  // The registered class name ("LessonManager"), empty when unregistered.
  const std::string& className() const { return className_; }

  // Whether this component has work to do every step or frame: false when it
  // has neither an OnFixedStep nor an OnFrame of its own (it acts only on
  // calls and routines), or when its own say it has nothing to do now.
  // While no component of a scene is busy the host may sleep, and the
  // steps it skips would have changed nothing.
  bool Busy() const { return !(steplessSeen_ && framelessSeen_) && !Resting(); }

  // Starts a timed routine owned by this component; it dies with it.
  RoutineId StartRoutine(Routine routine);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();

 protected:
  virtual void OnCreate() {}
  virtual void OnStart() {}
  // These two note that they were not overridden, which is how the scene
  // learns that a component needs no steps or no frames.
  virtual void OnFixedStep() { steplessSeen_ = true; }
  virtual void OnFrame() { framelessSeen_ = true; }
  // A component with a step or frame of its own says here when that step
  // would change nothing (a screen resting until the user acts, with no
  // glide, countdown or sound to follow). Input, routines and animations
  // wake the scene by themselves, so "until the next tap" is enough.
  virtual bool Resting() const { return false; }
  virtual void OnDestroy() {}

  // Shortcuts to the host's services.
  KeyValueStore& store() const;
  Random& random() const;
  Device& device() const;
  AudioSystem& audio() const;
  Log& log() const;
  Resources& resources() const;
  // The host's text measurement, or the estimate where it has no fonts.
  const TextMetrics& textMetrics() const;
  double fixedDeltaTime() const;  // seconds, scaled step length
  double deltaTime() const;       // seconds, scaled frame time

 private:
  friend class Scene;
  friend class View;
  friend class ComponentRegistry;
  View* view_ = nullptr;
  bool created_ = false;
  bool started_ = false;
  bool destroyed_ = false;
  bool steplessSeen_ = false;
  bool framelessSeen_ = false;
  std::string className_;
};

}  // namespace earwise
