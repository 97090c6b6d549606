/*
 * Tells the user when a save fails and when it succeeds later. WatchSaves puts the notice in the
 * scene, then gives the store a listener that writes to the log and calls Show on the notice held
 * in `instance`. Show and HideLater share `hide_`, the id of the pending hide.
 */
#include "save_notice.h"

#include "host/store/retrying_store.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/view.h"

namespace earwise {

Ref<SaveNotice> SaveNotice::instance;

void SaveNotice::Describe(ClassBuilder<SaveNotice>& c) {
  c.Field("panel", &SaveNotice::panel)
      .Field("message", &SaveNotice::message)
      .Field("showSeconds", &SaveNotice::showSeconds);
}

void SaveNotice::OnCreate() {
  // The first notice stays in charge; a later duplicate destroys its own view and leaves
  // `instance` alone.
  if (instance && instance.get() != this) {
    scene().Destroy(&view());
    return;
  }
  instance = this;
  if (panel) panel->SetActive(false);
}

void SaveNotice::OnDestroy() {
  if (instance.get() == this) instance.reset();
}

std::string SaveNotice::FailedText(bool diskFull) {
  return std::string(diskFull ? "Not saved: the disk is full." : "Not saved: the profile cannot be written.") +
         "\nProgress kept for the next save.";
}

std::string SaveNotice::SavedText() { return "Your progress is saved."; }

bool SaveNotice::shown() const { return panel && panel->activeSelf(); }

void SaveNotice::Show(const std::string& text, double seconds) {
  if (!panel) return;
  if (message && message->label) message->label->text = text;
  panel->SetActive(true);
  // Without this, a message shown 4 seconds into a 5 second one would vanish after 1 second.
  if (hide_) StopRoutine(hide_);
  hide_ = StartRoutine(HideLater(seconds));
}

Routine SaveNotice::HideLater(double seconds) {
  co_await WaitSeconds{seconds};
  // Cleared so that the next Show does not stop a finished routine.
  hide_ = 0;
  if (panel) panel->SetActive(false);
}

void WatchSaves(Scene& scene, RetryingStore& store) {
  scene.Instantiate("Prefabs/SaveNotice", nullptr);
  Log* log = scene.services().log;
  auto tell = [log](const RetryingStore::Trouble& trouble) {
    if (log) {
      if (trouble.failing) log->Error("could not save, keeping the progress to try again: " + trouble.reason);
      else log->Info("the progress held back is saved now");
    }
    // Looked up at each report, because the notice can be destroyed while the listener stays set.
    SaveNotice* notice = SaveNotice::instance.get();
    if (!notice) return;
    if (trouble.failing) notice->Show(SaveNotice::FailedText(trouble.diskFull), notice->showSeconds);
    else notice->Show(SaveNotice::SavedText(), 2);
  };
  // The start itself writes settings; one that failed before the notice
  // existed is told now.
  if (store.failing()) tell(store.trouble());
  store.SetListener(tell);
}

}  // namespace earwise
