/*
 * Shows the parts of a test that several screens share, from the first prompt through each
 * question to the summary page. The Find methods store the views by name and the other methods
 * read those stored references, so a Find call has to come first. The run's numbers (lives,
 * question counter, current answer) belong to the caller: they come in as arguments, and LoseLife
 * and TakeNextQuestion change them through references. TestEnd stands apart from the views: it
 * holds back a callback for some seconds and lets the owner drop it.
 */
#include "screens/test_views.h"

#include "music/audio_manager.h"
#include "platform/component.h"
#include "platform/resources.h"
#include "platform/services.h"
#include "platform/view.h"
#include "screens/screen_views.h"
#include "ui/color_helper.h"
#include "ui/scale_manager.h"

namespace earwise {

namespace {

constexpr float kPulseSeconds = 1.0f;
constexpr float kPromptFontSize = 35;

}  // namespace

// --- the summary and the lives ------------------------------------------------------

void TestSummaryViews::FindSummaryViews(const ViewFinder& find, const std::string& summaryPanelName,
                                        const std::string& livesName) {
  summaryPanel = find(summaryPanelName);
  summaryButton = find("SummaryButton");
  lessonResultHeadling = find("Lesson-Result-Headline");
  lessonResultMessage = find("Lesson-Result-Message");
  starResult = {find("Lesson-Ear1-Result"), find("Lesson-Ear2-Result"), find("Lesson-Ear3-Result")};
  starPanel = find("SummaryStarPanel");
  summaryBearImage = find("SummaryBearImage");
  lifeStatus = {find(livesName + "1"), find(livesName + "2"), find(livesName + "3")};
}

void TestSummaryViews::ShowFullLives() const {
  for (const Ref<View>& life : lifeStatus) SetViewColor(life, ColorHelper::YellowColor);
}

// The icon comes from the lives already lost: a quota of 3 marks icon 0, a quota of 1 marks icon
// 2. It is worked out before the count goes down, or the first loss would mark the second icon. A
// quota outside 1 to 3 colours no icon but is still counted down.
void TestSummaryViews::LoseLife(int& lifeQuota) const {
  const int lost = 3 - lifeQuota;
  if (lost >= 0 && lost < static_cast<int>(lifeStatus.size()))
    SetViewColor(lifeStatus[static_cast<size_t>(lost)], ColorHelper::RedColor);
  --lifeQuota;
}

void TestSummaryViews::ShowEarnedStars(int lives) const {
  ShowMissedStars(summaryPanel.get(), lives == 0);
  if (lives == 0) {
    if (starPanel) starPanel->SetActive(false);
    return;
  }
  // Stars are earned from the front of the row: with one life left this reddens stars 1 and 2 and
  // leaves star 0; with three it does not run.
  for (int index = lives; index < static_cast<int>(starResult.size()); ++index)
    SetViewColor(starResult[static_cast<size_t>(index)], ColorHelper::RedColor);
}

void TestSummaryViews::ShowResult(int lives, const std::string& perfectMessage, int cheeringFrom, Random& random,
                                  const Resources& resources) const {
  const bool passed = lives > 0;
  if (AudioManager* audio = AudioManager::instance.get()) audio->PlayEffect(passed);
  ShowResultButton(summaryButton, passed);

  std::string headline = "FAILED!";
  std::string message;
  float fontSize = 32;
  switch (lives) {
    case 3:
      headline = "BRAVO!";
      message = perfectMessage;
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
    // Zero lives lands here and keeps the headline and font size set before the switch.
    default:
      message = losingTips[static_cast<size_t>(random.Range(0, static_cast<int>(losingTips.size())))];
      break;
  }
  SetLabelText(lessonResultHeadling, headline);
  SetLabelText(lessonResultMessage, message);
  if (View* label = FirstLabel(lessonResultMessage.get())) label->label->fontSize = fontSize;

  // A failed test goes on to the sad picture; a pass below `cheeringFrom` leaves the mascot
  // untouched. With `cheeringFrom` at 2, one life returns here and two lives cheer at full scale.
  if (!summaryBearImage || (passed && lives < cheeringFrom)) return;
  const float scale = passed ? 1.0f : 0.5f;
  ShowPictureAtNaturalSize(*summaryBearImage, resources, passed ? "Vevorer/6" : "Vevorer/5");
  summaryBearImage->rect.localScale = {scale, scale};
}

// --- the lessons' test page ------------------------------------------------------------

void LessonTestViews::FindLessonTestViews(const ViewFinder& find) {
  FindSummaryViews(find, "SummaryPanel", "Lesson-Ear");
  contentLessonPanel = find("content-lesson");
  testContentPanel = find("content-lesson-test");
  questionCounterText = find("Question-Counter-Text");
  questionText = find("Lesson-CountDown-Text");
  countDownImage = find("Lesson-CountDown-Image");
  explainImage = find("Lesson-Explan-Image");
  explainText = find("Lesson-Explain-Text");
  readyButton = find("ReadyButton");
  lessonHomeText = find("Lesson-Home-Text");
  bearImage = find("BearImageSprite");
  dayTitle_ = find("TopBarTitle");
  questionDisc_ = find("Lesson-CountDown-Disc");
  progress_ = find("Lesson-Progress");
}

void LessonTestViews::PrepareTestPage(const View& screenPanel, const std::string& prompt) const {
  // The pop-up scale multiplies the scale the pages already have, so this is for one call per
  // created page; a second would scale them again.
  for (const Ref<View>& page : {testContentPanel, summaryPanel})
    if (page) page->rect.localScale = page->rect.localScale * ScaleManager::Scale;
  if (testContentPanel) testContentPanel->SetLocalPosition(screenPanel.localPosition());
  if (explainText && explainText->label) {
    explainText->label->text = prompt;
    explainText->label->fontSize = kPromptFontSize;
  }
  SetFill(1);
}

void LessonTestViews::SetFill(float fill) const {
  if (countDownImage && countDownImage->image) countDownImage->image->fillAmount = fill;
}

float LessonTestViews::Fill() const {
  return countDownImage && countDownImage->image ? countDownImage->image->fillAmount : 1;
}

void LessonTestViews::ShowTestStart(const std::string& prompt, int questionAmount) const {
  SetLabelText(explainText, prompt);
  SetFill(1);
  SetLabelText(questionCounterText, "0/" + std::to_string(questionAmount));
  ShowFullLives();
  ShowAnswerOnRing(false);
  ShowProgress(progress_, 0, questionAmount);
}

// The counter is the number of the question about to be shown. At 1 of 10 the label reads "1/10",
// the answer is questions[0], the counter becomes 2 and the progress bar gets 1, the same number
// as the label. A counter outside the list leaves `currentAnswer` as it was but still moves on.
void LessonTestViews::TakeNextQuestion(const std::vector<int>& questions, int questionAmount, int& questionCounter,
                                       int& currentAnswer) const {
  SetLabelText(questionCounterText, std::to_string(questionCounter) + "/" + std::to_string(questionAmount));
  const int index = questionCounter - 1;
  if (index >= 0 && index < static_cast<int>(questions.size())) currentAnswer = questions[static_cast<size_t>(index)];
  ++questionCounter;
  ShowProgress(progress_, questionCounter - 1, questionAmount);
}

void LessonTestViews::ShowAnswerOnRing(bool shown) const { ShowAnswerOnDisc(questionDisc_, questionText, shown); }

void LessonTestViews::PulseAnswer(Component& owner, bool right) const {
  const Color color = right ? ColorHelper::GreenColor : ColorHelper::RedColor;
  if (questionText && questionText->label)
    owner.StartRoutine(ColorHelper::PlayColorBackAndForthOnText(questionText, color, kPulseSeconds));
  for (const Ref<View>& image : {countDownImage, explainImage})
    if (image && image->image)
      owner.StartRoutine(ColorHelper::PlayColorBackAndForthOnImage(image, color, kPulseSeconds));
  if (!right) owner.StartRoutine(KeepTextReadable(explainText, explainImage, kPulseSeconds));
}

// --- the end of a test ------------------------------------------------------------------

void TestEnd::Start(Component& owner, double seconds, std::function<void()> finish) {
  routine_ = owner.StartRoutine(Wait(seconds, &routine_, std::move(finish)));
}

void TestEnd::Drop(Component& owner) {
  if (routine_) owner.StopRoutine(routine_);
  routine_ = 0;
}

// The id is cleared before `finish` runs, so Waiting() is already false inside it, and a wait that
// `finish` starts keeps its own id. `finish` is taken by value so that the suspended routine owns
// it, while `running` points into the TestEnd, which must stay in place until the wait ends or is
// dropped.
Routine TestEnd::Wait(double seconds, RoutineId* running, std::function<void()> finish) {
  co_await WaitSeconds{seconds};
  *running = 0;
  finish();
}

}  // namespace earwise
