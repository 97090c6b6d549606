// The game screen's life: creation, loading a day, the pages and their
// glides, the tutorial, the octave toggles and leaving. The note sequence is
// in game_questions.cpp, playing and answering in game_answers.cpp.
#include "screens/game/game_lesson_manager.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "core/data_manager.h"
#include "keyboard/explain_text.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/intro_page.h"
#include "screens/screen_glides.h"
#include "screens/screen_views.h"
#include "ui/color_helper.h"
#include "ui/contrast.h"
#include "ui/scale_manager.h"

namespace earwise {

using State = GameLessonManager::GameState;

namespace {

// Compared with the audio manager's sharedSoundType when the octave row is built.
constexpr int kBass = 2;
constexpr float kPromptFontSize = 35;

}  // namespace

// The strings here are separate from the C++ names, so renaming a member leaves the registered
// name as it was. A new state or operation has to be added by hand.
void GameLessonManager::Describe(ClassBuilder<GameLessonManager>& c) {
  c.StateField("state", &GameLessonManager::state,
               {{"Waiting", State::Waiting},
                {"MoveGamePanel", State::MoveGamePanel},
                {"MoveTutorialPanel", State::MoveTutorialPanel},
                {"Tutorial", State::Tutorial},
                {"ExitTutorial", State::ExitTutorial},
                {"ReadInstrunction", State::ReadInstrunction},
                {"MoveMainGame", State::MoveMainGame},
                {"CountdownQuestion", State::CountdownQuestion},
                {"PlayQuestion", State::PlayQuestion},
                {"WaitAnwser", State::WaitAnwser},
                {"CooldownBaby", State::CooldownBaby},
                {"ExitMainGame", State::ExitMainGame},
                {"MoveSummary", State::MoveSummary},
                {"Summary", State::Summary},
                {"Exit", State::Exit}});
  c.Operation("LoadGame", &GameLessonManager::LoadGame)
      .Operation("TutotialClick", &GameLessonManager::TutotialClick)
      .Operation("NextTutorial", &GameLessonManager::NextTutorial)
      .Operation("EnterGame", &GameLessonManager::EnterGame)
      .Operation("Exit", &GameLessonManager::Exit)
      .Operation("UpdateOctaveToggle", &GameLessonManager::UpdateOctaveToggle)
      .Operation("SetPositionNote", &GameLessonManager::SetPositionNote)
      .Operation("SendingAnwser", &GameLessonManager::SendingAnwser)
      .Operation("ImSoRushToSendAnswer", &GameLessonManager::ImSoRushToSendAnswer);
}

// Days 28 to 38 and 42 repeat days 7 to 17 and 21, shifted by 21.
bool GameLessonManager::IsOctaveDay(int day) {
  return (day >= 7 && day <= 17) || day == 21 || (day >= 28 && day <= 38) || day == 42;
}

// Each of these days is also an octave day, and LoadGame relies on that: it asks this only after
// IsOctaveDay. Day 12 passes both tests, day 13 only the first.
bool GameLessonManager::IsTwoOctaveDay(int day) {
  return (day >= 7 && day <= 12) || day == 21 || (day >= 28 && day <= 30);
}

bool GameLessonManager::KeyboardNote(int note) const { return NoteMarked(noteStatus, note); }

// --- lifecycle ------------------------------------------------------------------

void GameLessonManager::FindViews() {
  // Names that are not found are collected rather than thrown one by one, so a broken template is
  // reported in a single error.
  std::vector<std::string> missing;
  // The screen's own view is tested before its descendants, because a wanted name may be that of
  // the root itself. A miss yields null and is noted in `missing`, so nothing may use the results
  // until the check at the end has passed.
  auto find = [&](const std::string& name) -> Ref<View> {
    View* found = view().name == name ? &view() : view().FindDescendant(name);
    if (!found) missing.push_back(name);
    return found;
  };
  gamePanel = find("GamePanel(Clone)");
  gameIntroPanel = find("content-game-intro");
  tutorialPanel = find("GameTutorialPanel");
  tutorialButtonGO = find("GameTutorialButton");
  tutorialImage = find("GameTutorialImage");
  mainGamePanel = find("content-game-main");
  // Takes the same lookup, so a missing summary view ends up in the same error.
  FindSummaryViews(find, "GameSummaryPanel", "Game-Ear");
  for (int i = 0; i < kMarkerCount; ++i) {
    noteObject[static_cast<size_t>(i)] = find("Game-Note" + std::to_string(i));
    // The marker and its animation are one view held under two names; the countdown bar and its
    // rect below are paired the same way.
    noteAnim[static_cast<size_t>(i)] = noteObject[static_cast<size_t>(i)];
  }
  gameExplainText = find("Game-Explain-Text");
  gameExplainImage = find("Game-Explan-Image");
  gameExplainCountdown = find("Game-Explain-Countdown");
  rectExplainCoundown = gameExplainCountdown;
  questionCounterText = find("Game-Question-Counter-Text");
  introExplainText = find("Intro-explain-text");
  octaveGroup = find("OctaveSelectIntro");
  // ResetGame reaches through each marker's animation without a null check of the marker, so both
  // must exist from here on. Markers that are null were already noted by the lookup.
  for (const Ref<View>& marker : noteAnim)
    if (marker && !marker->animation) missing.push_back(marker->name + " (its animation)");
  if (missing.empty()) return;
  std::ostringstream names;
  for (size_t i = 0; i < missing.size(); ++i) names << (i ? ", " : "") << '"' << missing[i] << '"';
  throw std::runtime_error("GameLessonManager: the game template has no " + names.str());
}

void GameLessonManager::OnCreate() {
  // A second screen stops here with its view references still null, which is why LoadGame must
  // turn it away.
  if (!ClaimInstance(instance, *this)) return;
  FindViews();
  // The template's offsets and position are taken before any glide has moved the panel;
  // MoveLessonToHideScreen needs them when the screen leaves.
  mainOffetMax = gamePanel->rect.offsetMax();
  mainOffetMin = gamePanel->rect.offsetMin();
  hidePanelPoisition = gamePanel->localPosition();
  for (const Ref<View>& page : {tutorialPanel, mainGamePanel, summaryPanel})
    page->rect.localScale = page->rect.localScale * ScaleManager::Scale;
  if (View* prompt = FirstLabel(gameExplainText.get())) prompt->label->fontSize = kPromptFontSize;
  // Kept because the prompt's panel pulses red on answers and needs a colour to return to.
  if (gameExplainImage->image) promptRestColor_ = gameExplainImage->image->color;
  questionCounter = 1;
  octaveGroup->SetActive(false);
  ShowTutorialPage();
  state = State::Waiting;
}

// Replaces the default of {900, 0}. The slides between instruction page and game page read it, so
// it has to be set before EnterGame can start one.
void GameLessonManager::OnStart() { hidePosition = ScaleManager::HidePosition; }

void GameLessonManager::OnDestroy() {
  // A second screen that never became the instance must not clear the reference to the first.
  if (instance.get() == this) instance.reset();
}

void GameLessonManager::OnFixedStep() {
  if (device().BackPressed()) device().Quit();
  // Each moving state calls its method again on every step until that method sets another state,
  // so a transition needs no flag of its own.
  switch (state) {
    case State::Waiting:
      break;
    case State::MoveGamePanel:
      MoveLessonToMainScreen();
      break;
    case State::MoveTutorialPanel:
      MoveTutorialToMainScreen();
      break;
    case State::Tutorial:
      break;
    case State::ExitTutorial:
      MoveTutorialToHideScreen();
      break;
    case State::ReadInstrunction:
      break;
    case State::MoveMainGame:
      MoveTestToMainScreen();
      break;
    case State::CountdownQuestion:
      CoundownQuestion();
      break;
    case State::PlayQuestion:
      ShowQuestion();
      break;
    case State::WaitAnwser:
      WaitAnwser();
      break;
    case State::CooldownBaby:
      CooollllDowwwnnn();
      break;
    case State::ExitMainGame:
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

// The pages that wait for a tap rest; the countdowns, the note row being
// played and every glide need their steps.
bool GameLessonManager::Resting() const {
  switch (state) {
    case State::Waiting:
    case State::Tutorial:
    case State::ReadInstrunction:
    case State::Summary:
      return true;
    default:
      return false;
  }
}

// --- loading a day ------------------------------------------------------------------

const LessonInformation* GameLessonManager::Entry() const {
  // The result points into the data manager's own list: don't keep it across changes to that list.
  // With 42 entries, days 0 to 41 are valid and 42 gives null.
  const DataManager* data = DataManager::instance.get();
  if (!data || gameLevel < 0 || gameLevel >= static_cast<int>(data->lessonData.lessonInfo.size())) return nullptr;
  return &data->lessonData.lessonInfo[static_cast<size_t>(gameLevel)];
}

// Callers must return straight after this, since the view has been handed over for destruction.
// LoadGame calls it only while the state is still Waiting, so no glide has begun.
void GameLessonManager::RefuseDay(const std::string& why) {
  log().Error("GameLessonManager: day " + std::to_string(gameLevel) + " cannot be played: " + why);
  if (MainManager* home = MainManager::instance.get()) home->state = MainManager::MainState::ShowLessonNoteMenu;
  scene().Destroy(&view());
}

void GameLessonManager::LoadGame(int dayNumber) {
  // A second game screen removes itself on creation without finding its
  // views; it must not be loaded on the way out.
  if (instance.get() != this || state != State::Waiting) return;
  // Set before the checks, because Entry looks the day up by it and RefuseDay names it in the log.
  gameLevel = dayNumber;
  const LessonInformation* entry = Entry();
  if (!entry) return RefuseDay("the note track has no such day");
  // Without a plan for its number of questions no question can be built.
  if (QuestionPlan(entry->questionAmount).empty())
    return RefuseDay("no question plan for " + std::to_string(entry->questionAmount) + " questions");
  // Parsed into a local list first, so a token that names no note refuses the day before
  // noteReference is touched.
  std::vector<int> notes;
  std::istringstream tokens(entry->notes);
  for (std::string token; tokens >> token;) {
    auto note = NoteFromEnumName(token);
    if (!note) return RefuseDay("\"" + token + "\" names no note");
    notes.push_back(static_cast<int>(*note));
  }
  if (notes.empty()) return RefuseDay("it has no notes");
  // All checks have passed. Leaving Waiting starts the slide and makes further LoadGame calls
  // return at once.
  state = State::MoveGamePanel;

  std::string header;
  if (IsOctaveDay(dayNumber)) {
    SetupOctaveGame();
    header = OctaveDayHeader(IsTwoOctaveDay(dayNumber));
  } else {
    ShowOrdinaryDay(view(), {"GameBearHolder", "Intro-Card"});
  }
  SetLabelText(introExplainText, header + ExtractExplainNoteString(entry->explainText));
  ShowExplanationCard(view().FindDescendant("Intro-Card"), introExplainText.get(), !header.empty());

  questionAmount = entry->questionAmount;
  // Needs questionAmount from the line above: a day of ten questions shows "0/10".
  ShowCounter(0);
  noteReference.insert(noteReference.end(), notes.begin(), notes.end());
  // Marks the day's notes now, while noteReference still holds just those; GenerateNote later
  // turns it into the whole shuffled sequence. Notes 0, 4 and 7 set those three flags and clear
  // the other nine.
  for (int n = 0; n < static_cast<int>(noteStatus.size()); ++n)
    noteStatus[static_cast<size_t>(n)] =
        std::find(noteReference.begin(), noteReference.end(), n) != noteReference.end();
  // Sent after noteStatus is filled, so that a receiver asking KeyboardNote gets this day's notes.
  scene().Broadcast(*gamePanel, "UpdateKeyboardColorGame");
}

// Reads gameLevel, so LoadGame must have set it. isOctave is needed again on leaving, and
// minOctave whenever a toggle changes. Without an audio manager the sound counts as not bass.
void GameLessonManager::SetupOctaveGame() {
  isOctave = true;
  const AudioManager* audio = AudioManager::instance.get();
  minOctave =
      ShowOctaveRow(view(), octaveGroup.get(), IsTwoOctaveDay(gameLevel), audio && audio->sharedSoundType == kBass);
}

void GameLessonManager::UpdateOctaveToggle() {
  // octaveExample is static and so shared by all keys; it is stored first, then the toggles are
  // redrawn from it.
  KeybordNote::octaveExample = ChosenOctave(view(), minOctave);
  ShowOctaveChoice(view(), KeybordNote::octaveExample);
}

void GameLessonManager::ShowCounter(int number) {
  SetLabelText(questionCounterText, std::to_string(number) + "/" + std::to_string(questionAmount));
}

void GameLessonManager::SetPrompt(const std::string& text) { SetLabelText(gameExplainText, text); }

// --- the instruction page and the tutorial -------------------------------------------

void GameLessonManager::MoveLessonToMainScreen() {
  // False while the panel is still gliding, so the lines below run once, on the step it arrives.
  if (!GlideScreenIn(*gamePanel)) return;
  state = State::ReadInstrunction;
  enableKeyboard = true;
  // The order matters: ResetGame puts questionCounter and noteTracker back to the start,
  // GenerateNote builds the plan and sequence, and only then can the first question be taken from
  // them. With five questions the plan is 2, 3, 4, 3, 4, so 16 notes are laid out and the first
  // question takes two.
  ResetGame();
  GenerateNote();
  GenerateFirstQuestion();
}

void GameLessonManager::TutotialClick() {
  if (state != State::ReadInstrunction) return;
  // Where MoveTutorialToHideScreen will put the panel, so it must be set before the tutorial can
  // close.
  hideTutorialPoisition = {0, -1200};
  state = State::MoveTutorialPanel;
}

void GameLessonManager::MoveTutorialToMainScreen() {
  if (!GlideTutorialUp(*tutorialPanel)) return;
  state = State::Tutorial;
  tutorialPanel->SetRootPosition({0, 0});
}

void GameLessonManager::NextTutorial() {
  if (state != State::Tutorial) return;
  // A true result ends the tutorial; the page text is refreshed in either case.
  if (TurnTutorialPage(tutorialPageCurrent, tutorialPageAmount, tutorialImage, tutorialButtonGO))
    state = State::ExitTutorial;
  ShowTutorialPage();
}

void GameLessonManager::ShowTutorialPage() {
  // Unlike the views in FindViews this one may be absent, and then no text is set.
  // tutorialPageCurrent must stay within 0 to tutorialPageAmount, since the array holds one text
  // more than that amount.
  if (View* text = tutorialPanel->FindDescendant("GameTutorialPages"))
    SetLabelText(text, tutorialPageTexts[static_cast<size_t>(tutorialPageCurrent)]);
}

void GameLessonManager::MoveTutorialToHideScreen() {
  if (!GlideTutorialDown(*tutorialPanel, hideTutorialPoisition)) return;
  tutorialPanel->SetLocalPosition(hideTutorialPoisition);
  state = State::ReadInstrunction;
  enableKeyboard = true;
}

// --- the game page and the summary ------------------------------------------------------

void GameLessonManager::EnterGame() {
  // Ignoring other states keeps a second tap from restarting the slide. The keys go off here and
  // come back on when MoveTestToHideScreen returns to the instructions.
  if (state != State::ReadInstrunction) return;
  state = State::MoveMainGame;
  enableKeyboard = false;
}

void GameLessonManager::MoveTestToMainScreen() {
  if (!GlideTestIn(*mainGamePanel, *gameIntroPanel, hidePosition)) return;
  // The intro page is parked opposite the game page's hiding place, at the negated offset.
  gameIntroPanel->SetLocalPosition(-hidePosition);
  state = State::CountdownQuestion;
  // The counter has stood at 0 since ResetGame; it now shows the first question, such as "1/10".
  ShowCounter(questionCounter);
}

void GameLessonManager::MoveTestToHideScreen() {
  if (!GlideTestOut(*mainGamePanel, *gameIntroPanel, hidePosition)) return;
  mainGamePanel->SetLocalPosition(hidePosition);
  state = State::ReadInstrunction;
  enableKeyboard = true;
}

void GameLessonManager::MoveSummaryToMainScreen() {
  if (!GlideSummaryIn(*summaryPanel)) return;
  state = State::Summary;
  // Saved on arrival, and just once, because the state has already moved on to Summary.
  if (DataManager* data = DataManager::instance.get()) data->SaveData();
}

// --- leaving ---------------------------------------------------------------------------------

void GameLessonManager::Exit() {
  // Leaving takes two steps: from a running game back to the instructions, and from there, or from
  // the summary, off the screen. During the remaining glides the state is left alone and only the
  // profile is saved.
  switch (state) {
    case State::MoveTutorialPanel:
    case State::Tutorial:
      // Returns before the save below as well, so an exit during the tutorial has no effect at
      // all.
      return;
    case State::ReadInstrunction:
      ResetGame();
      state = State::Exit;
      break;
    case State::CountdownQuestion:
    case State::PlayQuestion:
    case State::WaitAnwser:
    case State::CooldownBaby:
      // A game left while its end routine waits is dropped: the routine
      // would otherwise record the fresh game's three lives as the result.
      StopEndTesting();
      state = State::ExitMainGame;
      // Prepares a new game during the slide back, in the same order as on arrival. noteReference
      // already has the full length by now, so GenerateNote keeps its notes and shuffles them
      // again.
      ResetGame();
      GenerateNote();
      GenerateFirstQuestion();
      break;
    case State::Summary:
      state = State::Exit;
      // After a finished game the intro page is still active at its parking place, so it is
      // switched off before the whole panel slides.
      gameIntroPanel->SetActive(false);
      break;
    default:
      break;
  }
  // The note statistics of the answers given so far are kept.
  if (DataManager* data = DataManager::instance.get()) data->SaveOnlyProfileData();
}

void GameLessonManager::MoveLessonToHideScreen() {
  if (!GlideScreenOut(*gamePanel, mainOffetMax, mainOffetMin)) return;
  // Waiting is a resting state, so this glide is not run again.
  state = State::Waiting;
  // The flag is static and would outlive this screen.
  if (isOctave) KeybordNote::showingExampleOctave = false;
  HandBackToHome(*gamePanel, hidePanelPoisition, MainManager::MainState::ShowLessonNoteMenu);
}

}  // namespace earwise
