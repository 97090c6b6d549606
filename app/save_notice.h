#pragma once

#include <string>

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/routine.h"

namespace earwise {

class RetryingStore;
class Scene;

// A short line over every screen when a save could not be written, and once
// more when the held progress has reached the disk after all. It never takes
// a touch, so the screen beneath stays usable.
class SaveNotice : public Component {
 public:
  Ref<View> panel;
  Ref<View> message;
  double showSeconds = 5;
  static Ref<SaveNotice> instance;

  static void Describe(ClassBuilder<SaveNotice>& c);

  void Show(const std::string& text, double seconds);
  bool shown() const;

  static std::string FailedText(bool diskFull);
  static std::string SavedText();

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  Routine HideLater(double seconds);
  RoutineId hide_ = 0;
};

// Puts the notice from "Prefabs/SaveNotice" over `scene` and tells it, and
// the log, whenever `store` holds a write back or gets rid of the last one
// (and at once, when a write of the start has already failed).
void WatchSaves(Scene& scene, RetryingStore& store);

}  // namespace earwise
