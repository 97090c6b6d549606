#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/geometry.h"
#include "platform/ref.h"
#include "platform/registry.h"

namespace earwise {

class View;

// The statistics screen: for the note track and the chord track, a star bar,
// a summary bar with the average, and one bar per note (or per chord root)
// with its share of right answers; and the sign-in section with the
// player's name and picture. It only reads the records.
//
// The home screen creates it from "Prefabs/ProfileCanvas", glides it in and,
// on the way back, glides it out and destroys it.
class ProfileManager : public Component {
 public:
  enum class ProfileState {
    Waiting = 0,
    ShowModeMenu = 1,
    ModeMenu = 2,
    HideModeMenu = 3,
    ExitProfile = 4,
    NoteProfileMode = 5,
    MoveNoteProfileMode = 6,
    ChordProfileMode = 7,
    MoveChordProfileMode = 8,
  };

  static inline Ref<ProfileManager> instance;

  Ref<View> trainingCanvas;        // "ProfileCanvas(Clone)"
  Ref<View> trainingPanel;         // "ProfilePanel", the panel that glides
  Ref<View> menuPanel;             // "ProfileMenuPanel", the screen's side menu
  Ref<View> menuRaycast;           // "ProfileRaycast", the shade behind the open menu
  Ref<View> loadingPanel;          // "LoadingPanel", shown during a sign-in
  Ref<View> loginGroup;            // "LoginGroup", the sign-in buttons
  Ref<View> loginNameText;         // "LoginNameText"
  Ref<View> playerImage;           // "PlayerIcon"
  Ref<View> noteModeButtonImage;   // "ProfileSelectNoteModeImage"
  Ref<View> chordModeButtonImage;  // "ProfileSelectChordModeImage"
  Ref<View> chordContent;          // "ProfileChordPanel", the chord group
  Ref<View> noteContent;           // "ProfileNotePanel", the note group

  Vec2 ShowPost;
  Vec2 HidePost;
  Vec2 ShowProfileContentPost;
  Vec2 HideProfileContentPost;
  Vec2 HideProfileContentPost2;

  ProfileState state = ProfileState::Waiting;
  // Root note number -> its block of five chords in the chord list.
  std::array<int, 12> orderChordRef{0, 7, 1, 8, 2, 3, 9, 4, 10, 5, 11, 6};

  static void Describe(ClassBuilder<ProfileManager>& c);

  void ShowMenu();
  void HideMenu();
  void SwapBackToLessonSelect();
  void SwapBackTotraining();
  void TakeATour();
  void ChangeToChordProfileMode();
  void ChangeToNoteProfileMode();
  void UpdatePlayerName(const std::string& name);
  // The sign-in section as the sign-in stands now: the player's name and
  // picture while signed in, else the ways to sign in, whatever name a
  // sign-in of an earlier start left.
  void ShowSignInState();
  void UpdateProfileDataFromCloud();
  void UpdateProfileChordDataFromCloud();
  void GenerateProfileNoteData();
  void GenerateProfileChordData();
  void UpdateBarColor(View* image, float percentage);
  // Opens the mix-ups of the group shown, over this screen's panel.
  void OpenMixups();
  // Leaves for training with these notes preselected, as the side menu's
  // way to training does.
  void PractiseNotesInTraining(const std::vector<int>& notes);

  // The share of right answers as a whole percentage, cut toward zero; 0
  // when never asked.
  static int Percent(long long right, long long asked);

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnFixedStep() override;
  bool Resting() const override;
  void OnDestroy() override;

 private:
  // The name label's size and text in the template; long names are set
  // smaller.
  float playerNameSize_ = 0;
  std::string guestText_;

  void StepWaiting();
  void StepShowModeMenu();
  void StepHideModeMenu();
  void StepExitProfile();
  void StepMoveNoteProfileMode();
  void StepMoveChordProfileMode();

  void AdjustLayout();
  void BindSignIn();
  void TakeGroupFromHome();
  bool WaitsOnSelection() const;

  // One bar from "Prefabs/NoteBar" under `parent`, at `position`.
  View* MakeBar(View& parent, Vec2 position, const std::string& caption, const std::string& figure, float fill);
  void MakeStarBar(View& group, const char* name, int stars, int maximum);
  void MakeSummaryBar(View& group, const char* name, int sum, int played);
  // Removes one group's bars, leaving the container's own caption.
  void ClearBars(View& group, const char* container, const char* starBar, const char* summaryBar);
  // Rebuilds one group's bars with that group shown for the build.
  template <class Build>
  void Rebuild(const Ref<View>& group, const char* container, const char* starBar, const char* summaryBar, Build build);
  std::string ChordRootCaption(int root) const;
};

}  // namespace earwise
