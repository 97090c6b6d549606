// The chord test: countdown, answer, cooldown, lives and chord statistics,
// the end of the test and the summary.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "core/data_manager.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/services.h"
#include "platform/view.h"
#include "screens/chordlesson/lesson_chord_manager.h"
#include "screens/screen_views.h"
#include "screens/step_time.h"
#include "ui/color_helper.h"

namespace earwise {

namespace {

using State = LessonChordManager::LessonChordState;

// How long EndTesting waits before the score is recorded, which leaves the last answer on the ring
// for a moment.
constexpr double kEndWaitSeconds = 1.0;
// The summary's mascot cheers only for a perfect lesson.
constexpr int kCheeringFromLives = 3;

}  // namespace

// Runs when the screen has slid in and again when a test has been left, so a new test starts with
// three lives and cleared timers. It draws no question; MoveTestToMainScreen does that once the
// test page is in place.
void LessonChordManager::LessonReset() {
  leftQuestionTime = maxQuestionTime;
  leftCooldownTime = 0;
  leftAnwserTime = 0;
  questionCounter = 1;
  lifeQuota = 3;
  ShowQuestionLabel("2");
  ShowTestStart(textExplainPreapareEar, questionAmount);
}

void LessonChordManager::ShowQuestionLabel(const std::string& text) {
  if (!questionText || !questionText->label) return;
  questionText->label->text = text;
  // Digits and "?" keep the ring's own size; a chord name is sized to fit.
  const bool countdown = text == "?" || (text.size() == 1 && std::isdigit(static_cast<unsigned char>(text[0])));
  questionText->label->fontSize = countdown ? questionTextSize_ : RingChordFontSize(text);
}

void LessonChordManager::ShowRightChordName() {
  ShowQuestionLabel(ChordName(currentAnswer));
  ShowAnswerOnRing(true);
}

// One step of the countdown: the time left falls from 2 s to 0 and the ring empties with it, so
// 0.5 s left shows a quarter of the ring.
void LessonChordManager::ShowQuestion() {
  leftQuestionTime -= static_cast<float>(fixedDeltaTime());
  ShowQuestionLabel(CountdownDigit(leftQuestionTime));
  SetFill(leftQuestionTime / maxQuestionTime);
  if (leftQuestionTime > kTimeSlack) return;

  ShowQuestionLabel("?");
  SetLabelText(explainText, textExplainGuessThisNote);
  // Passing false leaves the lit keys alone, so the keyboards do not give the answer away.
  PlayChord(currentAnswer, false);
  if (const AudioManager* audio = AudioManager::instance.get();
      audio && currentAnswer >= 0 && currentAnswer < static_cast<int>(audio->chords.size()))
    log().Info(audio->chords[static_cast<size_t>(currentAnswer)].flatName);
  state = State::WaitAnswer;
  // Refilled here so that the next countdown starts from the full 2 s.
  leftQuestionTime = maxQuestionTime;
  if (isQuiz) RandomChoiceForQuizMode();
}

// The ring fills as time runs out: 2 s of the 5 s gives 0.4. A timeout costs a life like a wrong
// answer but adds nothing to the mix-up counts, as no chord was chosen.
void LessonChordManager::CoutdownAwnser() {
  // A quiz question waits for its answer as long as it takes.
  if (isQuiz) return;
  leftAnwserTime += static_cast<float>(fixedDeltaTime());
  SetFill(leftAnwserTime / maxAnwserTime);
  if (leftAnwserTime <= maxAnwserTime + kTimeSlack) return;
  PlayChord(currentAnswer, false);
  ShowRightChordName();
  SetLabelText(explainText, textExplainTimeOut);
  LifeGoesWrong();
  DoSomeShitAfterAnwser();
}

// The state check lets one answer through per question, because DoSomeShitAfterAnwser leaves
// WaitAnswer at once. The tapped chord is the one that sounds, even when it is wrong.
void LessonChordManager::SendingAnwser(int i) {
  if (state != State::WaitAnswer) return;
  PlayChord(i, false);
  if (DataManager* data = DataManager::instance.get()) CountChordMixup(data->mixupChordData, currentAnswer, i);
  if (i == currentAnswer) {
    LifeGoesRight();
  } else {
    SetLabelText(explainText, textExplainWrong);
    ShowRightChordName();
    LifeGoesWrong();
  }
  DoSomeShitAfterAnwser();
}

// The earwise:: prefix is needed: inside the class the plain name finds this member, which hides
// the free function.
void LessonChordManager::CountAnswer(bool right) {
  if (DataManager* data = DataManager::instance.get())
    earwise::CountAnswer(data->profileChordData.allPlayed, data->profileChordData.rightPlayed, currentAnswer, right);
}

void LessonChordManager::LifeGoesRight() {
  SetLabelText(explainText, textExplainRight);
  ShowRightChordName();
  PulseAnswer(*this, true);
  CountAnswer(true);
  if (questionCounter > questionAmount) EndTesting();
}

void LessonChordManager::LifeGoesWrong() {
  PulseAnswer(*this, false);
  LoseLife(lifeQuota);
  CountAnswer(false);
  // Checked after LoseLife, so losing the last life ends the test on the same answer.
  if (lifeQuota <= 0 || questionCounter > questionAmount) EndTesting();
}

void LessonChordManager::DoSomeShitAfterAnwser() {
  leftAnwserTime = 0;
  state = State::CooldownBabyCooldown;
  // The cooldown carries on from the fill the answer stopped at: an answer after 2 of 5 s leaves
  // 0.4 filled and 0.6 to go.
  currentFillAmount = Fill();
  leftFillAmount = 1 - currentFillAmount;
  if (isQuiz) ShowUnknownChoices(Chord5PanelTest.get());
}

void LessonChordManager::CooollllDowwwnnn() {
  leftCooldownTime += static_cast<float>(fixedDeltaTime());
  // Elapsed seconds serve directly as a fraction because maxCooldownTime is 1: half a second after
  // a stop at 0.4 the ring shows 0.4 + 0.5 * 0.6 = 0.7. The cap also holds the ring full while the
  // end routine is awaited.
  SetFill(std::min(1.0f, currentFillAmount + leftCooldownTime * leftFillAmount));
  if (leftCooldownTime <= maxCooldownTime + kTimeSlack) return;
  if (lifeQuota <= 0 || questionCounter > questionAmount) return;  // the end routine moves on
  SetLabelText(explainText, textExplainPreapareEar);
  leftCooldownTime = 0;
  ShowAnswerOnRing(false);
  GenerateQuestion();
  state = State::PlayQuestion;
}

void LessonChordManager::EndTesting() {
  // The day and the lives are read when the wait is over, not when it starts. Exit therefore drops
  // this routine before LessonReset refills the lives.
  testEnd_.Start(*this, kEndWaitSeconds, [this] {
    if (DataManager* data = DataManager::instance.get()) data->UpdateScoreChord(dateNumber, lifeQuota);
  });
}

// --- the summary -------------------------------------------------------------------------

void LessonChordManager::SetStarResultColor(int i) { ShowEarnedStars(i); }

void LessonChordManager::PrepareSummaryPanel() {
  SetStarResultColor(lifeQuota);
  const LessonChordInformation* entry = Entry();
  const std::string name = entry ? KeybordNote::GetChordString(entry->name, entry->name2) : "";
  ShowResult(lifeQuota, "You've mastered " + name + ".", kCheeringFromLives, random(), resources());
}

}  // namespace earwise
