// The training screen around the quiz: creation and layout, the state
// machine, the glides, the selection rules, the instrument and octave
// choice, the tutorial and the side menu. The quiz itself is in
// training_quiz.cpp.
#include "screens/training/training_manager.h"

#include <algorithm>
#include <cmath>

#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/controls.h"
#include "platform/scene.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/intro_page.h"
#include "screens/screen_glides.h"
#include "screens/screen_views.h"
#include "screens/statistics/profile_manager.h"
#include "ui/scale_manager.h"

namespace earwise {

namespace {

using State = TrainingManager::TrainingState;

constexpr int kNotes = 12;
constexpr int kMaxSelected = 4;
constexpr const char* kQuestionAmountKey = "questionamount";
constexpr const char* kIntroTemplate = "Prefabs/IntroCanvas2";
// Canvases this much taller than the reference keep the selection at full
// size; shorter ones shrink it a little so the bottom buttons stay clear.
constexpr float kTallCanvas = 1350;

bool IsOn(const Ref<View>& view) { return view && view->toggle && view->toggle->isOn; }
void Set(const Ref<View>& view, bool on) {
  if (view) SetToggleIsOn(*view, on);
}
void Show(const Ref<View>& view, bool shown) {
  if (view) view->SetActive(shown);
}

AudioManager* Audio() { return AudioManager::instance.get(); }

}  // namespace

void TrainingManager::Describe(ClassBuilder<TrainingManager>& c) {
  // A new TrainingState value belongs in three places: this table, the switch in OnFixedStep and,
  // when nothing moves in it, the list in Resting, whose default treats an unlisted state as busy.
  c.StateField("state", &TrainingManager::state,
               {{"Waiting", State::Waiting},
                {"ShowModeMenu", State::ShowModeMenu},
                {"ModeMenu", State::ModeMenu},
                {"HideModeMenu", State::HideModeMenu},
                {"NoteContent", State::NoteContent},
                {"MoveTutorialPanel", State::MoveTutorialPanel},
                {"Tutorial", State::Tutorial},
                {"ExitTutorial", State::ExitTutorial},
                {"MoveSecondPanel", State::MoveSecondPanel},
                {"AskQuestion", State::AskQuestion},
                {"WaitingAnwser", State::WaitingAnwser},
                {"ExitSecondPanelToFirstPanel", State::ExitSecondPanelToFirstPanel},
                {"ExitTrainingToProfile", State::ExitTrainingToProfile},
                {"MoveSummary", State::MoveSummary},
                {"Summary", State::Summary},
                {"MoveNoteContent", State::MoveNoteContent},
                {"ChordContent", State::ChordContent},
                {"MoveChordContent", State::MoveChordContent}});
  c.Field("pianoToggle", &TrainingManager::pianoToggle)
      .Field("guitarToggle", &TrainingManager::guitarToggle)
      .Field("bassToggle", &TrainingManager::bassToggle)
      .Field("octave2Toggle", &TrainingManager::octave2Toggle)
      .Field("octave3Toggle", &TrainingManager::octave3Toggle)
      .Field("octave4Toggle", &TrainingManager::octave4Toggle)
      .Field("octave2Text", &TrainingManager::octave2Text)
      .Field("octave3Text", &TrainingManager::octave3Text)
      .Field("octave4Text", &TrainingManager::octave4Text)
      .Field("q10Toggle", &TrainingManager::q10Toggle)
      .Field("q15Toggle", &TrainingManager::q15Toggle)
      .Field("q20Toggle", &TrainingManager::q20Toggle)
      .Field("q10chordToggle", &TrainingManager::q10chordToggle)
      .Field("q15chordToggle", &TrainingManager::q15chordToggle)
      .Field("q20chordToggle", &TrainingManager::q20chordToggle)
      .Field("noteToggle", &TrainingManager::noteToggle)
      .Field("chordToggle", &TrainingManager::chordToggle)
      .Field("majorToggle", &TrainingManager::majorToggle)
      .Field("minorToggle", &TrainingManager::minorToggle)
      .Field("augToggle", &TrainingManager::augToggle)
      .Field("dimToggle", &TrainingManager::dimToggle)
      .Field("sus4Toggle", &TrainingManager::sus4Toggle)
      .Field("tutorialPageTexts", &TrainingManager::tutorialPageTexts);
  c.Operation("TutotialClick", &TrainingManager::TutotialClick)
      .Operation("NextTutorial_Button", &TrainingManager::NextTutorial_Button)
      .Operation("ShowMenu", &TrainingManager::ShowMenu)
      .Operation("HideMenu", &TrainingManager::HideMenu)
      .Operation("SwapBackToLessonSelect", &TrainingManager::SwapBackToLessonSelect)
      .Operation("SwapBackToProfile", &TrainingManager::SwapBackToProfile)
      .Operation("TakeATour", &TrainingManager::TakeATour)
      .Operation("ChangeToChordMode", &TrainingManager::ChangeToChordMode)
      .Operation("ChangeToNoteMode", &TrainingManager::ChangeToNoteMode)
      .Operation("LoadSoundType", &TrainingManager::LoadSoundType)
      .Operation("SetupSoundFormat", &TrainingManager::SetupSoundFormat)
      .Operation("CheckOctaveToggleStatus", &TrainingManager::CheckOctaveToggleStatus)
      .Operation("UpdateMaxQuestion", &TrainingManager::UpdateMaxQuestion)
      .Operation("ResetMaxQuestion", &TrainingManager::ResetMaxQuestion)
      .Operation("CheckNoteToggleStatus", &TrainingManager::CheckNoteToggleStatus)
      .Operation("CheckChordToggleStatus", &TrainingManager::CheckChordToggleStatus)
      .Operation("UpdateChordTypeStatus", &TrainingManager::UpdateChordTypeStatus)
      .Operation("Enable", &TrainingManager::Enable)
      .Operation("Disable", &TrainingManager::Disable)
      .Operation("ShowSecondPanel_Button", &TrainingManager::ShowSecondPanel_Button)
      .Operation("ShowSecoundPanelChord_Button", &TrainingManager::ShowSecoundPanelChord_Button)
      .Operation("ExitSecondPanel_Button", &TrainingManager::ExitSecondPanel_Button)
      .Operation("Yes", &TrainingManager::Yes)
      .Operation("No", &TrainingManager::No)
      .Operation("PlayAgain", &TrainingManager::PlayAgain)
      .Operation("PractiseWeakNotes", &TrainingManager::PractiseWeakNotes);
}

// Both answers are states in which OnFixedStep runs no handler, so a finished glide stops here
// until something sets the next state. The choice follows the home screen's Mode; without a home
// screen it is NoteContent.
TrainingManager::TrainingState TrainingManager::RestingState() const {
  MainManager* home = MainManager::Instance().get();
  return home && home->Mode != 0 ? State::ChordContent : State::NoteContent;
}

// --- creation -----------------------------------------------------------------

void TrainingManager::OnCreate() {
  if (!ClaimInstance(instance, *this)) return;
  FindViews();

  // The panels rest half of AdJustValue below the middle: with AdJustValue at 100, restY is -50.
  // MoveSecondPanelStep works out the same height for its target, so a change here has to be made
  // there too.
  const float restY = -0.5f * ScaleManager::AdJustValue;
  const float width = ScaleManager::CanvasWidth;
  if (trainingCanvas && trainingCanvas->canvasScaler)
    trainingCanvas->canvasScaler->matchWidthOrHeight = ScaleManager::CanvasMatch;
  // Both panels wait off screen to the right; the home screen glides the
  // selection panel in, a run glides the quiz panel in over it.
  if (trainingPanel) trainingPanel->SetLocalPosition({width, restY});
  // On a canvas 750 wide this is x 1500, while the selection panel starts at 750. hidePosition is
  // set to the same point below, so a finished run puts the quiz panel back where it began.
  if (secondPanel) secondPanel->SetLocalPosition({2 * width, restY});
  if (tutorialPanel) tutorialPanel->rect.localScale = tutorialPanel->rect.localScale * ScaleManager::Scale;
  hideTutorialPoisition = {0, -1200};
  if (summaryPanel) summaryPanel->rect.localScale = summaryPanel->rect.localScale * ScaleManager::Scale;
  if (menuPanel) {
    menuPanel->rect.anchoredPosition = {-0.65f * width, 0};
    // The menu stands in the selection panel, which rests restY below the
    // screen's middle: it grows by as much at both ends, so it starts at the
    // screen's top edge as the home screen's menu does.
    menuPanel->rect.sizeDelta.y = -2 * restY;
  }
  Show(menuRaycast, false);
  Show(tutorialRaycast, false);
  // The resting place of the selection panel and its exit on the left. Their x values are reused
  // for the note and chord groups, so both have to be set before TakeModeFromHome, which builds
  // the groups' places from them.
  ShowPost = {0, restY};
  HidePost = {-width, restY};

  SetupSoundFormat();
  // Each list starts with entry 0, since CheckSelection never leaves a list empty and the first
  // choice has to keep to that as well.
  noteSelecteds = {0};
  chordSelecteds = {0};

  hidePosition = {2 * width, restY};
  AdjustCenter();
  TakeModeFromHome();
  ShowTutorialPage();
  ShowWeakNotesOffer();
}

void TrainingManager::FindViews() {
  auto find = [this](const std::string& name) { return FindOnScreen(view(), name); };
  trainingCanvas = find("TrainingCanvas(Clone)");
  // Without a view of that name the screen's own view serves as the canvas, so Enable, Disable and
  // TakeATour still have one to act on.
  if (!trainingCanvas) trainingCanvas = &view();
  trainingPanel = find("TrainingPanel");
  secondPanel = find("TrainingSecondPanel");
  tutorialPanel = find("TrainingTutorialPanel");
  tutorialButtonGO = find("TrainingTutorialButton");
  tutorialImage = find("TrainingTutorialImage");
  scoreText = find("Training-Score");
  questionCounterText = find("Training-Question-Counter-Text");
  noteText = find("Training-Note-Text");
  explainText = find("Training-Explain-Text");
  trainingResultText = find("Training-Result-Message");
  trainingExplainImage = find("Training-explain");
  noteImage = find("Training-Note-Image");
  noteAnimation = noteImage && noteImage->animation ? noteImage : Ref<View>();
  summaryPanel = find("TrainingSummaryPanel");
  menuPanel = find("TrainingMenuPanel");
  menuRaycast = find("TrainingMenuRaycast");
  noteModeButtonImage = find("TrainingSelectNoteModeImage");
  chordModeButtonImage = find("TrainingSelectChordModeImage");
  chordContent = find("ChordSelect");
  noteContent = find("NoteSelect");
  tutorialRaycast = find("TrainingTutorialRaycast");
  weakNotesButton = find("TrainingWeakNotesButton");
  weakNotesText = find("TrainingWeakNotesText");
}

// Squat screens (tablets) and ordinary phones shrink the selection so that
// it clears the mode switch above and the start button below.
void TrainingManager::AdjustCenter() {
  View* center = view().FindDescendant("training-ui-center");
  if (!center) return;
  if (ScaleManager::CanvasMatch == 1) {
    center->rect.localScale = center->rect.localScale * 0.88f;
    center->SetLocalPosition({0, -50});
  } else if (ScaleManager::CanvasHieght < kTallCanvas) {
    center->rect.localScale = center->rect.localScale * (ScaleManager::CanvasHieght / kTallCanvas * 1.09f);
    center->SetLocalPosition({0, -35});
  }
}

// The screen opens on the track the home screen shows.
void TrainingManager::TakeModeFromHome() {
  if (!noteContent || !chordContent) return;
  MainManager* home = MainManager::Instance().get();
  if (home && home->Mode != 0) {
    Mode = 1;
    Show(noteModeButtonImage, false);
    // Each group keeps its own height and takes only x from ShowPost and HidePost. The note group,
    // hidden here, waits one canvas width to the left.
    ShowProfileContentPost = {ShowPost.x, chordContent->localPosition().y};
    HideProfileContentPost = {HidePost.x, noteContent->localPosition().y};
    ShowGroupAtOnce(*chordContent, ShowProfileContentPost, *noteContent, HideProfileContentPost);
  } else {
    ShowNoteGroupAtOnce();
  }
}

void TrainingManager::ShowNoteGroupAtOnce() {
  if (!noteContent || !chordContent) return;
  Mode = 0;
  Show(noteModeButtonImage, true);
  Show(chordModeButtonImage, false);
  ShowProfileContentPost = {ShowPost.x, noteContent->localPosition().y};
  // The minus sign turns the exit on the left into a place on the right: a HidePost.x of -750 puts
  // the chord group at 750. HideProfileContentPost is kept apart from this one because it holds
  // the note group's place on the left.
  HideProfileContentPost2 = {-HidePost.x, chordContent->localPosition().y};
  ShowGroupAtOnce(*noteContent, ShowProfileContentPost, *chordContent, HideProfileContentPost2);
}

// --- the fixed step -----------------------------------------------------------------

void TrainingManager::OnFixedStep() {
  if (device().BackPressed()) device().Quit();
  // One call runs the handler of one state. When a handler assigns `state`, the new state's
  // handler runs on the next step, so the first question is asked a step after the quiz panel has
  // settled.
  switch (state) {
    case State::Waiting:
      WaitingStep();
      break;
    case State::ShowModeMenu:
      ShowModeMenuStep();
      break;
    case State::ModeMenu:
      break;
    case State::HideModeMenu:
      HideModeMenuStep();
      break;
    case State::NoteContent:
      break;
    case State::MoveTutorialPanel:
      MoveTutorialPanelStep();
      break;
    case State::Tutorial:
      break;
    case State::ExitTutorial:
      ExitTutorialStep();
      break;
    case State::MoveSecondPanel:
      MoveSecondPanelStep();
      break;
    case State::AskQuestion:
      AskQuestion();
      break;
    case State::WaitingAnwser:
      break;
    case State::ExitSecondPanelToFirstPanel:
      ExitSecondPanelToFirstPanelStep();
      break;
    case State::ExitTrainingToProfile:
      ExitTrainingToProfileStep();
      break;
    case State::MoveSummary:
      MoveSummaryStep();
      break;
    case State::Summary:
      break;
    case State::MoveNoteContent:
      MoveNoteContentStep();
      break;
    case State::ChordContent:
      break;
    case State::MoveChordContent:
      MoveChordContentStep();
      break;
  }
}

// Waiting must not rest: it watches for the home screen's glide to bring
// the panel in, and that glide may end in a step that leaves nothing else
// busy.
bool TrainingManager::Resting() const {
  switch (state) {
    case State::ModeMenu:
    case State::NoteContent:
    case State::Tutorial:
    case State::WaitingAnwser:
    case State::Summary:
    case State::ChordContent:
      return true;
    default:
      return false;
  }
}

// The home screen glides the panel in; the screen is usable once it is there.
void TrainingManager::WaitingStep() {
  // OnCreate puts the panel one canvas width to the right, and less than 1 unit from the middle
  // counts as arrived. After Enable with the panel already in place, the first step passes
  // straight on.
  if (trainingPanel && trainingPanel->localPosition().x < 1) state = RestingState();
}

void TrainingManager::ShowModeMenuStep() {
  // A statistics screen that is still there is destroyed as the menu opens. This stands before the
  // glide's early return, so it happens on the first step and not only once the menu has arrived.
  if (ProfileManager* profile = ProfileManager::instance.get()) scene().Destroy(&profile->view());
  if (!menuPanel || !GlideMenuIn(*menuPanel)) return;
  Show(menuRaycast, true);
  state = State::ModeMenu;
}

void TrainingManager::HideModeMenuStep() {
  // Unlike on the way in, a missing menu panel does not hold the machine in this state: the step
  // goes straight on to the resting state.
  if (menuPanel && !GlideMenuOut(*menuPanel)) return;
  Show(menuRaycast, false);
  state = RestingState();
}

// The tutorial card rises to the middle of the screen. Its place is worked
// out in screen pixels, so the card is centred on any screen size.
void TrainingManager::MoveTutorialPanelStep() {
  if (!tutorialPanel) return;
  const View* root = tutorialPanel.get();
  while (root->parent()) root = root->parent();
  // Root positions are in canvas units from the screen's middle; times the scale, plus half the
  // screen, they become pixels from its corner. On a screen 1334 high with a scale of 2, a root y
  // of -600 becomes -1200 + 667 = -533. The way back subtracts the half and divides by the scale.
  const float scale = scene().ScaleFactor(*root);
  const Vec2 screen = scene().screenSize();
  const Vec2 half = screen * 0.5f;
  const Vec2 center{std::floor(half.x), std::floor(half.y)};
  const Vec2 at = tutorialPanel->RootPosition() * scale + half;
  const Vec2 next = GlideToward(at, center);
  tutorialPanel->SetRootPosition((next - half) / scale);
  // Only the height is tested, as the card comes from below. Less than a pixel short counts as
  // there, and the next line then puts the card exactly on the centre, so it ends in the same
  // place however the last step fell.
  if (center.y - next.y >= 1) return;
  tutorialPanel->SetRootPosition((center - half) / scale);
  state = State::Tutorial;
}

void TrainingManager::ExitTutorialStep() {
  if (!tutorialPanel) return;
  // The raycast view that TutotialClick showed stays up for the whole way down and is hidden only
  // once the glide reports its end.
  if (!GlideTutorialDown(*tutorialPanel, hideTutorialPoisition)) return;
  tutorialPanel->SetLocalPosition(hideTutorialPoisition);
  Show(tutorialRaycast, false);
  state = RestingState();
}

void TrainingManager::MoveSecondPanelStep() {
  if (!secondPanel) return;
  const Vec2 target{0, -0.5f * ScaleManager::AdJustValue};
  secondPanel->SetLocalPosition(GlideToward(secondPanel->localPosition(), target));
  // The panel comes from the right, so x falls towards 0. Below 1 it is snapped to the target and
  // the run begins; no question is asked while the panel still moves.
  if (secondPanel->localPosition().x >= 1) return;
  secondPanel->SetLocalPosition(target);
  state = State::AskQuestion;
}

void TrainingManager::ExitSecondPanelToFirstPanelStep() {
  if (!secondPanel) return;
  secondPanel->SetLocalPosition(GlideToward(secondPanel->localPosition(), hidePosition));
  // Here x grows back towards hidePosition, and the last 2 units are skipped: with hidePosition.x
  // at 1500 the glide ends once x reaches 1498, and the panel is then set to 1500.
  if (secondPanel->localPosition().x < hidePosition.x - 2) return;
  secondPanel->SetLocalPosition(hidePosition);
  state = RestingState();
}

// On the way to statistics: the panel leaves to the left while the
// statistics panel comes in, and the home screen's instrument comes back.
void TrainingManager::ExitTrainingToProfileStep() {
  if (!trainingPanel) return;
  trainingPanel->SetLocalPosition(GlideToward(trainingPanel->localPosition(), HidePost));
  // x falls from 0 towards HidePost.x. With HidePost.x at -750, a panel at -700 gives -50 and
  // glides on; at -749.5 it gives -0.5 and the exit finishes.
  if (HidePost.x - trainingPanel->localPosition().x <= -1) return;
  if (AudioManager* audio = Audio()) audio->LoadSettingSound();
  scene().Destroy(trainingCanvas ? trainingCanvas.get() : &view());
}

void TrainingManager::MoveSummaryStep() {
  if (!summaryPanel || !GlideSummaryIn(*summaryPanel)) return;
  state = State::Summary;
}

void TrainingManager::MoveNoteContentStep() {
  if (!noteContent || !chordContent) return;
  // Both groups travel together, the note group to the shown place and the chord group to its
  // place on the right. ChangeToNoteMode sets these targets in the same call that chooses this
  // state, so the first step already finds them.
  if (!GlideToNoteGroup(*noteContent, *chordContent, ShowProfileContentPost, HideProfileContentPost2)) return;
  state = State::NoteContent;
}

void TrainingManager::MoveChordContentStep() {
  if (!noteContent || !chordContent) return;
  if (!GlideToChordGroup(*noteContent, *chordContent, ShowProfileContentPost, HideProfileContentPost)) return;
  state = State::ChordContent;
}

// --- tutorial ---------------------------------------------------------------------------

void TrainingManager::TutotialClick() {
  if (!WaitsOnSelection()) return;
  Show(tutorialRaycast, true);
  state = State::MoveTutorialPanel;
}

void TrainingManager::NextTutorial_Button() {
  if (state != State::Tutorial) return;
  // A true result sends the card away. The text is set on either path, and ShowTutorialPage
  // ignores a page number outside its texts, so the last text then stays on the card while it
  // leaves.
  if (TurnTutorialPage(tutorialPageCurrent, tutorialPageAmount, tutorialImage, tutorialButtonGO))
    state = State::ExitTutorial;
  ShowTutorialPage();
}

void TrainingManager::ShowTutorialPage() {
  if (!tutorialPanel || tutorialPageCurrent < 0 || tutorialPageCurrent >= static_cast<int>(tutorialPageTexts.size()))
    return;
  SetLabel(Ref<View>(tutorialPanel->FindDescendant("TrainingTutorialText")),
           tutorialPageTexts[static_cast<size_t>(tutorialPageCurrent)]);
}

// --- side menu and the ways out ---------------------------------------------------------

void TrainingManager::ShowMenu() {
  if (WaitsOnSelection()) {
    Show(menuPanel, true);
    state = State::ShowModeMenu;
  } else if (state == State::ModeMenu) {
    state = State::HideModeMenu;
  }
}

void TrainingManager::HideMenu() { state = State::HideModeMenu; }

void TrainingManager::SwapBackToLessonSelect() {
  if (state != State::ModeMenu) return;
  // The way back is the home screen's work: its state machine is given the exit, and this screen
  // stays in ModeMenu meanwhile.
  if (MainManager* home = MainManager::Instance().get()) home->state = MainManager::MainState::ExitTrainingMenu;
}

void TrainingManager::SwapBackToProfile() {
  if (state != State::ModeMenu) return;
  // Two screens work from here: this one glides out and destroys itself in
  // ExitTrainingToProfileStep, while the home screen is asked to swap to statistics. With the
  // state changed first, a second press fails the ModeMenu test above and cannot ask for the swap
  // again.
  state = State::ExitTrainingToProfile;
  if (MainManager* home = MainManager::Instance().get()) home->SwapToMainProfile();
}

void TrainingManager::TakeATour() {
  // The tour becomes a sibling of the training canvas, not its child, so hiding or destroying the
  // canvas does not take the tour with it.
  View* under = trainingCanvas ? trainingCanvas->parent() : view().parent();
  scene().Instantiate(kIntroTemplate, under);
}

void TrainingManager::Enable() {
  Show(trainingCanvas, true);
  // The quiz panel goes back off screen, so that a run left unfinished does not cover the
  // selection. Waiting then passes to the resting state once the selection panel is in place.
  if (secondPanel) secondPanel->SetLocalPosition(hidePosition);
  state = State::Waiting;
}

void TrainingManager::Disable() { Show(trainingCanvas, false); }

// --- mode switch -------------------------------------------------------------------------

void TrainingManager::ChangeToChordMode() {
  Mode = 1;
  Show(noteModeButtonImage, false);
  Show(chordModeButtonImage, true);
  state = State::MoveChordContent;
  if (chordContent && noteContent) {
    ShowProfileContentPost = {ShowPost.x, chordContent->localPosition().y};
    // A tenth further out than the place used at creation: a canvas 750 wide sends the note group
    // to -825 instead of -750. Each y is read from the group it will move, so the glide is purely
    // sideways.
    HideProfileContentPost = {1.1f * HidePost.x, noteContent->localPosition().y};
  }
  Show(chordContent, true);
  ResetMaxQuestion();
}

void TrainingManager::ChangeToNoteMode() {
  Mode = 0;
  Show(noteModeButtonImage, true);
  Show(chordModeButtonImage, false);
  state = State::MoveNoteContent;
  if (chordContent && noteContent) {
    // The same plan mirrored: the note group comes back to the middle and the chord group leaves
    // to the right, on a canvas 750 wide to 825.
    ShowProfileContentPost = {ShowPost.x, noteContent->localPosition().y};
    HideProfileContentPost2 = {-1.1f * HidePost.x, chordContent->localPosition().y};
  }
  Show(noteContent, true);
  ResetMaxQuestion();
}

// --- instrument and octaves ----------------------------------------------------------------

void TrainingManager::LoadSoundType(int soundType) {
  // `on` points at the member itself and the loop compares addresses, so just the chosen toggle is
  // switched on and the other two off. An unknown sound type leaves the toggles alone and only
  // loads the banks of the current instrument again.
  const Ref<View>* on = soundType == 0   ? &pianoToggle
                        : soundType == 1 ? &guitarToggle
                        : soundType == 2 ? &bassToggle
                                         : nullptr;
  if (on)
    for (const Ref<View>* toggle : {&pianoToggle, &guitarToggle, &bassToggle}) Set(*toggle, toggle == on);
  SetupSoundFormat();
}

// Loads the banks of the instrument whose toggle is on. Nothing is stored:
// leaving the screen brings the home screen's instrument back.
void TrainingManager::SetupSoundFormat() {
  AudioManager* audio = Audio();
  if (!audio) return;
  // The toggles are asked in the order piano, guitar, bass, and the first one found on decides, so
  // a single instrument is loaded even if two are on. With none on, no bank is loaded and the
  // octave labels stay, but the note names below are still written.
  if (IsOn(pianoToggle)) {
    audio->LoadPianoSoundOctave2();
    audio->LoadPianoSoundOctave3();
    audio->LoadPianoSoundOctave4();
  } else if (IsOn(guitarToggle)) {
    audio->LoadGuitarSoundOctave2();
    audio->LoadGuitarSoundOctave3();
    audio->LoadGuitarSoundOctave4();
  } else if (IsOn(bassToggle)) {
    audio->LoadBassSoundOctave2();
    audio->LoadBassSoundOctave3();
    audio->LoadBassSoundOctave4();
  }
  if (IsOn(pianoToggle) || IsOn(guitarToggle) || IsOn(bassToggle)) {
    // The bass sounds an octave below its sample folders' names.
    const bool bass = !IsOn(pianoToggle) && !IsOn(guitarToggle);
    SetLabels(octave2Text, bass ? "1" : "2");
    SetLabels(octave3Text, bass ? "2" : "3");
    SetLabels(octave4Text, bass ? "3" : "4");
  }
  for (int i = 0; i < kNotes; ++i) {
    const std::string name = NoteName(i);
    if (i < static_cast<int>(noteToggle.size())) SetLabels(noteToggle[static_cast<size_t>(i)], name);
    if (i < static_cast<int>(chordToggle.size())) SetLabels(chordToggle[static_cast<size_t>(i)], name);
  }
}

void TrainingManager::CheckOctaveToggleStatus() {
  // At least one octave has to stay on. Switching off the last one turns octave 3 on, even when
  // octave 3 was the one just switched off.
  if (!IsOn(octave2Toggle) && !IsOn(octave3Toggle) && !IsOn(octave4Toggle)) Set(octave3Toggle, true);
}

// --- question count ------------------------------------------------------------------------

void TrainingManager::UpdateMaxQuestion(int questionAmount) {
  // A run needs at least one question; anything else would leave the quiz
  // with nothing to ask.
  if (questionAmount < 1) return;
  // The amount is stored as well as used for this visit; ResetMaxQuestion sets questionMax without
  // writing to the store itself.
  store().SetInt(kQuestionAmountKey, questionAmount);
  questionMax = questionAmount;
}

// Both mode switches call this. It sets the toggles of the note and the chord group alike, so the
// group that comes in shows 10, the same amount questionMax holds.
void TrainingManager::ResetMaxQuestion() {
  questionMax = 10;
  Set(q10chordToggle, true);
  Set(q10Toggle, true);
  Set(q15chordToggle, false);
  Set(q15Toggle, false);
  Set(q20chordToggle, false);
  Set(q20Toggle, false);
}

// --- selection rules -------------------------------------------------------------------------

void TrainingManager::CheckNoteToggleStatus(int note) { CheckSelection(noteSelecteds, noteToggle, note); }

void TrainingManager::CheckChordToggleStatus(int note) { CheckSelection(chordSelecteds, chordToggle, note); }

// Between one and four entries stay selected, in the order of choice: a
// fifth drops the first, and the last one cannot be switched off. The
// toggle changes made here come straight back into this rule and find
// nothing more to do.
void TrainingManager::CheckSelection(std::vector<int>& selected, const std::vector<Ref<View>>& toggles, int index) {
  if (index < 0 || index >= static_cast<int>(toggles.size())) return;
  const Ref<View>& toggle = toggles[static_cast<size_t>(index)];
  const auto listed = [&](int n) { return std::find(selected.begin(), selected.end(), n) != selected.end(); };
  if (IsOn(toggle)) {
    // With 0, 2, 4 and 5 selected, choosing 7 drops 0 and leaves 2, 4, 5, 7. The list changes
    // before toggle 0 is switched off: that switch calls this rule again for 0, which finds 0 gone
    // and the list not empty. In the other order the second call would remove 0 and the erase here
    // would then take 2 as well.
    if (static_cast<int>(selected.size()) >= kMaxSelected) {
      const int dropped = selected.front();
      selected.erase(selected.begin());
      if (!listed(index)) selected.push_back(index);
      if (dropped >= 0 && dropped < static_cast<int>(toggles.size())) Set(toggles[static_cast<size_t>(dropped)], false);
    } else if (!listed(index)) {
      selected.push_back(index);
    }
    return;
  }
  selected.erase(std::remove(selected.begin(), selected.end(), index), selected.end());
  if (selected.empty()) {
    // The entry goes back before its toggle does. Switching the toggle on calls the rule again,
    // which finds the entry listed and adds nothing; the other way round the entry would be listed
    // twice.
    selected.push_back(index);
    Set(toggle, true);
  }
}

void TrainingManager::UpdateChordTypeStatus() {
  // A chord question needs a type to draw from, so major comes on when the last of the five is
  // switched off, even if that was major itself.
  if (!IsOn(majorToggle) && !IsOn(minorToggle) && !IsOn(augToggle) && !IsOn(dimToggle) && !IsOn(sus4Toggle))
    Set(majorToggle, true);
}

// --- labels ---------------------------------------------------------------------------------------

std::string TrainingManager::NoteName(int note) { return KeybordNote::GetNoteStringByInt(note); }

// Walks the whole subtree and writes the text to every label in it, the view's own included, so it
// suits views whose labels all say the same. SetLabel below stops at the first label.
void TrainingManager::SetLabels(const Ref<View>& view, const std::string& text) {
  if (!view) return;
  if (view->label) view->label->text = text;
  for (const auto& child : view->children()) SetLabels(Ref<View>(child.get()), text);
}

void TrainingManager::SetLabel(const Ref<View>& view, const std::string& text) {
  if (View* label = FirstLabel(view.get())) label->label->text = text;
}

}  // namespace earwise
