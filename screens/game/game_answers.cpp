// Playing a question and taking its answers note by note: the notes 0.75 s
// apart, the markers' feedback, lives and note statistics, the short cooldown
// after each answer (cut short by a rush answer), the end of the game and the
// summary.
#include <cmath>

#include "core/data_manager.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/view.h"
#include "screens/game/game_lesson_manager.h"
#include "screens/screen_views.h"
#include "ui/color_helper.h"
#include "ui/contrast.h"

namespace earwise {

using State = GameLessonManager::GameState;

namespace {

constexpr float kTimeSlack = 1e-4f;  // see game_questions.cpp
constexpr float kPulseSeconds = 0.6f;
constexpr double kEndWaitSeconds = 0.6;

AudioManager* Audio() { return AudioManager::instance.get(); }

// A marker that was swinging finishes its current swing and comes to rest
// instead of jumping back.
void PlayRestOfSwingOnce(ViewAnimation& animation) {
  if (!animation.playing) return;
  const float length = animation.Length();
  if (animation.playingWrap == AnimationWrap::PingPong && length > 0) {
    const float cycle = std::fmod(animation.time, 2 * length);
    animation.time = cycle <= length ? cycle : 2 * length - cycle;
  }
  animation.playingWrap = AnimationWrap::Once;
}

}  // namespace

int GameLessonManager::AskedNote() const {
  if (answerCounter < 0 || answerCounter >= static_cast<int>(noteData.size())) return -1;
  return noteData[static_cast<size_t>(answerCounter)];
}

// --- playing the question ---------------------------------------------------------------

void GameLessonManager::ShowQuestion() {
  const auto dt = static_cast<float>(fixedDeltaTime());
  if (noteCounter >= static_cast<int>(noteData.size())) {
    // A short pause after the last note before the answers are taken.
    cooldown -= dt;
    if (cooldown > kTimeSlack) return;
    state = State::WaitAnwser;
    SetPrompt(textExplainGuessThisNote);
    // The keys answer from the moment the prompt shows, not from the next
    // step: a key pressed in the frames between would be lost.
    WaitAnwser();
    return;
  }
  leftTimeBetweenNoteQuestion -= dt;
  if (leftTimeBetweenNoteQuestion > kTimeSlack) return;

  const int note = noteData[static_cast<size_t>(noteCounter)];
  log().Info(KeybordNote::GetNoteStringByInt(note));
  if (AudioManager* audio = Audio()) {
    if (isOctave) audio->PlayRandomOctaveQuizMode(note, minOctave);
    else audio->PlayOneShotOctave3(note);
  }
  const Ref<View>& marker = noteObject[static_cast<size_t>(noteCounter)];
  SetLabelText(marker, "?");
  marker->animation->Play(AnimationWrap::Once);
  leftTimeBetweenNoteQuestion = timeBetweenNoteQuestion;
  ++noteCounter;
}

// --- answering ------------------------------------------------------------------------------

void GameLessonManager::WaitAnwser() {
  enableKeyboard = true;
  if (answerCounter < kMarkerCount) {
    ViewAnimation& swing = *noteAnim[static_cast<size_t>(answerCounter)]->animation;
    if (!swing.playing || swing.playingWrap != AnimationWrap::PingPong) swing.Play(AnimationWrap::PingPong);
  }
  if (answerCounter > 0 && answerCounter <= kMarkerCount) {
    const Ref<View>& before = noteAnim[static_cast<size_t>(answerCounter - 1)];
    before->animation->Stop();
    before->SetLocalPosition({before->localPosition().x, kMarkerY});
  }
}

void GameLessonManager::SendingAnwser(int i) {
  if (state != State::WaitAnwser || lifeQuota <= 0 || AskedNote() < 0) return;
  WaitAnwser();
  PlayAnswerKey(i);
  if (DataManager* data = DataManager::instance.get()) CountNoteMixup(data->mixupData, AskedNote(), i);
  if (i == AskedNote()) LifeGoesRight(i);
  else LifeGoesWrong(i);
  DoSomeShitAfterAnwser(i);
}

void GameLessonManager::PlayAnswerKey(int i) {
  AudioManager* audio = Audio();
  if (!audio) return;
  // On an octave day the key answers in the octave its note was played in.
  if (isOctave) audio->PlayOctaveQuizMode(i, answerCounter);
  else audio->PlayOneShotOctave3(i);
}

void GameLessonManager::CountAnswer(bool right) {
  DataManager* data = DataManager::instance.get();
  const int asked = AskedNote();
  if (!data || !IsNoteNumber(asked)) return;
  const auto n = static_cast<size_t>(asked);
  if (n < data->profileData.allPlayed.size()) ++data->profileData.allPlayed[n];
  if (right && n < data->profileData.rightPlayed.size()) ++data->profileData.rightPlayed[n];
}

void GameLessonManager::PulseAnswer(Color color) {
  co1 = StartRoutine(
      ColorHelper::PlayColorBackAndForthOnImage(noteObject[static_cast<size_t>(answerCounter)], color, kPulseSeconds));
  co2 = StartRoutine(ColorHelper::PlayColorBackAndForthOnImage(gameExplainImage, color, kPulseSeconds));
}

void GameLessonManager::LifeGoesRight(int /*i*/) {
  SetPrompt(textExplainRight);
  PulseAnswer(ColorHelper::GreenColor);
  CountAnswer(true);
}

void GameLessonManager::LifeGoesWrong(int /*i*/) {
  const int lost = 3 - lifeQuota;
  if (lost >= 0 && lost < static_cast<int>(lifeStatus.size()))
    SetViewColor(lifeStatus[static_cast<size_t>(lost)], ColorHelper::RedColor);
  --lifeQuota;
  SetPrompt(textExplainWrong);
  CountAnswer(false);
  PulseAnswer(ColorHelper::RedColor);
  StopReadableTexts();
  readablePrompt_ = StartRoutine(KeepTextReadable(gameExplainText, gameExplainImage, kPulseSeconds));
  const Ref<View>& marker = noteObject[static_cast<size_t>(answerCounter)];
  readableMarker_ = StartRoutine(KeepTextReadable(FirstLabel(marker.get()), marker, kPulseSeconds));
  if (lifeQuota == 0 && !startEndTest) StartEndTesting();
}

void GameLessonManager::StopReadableTexts() {
  for (RoutineId* routine : {&readablePrompt_, &readableMarker_}) {
    if (*routine) StopRoutine(*routine);
    *routine = 0;
  }
}

void GameLessonManager::DoSomeShitAfterAnwser(int /*i*/) {
  SetLabelText(noteObject[static_cast<size_t>(answerCounter)], KeybordNote::GetNoteStringByInt(AskedNote()));
  ++answerCounter;
  state = State::CooldownBaby;
}

void GameLessonManager::ImSoRushToSendAnswer(int i) {
  if (state != State::CooldownBaby || lifeQuota <= 0 || answerCounter >= static_cast<int>(noteData.size())) return;
  // The previous answer's pulses stop where they are, so every colour goes
  // back to rest before the new answer pulses.
  for (RoutineId* pulse : {&co1, &co2}) {
    if (*pulse) StopRoutine(*pulse);
    *pulse = 0;
  }
  StopReadableTexts();
  for (const Ref<View>& marker : noteObject) {
    SetViewColor(marker, ColorHelper::GreyColor);
    if (View* name = FirstLabel(marker.get())) name->label->color = TextColors::Ink;
  }
  // The prompt's panel goes back to the grey it rests in (the light panel
  // of the note lesson's prompt), its text to Ink.
  SetViewColor(gameExplainImage, promptRestColor_);
  SetViewColor(gameExplainText, TextColors::Ink);
  leftCooldownTime = maxCooldownTime;
  CooollllDowwwnnn();
  WaitAnwser();
  SendingAnwser(i);
}

void GameLessonManager::CooollllDowwwnnn() {
  leftCooldownTime += static_cast<float>(fixedDeltaTime());
  if (leftCooldownTime <= maxCooldownTime + kTimeSlack) return;
  leftCooldownTime = 0;
  if (startEndTest) {
    enableKeyboard = false;  // the screen waits for the end of the game
    return;
  }
  if (answerCounter < static_cast<int>(noteData.size())) {
    SetPrompt(textExplainGuessThisNote);
    state = State::WaitAnwser;
    return;
  }
  enableKeyboard = false;
  if (answerCounter > 0 && answerCounter <= kMarkerCount)
    PlayRestOfSwingOnce(*noteAnim[static_cast<size_t>(answerCounter - 1)]->animation);
  if (questionCounter == questionAmount) {
    SetPrompt(textExplainPassed);
    // Success shows in green, held until the summary comes in.
    if (co2) StopRoutine(co2);
    co2 = 0;
    SetViewColor(gameExplainImage, ColorHelper::GreenColor);
    StartEndTesting();
    return;
  }
  SetToDefault();
  GenerateNextQuestion();
  state = State::CountdownQuestion;
}

// --- the end of the game ------------------------------------------------------------------

void GameLessonManager::StartEndTesting() {
  startEndTest = true;
  endRoutine_ = StartRoutine(EndTesting());
}

void GameLessonManager::StopEndTesting() {
  if (endRoutine_) StopRoutine(endRoutine_);
  endRoutine_ = 0;
  startEndTest = false;
}

Routine GameLessonManager::EndTesting() {
  co_await WaitSeconds{kEndWaitSeconds};
  endRoutine_ = 0;
  if (DataManager* data = DataManager::instance.get()) data->UpdateScore(gameLevel, lifeQuota);
  PrepareSummaryPanel();
  state = State::MoveSummary;
}

void GameLessonManager::SetStarResultColor(int i) {
  ShowMissedStars(summaryPanel.get(), i == 0);
  if (i == 0) {
    starPanel->SetActive(false);
    return;
  }
  for (int index = i; index < static_cast<int>(starResult.size()); ++index)
    SetViewColor(starResult[static_cast<size_t>(index)], ColorHelper::RedColor);
}

void GameLessonManager::PrepareSummaryPanel() {
  SetStarResultColor(lifeQuota);
  const bool passed = lifeQuota > 0;
  if (AudioManager* audio = Audio()) audio->PlayEffect(passed);
  ShowResultButton(summaryButton, passed);

  std::string headline = "FAILED!";
  std::string message;
  float fontSize = 32;
  switch (lifeQuota) {
    case 3:
      headline = "BRAVO!";
      message = "You've mastered this quiz.";
      fontSize = 35;
      break;
    case 2:
      headline = "CONGRATS!";
      message = "How about trying to achieve more stars?";
      fontSize = 28;
      break;
    case 1:
      headline = "PASSED!";
      message = "Not bad but you can do better..";
      fontSize = 35;
      break;
    default:
      message = losingTips[static_cast<size_t>(random().Range(0, static_cast<int>(losingTips.size())))];
      break;
  }
  SetLabelText(lessonResultHeadling, headline);
  SetLabelText(lessonResultMessage, message);
  if (View* label = FirstLabel(lessonResultMessage.get())) label->label->fontSize = fontSize;

  const std::string picture = passed ? "Vevorer/6" : "Vevorer/5";
  const float scale = passed ? 1.0f : 0.5f;
  ShowPictureAtNaturalSize(*summaryBearImage, resources(), picture);
  summaryBearImage->rect.localScale = {scale, scale};
}

}  // namespace earwise
