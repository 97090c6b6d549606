#pragma once

#include <array>
#include <string>
#include <vector>

#include "music/chord.h"
#include "platform/component.h"
#include "platform/geometry.h"
#include "platform/ref.h"
#include "platform/registry.h"

namespace earwise {

class View;

// Free training: the user picks up to four notes (or up to four chord roots
// with chord types), the instrument, the octaves and the question count, and
// then answers a yes/no quiz on that choice. Nothing here touches the
// progress or statistics records.
//
// The screen is made from "Prefabs/TrainingCanvas" by the home screen's side
// menu (or by the statistics screen's), which glides "TrainingPanel" in from
// the right. The quiz panel "TrainingSecondPanel" glides in over it for a
// run, and the summary panel glides into the quiz panel at the end.
//
// Positions are local positions (canvas units, relative to the parent's
// pivot); the side menu moves by its anchored position, the tutorial card by
// its screen position (pixels, origin bottom-left). Glides advance at each
// fixed step by the fraction ScaleManager::Speed of the remaining way.
//
// Note numbers are 0..11 (C..B); a chord index is block x 5 + type into the
// sample player's chord list; an octave index 0..2 stands for octaves 2..4.
class TrainingManager : public Component {
 public:
  enum class TrainingState : int {
    Waiting = 0,
    ShowModeMenu = 1,
    ModeMenu = 2,
    HideModeMenu = 3,
    NoteContent = 4,
    MoveTutorialPanel = 5,
    Tutorial = 6,
    ExitTutorial = 7,
    MoveSecondPanel = 8,
    AskQuestion = 9,
    WaitingAnwser = 10,
    ExitSecondPanelToFirstPanel = 11,
    ExitTrainingToProfile = 12,
    MoveSummary = 13,
    Summary = 14,
    MoveNoteContent = 15,
    ChordContent = 16,
    MoveChordContent = 17,
  };

  static inline Ref<TrainingManager> instance;

  // --- views found on creation ---
  Ref<View> trainingCanvas;        // "TrainingCanvas(Clone)", the screen's root
  Ref<View> trainingPanel;         // "TrainingPanel", the selection panel
  Ref<View> secondPanel;           // "TrainingSecondPanel", the quiz panel
  Ref<View> tutorialPanel;         // "TrainingTutorialPanel"
  Ref<View> summaryPanel;          // "TrainingSummaryPanel", inside the quiz panel
  Ref<View> tutorialButtonGO;      // "TrainingTutorialButton"
  Ref<View> tutorialImage;         // "TrainingTutorialImage"
  Ref<View> scoreText;             // "Training-Score"
  Ref<View> questionCounterText;   // "Training-Question-Counter-Text"
  Ref<View> trainingExplainImage;  // "Training-explain"
  Ref<View> noteImage;             // "Training-Note-Image"
  Ref<View> noteAnimation;         // the same view: its animation part plays with each question
  Ref<View> noteText;              // "Training-Note-Text"
  Ref<View> explainText;           // "Training-Explain-Text"
  Ref<View> trainingResultText;    // "Training-Result-Message"
  Ref<View> menuPanel;             // "TrainingMenuPanel"
  Ref<View> menuRaycast;           // "TrainingMenuRaycast"
  Ref<View> noteModeButtonImage;   // "TrainingSelectNoteModeImage"
  Ref<View> chordModeButtonImage;  // "TrainingSelectChordModeImage"
  Ref<View> chordContent;          // "ChordSelect", the chord selection group
  Ref<View> noteContent;           // "NoteSelect", the note selection group
  // "TrainingTutorialRaycast": dims the screen behind the tutorial card and
  // keeps taps from reaching the controls under it.
  Ref<View> tutorialRaycast;
  // "TrainingWeakNotesButton", and "TrainingWeakNotesText" that says why
  // there are no weak notes to practise when there are none.
  Ref<View> weakNotesButton;
  Ref<View> weakNotesText;

  // --- views bound by the screen template (views with a toggle part) ---
  Ref<View> pianoToggle, guitarToggle, bassToggle;
  Ref<View> octave2Toggle, octave3Toggle, octave4Toggle;
  // Where the octave numbers are written; every label below the view is set.
  Ref<View> octave2Text, octave3Text, octave4Text;
  Ref<View> q10Toggle, q15Toggle, q20Toggle;
  Ref<View> q10chordToggle, q15chordToggle, q20chordToggle;
  std::vector<Ref<View>> noteToggle;   // 12, index = note number
  std::vector<Ref<View>> chordToggle;  // 12, index = root note number
  Ref<View> majorToggle, minorToggle, augToggle, dimToggle, sus4Toggle;

  // --- positions ---
  Vec2 hidePosition{0, 0};  // where the quiz panel (and the summary in it) waits
  Vec2 ShowPost{0, 0};
  Vec2 HidePost{0, 0};
  Vec2 hideTutorialPoisition{0, 0};    // where the tutorial card waits, below the screen
  Vec2 ShowProfileContentPost{0, 0};   // where the shown selection group rests
  Vec2 HideProfileContentPost{0, 0};   // the note group's place while hidden (left)
  Vec2 HideProfileContentPost2{0, 0};  // the chord group's place while hidden (right)

  TrainingState state = TrainingState::Waiting;
  int Mode = 0;  // 0 note training, 1 chord training
  int tutorialPageCurrent = 0;
  static constexpr int tutorialPageAmount = 2;  // index of the last of three pages
  // The text of each tutorial page, set by the template; the card's
  // "TrainingTutorialText" shows the current one.
  std::vector<std::string> tutorialPageTexts;

  // The selection in the order it was chosen, 1 to 4 entries each.
  std::vector<int> noteSelecteds;
  std::vector<int> chordSelecteds;
  // A root's note number to its block in the chord list (blocks run C, D,
  // E, F, G, A, B, D♭, E♭, G♭, A♭, B♭).
  std::array<int, 12> orderChordRef = earwise::orderChordRef;
  int questionMax = 10;

  // --- the quiz ---
  int currentAnswer = 0;    // what the question names
  int currentQuestion = 0;  // what it plays
  int score = 0;
  int questionCounter = 0;  // the next question, from 1
  // Entry k (1..questionMax) is 1 when question k plays the named sound;
  // entry 0 is made but never asked.
  std::vector<int> questionList;
  std::vector<int> randomNotes;  // what "no" questions may play: notes, or block bases (block x 5)
  std::vector<int> typeList;     // the chord types on, 0 major .. 4 suspended fourth
  int randomCount = 0;
  int selectedCount = 0;
  float cooldown = 1.0f;  // seconds still to wait in AskQuestion

  static void Describe(ClassBuilder<TrainingManager>& c);

  // --- the selection panel, its tutorial and its menu ---
  void TutotialClick();
  void NextTutorial_Button();
  void ShowMenu();
  void HideMenu();
  void SwapBackToLessonSelect();
  void SwapBackToProfile();
  void TakeATour();
  void ChangeToChordMode();
  void ChangeToNoteMode();
  void LoadSoundType(int soundType);
  void SetupSoundFormat();
  void CheckOctaveToggleStatus();
  void UpdateMaxQuestion(int questionAmount);
  void ResetMaxQuestion();
  void CheckNoteToggleStatus(int note);
  void CheckChordToggleStatus(int note);
  void UpdateChordTypeStatus();
  void Enable();
  void Disable();

  // --- the quiz ---
  void ShowSecondPanel_Button();
  void ShowSecoundPanelChord_Button();
  void ExitSecondPanel_Button();
  void Yes();
  void No();
  void PlayAgain();

  void SetDefault();
  void GenerateQuestion();
  void GenerateQuestionChord();
  void ShuffleQuestionList();
  void GenerateCurrentAwnserAndQuestion(int questionState);
  void GenerateCurrentAwnserAndQuestionChord(int questionState);
  void AskQuestion();
  void PlaySound(int note);
  void RePlaySound(int note);
  void RIGHT();
  void WRONG();
  void ShowScoreAndAnswer();

  // --- weak notes ---
  // Selects the learner's weak notes with the notes each is taken for; does
  // nothing when there are none (the panel then says why).
  void PractiseWeakNotes();
  // Shows the note group at once with exactly these notes selected (up to
  // four, in this order), through the same toggles a learner taps.
  void PresetNotes(const std::vector<int>& notes);

  // The resting state: ChordContent while the home screen shows the chord
  // track, NoteContent otherwise.
  TrainingState RestingState() const;
  bool WaitsOnSelection() const { return state == TrainingState::NoteContent || state == TrainingState::ChordContent; }

  // How a note or a chord is named on screen, in the current spelling.
  static std::string NoteName(int note);
  std::string ChordName(int chordIndex) const;

 protected:
  void OnCreate() override;
  void OnFixedStep() override;
  bool Resting() const override;

 private:
  // One function per state's step work.
  void WaitingStep();
  void ShowModeMenuStep();
  void HideModeMenuStep();
  void MoveTutorialPanelStep();
  void ExitTutorialStep();
  void MoveSecondPanelStep();
  void ExitSecondPanelToFirstPanelStep();
  void ExitTrainingToProfileStep();
  void MoveSummaryStep();
  void MoveNoteContentStep();
  void MoveChordContentStep();

  void FindViews();
  // The yes/no list of a run: the "yes" count drawn, then shuffled.
  void MakeQuestionList();
  void AdjustCenter();
  void TakeModeFromHome();
  void ShowNoteGroupAtOnce();
  void ShowWeakNotesOffer();
  void ShowTutorialPage();
  // The shared selection rule of the note and the chord-root toggles.
  void CheckSelection(std::vector<int>& selected, const std::vector<Ref<View>>& toggles, int index);
  // Writes `text` into every label at or below the view.
  static void SetLabels(const Ref<View>& view, const std::string& text);
  static void SetLabel(const Ref<View>& view, const std::string& text);
  void ShowNoteText(const std::string& text);
  void Pulse(bool right);
  void PrepareSummary();
};

}  // namespace earwise
