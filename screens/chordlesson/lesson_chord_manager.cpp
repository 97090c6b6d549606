/*
 * Drives the chord lesson screen as a state machine: each fixed step runs the handler of the
 * current state, and a handler that has finished its work sets the next state. LoadLesson checks
 * the day and starts the slide to the introduction, EnterTest leads on to the test, whose
 * questions cycle through countdown, answer and cooldown, and Exit picks the way back from
 * wherever the user is. User actions are checked against the state, so taps that arrive during a
 * slide change no state. The keyboards are repainted by broadcast from the two note arrays that
 * PlayChord fills.
 */
#include "screens/chordlesson/lesson_chord_manager.h"

#include <algorithm>

#include "core/data_manager.h"
#include "keyboard/explain_text.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/utf8.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/screen_glides.h"
#include "screens/screen_views.h"
#include "screens/step_time.h"
#include "ui/scale_manager.h"

namespace earwise {

namespace {

using State = LessonChordManager::LessonChordState;

// The day index is appended to this, so the first day is stored under "hadPlayedChord0".
constexpr const char* kHadPlayedChordKey = "hadPlayedChord";
// Where the third bear picture sits in its holder.
constexpr Vec2 kThirdBearPosition{0, 180};
// Buttons are 35 bold on the app's type scale; the longest chord name
// ("C♯sus4") fits a chord button at that size.
constexpr float kChordButtonFontSize = 35;

}  // namespace

void LessonChordManager::Describe(ClassBuilder<LessonChordManager>& c) {
  // A state added to the enum needs its own pair here to have a name.
  c.StateField("state", &LessonChordManager::state,
               {{"Waiting", State::Waiting},
                {"MoveLessonPanel", State::MoveLessonPanel},
                {"AutoPlayNote", State::AutoPlayNote},
                {"ListenToChord", State::ListenToChord},
                {"MoveLessonTest", State::MoveLessonTest},
                {"PlayQuestion", State::PlayQuestion},
                {"WaitAnswer", State::WaitAnswer},
                {"CooldownBabyCooldown", State::CooldownBabyCooldown},
                {"ExitLessonTest", State::ExitLessonTest},
                {"MoveSummary", State::MoveSummary},
                {"Summary", State::Summary},
                {"Exit", State::Exit}});
  c.Operation("LoadLesson", &LessonChordManager::LoadLesson)
      .Operation("EnterTest", &LessonChordManager::EnterTest)
      .Operation("Exit", &LessonChordManager::Exit)
      .Operation("SendingAnwser", &LessonChordManager::SendingAnwser)
      .Operation("AutoPlayChord", &LessonChordManager::AutoPlayChord);
}

bool LessonChordManager::KeyboardChordNote(int note) const { return NoteMarked(noteStatus, note); }

bool LessonChordManager::KeyboardChordNote2(int note) const { return NoteMarked(noteStatus2, note); }

// --- lifecycle ------------------------------------------------------------------

void LessonChordManager::OnCreate() {
  // A screen that fails the claim stops here with its view references unset, so nothing below may
  // be relied on before the instance check has passed.
  if (!ClaimInstance(instance, *this)) return;

  auto find = [this](const std::string& name) { return FindOnScreen(view(), name); };
  lessonPanel = find("LessonChordPanel(Clone)");
  // Falling back to the screen's own view keeps lessonPanel set for the code below, which
  // dereferences it unchecked.
  if (!lessonPanel) lessonPanel = &view();
  FindLessonTestViews(find);
  Chord2Panel = find("2ChordIntroPanel");
  Chord3Panel = find("3ChordIntroPanel");
  Chord4Panel = find("4ChordIntroPanel");
  Chord5Panel = find("5ChordIntroPanel");
  Chord12Panel = find("12ChordIntroPanel");
  Chord3PanelTest = find("3ChordIntroPanelTest");
  Chord4PanelTest = find("4ChordIntroPanelTest");
  Chord5PanelTest = find("5ChordIntroPanelTest");

  // Taken before any glide has moved the panel; the slide out and the return to the map use these
  // values as the panel's original place.
  mainOffetMax = lessonPanel->rect.offsetMax();
  mainOffetMin = lessonPanel->rect.offsetMin();
  hidePanelPoisition = lessonPanel->localPosition();
  PrepareTestPage(*lessonPanel, textExplainPreapareEar);
  // Must be read before ShowQuestionLabel puts a chord name on the ring, since that overwrites the
  // label's size and digits go back to this one.
  if (questionText && questionText->label) questionTextSize_ = questionText->label->fontSize;
  state = State::Waiting;
}

void LessonChordManager::OnStart() {
  hidePosition = ScaleManager::HidePosition;
  // Neither keyboard shows a chord until one is played.
  BroadcastKeyboards();
}

void LessonChordManager::OnDestroy() {
  // A rejected second screen is destroyed too, and it must not clear the reference to the screen
  // that holds it.
  if (instance.get() == this) instance.reset();
}

// The switch runs one handler per step, so a state set by a handler gets its own first step on the
// next call.
void LessonChordManager::OnFixedStep() {
  if (device().BackPressed()) device().Quit();
  switch (state) {
    case State::Waiting:
      break;
    case State::MoveLessonPanel:
      MoveLessonToMainScreen();
      break;
    case State::AutoPlayNote:
      AutoPlayChord();
      break;
    case State::ListenToChord:
      break;
    case State::MoveLessonTest:
      MoveTestToMainScreen();
      break;
    case State::PlayQuestion:
      ShowQuestion();
      break;
    case State::WaitAnswer:
      CoutdownAwnser();
      break;
    case State::CooldownBabyCooldown:
      CooollllDowwwnnn();
      break;
    case State::ExitLessonTest:
      MoveTestToHideScreen();
      break;
    case State::MoveSummary:
      MoveSummaryToMainScreen();
      break;
    case State::Summary:
      break;
    case State::Exit:
      MoveLessonToHideScreen();
      break;
  }
}

// Waiting for the user between the glides, the demonstration and the
// countdowns, whose steps all change something.
bool LessonChordManager::Resting() const {
  switch (state) {
    case State::Waiting:
    case State::ListenToChord:
    case State::Summary:
      return true;
    default:
      return false;
  }
}

// --- loading ------------------------------------------------------------------------

const LessonChordInformation* LessonChordManager::Entry() const {
  // Gives null when there is no data or dateNumber is outside the catalog, so callers must check.
  // The pointer goes into the lessonInfo vector and should not be kept while that vector may
  // change.
  const DataManager* data = DataManager::instance.get();
  if (!data || dateNumber < 0 || dateNumber >= static_cast<int>(data->lessonChordData.lessonInfo.size()))
    return nullptr;
  return &data->lessonChordData.lessonInfo[static_cast<size_t>(dateNumber)];
}

// The day counts from 0: day 0 is titled "DAY 1". The state leaves Waiting only after both catalog
// checks have passed.
void LessonChordManager::LoadLesson(int dayNumber) {
  // A second screen removes itself on creation without finding its views;
  // it must not be loaded on the way out.
  if (instance.get() != this || state != State::Waiting) return;
  // Set before Entry, which looks the day up through dateNumber.
  dateNumber = dayNumber;
  const LessonChordInformation* entry = Entry();
  std::vector<int> chords;
  if (!entry) return CloseUnopened("chord day " + std::to_string(dayNumber) + " is not in the chord catalog");
  // The parsed chords are not used further; the call only proves that the list can be read before
  // the screen starts to move.
  if (!ReadChordOrders(chords))
    return CloseUnopened("chord day " + std::to_string(dayNumber) + ": chordOrders \"" + entry->chordOrders +
                         "\" is not chord numbers of the chord list separated by single spaces");
  state = State::MoveLessonPanel;
  if (readyButton) readyButton->SetActive(true);
  isQuiz = entry->type == "quiz";
  GenerateChordAndQuestion();
  scene().Broadcast(*lessonPanel, "UpdateKeyboardColorLessonChord");
  ShowBearPicture();
  SetLabelText(lessonHomeText, ExtractExplainNoteString(entry->explainText));
  // As the note track's screens title themselves: the day's number, or
  // QUIZ as the note game does.
  SetLabelText(dayTitle_, isQuiz ? "QUIZ" : "DAY " + std::to_string(dayNumber + 1));
}

// The map's state is restored before the panel is destroyed, so the user is not left without a
// menu.
void LessonChordManager::CloseUnopened(const std::string& why) {
  log().Error("LessonChordManager: " + why + "; the lesson does not open");
  if (MainManager* home = MainManager::instance.get()) home->state = MainManager::MainState::ShowLessonChordMenu;
  scene().Destroy(lessonPanel.get());
}

// The listed days share the fourth picture and the others rotate through three: day 5 gives 5 % 3
// + 1 = 3, day 6 starts again at 1. The day is the index from 0, so case 9 is the one titled "DAY
// 10".
std::string LessonChordManager::BearPictureOfDay(int day) {
  switch (day) {
    case 9:
    case 16:
    case 23:
    case 30:
    case 40:
    case 41:
      return "Vevorer/4";
    default:
      return "Vevorer/" + std::to_string(day % 3 + 1);
  }
}

void LessonChordManager::ShowBearPicture() {
  if (!bearImage) return;
  const std::string picture = BearPictureOfDay(dateNumber);
  if (picture == "Vevorer/3") bearImage->SetLocalPosition(kThirdBearPosition);
  ShowPictureAtNaturalSize(*bearImage, resources(), picture, picture == "Vevorer/2" ? 0.8f : 1.0f);
}

// --- chords on the keyboards ------------------------------------------------------------

void LessonChordManager::BroadcastKeyboards() {
  scene().Broadcast(*lessonPanel, "UpdateKeyboardColorLessonChord");
  scene().Broadcast(*lessonPanel, "UpdateKeyboardColorLessonChord2");
}

// With no audio manager or an index outside the chord list nothing happens, and the lit keys stay
// as they were. This covers currentAnswer while it is still -1.
void LessonChordManager::PlayChord(int chordOrder, bool needUpdate) {
  AudioManager* audio = AudioManager::instance.get();
  if (!audio || chordOrder < 0 || chordOrder >= static_cast<int>(audio->chords.size())) return;
  if (needUpdate) {
    const std::vector<int>& notes = audio->chords[static_cast<size_t>(chordOrder)].notes;
    auto has = [&](int value) { return std::find(notes.begin(), notes.end(), value) != notes.end(); };
    // Every key is rewritten, which also clears the previous chord. Since ~0 is -1, key 0 can be
    // marked as well, which a minus sign could not do: notes {-1, 4, 7} light key 0 on the
    // octave-2 keyboard and keys 4 and 7 on the octave-3 one.
    for (int n = 0; n < static_cast<int>(noteStatus.size()); ++n) {
      noteStatus2[static_cast<size_t>(n)] = has(n);
      // Notes marked to sound an octave lower are stored as ~n.
      noteStatus[static_cast<size_t>(n)] = has(~n);
    }
    // Sent only after both arrays are complete, because the keyboards read them through
    // KeyboardChordNote and KeyboardChordNote2.
    BroadcastKeyboards();
  }
  audio->PlayChord(chordOrder);
}

// An index outside the chord list gives an empty name, which the ring and button sizes both
// accept.
std::string LessonChordManager::ChordName(int chord) const {
  const AudioManager* audio = AudioManager::instance.get();
  if (!audio || chord < 0 || chord >= static_cast<int>(audio->chords.size())) return "";
  return KeybordNote::GetChordString(audio->chords[static_cast<size_t>(chord)]);
}

float LessonChordManager::ChordButtonFontSize(const std::string& /*name*/) { return kChordButtonFontSize; }

// Length is counted in UTF-16 units, so a sharp sign counts as one: "C♯" has length 2 and gets
// 110. Its four UTF-8 bytes would wrongly select 72.
float LessonChordManager::RingChordFontSize(const std::string& name) {
  // The largest bold sizes at which the widest chord name of each length
  // (in either spelling) stays inside the ring's 240-unit disc.
  switch (Utf16Length(name)) {
    case 0:
    case 1:
      return 150;
    case 2:
      return 110;
    case 3:
      return 80;
    case 4:
      return 72;
    case 5:
      return 55;
    default:
      return 50;
  }
}

void LessonChordManager::SetupLabelChordText(View* label, int chordNumber) {
  View* text = FirstLabel(label);
  if (!text) return;
  text->label->text = ChordName(chordNumber);
  text->label->fontSize = ChordButtonFontSize(text->label->text);
}

void LessonChordManager::AutoPlayChord() {
  timeperroundcounter += static_cast<float>(fixedDeltaTime());
  if (timeperroundcounter > timeperround + kTimeSlack) {
    timeperroundcounter = 0;
    if (autonoteCounter < static_cast<int>(chordDataUnShuffle.size()))
      PlayChord(chordDataUnShuffle[static_cast<size_t>(autonoteCounter)], false);
    ++autonoteCounter;
  }
  // Reached in the same step as the last chord, so the state changes while that chord may still be
  // sounding. An empty list ends on the first step.
  if (autonoteCounter < static_cast<int>(chordDataUnShuffle.size())) return;
  // Back to the first chord, so that the demonstration can run again.
  autonoteCounter = 0;
  store().SetInt(kHadPlayedChordKey + std::to_string(dateNumber), 1);
  if (readyButton) readyButton->SetActive(true);
  state = State::ListenToChord;
}

// --- the glides ------------------------------------------------------------------------------

void LessonChordManager::MoveLessonToMainScreen() {
  // A glide returns false while it is still under way; the state then stays and the next step
  // continues it. The other four glides follow the same pattern.
  if (!GlideScreenIn(*lessonPanel)) return;
  state = State::ListenToChord;
  LessonReset();
}

void LessonChordManager::EnterTest() {
  // Only a resting introduction can open the test, so a second tap during the slide is ignored.
  if (state != State::ListenToChord) return;
  state = State::MoveLessonTest;
}

void LessonChordManager::MoveTestToMainScreen() {
  if (!GlideTestIn(*testContentPanel, *contentLessonPanel, hidePosition)) return;
  // The countdown begins only now, so none of its 2 s is lost to the slide.
  state = State::PlayQuestion;
  GenerateQuestion();
}

void LessonChordManager::MoveTestToHideScreen() {
  if (!GlideTestOut(*testContentPanel, *contentLessonPanel, hidePosition)) return;
  state = State::ListenToChord;
  // Lives, timers and the question counter are restored after the test page has gone, ready for
  // another try.
  LessonReset();
}

void LessonChordManager::MoveSummaryToMainScreen() {
  if (!GlideSummaryIn(*summaryPanel)) return;
  state = State::Summary;
  // The state has just become Summary, so this save runs once per finished test, not on every
  // step.
  if (DataManager* data = DataManager::instance.get()) data->SaveChordData();
}

void LessonChordManager::MoveLessonToHideScreen() {
  if (!GlideScreenOut(*lessonPanel, mainOffetMax, mainOffetMin)) return;
  state = State::Waiting;
  HandBackToHome(*lessonPanel, hidePanelPoisition, MainManager::MainState::ShowLessonChordMenu);
}

// --- leaving ---------------------------------------------------------------------------------------

void LessonChordManager::Exit() {
  // States not listed, such as the slides, ignore the request, so a glide under way always
  // finishes first.
  switch (state) {
    case State::PlayQuestion:
    case State::WaitAnswer:
    case State::CooldownBabyCooldown:
      // The result is dropped: a deciding answer's end routine must not
      // record it after all, nor bring the summary over the introduction.
      testEnd_.Drop(*this);
      GenerateChordAndQuestion();
      state = State::ExitLessonTest;
      break;
    case State::AutoPlayNote:
    case State::ListenToChord:
      state = State::Exit;
      break;
    case State::Summary:
      state = State::Exit;
      // The introduction is switched off so that it does not show while the screen slides out from
      // the summary.
      if (contentLessonPanel) contentLessonPanel->SetActive(false);
      break;
    default:
      break;
  }
  // Runs whichever case was taken. Answers are counted as they are given, so those from an
  // abandoned test are saved even though its result is dropped.
  if (DataManager* data = DataManager::instance.get()) data->SaveOnlyProfileChordData();
}

}  // namespace earwise
