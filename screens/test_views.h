#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/routine.h"

namespace earwise {

class Random;
class Resources;
class View;

// The parts of a test that the note lesson, the chord lesson and the game
// share: the views they name alike and what they do with them alike. Each
// screen's controller derives from them, so the views stay its own fields.

// Finds a view of the screen by its name in the template.
using ViewFinder = std::function<Ref<View>(const std::string&)>;

// The summary page and the three lives, on every test screen.
class TestSummaryViews {
 public:
  Ref<View> summaryPanel, summaryButton;
  Ref<View> lessonResultHeadling, lessonResultMessage;
  std::array<Ref<View>, 3> starResult{};
  Ref<View> starPanel, summaryBearImage;
  std::array<Ref<View>, 3> lifeStatus{};

  // The losing tips of a failed test.
  std::array<std::string, 4> losingTips{"Repeat previous lesson and try again.", "Try practicing in Training mode.",
                                        "Try today\u2019s lesson again.", "Take a break, and try again later."};

 protected:
  // The summary page is `summaryPanelName`; the lives are `livesName` with
  // 1 to 3 after it ("Lesson-Ear1").
  void FindSummaryViews(const ViewFinder& find, const std::string& summaryPanelName, const std::string& livesName);
  // A fresh test: every life icon Yellow.
  void ShowFullLives() const;
  // A wrong answer or a time-out costs a life; the icon of that loss (the
  // first loss marks the first icon) turns Red.
  void LoseLife(int& lifeQuota) const;
  // The summary's stars for `lives` left: with none the star holder hides
  // and the row of missed stars stands in for it; otherwise the stars past
  // those earned turn Red.
  void ShowEarnedStars(int lives) const;
  // The rest of the summary for `lives` left: the effect sound, the button
  // in the result's colour, the headline and the message at their size, and
  // the mascot (cheering from `cheeringFrom` lives up, sad at half size with
  // none, else as it was). Only a perfect run's message differs between the
  // screens; a failed test draws one of the losing tips.
  void ShowResult(int lives, const std::string& perfectMessage, int cheeringFrom, Random& random,
                  const Resources& resources) const;
};

// The test page and the introduction of the two lessons (the note lesson
// and the chord lesson), which name their views alike and run their
// question cycle by the same rules.
class LessonTestViews : public TestSummaryViews {
 public:
  Ref<View> contentLessonPanel, testContentPanel;
  Ref<View> questionCounterText, questionText, countDownImage, explainImage, explainText;
  Ref<View> readyButton, lessonHomeText, bearImage;

 protected:
  // Every view above and the summary's, with the introduction's title, the
  // countdown's disc and the progress bar.
  void FindLessonTestViews(const ViewFinder& find);
  // The test page on creation: it and the summary at the pop-up scale, the
  // test page where the screen panel is, the prompt's first text at its
  // size and a full ring.
  void PrepareTestPage(const View& screenPanel, const std::string& prompt) const;
  // The countdown ring's fill, 0 to 1 (1 without a ring).
  void SetFill(float fill) const;
  float Fill() const;
  // The test as it starts: the prompt, the full ring, the counter at 0 of
  // `questionAmount`, full lives, the disc at rest and an empty progress bar.
  void ShowTestStart(const std::string& prompt, int questionAmount) const;
  // Takes question `questionCounter` (from 1) of `questions` as the
  // current answer, shows its number and moves the counter on.
  void TakeNextQuestion(const std::vector<int>& questions, int questionAmount, int& questionCounter,
                        int& currentAnswer) const;
  // The answer shows on the ring: its disc turns dark under the name, or
  // back when `shown` is false.
  void ShowAnswerOnRing(bool shown) const;
  // The answer's pulse, Green or Red for a second, on the question label,
  // the ring and the prompt's panel; on Red the prompt keeps readable.
  void PulseAnswer(Component& owner, bool right) const;

  Ref<View> dayTitle_, questionDisc_, progress_;
};

// The wait between the answer that ends a test and its summary. Leaving the
// test while it waits drops it, and with it the result it was to record.
class TestEnd {
 public:
  // After `seconds`, `record` records the result; then `screen` fills its
  // summary (PrepareSummaryPanel) and moves to its MoveSummary, which glides
  // the summary in.
  template <class Screen>
  void Start(Screen& screen, double seconds, std::function<void()> record) {
    Start(static_cast<Component&>(screen), seconds, [&screen, record = std::move(record)] {
      record();
      screen.PrepareSummaryPanel();
      screen.state = decltype(screen.state)::MoveSummary;
    });
  }
  void Drop(Component& owner);
  bool Waiting() const { return routine_ != 0; }

 private:
  void Start(Component& owner, double seconds, std::function<void()> finish);
  static Routine Wait(double seconds, RoutineId* running, std::function<void()> finish);
  RoutineId routine_ = 0;
};

}  // namespace earwise
