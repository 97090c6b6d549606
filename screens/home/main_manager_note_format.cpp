#include <algorithm>
#include <string>

#include "core/data_manager.h"
#include "keyboard/keybord_note.h"
#include "platform/controls.h"
#include "platform/store.h"
#include "platform/view.h"
#include "screens/home/home_views.h"
#include "screens/home/main_manager.h"

// The note-name format: flats or sharps, restored on creation and switched
// from the side menu's two toggles.
namespace earwise {

using home_views::kFinalChordQuizName;
using home_views::SetText;

namespace {

constexpr const char* kNoteFormatKey = "noteformat";
// Chord days 0 to 22 have no accidentals in their titles or chords.
constexpr size_t kFirstChordDayWithAccidentals = 23;

}  // namespace

void MainManager::RestoreNoteFormat() {
  toggleFlat = Need("ToggleFlat");
  toggleSharp = Need("ToggleSharp");
  if (!store().HasKey(kNoteFormatKey)) {
    SetToggleIsOn(*toggleFlat, true);
    store().SetInt(kNoteFormatKey, 0);
    KeybordNote::keyboardNoteFlat = true;
  } else if (store().GetInt(kNoteFormatKey) != 0) {
    SetToggleIsOn(*toggleSharp, true);
    KeybordNote::keyboardNoteFlat = false;
  } else {
    SetToggleIsOn(*toggleFlat, true);
    KeybordNote::keyboardNoteFlat = true;
  }
}

// ---- note-name format ------------------------------------------------------------------

void MainManager::ChangeNoteFormat(int format) {
  KeybordNote::keyboardNoteFlat = format == 0;
  store().SetInt(kNoteFormatKey, format != 0 ? 1 : 0);
  const DataManager* data = DataManager::instance.get();
  if (!data) return;

  // Every note item names its notes anew, locked or open.
  const auto& notes = data->lessonData.lessonInfo;
  for (size_t d = 0; d < noteLessonButtons.size() && d < notes.size(); ++d) {
    View* item = noteLessonButtons[d].get();
    if (!item) continue;
    SetText(item->Find("LessonText"), NoteListText(notes[d].notes));
    ArrangeDay(false, static_cast<int>(d));
  }

  // Chord days before the first one with accidentals read the same either way.
  const auto& chordDays = data->lessonChordData.lessonInfo;
  const auto& unlocked = data->scoreChordData.unlockList;
  for (size_t d = kFirstChordDayWithAccidentals; d < chordLessonButtons.size() && d < chordDays.size(); ++d) {
    View* item = chordLessonButtons[d].get();
    if (!item) continue;
    const LessonChordInformation& entry = chordDays[d];
    if (entry.type != "quiz") {
      SetText(item->Find("LessonText"), ChordListText(entry.chordOrders, false, nullptr));
      SetText(item->Find("MainText"), ChordDayTitle(entry));
    } else if (entry.name == kFinalChordQuizName) {
      // Its texts name no notes.
    } else if (std::find(unlocked.begin(), unlocked.end(), static_cast<int>(d)) == unlocked.end()) {
      SetText(item->Find("RequirePanel/RequireTextDetail"), ChordRequirementText(data->quizChordData.needQuiz[d]));
    } else {
      // An open quiz names its roots too; left in the old spelling it would
      // be the one card on the map that disagrees with the switch.
      SetText(item->Find("LessonText"), ChordQuizScope(entry));
    }
    ArrangeDay(true, static_cast<int>(d));
  }
}

}  // namespace earwise
