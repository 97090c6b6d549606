#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/catalogs.h"
#include "core/lesson_map_view.h"
#include "keyboard/keyboard_screens.h"
#include "music/home_mode.h"
#include "platform/component.h"
#include "platform/geometry.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/routine.h"
#include "screens/home/map_item_layout.h"

namespace earwise {

class View;
class FireBaseManager;

// The home screen: the two lesson maps under the top bar, the side menu,
// the note of the day, and the way to the training and statistics screens.
// It lives for the whole run; every other screen reads its `state` and
// `Mode` and sends it back to its resting state when it closes.
//
// Positions are local positions (canvas units, relative to the parent's
// pivot); the side menu and the note-of-the-day panel move by their
// anchored positions. Glides advance at each fixed step.
class MainManager : public Component, public HomeModeSource, public LessonMapView, public KeyboardHome {
 public:
  enum class MainState {
    Intro = 0,
    ShowNOTD = 1,
    NOTD = 2,
    ExitNOTD = 3,
    ShowModeMenu = 4,
    ModeMenu = 5,
    HideModeMenu = 6,
    MoveToNoteContent = 7,
    ShowLessonNoteMenu = 8,
    MoveToChordContent = 9,
    ShowLessonChordMenu = 10,
    LessonMode = 11,
    LessonChordMode = 12,
    GameMode = 13,
    MoveTrainingMenu = 14,
    TrainingMenu = 15,
    ExitTrainingMenu = 16,
    MoveProfileMenu = 17,
    ProfileMenu = 18,
    ExitProfileMenu = 19,
    ShowStat = 20,
  };

  MainState state = MainState::Intro;
  static inline Ref<MainManager> instance;
  Ref<FireBaseManager> login;
  Ref<View> mainPanel;
  Ref<View> mainCanvas;
  Ref<View> menuPanel;
  Ref<View> menuRaycast;
  Ref<View> NOTDPanel;
  Ref<View> NOTDButtonText;
  Ref<View> NOTDButton;
  Ref<View> NOTDExplainText;
  Ref<View> NOTDAnswerText;
  Ref<View> NOTDCircle;
  Vec2 hideNOTDposition;
  Ref<View> starCountText;
  std::vector<Ref<View>> noteLessonButtons;
  std::vector<Ref<View>> chordLessonButtons;
  Ref<View> toggleFlat;
  Ref<View> toggleSharp;
  Ref<View> MainContainContainer;
  Ref<View> NoteContainContainer;
  Ref<View> ChordContainContainer;
  Vec2 ShowPost;
  Vec2 HidePost;
  Ref<View> noteModeButtonImage;
  Ref<View> chordModeButtonImage;
  int Mode = 0;  // 0 the note track, 1 the chord track
  Ref<View> noteContent;
  Ref<View> chordContent;
  int tempUnshowCounter = -1;
  int NOTDStage = 0;
  std::vector<Ref<View>> NOTDStageObjects;  // the three pages, set by the start scene
  std::vector<int> NOTDnoteData;
  std::array<bool, 12> NOTDnoteStatus{};
  int NOTDanwser = -1;
  Vec2 ShowLessonContentPost;
  Vec2 HideLessonContentPost;
  Vec2 HideLessonContentPost2;

  static Ref<MainManager> Instance() { return instance; }
  static void Describe(ClassBuilder<MainManager>& c);

  // --- side menu, maps and screens (bound in the templates) ---
  void ShowMenu();
  void HideMenu();
  void SelectNoteMode();
  void SelectChordMode();
  void SwapToMainTraining();
  void SwapToMainProfile();
  void TakeATour();
  void CheckDuplicateInstance();
  void ResetContentContainerPosition();

  // --- note-name format ---
  void ChangeNoteFormat(int format);

  // --- lesson maps ---
  void GenerateContentNote();
  void GenerateContentChord();
  void HideUnshowNoteLesson(int i);
  void HideUnshowChordLesson(int i);
  void UpdateStarPanel(int stage, int score, int starAmount) override;
  void UpdateStarChordPanel(int stage, int score, int starAmount) override;
  void EnableLesson(View* go, const LessonInformation& info) override;
  void EnableQuiz(View* go, const LessonInformation& info) override;
  void EnableChordLesson(View* go, const LessonChordInformation& info) override;
  void EnableQuizChord(View* go, const LessonChordInformation& info) override;
  void DisableUnshowingContent();
  void EnableUnshowingContent();
  void UpdateStarPanelFromCloud();
  void UpdateStarChordPanelFromCloud();
  void SelectLesson(int dayNumber);
  void SelectLessonChord(int dayNumber);
  void SelectGame(int gameLevel);

  // --- note of the day ---
  void InitNOTD();
  void UpdateNOTDStage();
  void SendingNOTDAnwser(int answer);
  void ReplayNOTDAnwser();
  // Turns "Wrong" into "Please try again" 0.75 s later, unless the label
  // has moved on by then.
  Routine UpdateNOTDTextToTryAgain(Ref<View> text);
  Routine BuildHiddenMap();
  Routine WarmUpScreens();
  // The intro has gone (at start-up, or a tour closed): the note of the day
  // when it is due, else the resting state of the track.
  void TakeOverFromIntro();
  // Whether the challenge is due now, by the stored time of the last right
  // answer or, before the first one, by how far the note track is open.
  bool NOTDDue();

  // The resting state of the mode: the chord map's when Mode is non-zero.
  MainState RestingState() const;
  int CurrentHomeMode() const override { return Mode; }

  // What the keyboard keys read of the home screen to route a press.
  int KeyboardHomeState() const override { return static_cast<int>(state); }
  int KeyboardNOTDStage() const override { return NOTDStage; }
  bool KeyboardNOTDNote(int note) const override {
    return note >= 0 && note < static_cast<int>(NOTDnoteStatus.size()) && NOTDnoteStatus[static_cast<size_t>(note)];
  }
  void KeyboardNOTDAnswer(int note) override { SendingNOTDAnwser(note); }

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnFixedStep() override;
  void OnDestroy() override;
  bool Resting() const override;

 private:
  // A view the home screen cannot do without; a missing one is a fault of
  // the start scene's template and stops the start with its name.
  View* Need(const char* name) const;
  void RestoreNoteFormat();
  void RestoreMode();
  void ShowTrack(int mode);

  void StepShowNOTD();
  void StepExitNOTD();
  // Remembers how the question page looks before any answer, so that a
  // second challenge in the same run starts from a clean page.
  void KeepNOTDQuestionLook();
  void ResetNOTD();
  void PulseNOTD(Color color);
  void StoreNOTDTime();
  void CountNOTDMixup(int answer);
  void StepShowModeMenu();
  void StepHideModeMenu();
  void StepMoveToNoteContent();
  void StepMoveToChordContent();
  void StepRestingMap(const Ref<View>& content, bool chords);
  void StepMoveTrainingMenu();
  void StepMoveProfileMenu();
  void StepExitTrainingMenu();
  void StepExitProfileMenu();

  void SetVolume(float volume);
  // The volume of the selected track: 0.85 for notes, 0.45 for chords.
  float ModeVolume() const;
  void ReloadSamples();
  void ShowStarCount(int starAmount);
  void ShowStars(bool chords, int stage, int score);
  // The texts of the map items, in the current note-name format.
  static std::string NoteListText(const std::string& notes);
  static std::string ChordListText(const std::string& chordOrders, bool smallWhenLong, View* label);
  static std::string ChordDayTitle(const LessonChordInformation& entry);
  // What an open chord quiz covers: its roots, or every chord for the last quiz.
  static std::string ChordQuizScope(const LessonChordInformation& info);
  std::string ChordRequirementText(const std::string& needQuiz) const;
  bool ChordDayOpen(int day) const;
  // What a day's card shows, from the records: locked, open, the day to do
  // next or done; its body; its stars.
  MapDayState NoteDayState(int day) const;
  MapDayState ChordDayState(int day) const;
  // Lays out a day's card of the note or chord map from its state. When the
  // card becomes the day to do next, the card that was is laid out again.
  void ArrangeDay(bool chords, int day);
  // The day of a map item; -1 when it is not one of that map's.
  static int DayOf(const std::vector<Ref<View>>& items, const View* item);
  void CloseMenuAtOnce();
  void ShowLessonOpen(View& go);
  void ShowQuizOpen(View& go);
  void SetNoteList(View* lessonText, const std::string& notes);
  void GlideScreenIn(View* panel, MainState arrived);
  bool GlideScreenOut(View* panel);
  // Shows the items of a map from two rows above `row` to seven below it.
  void CullAround(std::vector<Ref<View>>& items, int row);
  // The row of a map whose content sits at `contentY`.
  static int RowAt(float contentY);
  static void SetStars(View& item, int score);

  // The question page as the template drew it.
  struct NOTDQuestionLook {
    std::string explainText, answerText;
    float explainSize = 35;
    Color circleColor, answerColor;
  };
  NOTDQuestionLook notdQuestionLook_;
  // Whether this challenge's answer has gone into the mix-ups.
  bool notdMixupCounted_ = false;
  // The day of each map laid out as the day to do next; -1: none.
  int noteCurrentDay_ = -1;
  int chordCurrentDay_ = -1;
};

}  // namespace earwise
