/*
 * Gives a component its way to everything outside itself. Each accessor goes through the owning
 * view to its scene, and on to the scene's services, clock or routines. Services are dereferenced
 * without a check, so they must be set before a component asks for them; only text metrics has a
 * fallback.
 */
#include "platform/component.h"

#include "platform/scene.h"

namespace earwise {

Scene& Component::scene() const { return view_->scene(); }

RoutineId Component::StartRoutine(Routine routine) { return scene().StartRoutine(*this, std::move(routine)); }
void Component::StopRoutine(RoutineId id) { scene().StopRoutine(id); }
void Component::StopAllRoutines() { scene().StopRoutines(*this); }

KeyValueStore& Component::store() const { return *scene().services().store; }
Random& Component::random() const { return *scene().services().random; }
Device& Component::device() const { return *scene().services().device; }
AudioSystem& Component::audio() const { return *scene().services().audio; }
Log& Component::log() const { return *scene().services().log; }
Resources& Component::resources() const { return *scene().services().resources; }
const TextMetrics& Component::textMetrics() const {
  // Asked anew at each call, so the estimate gives way once the host reports itself available.
  const TextMetrics* host = scene().services().text;
  if (host && host->Available()) return *host;
  return EstimatedTextMetrics::Shared();
}
double Component::fixedDeltaTime() const { return scene().clock().fixedDeltaTime; }
double Component::deltaTime() const { return scene().clock().deltaTime; }

}  // namespace earwise
