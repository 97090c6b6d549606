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
#include "ui/color_helper.h"

namespace earwise {

namespace {

using State = LessonChordManager::LessonChordState;

constexpr float kTimeSlack = 1e-4f;
constexpr float kPulseSeconds = 1.0f;
constexpr double kEndWaitSeconds = 1.0;

}  // namespace

void LessonChordManager::LessonReset() {
  leftQuestionTime = maxQuestionTime;
  leftCooldownTime = 0;
  leftAnwserTime = 0;
  questionCounter = 1;
  lifeQuota = 3;
  SetLabelText(explainText, textExplainPreapareEar);
  ShowQuestionLabel("2");
  SetFill(1);
  SetLabelText(questionCounterText, "0/" + std::to_string(questionAmount));
  for (const Ref<View>& life : lifeStatus) SetViewColor(life, ColorHelper::YellowColor);
  ShowAnswerOnDisc(questionDisc_, questionText, false);
  ShowProgress(progress_, 0, questionAmount);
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
  ShowAnswerOnDisc(questionDisc_, questionText, true);
}

void LessonChordManager::ShowQuestion() {
  leftQuestionTime -= static_cast<float>(fixedDeltaTime());
  ShowQuestionLabel(std::to_string(static_cast<int>(std::ceil(leftQuestionTime - kTimeSlack))));
  SetFill(leftQuestionTime / maxQuestionTime);
  if (leftQuestionTime > kTimeSlack) return;

  ShowQuestionLabel("?");
  SetLabelText(explainText, textExplainGuessThisNote);
  PlayChord(currentAnswer, false);
  if (const AudioManager* audio = AudioManager::instance.get();
      audio && currentAnswer >= 0 && currentAnswer < static_cast<int>(audio->chords.size()))
    log().Info(audio->chords[static_cast<size_t>(currentAnswer)].flatName);
  state = State::WaitAnswer;
  leftQuestionTime = maxQuestionTime;
  if (isQuiz) RandomChoiceForQuizMode();
}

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

void LessonChordManager::Pulse(bool right) {
  const Color color = right ? ColorHelper::GreenColor : ColorHelper::RedColor;
  if (questionText && questionText->label)
    StartRoutine(ColorHelper::PlayColorBackAndForthOnText(questionText, color, kPulseSeconds));
  for (const Ref<View>& image : {countDownImage, explainImage})
    if (image && image->image) StartRoutine(ColorHelper::PlayColorBackAndForthOnImage(image, color, kPulseSeconds));
}

void LessonChordManager::CountAnswer(bool right) {
  DataManager* data = DataManager::instance.get();
  if (!data || currentAnswer < 0) return;
  ProfileChordData& stats = data->profileChordData;
  const size_t chord = static_cast<size_t>(currentAnswer);
  if (chord < stats.allPlayed.size()) ++stats.allPlayed[chord];
  if (right && chord < stats.rightPlayed.size()) ++stats.rightPlayed[chord];
}

void LessonChordManager::LifeGoesRight() {
  SetLabelText(explainText, textExplainRight);
  ShowRightChordName();
  Pulse(true);
  CountAnswer(true);
  if (questionCounter > questionAmount) endRoutine_ = StartRoutine(EndTesting());
}

void LessonChordManager::LifeGoesWrong() {
  Pulse(false);
  StartRoutine(KeepTextReadable(explainText, explainImage, kPulseSeconds));
  const int lost = 3 - lifeQuota;
  if (lost >= 0 && lost < static_cast<int>(lifeStatus.size()))
    SetViewColor(lifeStatus[static_cast<size_t>(lost)], ColorHelper::RedColor);
  --lifeQuota;
  CountAnswer(false);
  if (lifeQuota <= 0 || questionCounter > questionAmount) endRoutine_ = StartRoutine(EndTesting());
}

void LessonChordManager::DoSomeShitAfterAnwser() {
  leftAnwserTime = 0;
  state = State::CooldownBabyCooldown;
  currentFillAmount = Fill();
  leftFillAmount = 1 - currentFillAmount;
  if (isQuiz) ShowUnknownChoices(Chord5PanelTest.get());
}

void LessonChordManager::CooollllDowwwnnn() {
  leftCooldownTime += static_cast<float>(fixedDeltaTime());
  SetFill(std::min(1.0f, currentFillAmount + leftCooldownTime * leftFillAmount));
  if (leftCooldownTime <= maxCooldownTime + kTimeSlack) return;
  if (lifeQuota <= 0 || questionCounter > questionAmount) return;  // the end routine moves on
  SetLabelText(explainText, textExplainPreapareEar);
  leftCooldownTime = 0;
  ShowAnswerOnDisc(questionDisc_, questionText, false);
  GenerateQuestion();
  state = State::PlayQuestion;
}

Routine LessonChordManager::EndTesting() {
  co_await WaitSeconds{kEndWaitSeconds};
  endRoutine_ = 0;
  if (DataManager* data = DataManager::instance.get()) data->UpdateScoreChord(dateNumber, lifeQuota);
  PrepareSummaryPanel();
  state = State::MoveSummary;
}

// --- the summary -------------------------------------------------------------------------

void LessonChordManager::SetStarResultColor(int i) {
  ShowMissedStars(summaryPanel.get(), i == 0);
  if (i == 0) {
    if (starPanel) starPanel->SetActive(false);
    return;
  }
  for (int index = i; index < static_cast<int>(starResult.size()); ++index)
    SetViewColor(starResult[static_cast<size_t>(index)], ColorHelper::RedColor);
}

void LessonChordManager::PrepareSummaryPanel() {
  SetStarResultColor(lifeQuota);
  const bool passed = lifeQuota > 0;
  if (AudioManager* audio = AudioManager::instance.get()) audio->PlayEffect(passed);
  ShowResultButton(summaryButton, passed);

  std::string headline;
  std::string message;
  float fontSize = 35;
  std::string picture;
  float pictureScale = 1;
  switch (lifeQuota) {
    case 3: {
      const LessonChordInformation* entry = Entry();
      headline = "BRAVO!";
      message = "You've mastered " + (entry ? KeybordNote::GetChordString(entry->name, entry->name2) : "") + ".";
      picture = "Vevorer/6";
      break;
    }
    case 2:
      headline = "CONGRATS!";
      message = "How about trying to achieve more stars?";
      fontSize = 28;
      break;
    case 1:
      headline = "PASSED!";
      message = "Not bad but you can do better..";
      break;
    default:
      headline = "FAILED!";
      message = losingTips[static_cast<size_t>(random().Range(0, static_cast<int>(losingTips.size())))];
      fontSize = 32;
      picture = "Vevorer/5";
      pictureScale = 0.5f;
      break;
  }
  SetLabelText(lessonResultHeadling, headline);
  SetLabelText(lessonResultMessage, message);
  if (View* label = FirstLabel(lessonResultMessage.get())) label->label->fontSize = fontSize;
  if (!picture.empty() && summaryBearImage) {
    ShowPictureAtNaturalSize(*summaryBearImage, resources(), picture);
    summaryBearImage->rect.localScale = {pictureScale, pictureScale};
  }
}

}  // namespace earwise
