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
#include "screens/step_time.h"
#include "ui/color_helper.h"
#include "ui/contrast.h"

namespace earwise {

using State = GameLessonManager::GameState;

namespace {

constexpr float kPulseSeconds = 0.6f;
constexpr double kEndWaitSeconds = 0.6;
// The summary's mascot cheers for every game passed.
constexpr int kCheeringFromLives = 1;

AudioManager* Audio() { return AudioManager::instance.get(); }

// A marker that was swinging finishes its current swing and comes to rest
// instead of jumping back.
void PlayRestOfSwingOnce(ViewAnimation& animation) {
  // A marker at rest stays at rest; without this return its wrap mode would be changed for
  // nothing.
  if (!animation.playing) return;
  const float length = animation.Length();
  if (animation.playingWrap == AnimationWrap::PingPong && length > 0) {
    // A ping-pong cycle is twice the clip long, and its second half runs backwards. With a clip of
    // 1 s, a time of 2.3 folds to 0.3, and 3.6 folds to 1.6 and then to 0.4. That is the same
    // pose, from which the clip now plays forward to its end.
    const float cycle = std::fmod(animation.time, 2 * length);
    animation.time = cycle <= length ? cycle : 2 * length - cycle;
  }
  animation.playingWrap = AnimationWrap::Once;
}

}  // namespace

// The note the next answer is compared with, or -1 when the question is empty or all its notes are
// answered. The result follows answerCounter, so it changes as soon as DoSomeShitAfterAnwser moves
// the counter on.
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
  // Runs on each fixed step of the waiting state, and is also called directly when an answer
  // arrives, so everything here must bear being repeated.
  enableKeyboard = true;
  if (answerCounter < kMarkerCount) {
    ViewAnimation& swing = *noteAnim[static_cast<size_t>(answerCounter)]->animation;
    // Playing again on every step would hold the swing at its start. The wrap test is needed too,
    // because ShowQuestion plays the marker once and that run may still be going when the answers
    // begin.
    if (!swing.playing || swing.playingWrap != AnimationWrap::PingPong) swing.Play(AnimationWrap::PingPong);
  }
  if (answerCounter > 0 && answerCounter <= kMarkerCount) {
    const Ref<View>& before = noteAnim[static_cast<size_t>(answerCounter - 1)];
    before->animation->Stop();
    // The height is set by hand because a stopped swing need not end at the resting height; x is
    // kept, as it places the marker in the row.
    before->SetLocalPosition({before->localPosition().x, kMarkerY});
  }
}

void GameLessonManager::SendingAnwser(int i) {
  // The checks on state and lives drop taps that come during a cooldown or after the last life is
  // gone. The one on AskedNote makes sure that answerCounter points at a real note for all the
  // calls below.
  if (state != State::WaitAnwser || lifeQuota <= 0 || AskedNote() < 0) return;
  WaitAnwser();
  PlayAnswerKey(i);
  // The mix-up count, the pulse and the statistics all read the note at answerCounter, so they
  // must come before DoSomeShitAfterAnwser, which advances it.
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
  if (data && IsNoteNumber(AskedNote()))
    earwise::CountAnswer(data->profileData.allPlayed, data->profileData.rightPlayed, AskedNote(), right);
}

void GameLessonManager::PulseAnswer(Color color) {
  // Both routine ids are kept so that a rush answer can stop the pulses midway.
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
  LoseLife(lifeQuota);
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
  EndTesting();
}

void GameLessonManager::StopEndTesting() {
  testEnd_.Drop(*this);
  startEndTest = false;
}

void GameLessonManager::EndTesting() {
  testEnd_.Start(*this, kEndWaitSeconds, [this] {
    if (DataManager* data = DataManager::instance.get()) data->UpdateScore(gameLevel, lifeQuota);
  });
}

void GameLessonManager::SetStarResultColor(int i) { ShowEarnedStars(i); }

void GameLessonManager::PrepareSummaryPanel() {
  SetStarResultColor(lifeQuota);
  ShowResult(lifeQuota, "You've mastered this quiz.", kCheeringFromLives, random(), resources());
}

}  // namespace earwise
