#pragma once

#include <array>
#include <string>
#include <vector>

#include "keyboard/keyboard_screens.h"
#include "platform/component.h"
#include "platform/geometry.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/routine.h"
#include "screens/test_views.h"

namespace earwise {

class View;
struct LessonInformation;

// One note lesson, from its introduction (with the demonstration on the
// lighting keys, free playing, the tutorial and the octave toggles) through
// the timed test to the summary. The screen is made from "Prefabs/LessonPanel"
// under the home screen's "MainCanvas", told which day to show with
// LoadLesson, and destroys itself when it has slid away.
//
// Times are seconds; positions and offsets canvas units; an octave index is
// 0..2 for octaves 2..4.
class LessonManager : public Component, public KeyboardLessonScreen, public LessonTestViews {
 public:
  enum class LessonState : int {
    Waiting = 0,
    MoveLessonPanel = 1,
    MoveTutorialPanel = 2,
    Tutorial = 3,
    ExitTutorial = 4,
    AutoPlayNote = 5,
    ListenToNote = 6,
    MoveLessonTest = 7,
    PlayQuestion = 8,
    WaitAnswer = 9,
    CooldownBabyCooldown = 10,
    ExitLessonTest = 11,
    MoveSummary = 12,
    Summary = 13,
    Exit = 14,
  };

  static inline Ref<LessonManager> instance;

  int dateNumber = 0;
  LessonState state = LessonState::Waiting;
  // The screen and its tutorial (the test page, the introduction and the
  // summary are the lessons' shared views).
  Ref<View> lessonPanel, tutorialPanel;
  Vec2 mainPanelPoisition{0, 0};
  Vec2 hidePanelPoisition{0, 0};
  Vec2 hidePosition{900, 0};
  Vec2 mainOffetMax{0, 0};
  Vec2 mainOffetMin{0, 0};
  Vec2 hideTutorialPoisition{0, 0};
  int tutorialPageCurrent = 0;
  static constexpr int tutorialPageAmount = 2;
  Ref<View> tutorialButtonGO;
  Ref<View> tutorialImage;
  // The tutorial's pages, set by the template: a heading and a text each.
  std::vector<std::string> tutorialHeadings;
  std::vector<std::string> tutorialPageTexts;
  Ref<View> octaveText;
  int octaveTweake = 2;
  int questionAmount = 4;
  int questionCounter = 1;
  std::vector<int> noteData;
  std::vector<int> noteDataUnShuffle;
  int currentAnswer = -1;
  int lifeQuota = 3;
  std::array<bool, 12> noteStatus{};
  bool enableKeyboard = false;
  static constexpr float maxQuestionTime = 2.0f;
  float leftQuestionTime = 2;
  static constexpr float maxAnwserTime = 5.0f;
  float leftAnwserTime = 0;
  static constexpr float maxCooldownTime = 1.0f;
  float leftCooldownTime = 0;
  std::string textExplainPreapareEar = "Listen carefully!";
  std::string textExplainGuessThisNote = "Guess this NOTE?";
  std::string textExplainTimeOut = "TIME OUT!";
  std::string textExplainRight = "Correct";
  std::string textExplainWrong = "Wrong";
  Ref<View> summaryButtonText;
  bool isOctave = false;
  Ref<View> octaveGroup;
  int minOctave = 0;
  std::vector<int> noteQuestionData;
  float timeperround = 1;
  float timeperroundcounter = 0.5f;
  int autonoteCounter = 0;
  int octaveCounter = 0;
  float leftFillAmount = 0;
  float currentFillAmount = 0;

  static void Describe(ClassBuilder<LessonManager>& c);

  // --- operations bound to the screen's controls and called by the map ---
  void LoadLesson(int dayNumber);
  void TutotialClick();
  void NextTutorial();
  void EnterTest();
  void UpdateOctaveToggle();
  void Exit();
  void SendingAnwser(int i);
  void AutoPlayNote();

  // --- the test ---
  void GenerateChoice();
  void LessonReset();
  void LifeGoesRight();
  void LifeGoesWrong();
  void DoSomeShitAfterAnwser();
  void PrepareSummaryPanel();
  void SetStarResultColor(int i);
  void ShowQuestion();
  void CoutdownAwnser();
  void CooollllDowwwnnn();

  // --- the questions ---
  void GenerateNoteAndQuestion();
  void ShuffleNoteData();
  void ShuffleNoteQuestionData();
  void CheckSampleState();

  // What the keys read of the lesson.
  int KeyboardScreenState() const override { return static_cast<int>(state); }
  bool KeyboardNote(int note) const override;
  bool KeyboardEnabled() const override { return enableKeyboard; }
  void KeyboardAnswer(int note) override { SendingAnwser(note); }

  // Day numbers of the octave lessons.
  static bool IsOctaveDay(int day);
  static bool IsTwoOctaveDay(int day);

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnFixedStep() override;
  bool Resting() const override;

 private:
  // One function per state's step work.
  void MoveLessonPanelStep();
  void MoveTutorialPanelStep();
  void ExitTutorialStep();
  void MoveLessonTestStep();
  void ExitLessonTestStep();
  void MoveSummaryStep();
  void ExitStep();

  void SetupOctaveLesson();
  void ShowLessonPicture();
  void EndTesting();
  bool DemonstrationDue() const;
  std::string HadPlayedKey() const;
  const LessonInformation* Entry() const;
  void SetLabel(const Ref<View>& view, const std::string& text);
  void PlayNote(int note);

  // Looks around the test: the keys that flash, the tutorial's dimmed
  // backdrop (the ring, its disc and the progress bar are the lessons'
  // shared test views, screens/test_views.h).
  void FlashTestKey(int note, bool right);
  void ShowTutorialPage(int page);
  void DimBehindTutorial();

  // The end routine waiting to record the result.
  TestEnd testEnd_;
  Ref<View> homeCard_, testKeyboard_, tutorialDim_;
};

void RegisterLessonComponents(ComponentRegistry& registry);

}  // namespace earwise
