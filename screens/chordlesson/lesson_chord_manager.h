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
struct LessonChordInformation;

// One day of the chord track: an introduction whose chord buttons play the
// day's chords and light their notes on two keyboards (octave 2 and octave
// 3), a test answered on chord buttons (timed, or untimed with five drawn
// choices on a quiz day) and a summary. The lesson map makes the screen from
// "Prefabs/LessonChordPanel" under "MainCanvas", calls LoadLesson with the
// day, and the screen destroys itself when it has slid away.
//
// Times are seconds, positions and offsets canvas units. A chord is named by
// its index in the sample player's chord list.
class LessonChordManager : public Component,
                           public KeyboardChordScreen,
                           public KeyboardChordAnswerScreen,
                           public LessonTestViews {
 public:
  enum class LessonChordState : int {
    Waiting = 0,
    MoveLessonPanel = 1,
    AutoPlayNote = 2,
    ListenToChord = 3,
    MoveLessonTest = 4,
    PlayQuestion = 5,
    WaitAnswer = 6,
    CooldownBabyCooldown = 7,
    ExitLessonTest = 8,
    MoveSummary = 9,
    Summary = 10,
    Exit = 11,
  };

  static inline Ref<LessonChordManager> instance;

  LessonChordState state = LessonChordState::Waiting;
  int dateNumber = 0;
  bool isQuiz = false;
  Vec2 mainOffetMax{0, 0};
  Vec2 mainOffetMin{0, 0};
  Vec2 hidePanelPoisition{0, 0};
  Vec2 hidePosition{900, 0};
  std::vector<int> chordData;           // the day's chords, reshuffled while questions are drawn
  std::vector<int> chordDataUnShuffle;  // the day's chords in catalog order
  std::vector<int> chordQuestionData;   // one chord per question
  std::array<bool, 12> noteStatus{};    // keys lit on the octave-2 keyboard
  std::array<bool, 12> noteStatus2{};   // keys lit on the octave-3 keyboard
  int questionAmount = 4;
  int questionCounter = 1;
  int currentAnswer = -1;
  int oldAwnser = -1;
  int lifeQuota = 3;
  float leftQuestionTime = 2.0f;
  float leftAnwserTime = 0;
  float leftCooldownTime = 0;
  float leftFillAmount = 0;
  float currentFillAmount = 0;
  float timeperround = 1.0f;
  float timeperroundcounter = 0.5f;
  int autonoteCounter = 0;
  std::vector<int> randomAwnserList;  // the five choices of the current quiz question
  std::string textExplainPreapareEar = "Listen carefully!";
  std::string textExplainGuessThisNote = "Guess this CHORD?";
  std::string textExplainTimeOut = "TIME OUT!";
  std::string textExplainRight = "Correct";
  std::string textExplainWrong = "Wrong";

  static constexpr float maxQuestionTime = 2.0f;
  static constexpr float maxAnwserTime = 5.0f;
  static constexpr float maxCooldownTime = 1.0f;

  // The whole screen (its pages and the test's views are the lessons'
  // shared views).
  Ref<View> lessonPanel;
  Ref<View> Chord2Panel, Chord3Panel, Chord4Panel, Chord5Panel, Chord12Panel;
  Ref<View> Chord3PanelTest, Chord4PanelTest, Chord5PanelTest;

  static void Describe(ClassBuilder<LessonChordManager>& c);

  // --- the flow ---
  void LoadLesson(int dayNumber);
  void EnterTest();
  void Exit();
  // Plays a chord; with `needUpdate` it first lights its notes on the two
  // keyboards.
  void PlayChord(int chordOrder, bool needUpdate);
  // The chord's name in the current spelling, at the size its length allows.
  void SetupLabelChordText(View* label, int chordNumber);
  void AutoPlayChord();

  // --- chords and questions ---
  void GenerateChordAndQuestion();
  void ShuffleChordData();
  void ShuffleChordQuestionData();
  void GenerateQuestion();
  void RandomChoiceForQuizMode();

  // --- the test ---
  void LessonReset();
  void ShowQuestion();
  void CoutdownAwnser();
  void SendingAnwser(int i);
  void DoSomeShitAfterAnwser();
  void LifeGoesRight();
  void LifeGoesWrong();
  void CooollllDowwwnnn();
  void PrepareSummaryPanel();
  void SetStarResultColor(int i);

  // What the chord keyboards read of the lesson.
  bool KeyboardChordNote(int note) const override;
  bool KeyboardChordNote2(int note) const override;
  // The answer buttons a chord played on a real keyboard may tap.
  std::vector<Choice> KeyboardChordChoices() const override;

  // The font size a chord name gets on a chord button: the buttons' size on
  // the app's type scale, 35 bold, at which every name fits and White on
  // the chosen button's Blue reads.
  static float ChordButtonFontSize(const std::string& name);
  // The font size that fits a chord name inside the countdown ring.
  static float RingChordFontSize(const std::string& name);
  // The picture the introduction shows on a day ("Vevorer/4").
  static std::string BearPictureOfDay(int day);

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnFixedStep() override;
  bool Resting() const override;
  void OnDestroy() override;

 private:
  // The five glides, one per moving state.
  void MoveLessonToMainScreen();
  void MoveTestToMainScreen();
  void MoveTestToHideScreen();
  void MoveSummaryToMainScreen();
  void MoveLessonToHideScreen();

  void EndTesting();
  const LessonChordInformation* Entry() const;
  // The day's chords from the catalog; false when the entry's list is not
  // chord numbers of the chord list.
  bool ReadChordOrders(std::vector<int>& chords) const;
  // A day that cannot be shown closes at once and hands the map back.
  void CloseUnopened(const std::string& why);
  void ShowBearPicture();
  void ShowPanels();
  void BindIntroButton(View* panel, int button, int chord);
  void BindAnswerButton(View* panel, int button, int chord);
  void ShowUnknownChoices(View* panel);
  void ShowQuestionLabel(const std::string& text);
  void ShowRightChordName();
  std::string ChordName(int chord) const;
  void CountAnswer(bool right);
  void BroadcastKeyboards();

  // The end routine waiting to record the result.
  TestEnd testEnd_;
  // The question label's own size, for digits and "?".
  float questionTextSize_ = 150;
};

}  // namespace earwise
