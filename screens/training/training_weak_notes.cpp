// The weak-notes preset of the training screen: the notes a learner gets
// wrong most, each with the note it is taken for, ready to practise.
#include <algorithm>

#include "platform/controls.h"
#include "platform/view.h"
#include "screens/statistics/mixup_texts.h"
#include "screens/training/training_manager.h"

namespace earwise {

namespace {

constexpr size_t kMaxSelected = 4;

bool IsOn(const Ref<View>& view) { return view && view->toggle && view->toggle->isOn; }

}  // namespace

// Training changes no record, so what the panel offers is settled when the
// screen opens.
void TrainingManager::ShowWeakNotesOffer() {
  const WeakNotesOffer offer = CurrentWeakNotes();
  if (weakNotesButton) weakNotesButton->SetActive(!offer.notes.empty());
  if (weakNotesText) {
    weakNotesText->SetActive(offer.notes.empty());
    SetLabel(weakNotesText, offer.reason);
  }
}

void TrainingManager::PractiseWeakNotes() {
  const WeakNotesOffer offer = CurrentWeakNotes();
  if (!offer.notes.empty()) PresetNotes(offer.notes);
}

// The toggles keep between one and four notes on and report each change to
// the selection rule, so the preset goes through them in an order the rule
// never has to correct: first everything else off (the rule keeps a last
// note on), then the preset on, then the kept note off.
void TrainingManager::PresetNotes(const std::vector<int>& notes) {
  std::vector<int> preset;
  for (int note : notes)
    if (note >= 0 && note < static_cast<int>(noteToggle.size()) && preset.size() < kMaxSelected &&
        std::find(preset.begin(), preset.end(), note) == preset.end())
      preset.push_back(note);
  if (preset.empty()) return;
  if (Mode != 0) {
    ShowNoteGroupAtOnce();
    ResetMaxQuestion();
  }
  const auto inPreset = [&](int note) { return std::find(preset.begin(), preset.end(), note) != preset.end(); };
  const auto turn = [&](int note, bool on) {
    const Ref<View>& toggle = noteToggle[static_cast<size_t>(note)];
    if (toggle && IsOn(toggle) != on) SetToggleIsOn(*toggle, on);
  };
  for (int note : std::vector<int>(noteSelecteds))
    if (!inPreset(note)) turn(note, false);
  for (int note : preset) turn(note, true);
  for (int note : std::vector<int>(noteSelecteds))
    if (!inPreset(note)) turn(note, false);
}

}  // namespace earwise
