/*
 * Runs a note lesson as a state machine: each fixed step does the work of the current state, and a
 * step that finishes its glide or countdown sets the next state. Taps come in between steps and
 * check the state first, so a tap at the wrong moment changes nothing. LoadLesson has to come
 * first, since it picks the day that the notes, texts and saved keys depend on. A question then
 * passes through a countdown, the wait for an answer and a cooldown, until the lives or the
 * questions run out and a delayed routine records the score.
 */
#include "screens/lesson/lesson_manager.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/data_manager.h"
#include "keyboard/explain_text.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/intro_page.h"
#include "screens/question_order.h"
#include "screens/screen_glides.h"
#include "screens/screen_views.h"
#include "screens/step_time.h"
#include "ui/color_helper.h"
#include "ui/contrast.h"
#include "ui/scale_manager.h"

namespace earwise {

namespace {

using State = LessonManager::LessonState;

// The value of AudioManager's sharedSoundType that selects the bass.
constexpr int kBass = 2;
constexpr int kHighestOctaveIndex = 2;
// As long as the cooldown after an answer, so the deciding answer stays on show for about the same
// time as the others.
constexpr double kEndWaitSeconds = 1.0;
// The summary's mascot cheers only for a perfect lesson.
constexpr int kCheeringFromLives = 3;
constexpr const char* kHadPlayedKey = "hadPlayed";
// The dimmed screen behind the tutorial, at its darkest.
constexpr float kTutorialDim = 0.55f;
constexpr float kTutorialHiddenY = -1200;
// A pressed or revealed key lights for this long.
constexpr float kKeyFlashSeconds = 0.75f;

// Both accessors can return null, so callers check the pointer before using it.
DataManager* Data() { return DataManager::instance.get(); }
AudioManager* Audio() { return AudioManager::instance.get(); }

}  // namespace

// The strings here are the names by which states, fields and operations are reached from outside
// the code, odd spellings included. Renaming a method is harmless as long as its string stays the
// same.
void LessonManager::Describe(ClassBuilder<LessonManager>& c) {
  c.StateField("state", &LessonManager::state,
               {{"Waiting", LessonState::Waiting},
                {"MoveLessonPanel", LessonState::MoveLessonPanel},
                {"MoveTutorialPanel", LessonState::MoveTutorialPanel},
                {"Tutorial", LessonState::Tutorial},
                {"ExitTutorial", LessonState::ExitTutorial},
                {"AutoPlayNote", LessonState::AutoPlayNote},
                {"ListenToNote", LessonState::ListenToNote},
                {"MoveLessonTest", LessonState::MoveLessonTest},
                {"PlayQuestion", LessonState::PlayQuestion},
                {"WaitAnswer", LessonState::WaitAnswer},
                {"CooldownBabyCooldown", LessonState::CooldownBabyCooldown},
                {"ExitLessonTest", LessonState::ExitLessonTest},
                {"MoveSummary", LessonState::MoveSummary},
                {"Summary", LessonState::Summary},
                {"Exit", LessonState::Exit}});
  c.Field("tutorialHeadings", &LessonManager::tutorialHeadings)
      .Field("tutorialPageTexts", &LessonManager::tutorialPageTexts);
  c.Operation("LoadLesson", &LessonManager::LoadLesson)
      .Operation("TutotialClick", &LessonManager::TutotialClick)
      .Operation("NextTutorial", &LessonManager::NextTutorial)
      .Operation("EnterTest", &LessonManager::EnterTest)
      .Operation("UpdateOctaveToggle", &LessonManager::UpdateOctaveToggle)
      .Operation("Exit", &LessonManager::Exit)
      .Operation("SendingAnwser", &LessonManager::SendingAnwser)
      .Operation("AutoPlayNote", &LessonManager::AutoPlayNote);
}

// Days count from 0, so day 7 is the one titled "DAY 8". The second group is the first moved on by
// 21: 7 to 17 becomes 28 to 38, and 20 becomes 41.
bool LessonManager::IsOctaveDay(int day) {
  return (day >= 7 && day <= 17) || day == 20 || (day >= 28 && day <= 38) || day == 41;
}

// Each of these days is an octave day too. The groups are not parallel here: 20 has two octaves
// but 41 has three, and the later run stops after three days, at 30.
bool LessonManager::IsTwoOctaveDay(int day) { return (day >= 7 && day <= 12) || day == 20 || (day >= 28 && day <= 30); }

bool LessonManager::KeyboardNote(int note) const { return NoteMarked(noteStatus, note); }

// --- lifecycle ------------------------------------------------------------

void LessonManager::OnCreate() {
  // A second screen stops here with its view references still null, which is why LoadLesson checks
  // `instance` before it touches them.
  if (!ClaimInstance(instance, *this)) return;

  auto find = [this](const std::string& name) { return FindOnScreen(view(), name); };
  lessonPanel = find("LessonPanel(Clone)");
  if (!lessonPanel) lessonPanel = &view();
  FindLessonTestViews(find);
  tutorialPanel = find("TutorialPanel");
  tutorialButtonGO = find("TutorialButton");
  tutorialImage = find("TutorialImage");
  summaryButtonText = find("SummaryButton-Text");
  octaveText = find("Octave-Text");
  octaveGroup = find("OctaveSelectIntro");
  homeCard_ = find("Lesson-Home-Card");
  testKeyboard_ = find("KeyboardTest");
  tutorialDim_ = find("TutorialDim");

  // The resting place and offsets are read before the first glide moves the panel; ExitStep needs
  // them to slide the screen back out.
  mainOffetMax = lessonPanel->rect.offsetMax();
  mainOffetMin = lessonPanel->rect.offsetMin();
  hidePanelPoisition = lessonPanel->localPosition();
  mainPanelPoisition = {0, 0};
  // Multiplies the scale the template gave the panel, so this must run once per screen.
  if (tutorialPanel) tutorialPanel->rect.localScale = tutorialPanel->rect.localScale * ScaleManager::Scale;
  PrepareTestPage(*lessonPanel, textExplainPreapareEar);
  state = State::Waiting;
  if (octaveGroup) octaveGroup->SetActive(false);
}

// Replaces the default of {900, 0} with the place the scale manager worked out for hidden panels.
void LessonManager::OnStart() { hidePosition = ScaleManager::HidePosition; }

// The back key is looked at before the state, so it quits the app from whatever state the lesson
// is in. One state's work is done per step; a state set during a step begins its own work on the
// next one.
void LessonManager::OnFixedStep() {
  if (device().BackPressed()) device().Quit();
  switch (state) {
    case State::Waiting:
      break;
    case State::MoveLessonPanel:
      MoveLessonPanelStep();
      break;
    case State::MoveTutorialPanel:
      MoveTutorialPanelStep();
      break;
    case State::Tutorial:
      break;
    case State::ExitTutorial:
      ExitTutorialStep();
      break;
    case State::AutoPlayNote:
      AutoPlayNote();
      break;
    case State::ListenToNote:
      break;
    case State::MoveLessonTest:
      MoveLessonTestStep();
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
      ExitLessonTestStep();
      break;
    case State::MoveSummary:
      MoveSummaryStep();
      break;
    case State::Summary:
      break;
    case State::Exit:
      ExitStep();
      break;
  }
}

// The states without step work wait for the user: a tap, a key or the back
// key wakes the app by itself. The demonstration, the countdowns and every
// glide need their steps.
bool LessonManager::Resting() const {
  switch (state) {
    case State::Waiting:
    case State::Tutorial:
    case State::ListenToNote:
    case State::Summary:
      return true;
    default:
      return false;
  }
}

// --- loading ----------------------------------------------------------------

const LessonInformation* LessonManager::Entry() const {
  // Points into the data manager's own list, so the caller must not keep it beyond a change to
  // that list. Null without a data manager or for a day outside the catalog.
  DataManager* data = Data();
  if (!data || dateNumber < 0 || dateNumber >= static_cast<int>(data->lessonData.lessonInfo.size())) return nullptr;
  return &data->lessonData.lessonInfo[static_cast<size_t>(dateNumber)];
}

std::string LessonManager::HadPlayedKey() const { return kHadPlayedKey + std::to_string(dateNumber); }

// The demonstration plays just on the newest unlocked day and until it has once run to its end,
// which AutoPlayNote records under a key such as "hadPlayed3".
bool LessonManager::DemonstrationDue() const {
  DataManager* data = Data();
  return data && data->scoreData.currentUnlock == dateNumber && !store().HasKey(HadPlayedKey());
}

void LessonManager::LoadLesson(int dayNumber) {
  // A second lesson screen removes itself on creation without finding its
  // views; it must not be loaded on the way out.
  if (instance.get() != this || state != State::Waiting) return;
  DataManager* data = Data();
  // A day the catalog does not have would leave the screen without content.
  if (!data || dayNumber < 0 || dayNumber >= static_cast<int>(data->lessonData.lessonInfo.size())) return;
  // Leaving Waiting at once makes a second call return at the check above. `dateNumber` must be
  // set before the calls below, which all look up the day through it.
  state = State::MoveLessonPanel;
  dateNumber = dayNumber;
  // Hidden while the demonstration is due; AutoPlayNote shows the button again after the last
  // note.
  if (readyButton) readyButton->SetActive(!DemonstrationDue());
  GenerateNoteAndQuestion();
  // Sent after GenerateNoteAndQuestion, because the keys ask KeyboardNote which notes belong to
  // the lesson and `noteStatus` is filled there.
  scene().Broadcast(*lessonPanel, "UpdateKeyboardColorLesson");

  std::string prefix;
  if (IsOctaveDay(dayNumber)) {
    SetupOctaveLesson();
    prefix = OctaveDayHeader(IsTwoOctaveDay(dayNumber));
  } else {
    isOctave = false;
    ShowOrdinaryDay(view(), {"BearHolder", "Lesson-Home-Card"});
  }
  ShowLessonPicture();
  SetLabel(lessonHomeText, prefix + ExtractExplainNoteString(Entry()->explainText));
  SetLabel(dayTitle_, "DAY " + std::to_string(dayNumber + 1));
  // A non-empty prefix doubles as the sign of an octave day and picks the dark card that its green
  // line needs.
  ShowExplanationCard(homeCard_.get(), lessonHomeText.get(), !prefix.empty());
}

void LessonManager::SetupOctaveLesson() {
  const bool bass = Audio() && Audio()->sharedSoundType == kBass;
  isOctave = true;
  // Added to the octave index for the label: index 1 reads "[Octave 3]", or "[Octave 2]" with the
  // bass, which sounds an octave lower.
  octaveTweake = bass ? 1 : 2;
  SetLabel(octaveText, "[Octave ?]");
  // Half the ordinary round, since the demonstration plays each note in two or three octaves. With
  // three notes on a two-octave day that makes six rounds, about three seconds.
  timeperround = 0.5f;
  minOctave = ShowOctaveRow(view(), octaveGroup.get(), IsTwoOctaveDay(dateNumber), bass);
  octaveCounter = minOctave;
}

// Four days use the welcome picture at a fixed place; the others rotate through three pictures by
// the day's remainder. Day 5 gives 5 % 3 = 2, so "Vevorer/2", drawn at 0.8 of its natural size.
void LessonManager::ShowLessonPicture() {
  if (!bearImage || !bearImage->image) return;
  const int d = dateNumber;
  const bool welcome = d == 0 || d == 7 || d == 22 || d == 28;
  const std::string picture = welcome ? "Vevorer/3" : "Vevorer/" + std::to_string(d % 3);
  bearImage->image->picture = picture;
  Vec2 natural = PictureNaturalSize(resources(), picture);
  bearImage->image->naturalSize = natural;
  if (welcome) {
    bearImage->SetSize(natural);
    bearImage->SetLocalPosition({0, 20});
  } else {
    bearImage->SetSize(d % 3 == 2 ? natural * 0.8f : natural);
  }
}

// --- notes and questions ----------------------------------------------------

void LessonManager::GenerateNoteAndQuestion() {
  // Cleared first because this runs again when a test is abandoned, so that the next try gets a
  // newly drawn set of questions.
  noteData.clear();
  noteDataUnShuffle.clear();
  noteQuestionData.clear();
  const LessonInformation* entry = Entry();
  if (!entry) return;
  questionAmount = entry->questionAmount;
  SetLabel(questionCounterText, "0/" + std::to_string(questionAmount));

  std::istringstream tokens(entry->notes);
  std::string token;
  while (std::getline(tokens, token, ' ')) {
    // A token that is no note name, such as the empty one between two spaces, is skipped. The
    // shuffles reorder `noteData`, while `noteDataUnShuffle` keeps the catalog's order for the
    // demonstration.
    if (auto parsed = NoteFromEnumName(token)) {
      noteData.push_back(static_cast<int>(*parsed));
      noteDataUnShuffle.push_back(static_cast<int>(*parsed));
    }
  }
  noteStatus.fill(false);
  for (int n : noteData) noteStatus[static_cast<size_t>(n)] = true;
  // Nothing can be drawn from an empty list, so the question list stays empty as well.
  if (noteData.empty()) return;

  noteQuestionData = DrawInBlocks(noteData, questionAmount, [this] { ShuffleNoteData(); });
  ShuffleNoteQuestionData();
}

void LessonManager::ShuffleNoteData() { ShuffleAwayFromPlace(noteData, random()); }

void LessonManager::ShuffleNoteQuestionData() { ShuffleQuestionOrder(noteQuestionData, noteData, random()); }

// --- the introduction ---------------------------------------------------------

void LessonManager::MoveLessonPanelStep() {
  // The glide answers true on the step it arrives; until then the state stays and the next step
  // glides on. The other glide steps work the same way.
  if (!GlideScreenIn(*lessonPanel)) return;
  CheckSampleState();
  LessonReset();
  enableKeyboard = true;
}

void LessonManager::CheckSampleState() { state = DemonstrationDue() ? State::AutoPlayNote : State::ListenToNote; }

// Plays one note per round. `timeperroundcounter` starts at 0.5, so the first note sounds after
// about half a second on an ordinary day and almost at once on an octave day, whose round is 0.5.
void LessonManager::AutoPlayNote() {
  timeperroundcounter += static_cast<float>(fixedDeltaTime());
  if (timeperroundcounter <= timeperround + kTimeSlack) return;
  timeperroundcounter = 0;

  const int count = static_cast<int>(noteDataUnShuffle.size());
  if (autonoteCounter < count) {
    const int note = noteDataUnShuffle[static_cast<size_t>(autonoteCounter)];
    Ref<KeybordNote> key = KeybordNote::instance[static_cast<size_t>(note)];
    if (!isOctave) {
      if (key) key->PerformNote(timeperround, 3);
      ++autonoteCounter;
    } else {
      // On an octave day a note is repeated from `minOctave` up to index 2 before the next one
      // comes. From index 1 the first note plays in octaves 3 and 4, then `octaveCounter` returns
      // to 1 and `autonoteCounter` moves on.
      const int played = octaveCounter;
      if (key) key->PerformNote(timeperround, played + 2);
      ++octaveCounter;
      if (played == kHighestOctaveIndex) {
        ++autonoteCounter;
        octaveCounter = minOctave;
      }
    }
  }
  // Reached in the same step as the last note, or at once for a lesson without notes. The key is
  // stored only here, so leaving during the demonstration makes it play again next time.
  if (autonoteCounter >= count) {
    autonoteCounter = 0;
    store().SetInt(HadPlayedKey(), 1);
    if (readyButton) readyButton->SetActive(true);
    state = State::ListenToNote;
  }
}

void LessonManager::UpdateOctaveToggle() {
  KeybordNote::octaveExample = ChosenOctave(view(), minOctave);
  ShowOctaveChoice(view(), KeybordNote::octaveExample);
}

// Accepted only while the user plays freely, so the tutorial cannot interrupt the demonstration or
// a test. The page index needs no reset: the tutorial is left from its last page, where
// TurnTutorialPage puts it back to 0.
void LessonManager::TutotialClick() {
  if (state != State::ListenToNote) return;
  hideTutorialPoisition = {0, kTutorialHiddenY};
  state = State::MoveTutorialPanel;
  ShowTutorialPage(0);
  if (tutorialDim_) tutorialDim_->SetActive(true);
}

void LessonManager::MoveTutorialPanelStep() {
  if (!tutorialPanel) return;
  const bool arrived = GlideTutorialUp(*tutorialPanel);
  DimBehindTutorial();
  if (!arrived) return;
  state = State::Tutorial;
  // The panel is set exactly in place after the glide, and the backdrop is computed once more from
  // that position to reach its full darkness.
  tutorialPanel->SetLocalPosition({0, 0});
  DimBehindTutorial();
}

// The backdrop darkens as the panel rises and lightens as it leaves; while
// it shows it also keeps taps off the lesson behind.
void LessonManager::DimBehindTutorial() {
  if (!tutorialDim_ || !tutorialDim_->image || !tutorialPanel) return;
  // The share of the way up: 0 at y -1200, 0.5 at -600, 1 at 0. Halfway the alpha is 0.55 * 0.5 =
  // 0.275. The clamp keeps a panel beyond the hidden position from giving a negative alpha.
  const float risen = std::clamp(1 - std::abs(tutorialPanel->localPosition().y / kTutorialHiddenY), 0.0f, 1.0f);
  tutorialDim_->image->color.a = kTutorialDim * risen;
}

// A page is its heading, its text and its picture ("TutorialPicture1" to 3).
void LessonManager::ShowTutorialPage(int page) {
  // A page beyond the end of either text list leaves the label as it was.
  const auto at = static_cast<size_t>(page);
  if (at < tutorialHeadings.size()) SetLabel(view().FindDescendant("TutorialHeading"), tutorialHeadings[at]);
  if (at < tutorialPageTexts.size()) SetLabel(view().FindDescendant("TutorialPages"), tutorialPageTexts[at]);
  // `tutorialPageAmount` is the index of the last page, not a count, so the loop includes it: 2
  // means three pictures.
  for (int p = 0; p <= tutorialPageAmount; ++p)
    if (View* picture = view().FindDescendant("TutorialPicture" + std::to_string(p + 1))) picture->SetActive(p == page);
}

void LessonManager::NextTutorial() {
  if (state != State::Tutorial) return;
  // True means the last page was confirmed. The heading and text then stay as they are while the
  // panel slides away, and ExitTutorialStep puts page 0 back once it is gone.
  if (TurnTutorialPage(tutorialPageCurrent, tutorialPageAmount, tutorialImage, tutorialButtonGO)) {
    state = State::ExitTutorial;
    return;
  }
  ShowTutorialPage(tutorialPageCurrent);
}

void LessonManager::ExitTutorialStep() {
  if (!tutorialPanel) return;
  const bool gone = GlideTutorialDown(*tutorialPanel, hideTutorialPoisition);
  DimBehindTutorial();
  if (!gone) return;
  CheckSampleState();
  tutorialPanel->SetLocalPosition(hideTutorialPoisition);
  if (tutorialDim_) tutorialDim_->SetActive(false);
  ShowTutorialPage(0);
}

// --- the test panel -------------------------------------------------------------

void LessonManager::EnterTest() {
  // During the demonstration the state is AutoPlayNote, so the test cannot begin before it ends.
  if (state != State::ListenToNote) return;
  state = State::MoveLessonTest;
}

void LessonManager::MoveLessonTestStep() {
  if (!GlideTestIn(*testContentPanel, *contentLessonPanel, hidePosition)) return;
  state = State::PlayQuestion;
  // Keys stay off until ShowQuestion has played the note; free playing had them on.
  enableKeyboard = false;
  if (isOctave) KeybordNote::showingExampleOctave = false;
  GenerateChoice();
}

void LessonManager::ExitLessonTestStep() {
  if (!GlideTestOut(*testContentPanel, *contentLessonPanel, hidePosition)) return;
  state = State::ListenToNote;
  LessonReset();
  enableKeyboard = true;
}

// --- leaving ------------------------------------------------------------------------

void LessonManager::Exit() {
  switch (state) {
    case State::MoveTutorialPanel:
    case State::Tutorial:
      return;
    case State::AutoPlayNote:
    case State::ListenToNote:
      state = State::Exit;
      break;
    case State::PlayQuestion:
    case State::WaitAnswer:
    case State::CooldownBabyCooldown:
      // The result is dropped: a deciding answer's end routine must not
      // record it after all.
      testEnd_.Drop(*this);
      GenerateNoteAndQuestion();
      // MoveLessonTestStep turned this off for the test; the introduction needs it again on octave
      // days.
      KeybordNote::showingExampleOctave = isOctave;
      state = State::ExitLessonTest;
      break;
    case State::Summary:
      state = State::Exit;
      if (contentLessonPanel) contentLessonPanel->SetActive(false);
      break;
    default:
      break;
  }
  if (DataManager* data = Data()) data->SaveOnlyProfileData();
}

void LessonManager::ExitStep() {
  if (!GlideScreenOut(*lessonPanel, mainOffetMax, mainOffetMin)) return;
  state = State::Waiting;
  // The flag is static and outlives this screen, so it must not stay set for the next one.
  if (isOctave) KeybordNote::showingExampleOctave = false;
  HandBackToHome(*lessonPanel, hidePanelPoisition, MainManager::MainState::ShowLessonNoteMenu);
}

// --- the question cycle ---------------------------------------------------------------

void LessonManager::LessonReset() {
  leftQuestionTime = maxQuestionTime;
  leftCooldownTime = 0;
  leftAnwserTime = 0;
  questionCounter = 1;
  lifeQuota = 3;
  SetLabel(questionText, "2");
  ShowTestStart(textExplainPreapareEar, questionAmount);
}

void LessonManager::GenerateChoice() {
  TakeNextQuestion(noteQuestionData, questionAmount, questionCounter, currentAnswer);
}

// The key of the test keyboard for `note` lights Green (the right note) or
// Red (a wrong press).
void LessonManager::FlashTestKey(int note, bool right) {
  if (!testKeyboard_ || !IsNoteNumber(note)) return;
  // Test keys are found by name, "Key-" and the note's enum name, so renaming them in the template
  // would stop the flashes without an error.
  View* key = testKeyboard_->FindDescendant("Key-" + std::string(NoteEnumName(note)));
  if (auto* keyNote = key ? key->GetComponent<KeybordNote>() : nullptr)
    keyNote->Flash(right ? ColorHelper::GreenColor : ColorHelper::RedColor, kKeyFlashSeconds);
}

void LessonManager::PlayNote(int note) {
  AudioManager* audio = Audio();
  if (!audio) return;
  // Uses the octave played last instead of drawing a new one, so a pressed key can be compared
  // with the question.
  if (isOctave) audio->PlayLatestOctave(note);
  else audio->PlayOneShotOctave3(note);
}

// Counts down from two seconds while the ring empties: with 0.5 left the fill is 0.25. At zero the
// note sounds, the keys come on and the answer time starts.
void LessonManager::ShowQuestion() {
  if (questionCounter > questionAmount + 1) return;
  leftQuestionTime -= static_cast<float>(fixedDeltaTime());
  SetLabel(questionText, CountdownDigit(leftQuestionTime));
  SetFill(leftQuestionTime / maxQuestionTime);
  if (leftQuestionTime > kTimeSlack) return;

  SetLabel(questionText, "?");
  log().Info(KeybordNote::GetNoteStringByInt(currentAnswer));
  if (AudioManager* audio = Audio()) {
    if (isOctave) {
      audio->PlayRandomOctave(currentAnswer, minOctave);
      // Read after PlayRandomOctave, which picks the octave that the label names.
      SetLabel(octaveText, "[Octave " + std::to_string(audio->latestOctave + octaveTweake) + "]");
    } else {
      audio->PlayOneShotOctave3(currentAnswer);
    }
  }
  SetLabel(explainText, textExplainGuessThisNote);
  enableKeyboard = true;
  state = State::WaitAnswer;
  // Refilled now for the next question, as the cooldown does not touch it.
  leftQuestionTime = maxQuestionTime;
}

// The ring fills while the user thinks: after 2.5 of the 5 seconds it is at 0.5. Running out costs
// a life like a wrong key, but no mix-up is counted because no other note was given.
void LessonManager::CoutdownAwnser() {
  leftAnwserTime += static_cast<float>(fixedDeltaTime());
  SetFill(leftAnwserTime / maxAnwserTime);
  if (leftAnwserTime <= maxAnwserTime + kTimeSlack) return;
  PlayNote(currentAnswer);
  SetLabel(questionText, KeybordNote::GetNoteStringByInt(currentAnswer));
  SetLabel(explainText, textExplainTimeOut);
  FlashTestKey(currentAnswer, true);
  LifeGoesWrong();
  DoSomeShitAfterAnwser();
}

void LessonManager::SendingAnwser(int i) {
  // The first answer moves the state on to the cooldown, so further presses for the same question
  // are ignored.
  if (state != State::WaitAnswer) return;
  PlayNote(i);
  if (DataManager* data = Data()) CountNoteMixup(data->mixupData, currentAnswer, i);
  if (i == currentAnswer) {
    FlashTestKey(i, true);
    LifeGoesRight();
  } else {
    SetLabel(explainText, textExplainWrong);
    SetLabel(questionText, KeybordNote::GetNoteStringByInt(currentAnswer));
    // The wrong key flashes red and the right one lights green.
    FlashTestKey(i, false);
    FlashTestKey(currentAnswer, true);
    LifeGoesWrong();
  }
  // Must follow the right or wrong handling in both branches; it turns the keys off and starts the
  // cooldown.
  DoSomeShitAfterAnwser();
}

void LessonManager::LifeGoesRight() {
  SetLabel(explainText, textExplainRight);
  SetLabel(questionText, KeybordNote::GetNoteStringByInt(currentAnswer));
  // True means the answer is shown on the ring, not that it was right; LifeGoesWrong passes true
  // as well, and the cooldown passes false to clear it.
  ShowAnswerOnRing(true);
  PulseAnswer(*this, true);
  if (DataManager* data = Data(); data && IsNoteNumber(currentAnswer))
    CountAnswer(data->profileData.allPlayed, data->profileData.rightPlayed, currentAnswer, true);
  // A right answer costs no life, so only the number of questions can end the test here. With four
  // questions the test ends once the counter has reached 5.
  if (questionCounter > questionAmount) EndTesting();
}

void LessonManager::LifeGoesWrong() {
  ShowAnswerOnRing(true);
  PulseAnswer(*this, false);
  // Taken before the check below, so that losing the last life ends the test with this answer.
  LoseLife(lifeQuota);
  if (DataManager* data = Data(); data && IsNoteNumber(currentAnswer))
    CountAnswer(data->profileData.allPlayed, data->profileData.rightPlayed, currentAnswer, false);
  if (lifeQuota <= 0 || questionCounter > questionAmount) EndTesting();
}

void LessonManager::DoSomeShitAfterAnwser() {
  leftAnwserTime = 0;
  enableKeyboard = false;
  state = State::CooldownBabyCooldown;
  // Keeps the fill at which the answer came, so the cooldown can carry the ring on from there
  // without a jump.
  currentFillAmount = Fill();
  leftFillAmount = 1 - currentFillAmount;
}

void LessonManager::CooollllDowwwnnn() {
  leftCooldownTime += static_cast<float>(fixedDeltaTime());
  // An answer at fill 0.5 leaves 0.5 to go: after 0.4 seconds the ring is at 0.5 + 0.4 * 0.5 =
  // 0.7, and after one second it is full. This fits because `maxCooldownTime` is 1; another length
  // would need a division. The cap holds the ring at full while the end routine is still waiting.
  SetFill(std::min(1.0f, currentFillAmount + leftCooldownTime * leftFillAmount));
  if (leftCooldownTime <= maxCooldownTime + kTimeSlack) return;
  if (lifeQuota <= 0 || questionCounter > questionAmount) return;  // the end routine moves on
  if (isOctave) SetLabel(octaveText, "[Octave ?]");
  SetLabel(explainText, textExplainPreapareEar);
  leftCooldownTime = 0;
  ShowAnswerOnRing(false);
  // The next question is taken before PlayQuestion begins, since ShowQuestion plays whatever
  // `currentAnswer` holds.
  GenerateChoice();
  state = State::PlayQuestion;
}

void LessonManager::EndTesting() {
  testEnd_.Start(*this, kEndWaitSeconds, [this] {
    // Runs after the wait and reads the day and the lives at that time. Until then Exit can drop
    // the routine, and the score stays as it was.
    if (DataManager* data = Data()) data->UpdateScore(dateNumber, lifeQuota);
  });
}

// --- the summary ---------------------------------------------------------------------

void LessonManager::SetStarResultColor(int i) { ShowEarnedStars(i); }

// The lives left are the stars earned, from 0 to 3, and the mascot cheers at 3.
void LessonManager::PrepareSummaryPanel() {
  SetStarResultColor(lifeQuota);
  const LessonInformation* entry = Entry();
  ShowResult(lifeQuota, "You've mastered " + (entry ? entry->name : std::string()) + ".", kCheeringFromLives, random(),
             resources());
}

void LessonManager::MoveSummaryStep() {
  if (!GlideSummaryIn(*summaryPanel)) return;
  state = State::Summary;
  // Saved once, on the step the summary arrives, rather than during the glide.
  if (DataManager* data = Data()) data->SaveData();
}

// --- small helpers -----------------------------------------------------------------------

void LessonManager::SetLabel(const Ref<View>& view, const std::string& text) { SetLabelText(view, text); }

void RegisterLessonComponents(ComponentRegistry& registry) { registry.Register<LessonManager>("LessonManager"); }

}  // namespace earwise
