#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/routine.h"
#include "platform/services.h"
#include "platform/view.h"

namespace earwise {

class TemplateLoader;

// The clock of a scene. `time` is scaled time in seconds; a `timeScale` of 0
// stops it, and with it fixed steps and routine waits.
struct Clock {
  double fixedDeltaTime = 0.02;  // seconds per fixed step
  double deltaTime = 0;          // scaled seconds of the current frame
  double unscaledDeltaTime = 0;
  double timeScale = 1;
  double time = 0;       // scaled seconds since the scene began
  double fixedTime = 0;  // scaled time of the last fixed step
  int64_t frameCount = 0;
  int maxFixedStepsPerFrame = 8;  // catch-up cap after a slow frame
  int fixedStepsLastFrame = 0;    // steps run in the last frame
  int64_t fixedStepsSkipped = 0;  // steps counted while the scene rested
};

// The live world: the view tree, the component lifecycle, timed routines,
// deferred destruction and the loop that drives them.
//
// One frame (AdvanceFrame) runs, in order:
//   1. work posted to the main-thread queue;
//   2. as many fixed steps as the scaled time owes (capped); each starts the
//      components that have not started yet, calls OnFixedStep, then applies
//      the destructions that are due;
//   3. pending starts, then OnFrame of every component, then destructions;
//   4. routines whose wait is over, then destructions;
//   5. view animations advance.
// Steps that fall in a stretch where nothing was busy (a host that slept
// until the next deadline or input) are counted without being run: they
// would have changed nothing, and the fixed-step clock stays exact.
// Input from a host is delivered between frames and followed by a
// destruction pass too, so a view destroyed by a button press is gone before
// the next fixed step.
class Scene {
 public:
  explicit Scene(Services services);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  Services& services() { return services_; }
  Clock& clock() { return clock_; }
  const Clock& clock() const { return clock_; }
  MainThreadQueue& mainThread() { return mainThread_; }

  // --- views ---
  View* CreateRoot(std::string name);
  const std::vector<std::unique_ptr<View>>& roots() const { return roots_; }
  // The first view of that name shown in the hierarchy (depth first, in
  // tree order); hidden views are not found.
  View* Find(std::string_view name) const;
  // Instantiates the view template at `resourcePath` ("Prefabs/LessonPanel")
  // under `parent`; the instance's root is named "<Template>(Clone)". Throws
  // TemplateError naming the file and the view when the template is wrong.
  View* Instantiate(const std::string& resourcePath, View* parent);

  // Calls the broadcast handler `name` on every component of every shown
  // view from `from` down (including `from`).
  void Broadcast(View& from, std::string_view name);

  // --- destruction ---
  // Destroys a view (with everything below it) or a component after `delay`
  // scaled seconds; it takes effect at the next destruction pass once due.
  void Destroy(Object* target, double delay = 0);
  // Destroys at once: OnDestroy runs and references read empty before this
  // returns. The memory is kept until the end of the frame.
  void DestroyNow(Object* target);

  // --- loop ---
  // Advances by `realSeconds` of wall-clock time: see the class comment.
  void AdvanceFrame(double realSeconds);
  // The destruction pass hosts run after delivering input.
  void ApplyDestructions() { FlushDestructions(); }
  void SetScreenSize(Vec2 pixels) { screenSize_ = pixels; }
  Vec2 screenSize() const { return screenSize_; }
  // The size of a root view's parent space in canvas units: the screen divided
  // by the scale factor of the root's canvas scaler (or the screen itself).
  Vec2 CanvasSize(const View& root) const;
  float ScaleFactor(const View& root) const;

  // --- scheduling: what a host may sleep through ---
  // When the scene next has work. It is busy when something is due at every
  // frame: a component to start, a busy component (see Component::Busy), a
  // playing view animation, a routine waiting for the next frame, work posted
  // from another thread. Otherwise only the deadlines count: the earliest
  // routine wait or delayed destruction, in scaled seconds of clock().time
  // (infinity when there is none). Input wakes a scene by itself.
  struct Schedule {
    bool busy = false;
    double nextDeadline = 0;
  };
  Schedule NextWork() const;
  // Real seconds a host may wait before the next frame has anything to do:
  // 0 when busy, infinity when nothing is due (or scaled time stands still).
  double SecondsUntilWork() const;

  // --- routines (normally through Component::StartRoutine) ---
  RoutineId StartRoutine(Component& owner, Routine routine);
  void StopRoutine(RoutineId id);
  void StopRoutines(const Component& owner);

  // --- used by views and the template loader ---
  void ComponentAttached(Component& component);
  void CreateComponentsBelow(View& view);
  // While > 0, attaching components does not create them yet (a template is
  // being built and its fields are not set).
  int holdCreation = 0;

 private:
  friend class View;
  struct Pending {
    std::shared_ptr<Liveness> target;
    double due = 0;
  };
  struct RoutineSlot {
    RoutineId id = 0;
    Ref<Component> owner;
    Routine::Handle handle;
    bool running = false;
    bool cancelled = false;
  };

  void RunFixedStep();
  void RunUpdates(void (Component::*callback)());
  void RunFrameUpdates();
  void RunRoutines();
  void AdvanceAnimations(double dt);
  void StartPending();
  void FlushDestructions();
  void DestroyViewNow(View& view);
  void DestroyComponentNow(Component& component);
  void RunOnDestroy(View& view);
  void ResumeRoutine(RoutineSlot& slot);
  void ReleaseRoutine(RoutineSlot& slot);
  void CollectLive(std::vector<Ref<Component>>& out) const;
  static void CollectLive(const View& view, std::vector<Ref<Component>>& out);

  Services services_;
  Clock clock_;
  MainThreadQueue mainThread_;
  Vec2 screenSize_{640, 1136};
  // The last scale worked out and what it came from: every view's layout
  // asks for its root's, and each asking takes a logarithm and a power.
  struct ScaleMemo {
    Vec2 screen{0, 0};
    Vec2 reference{0, 0};
    float match = -1;
    float scale = 1;
  };
  mutable ScaleMemo scaleMemo_;
  double accumulator_ = 0;
  std::vector<std::unique_ptr<View>> roots_;
  std::vector<Ref<Component>> toStart_;
  std::vector<Pending> pendingDestroy_;
  std::vector<std::unique_ptr<View>> graveyardViews_;
  std::vector<std::unique_ptr<Component>> graveyardComponents_;
  std::vector<std::unique_ptr<RoutineSlot>> routines_;
  std::unique_ptr<TemplateLoader> templates_;
  RoutineId nextRoutineId_ = 1;
  bool destroying_ = false;
};

}  // namespace earwise
