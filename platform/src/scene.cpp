/*
 * Owns a forest of views with their components and drives it one frame at a time. AdvanceFrame
 * moves the clock, runs posted work, fixed steps, frame callbacks, routines and animations in that
 * order, and deletes what was destroyed at the very end. Callbacks may add, hide or destroy almost
 * anything while a list is being walked, so the passes work on weak references or indices and test
 * each object again before calling it. Destroyed objects first read as dead and wait in two
 * graveyards, which keeps their memory valid for callers still on the stack. NextWork reports when
 * the scene next has something to do, and AdvanceFrame uses it to skip fixed steps after a rest.
 */
#include "platform/scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/template.h"

namespace earwise {

namespace {
// Tolerance for comparing accumulated float time with deadlines, so that 50
// steps of 0.02 s count as one second.
constexpr double kTimeEpsilon = 1e-9;
}  // namespace

Scene::Scene(Services services) : services_(services) {}

// Views go first, so each OnDestroy still finds the scene's routines and lists in place.
// DestroyViewNow must take the front root out of roots_, or this loop would not end. Routines left
// over are released next, and the graveyards are emptied last.
Scene::~Scene() {
  while (!roots_.empty()) DestroyViewNow(*roots_.front());
  for (auto& slot : routines_) ReleaseRoutine(*slot);
  routines_.clear();
  graveyardComponents_.clear();
  graveyardViews_.clear();
}

// --- views -----------------------------------------------------------------

View* Scene::CreateRoot(std::string name) {
  roots_.push_back(std::make_unique<View>(*this, std::move(name)));
  // A root is a canvas: it fills the screen (in canvas units).
  RectData& rect = roots_.back()->rect;
  rect.anchorMin = {0, 0};
  rect.anchorMax = {1, 1};
  rect.sizeDelta = {0, 0};
  return roots_.back().get();
}

namespace {
// Depth first, a parent before its children, and the first match wins. A hidden view ends the
// search of its whole branch, so a shown child of a hidden parent is not found.
View* FindShown(const View& view, std::string_view name) {
  if (!view.activeSelf() || !view.IsAlive()) return nullptr;
  if (view.name == name) return const_cast<View*>(&view);
  for (const auto& child : view.children())
    if (View* found = FindShown(*child, name)) return found;
  return nullptr;
}

void CollectShown(View& view, std::vector<Ref<View>>& out) {
  if (!view.activeSelf() || !view.IsAlive()) return;
  out.emplace_back(&view);
  for (const auto& child : view.children()) CollectShown(*child, out);
}
}  // namespace

View* Scene::Find(std::string_view name) const {
  for (const auto& root : roots_)
    if (View* found = FindShown(*root, name)) return found;
  return nullptr;
}

View* Scene::Instantiate(const std::string& resourcePath, View* parent) {
  if (!templates_) {
    // The loader is made on first use and kept, so templates parsed for one call are reused by the
    // next.
    if (!services_.resources || !services_.registry)
      throw TemplateError("cannot load \"" + resourcePath + "\": the scene has no resources or registry");
    templates_ = std::make_unique<TemplateLoader>(*services_.resources, *services_.registry);
  }
  return templates_->Instantiate(*this, resourcePath, parent);
}

void Scene::Broadcast(View& from, std::string_view name) {
  if (!from.activeInHierarchy() || !services_.registry) return;
  // Views and then components are listed as weak references before anything is called, because an
  // operation may destroy or add either. What died meanwhile is skipped; a view hidden meanwhile
  // still gets its call, as being shown is tested only while collecting.
  std::vector<Ref<View>> views;
  CollectShown(from, views);
  for (const auto& view : views) {
    if (!view) continue;
    std::vector<Ref<Component>> components;
    for (const auto& c : view->components()) components.emplace_back(c.get());
    for (const auto& c : components) {
      if (!c || !c->created_) continue;
      const ClassInfo* info = services_.registry->Find(c->className_);
      if (!info) continue;
      auto op = info->operations.find(name);
      if (op != info->operations.end()) op->second(*c);
    }
  }
}

// Screen pixels divided by the root's scale: 1920 x 1080 at a scale of 1.5 gives a canvas of 1280
// x 720.
Vec2 Scene::CanvasSize(const View& root) const { return screenSize_ / ScaleFactor(root); }

float Scene::ScaleFactor(const View& root) const {
  if (!root.canvasScaler) return 1.0f;
  const CanvasScaler& scaler = *root.canvasScaler;
  // One remembered result, keyed by every input of the calculation, so a resized screen or an
  // edited scaler is noticed without being told. Roots with different scalers share this one entry
  // and replace each other's.
  ScaleMemo& memo = scaleMemo_;
  if (memo.screen.x != screenSize_.x || memo.screen.y != screenSize_.y ||
      memo.reference.x != scaler.referenceResolution.x || memo.reference.y != scaler.referenceResolution.y ||
      memo.match != scaler.matchWidthOrHeight)
    memo = {screenSize_, scaler.referenceResolution, scaler.matchWidthOrHeight, scaler.ScaleFactor(screenSize_)};
  return memo.scale;
}

// --- lifecycle -------------------------------------------------------------

void Scene::ComponentAttached(Component& component) {
  // A component attached by code rather than by a template may have no class name yet; Broadcast
  // finds operations by that name, so it is filled in from the C++ type.
  if (component.className_.empty() && services_.registry)
    if (const ClassInfo* info = services_.registry->FindByType(typeid(component))) component.className_ = info->name;
  // Under a hold or a hidden parent the component is left uncreated for CreateComponentsBelow to
  // pick up. The flag is set before OnCreate, so a nested pass started from inside it does not
  // create the component twice.
  if (holdCreation == 0 && component.view().activeInHierarchy()) {
    component.created_ = true;
    toStart_.emplace_back(&component);
    component.OnCreate();
  }
}

void Scene::CreateComponentsBelow(View& view) {
  if (holdCreation > 0 || !view.activeSelf() || !view.IsAlive()) return;
  Ref<View> keep(&view);
  // Walked by index with the size read each time, since OnCreate may attach more components and
  // move the vector's storage. Those added are reached too, and skipped if already created.
  for (size_t i = 0; i < view.components_.size(); ++i) {
    Component& c = *view.components_[i];
    if (c.created_ || c.destroyed_) continue;
    c.created_ = true;
    toStart_.emplace_back(&c);
    c.OnCreate();
    if (!keep) return;  // the component destroyed its own view
  }
  for (size_t i = 0; i < view.children_.size(); ++i) {
    Ref<View> child(view.children_[i].get());
    CreateComponentsBelow(*child);
    if (!keep) return;
  }
}

void Scene::StartPending() {
  // Repeats while a pass starts something, because OnStart may attach components that should start
  // in the same call. Hidden or disabled ones go back on the list without counting as progress;
  // otherwise one of them would keep this loop turning forever.
  bool progress = true;
  while (progress && !toStart_.empty()) {
    progress = false;
    std::vector<Ref<Component>> batch;
    // The list is emptied by a swap first, so that OnStart can append to toStart_ while the batch
    // is walked.
    batch.swap(toStart_);
    for (auto& ref : batch) {
      Component* c = ref.get();
      if (!c || c->started_) continue;
      if (!c->enabled || !c->view().activeInHierarchy()) {
        toStart_.push_back(ref);  // starts when it is first shown
        continue;
      }
      c->started_ = true;
      progress = true;
      c->OnStart();
    }
  }
}

void Scene::CollectLive(const View& view, std::vector<Ref<Component>>& out) {
  if (!view.activeSelf()) return;
  for (const auto& c : view.components()) out.emplace_back(c.get());
  for (const auto& child : view.children()) CollectLive(*child, out);
}

void Scene::CollectLive(std::vector<Ref<Component>>& out) const {
  for (const auto& root : roots_) CollectLive(*root, out);
}

void Scene::RunUpdates(void (Component::*callback)()) {
  StartPending();
  // The list is fixed before the first callback: components attached during the pass wait for the
  // next one. Each is tested again just before its call, since an earlier callback may have
  // destroyed, disabled or hidden it.
  std::vector<Ref<Component>> live;
  CollectLive(live);
  for (auto& ref : live) {
    Component* c = ref.get();
    if (c && c->started_ && c->enabled && c->view().activeInHierarchy()) (c->*callback)();
  }
  FlushDestructions();
}

void Scene::RunFixedStep() { RunUpdates(&Component::OnFixedStep); }

void Scene::RunFrameUpdates() { RunUpdates(&Component::OnFrame); }

// --- loop ------------------------------------------------------------------

void Scene::AdvanceFrame(double realSeconds) {
  // A clock that jumps back counts as no time passed, so scene time is not driven backwards by it.
  realSeconds = std::max(0.0, realSeconds);
  double scaled = realSeconds * clock_.timeScale;
  clock_.unscaledDeltaTime = realSeconds;
  clock_.deltaTime = scaled;
  clock_.time += scaled;
  ++clock_.frameCount;

  mainThread_.RunPending();
  FlushDestructions();

  accumulator_ += scaled;
  if (clock_.fixedDeltaTime > 0 && !NextWork().busy) {
    // Resting since the last frame: only the last step owed is run, for
    // whatever arrived with this frame (a key, the back key).
    while (accumulator_ + kTimeEpsilon >= 2 * clock_.fixedDeltaTime) {
      // With steps of 0.02 s and 0.1 s owed, four steps are skipped and one is left for the loop
      // below. fixedTime still moves on for the skipped ones, so it agrees with the time that
      // passed.
      accumulator_ -= clock_.fixedDeltaTime;
      clock_.fixedTime += clock_.fixedDeltaTime;
      ++clock_.fixedStepsSkipped;
    }
  }
  int steps = 0;
  // What is less than a step stays owed: a busy scene given 0.05 s at 0.02 s a step runs two steps
  // and carries 0.01 s into the next frame. The test on fixedDeltaTime keeps a zero step from
  // looping.
  while (accumulator_ + kTimeEpsilon >= clock_.fixedDeltaTime && clock_.fixedDeltaTime > 0) {
    if (steps == clock_.maxFixedStepsPerFrame) {
      // Too far behind (a stall): drop the debt instead of spiralling.
      accumulator_ = 0;
      break;
    }
    accumulator_ -= clock_.fixedDeltaTime;
    clock_.fixedTime += clock_.fixedDeltaTime;
    ++steps;
    RunFixedStep();
  }
  clock_.fixedStepsLastFrame = steps;

  RunFrameUpdates();
  RunRoutines();
  FlushDestructions();
  AdvanceAnimations(scaled);
  // Freed only here, once no callback of this frame is running. A component that destroyed itself
  // or its view has by now returned from its own method.
  graveyardComponents_.clear();
  graveyardViews_.clear();
}

namespace {
void AdvanceAnimationsBelow(View& view, double dt) {
  // A hidden view holds its animations and those of its whole branch where they are; they go on
  // from there when it is shown again.
  if (!view.activeSelf()) return;
  if (view.animation && view.animation->playing) view.animation->Advance(static_cast<float>(dt));
  for (const auto& child : view.children()) AdvanceAnimationsBelow(*child, dt);
}
}  // namespace

void Scene::AdvanceAnimations(double dt) {
  for (const auto& root : roots_) AdvanceAnimationsBelow(*root, dt);
}

// --- scheduling --------------------------------------------------------------

namespace {
bool AnimationPlayingBelow(const View& view) {
  if (!view.activeSelf()) return false;
  if (view.animation && view.animation->playing) return true;
  for (const auto& child : view.children())
    if (AnimationPlayingBelow(*child)) return true;
  return false;
}

bool BusyBelow(const View& view) {
  if (!view.activeSelf()) return false;
  for (const auto& c : view.components())
    if (c->IsAlive() && c->started() && c->enabled && c->Busy()) return true;
  for (const auto& child : view.children())
    if (BusyBelow(*child)) return true;
  return false;
}
}  // namespace

// Answers "busy" when the next frame has work at once, otherwise gives the earliest deadline among
// sleeping routines and delayed destructions, or infinity when there is none. Deadlines are in
// scaled scene time.
Scene::Schedule Scene::NextWork() const {
  Schedule next;
  next.nextDeadline = std::numeric_limits<double>::infinity();
  auto busy = [&] {
    next.busy = true;
    next.nextDeadline = clock_.time;
    return next;
  };
  if (mainThread_.HasPending()) return busy();
  for (const auto& ref : toStart_) {
    const Component* c = ref.get();
    // A component waiting to be shown or enabled does not count, or a hidden one would keep the
    // scene busy for as long as it stays hidden.
    if (c && !c->started_ && c->enabled && c->view().activeInHierarchy()) return busy();
  }
  for (const auto& root : roots_)
    if (BusyBelow(*root) || AnimationPlayingBelow(*root)) return busy();
  for (const auto& slot : routines_) {
    if (!slot->handle || slot->cancelled || !slot->owner) continue;
    const auto& promise = slot->handle.promise();
    // Zero or more means a wait for the next frame, which has no time to sleep until.
    if (promise.wakeFrame >= 0) return busy();
    next.nextDeadline = std::min(next.nextDeadline, promise.wakeTime);
  }
  for (const auto& pending : pendingDestroy_)
    if (pending.target->target) next.nextDeadline = std::min(next.nextDeadline, pending.due);
  return next;
}

double Scene::SecondsUntilWork() const {
  Schedule next = NextWork();
  if (next.busy) return 0;
  if (clock_.timeScale <= 0 || std::isinf(next.nextDeadline)) return std::numeric_limits<double>::infinity();
  // Scene time back to real time: a deadline at 12 s with the clock at 10 s and a timeScale of 2
  // is one real second away. A stopped clock never gets there, hence infinity above.
  return std::max(0.0, (next.nextDeadline - clock_.time) / clock_.timeScale);
}

// --- destruction -----------------------------------------------------------

void Scene::Destroy(Object* target, double delay) {
  if (!target || !target->IsAlive()) return;
  // Even a delay of zero waits for the next flush. The liveness record is kept rather than the
  // pointer, so an object destroyed earlier by other means is noticed and dropped from the list.
  pendingDestroy_.push_back({target->liveness(), clock_.time + std::max(0.0, delay)});
}

void Scene::DestroyNow(Object* target) {
  if (!target || !target->IsAlive()) return;
  if (auto* view = dynamic_cast<View*>(target)) {
    DestroyViewNow(*view);
  } else if (auto* component = dynamic_cast<Component*>(target)) {
    DestroyComponentNow(*component);
  }
}

void Scene::FlushDestructions() {
  // An OnDestroy that leads back here returns at once; whatever it queued is picked up by the loop
  // already running.
  if (destroying_) return;
  destroying_ = true;
  bool any = true;
  while (any) {
    any = false;
    for (size_t i = 0; i < pendingDestroy_.size(); ++i) {
      if (!pendingDestroy_[i].target->target) {
        // The step back may wrap below zero at the first entry; the loop's increment brings it to
        // 0 again, which is the entry that moved into the gap.
        pendingDestroy_.erase(pendingDestroy_.begin() + static_cast<long>(i--));
        continue;
      }
      if (pendingDestroy_[i].due > clock_.time + kTimeEpsilon) continue;
      Object* target = pendingDestroy_[i].target->target;
      // Taken off the list before the call, because OnDestroy may queue more and move the entries.
      pendingDestroy_.erase(pendingDestroy_.begin() + static_cast<long>(i));
      DestroyNow(target);
      any = true;
      break;  // the list may have changed under us
    }
  }
  destroying_ = false;
}

// Parents before children. Marking a component first keeps a nested destruction from calling
// OnDestroy twice, and its routines are stopped before OnDestroy runs. One that was never created
// gets no OnDestroy.
void Scene::RunOnDestroy(View& view) {
  for (size_t i = 0; i < view.components_.size(); ++i) {
    Component& c = *view.components_[i];
    if (c.destroyed_) continue;
    c.destroyed_ = true;
    StopRoutines(c);
    if (c.created_) c.OnDestroy();
  }
  for (size_t i = 0; i < view.children_.size(); ++i) RunOnDestroy(*view.children_[i]);
}

namespace {
void MarkDeadBelow(View& view) {
  for (const auto& c : view.components()) c->MarkDead();
  for (const auto& child : view.children()) MarkDeadBelow(*child);
  view.MarkDead();
}
}  // namespace

void Scene::DestroyViewNow(View& view) {
  Ref<View> keep(&view);
  // Every OnDestroy below runs while the whole subtree is still reachable,
  // so a controller can tidy up its own views; then everything reads empty.
  RunOnDestroy(view);
  if (!keep) return;  // an OnDestroy already finished the job
  MarkDeadBelow(view);
  // The graveyard takes over the whole subtree, so a component that asked for this can still
  // return into its own method.
  if (auto owned = view.DetachFromParent()) graveyardViews_.push_back(std::move(owned));
}

void Scene::DestroyComponentNow(Component& component) {
  if (component.destroyed_) return;
  component.destroyed_ = true;
  StopRoutines(component);
  if (component.created_) component.OnDestroy();
  component.MarkDead();
  auto& list = component.view().components_;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == &component) {
      // Moved rather than deleted, since the component may be the one calling.
      graveyardComponents_.push_back(std::move(*it));
      list.erase(it);
      break;
    }
  }
}

// --- routines --------------------------------------------------------------

RoutineId Scene::StartRoutine(Component& owner, Routine routine) {
  Routine::Handle handle = routine.release();
  if (!handle) return 0;
  // Set before the first resume: both kinds of wait read the scene's clock through the promise.
  handle.promise().scene = this;
  auto slot = std::make_unique<RoutineSlot>();
  slot->id = nextRoutineId_++;
  slot->owner = Ref<Component>(&owner);
  slot->handle = handle;
  RoutineId id = slot->id;
  routines_.push_back(std::move(slot));
  // Runs at once up to the first wait, like a plain call.
  ResumeRoutine(*routines_.back());
  return id;
}

void Scene::ResumeRoutine(RoutineSlot& slot) {
  slot.running = true;
  slot.handle.resume();
  slot.running = false;
  if (slot.cancelled || slot.handle.done()) {
    // The error lives in the coroutine's frame, so it is logged before ReleaseRoutine destroys
    // that frame. A failed routine ends alone; the scene goes on.
    if (slot.handle.promise().error && services_.log) {
      try {
        std::rethrow_exception(slot.handle.promise().error);
      } catch (const std::exception& e) {
        services_.log->Error(std::string("routine failed: ") + e.what());
      } catch (...) {
        services_.log->Error("routine failed");
      }
    }
    ReleaseRoutine(slot);
  }
}

void Scene::ReleaseRoutine(RoutineSlot& slot) {
  // A coroutine may not be destroyed while it runs, as when a routine stops itself or destroys its
  // owner. It is only marked here, and ResumeRoutine releases it once control is back. A released
  // slot stays in the list with an empty handle until RunRoutines drops it.
  if (slot.running) {
    slot.cancelled = true;  // freed once it is back at a wait
    return;
  }
  if (slot.handle) slot.handle.destroy();
  slot.handle = {};
}

void Scene::StopRoutine(RoutineId id) {
  for (auto& slot : routines_)
    if (slot->id == id && slot->handle) ReleaseRoutine(*slot);
}

void Scene::StopRoutines(const Component& owner) {
  // Routines whose owner is already gone are released along with those of this owner.
  for (auto& slot : routines_)
    if (slot->handle && (slot->owner.get() == &owner || !slot->owner)) ReleaseRoutine(*slot);
}

void Scene::RunRoutines() {
  size_t count = routines_.size();  // routines started during this pass wait a frame
  for (size_t i = 0; i < count; ++i) {
    RoutineSlot& slot = *routines_[i];
    if (!slot.handle || slot.cancelled) continue;
    if (!slot.owner) {
      ReleaseRoutine(slot);
      continue;
    }
    auto& promise = slot.handle.promise();
    // A routine that reached its wait during this frame is left for a later one, even if it waits
    // zero seconds.
    if (promise.suspendedFrame >= clock_.frameCount) continue;
    // A wait for the next frame made in frame 10 is due in frame 11; a timed wait is due once the
    // clock reaches its wake time.
    bool due =
        promise.wakeFrame >= 0 ? clock_.frameCount > promise.wakeFrame : clock_.time + kTimeEpsilon >= promise.wakeTime;
    if (due) ResumeRoutine(slot);
  }
  // Emptied slots are removed after the pass, so the indices above hold while routines stop each
  // other.
  std::erase_if(routines_, [](const auto& slot) { return !slot->handle; });
}

void WaitSeconds::await_suspend(Routine::Handle h) const noexcept {
  auto& promise = h.promise();
  // Minus one tells RunRoutines to go by wakeTime. The wait is measured on the scaled clock, so it
  // stretches when timeScale falls and stands still at zero.
  promise.wakeFrame = -1;
  promise.wakeTime = promise.scene->clock().time + seconds;
  promise.suspendedFrame = promise.scene->clock().frameCount;
}

void NextFrame::await_suspend(Routine::Handle h) const noexcept {
  auto& promise = h.promise();
  promise.wakeFrame = promise.scene->clock().frameCount;
  promise.suspendedFrame = promise.scene->clock().frameCount;
}

}  // namespace earwise
