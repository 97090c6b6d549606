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

// The note game of a quiz day: an instruction page with the day's notes on
// the keyboard (and octave toggles on octave days), an optional tutorial,
// then questions that each play a short melody of two to four notes, shown as
// a row of numbered markers and named note by note on the keyboard, three
// lives, and a summary. The lesson map makes the screen from
// "Prefabs/GamePanel" under the home screen's "MainCanvas" and calls
// LoadGame; the screen destroys itself once it has slid away.
//
// Times are seconds; positions and offsets canvas units; an octave index is
// 0..2 for octaves 2..4.
class GameLessonManager : public Component, public KeyboardGameScreen, public TestSummaryViews {
 public:
  enum class GameState : int {
    Waiting = 0,
    MoveGamePanel = 1,
    MoveTutorialPanel = 2,
    Tutorial = 3,
    ExitTutorial = 4,
    ReadInstrunction = 5,
    MoveMainGame = 6,
    CountdownQuestion = 7,
    PlayQuestion = 8,
    WaitAnwser = 9,
    CooldownBaby = 10,
    ExitMainGame = 11,
    MoveSummary = 12,
    Summary = 13,
    Exit = 14,
  };

  static constexpr int kMarkerCount = 5;  // room in the note row
  static constexpr float kMarkerY = 95;   // height of the note row
  static constexpr float kMarkerPitch = 50;
  static constexpr float kCountdownBarWidth = 340;
  static constexpr float kCountdownBarHeight = 18;

  static inline Ref<GameLessonManager> instance;

  GameState state = GameState::Waiting;
  int gameLevel = 0;
  bool isOctave = false;
  int minOctave = 0;
  Vec2 mainOffetMax{0, 0};
  Vec2 mainOffetMin{0, 0};
  Vec2 hidePanelPoisition{0, 0};
  Vec2 hidePosition{900, 0};
  Vec2 hideTutorialPoisition{0, 0};
  int tutorialPageCurrent = 0;
  static constexpr int tutorialPageAmount = 2;

  // The day's note numbers; once the game is prepared, the whole note
  // sequence of the game, which the questions take in order.
  std::vector<int> noteReference;
  std::array<bool, 12> noteStatus{};
  // Notes of each question, in order.
  std::vector<int> noteQuestionCounterRef;
  int noteTracker = 0;
  std::vector<int> noteData;  // the current question, in playing order
  int noteCounter = 0;        // notes of the question played so far
  int answerCounter = 0;      // notes of the question answered so far
  int questionAmount = 0;
  int questionCounter = 1;
  int lifeQuota = 3;
  bool enableKeyboard = false;
  float countdownBeforeQuestion = 2.0f;
  float leftCountdownBeforeQuestion = 2.0f;
  float timeBetweenNoteQuestion = 0.75f;
  float leftTimeBetweenNoteQuestion = 0.75f;
  float cooldown = 0.5f;
  float leftCooldownTime = 0;
  static constexpr float maxCooldownTime = 0.6f;
  bool startEndTest = false;
  // The two colour pulses of the last answer, so a rush answer can stop them.
  RoutineId co1 = 0;
  RoutineId co2 = 0;

  std::string textListenCarefully = "Listen carefully!";
  std::string textExplainGuessThisNote = "Guess this NOTE?";
  std::string textExplainRight = "Correct";
  std::string textExplainWrong = "Wrong";
  std::string textExplainPassed = "EXAM PASSED!";
  // The text of each tutorial page, under its heading "TUTORIAL" + number.
  std::array<std::string, tutorialPageAmount + 1> tutorialPageTexts{
      "Try the notes of the day on the keys as often as you like. On octave days, choose an octave, or let the keys "
      "take turns.\n\nPress START when you are ready.",
      "Each question plays a short melody of two to four notes, with one marker for each note.\n\nListen to the whole "
      "melody, then tap its notes in order.",
      "You may tap the next note right away, without waiting.\n\nEvery wrong note costs an ear. The ears you keep are "
      "your stars."};

  // Views, found by name on creation (with the summary's and the lives,
  // which every test screen names alike).
  Ref<View> gamePanel, gameIntroPanel, tutorialPanel, tutorialButtonGO, tutorialImage;
  Ref<View> mainGamePanel;
  std::array<Ref<View>, kMarkerCount> noteObject{};
  std::array<Ref<View>, kMarkerCount> noteAnim{};
  Ref<View> gameExplainText, gameExplainImage, gameExplainCountdown, rectExplainCoundown;
  Ref<View> questionCounterText;
  Ref<View> introExplainText, octaveGroup;

  static void Describe(ClassBuilder<GameLessonManager>& c);

  // --- operations bound to the screen's controls and called by the map ---
  void LoadGame(int dayNumber);
  void TutotialClick();
  void NextTutorial();
  void EnterGame();
  void Exit();
  void UpdateOctaveToggle();
  // Lays out the note row for a question of `amount` notes (2..5).
  void SetPositionNote(int amount);
  void SendingAnwser(int i);
  // A key pressed during the cooldown after an answer: the next answer.
  void ImSoRushToSendAnswer(int i);

  // --- the note sequence ---
  void GenerateNote();
  void GenerateNoteRefForQuestion(int maxNote);
  void ShuffleNoteData();
  void GenerateFirstQuestion();
  void GenerateNextQuestion();
  void ResetGame();
  void CoundownQuestion();

  // --- playing and answering ---
  void ShowQuestion();
  void WaitAnwser();
  void LifeGoesRight(int i);
  void LifeGoesWrong(int i);
  void DoSomeShitAfterAnwser(int i);
  void CooollllDowwwnnn();
  void PrepareSummaryPanel();
  void SetStarResultColor(int i);
  void SetToDefault();

  // The notes of each question for a number of questions; empty when the
  // game has no plan for that number.
  static std::vector<int> QuestionPlan(int questionAmount);
  // Day numbers of the octave games.
  static bool IsOctaveDay(int day);
  static bool IsTwoOctaveDay(int day);

  // What the keys read of the game.
  int KeyboardScreenState() const override { return static_cast<int>(state); }
  bool KeyboardNote(int note) const override;
  bool KeyboardEnabled() const override { return enableKeyboard; }
  void KeyboardAnswer(int note) override { SendingAnwser(note); }
  void KeyboardEarlyAnswer(int note) override { ImSoRushToSendAnswer(note); }

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnFixedStep() override;
  bool Resting() const override;
  void OnDestroy() override;

 private:
  // The glides, one per state that moves a page.
  void MoveLessonToMainScreen();
  void MoveTutorialToMainScreen();
  void MoveTutorialToHideScreen();
  void MoveTestToMainScreen();
  void MoveTestToHideScreen();
  void MoveSummaryToMainScreen();
  void MoveLessonToHideScreen();

  void FindViews();
  void SetupOctaveGame();
  void ShowTutorialPage();
  // A day the game cannot be played on leaves the screen at once.
  void RefuseDay(const std::string& why);
  void FillQuestion();
  void ShowCounter(int number);
  void SetPrompt(const std::string& text);
  void StartEndTesting();
  void EndTesting();
  void StopEndTesting();
  void PlayAnswerKey(int i);
  void CountAnswer(bool right);
  void PulseAnswer(Color color);
  void StopReadableTexts();
  int AskedNote() const;
  const LessonInformation* Entry() const;

  // The end-of-game routine while it waits.
  TestEnd testEnd_;
  // What keeps the prompt's and the marker's text readable while they
  // pulse red.
  RoutineId readablePrompt_ = 0, readableMarker_ = 0;
  // The colour the prompt's panel rests in, from the template.
  Color promptRestColor_{};
};

}  // namespace earwise
