#include "screens/statistics/profile_manager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cloud/fire_base_manager.h"
#include "core/data_manager.h"
#include "core/records.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/utf8.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/screen_glides.h"
#include "screens/screen_views.h"
#include "screens/statistics/mixup_manager.h"
#include "screens/sync_views.h"
#include "screens/training/training_manager.h"
#include "ui/color_helper.h"
#include "ui/scale_manager.h"

namespace earwise {

namespace {

// A bar's fill is 520 units long when full.
constexpr float kBarLength = 520;
constexpr Vec2 kStarBarAt{0, 240};
constexpr Vec2 kSummaryBarAt{0, 90};
constexpr float kFirstBarY = -130;
constexpr float kBarPitch = 75;
constexpr float kStarGap = 8;  // between the star bar's figure and its star
// The star maximum is this times the number of lesson entries: 10 entries make 30 stars.
constexpr int kStarsPerDay = 3;
// Below this canvas height the top group is shrunk to keep the bars on screen.
constexpr float kTallCanvas = 1350;

// The containers are looked up by these names both when bars are built and when they are cleared,
// so both uses have to share the constant.
constexpr const char* kNoteBars = "note-bar-Panel-2";
constexpr const char* kChordBars = "chord-bar-Panel-2";

// A name from a provider can be of any length; on its one line it is set
// smaller down to a size that still reads, and past that cut with an
// ellipsis, so it never runs out of its row. Only what could fit is ever
// measured: the name is looked at no further than the longest one kept,
// the beginning that still fits is found by doubling and then halving, so
// fitting takes time in proportion to the name's length, not its square.
void FitPlayerName(View& label, const std::string& name, float size, const TextMetrics& metrics) {
  constexpr float kSmallest = 24;
  const float width = label.rect.sizeDelta.x;
  const bool bold = label.label->bold;
  if (size <= 0) size = label.label->fontSize;
  const auto wide = [&](const std::string& text, float at) { return metrics.LineWidth(text, at, bold) > width; };
  const std::string kept = Utf16Prefix(name, kMaxDisplayNameBytes);
  const size_t units = Utf16Length(kept);
  // The shortest beginning found too wide at the smallest size, if any.
  size_t tooWide = 0;
  for (size_t n = 1; n <= units; n = n * 2 > units && n < units ? units : n * 2)
    if (wide(Utf16Prefix(kept, n), kSmallest)) {
      tooWide = n;
      break;
    }
  std::string text = kept;
  if (tooWide == 0 && kept.size() == name.size()) {
    while (size > kSmallest && wide(text, size)) size = std::max(kSmallest, size - 1);
  } else {
    // Even the smallest size is too large: the longest beginning that fits
    // with an ellipsis after it.
    size = kSmallest;
    const std::string ellipsis = "\xE2\x80\xA6";
    const auto cut = [&](size_t n) {
      std::string part = Utf16Prefix(kept, n);
      while (!part.empty() && part.back() == ' ') part.pop_back();
      return part + ellipsis;
    };
    size_t lo = 0, hi = tooWide == 0 ? units : tooWide - 1;  // cut(lo) is taken when nothing longer fits
    while (lo < hi) {
      const size_t mid = lo + (hi - lo + 1) / 2;
      if (wide(cut(mid), size)) hi = mid - 1;
      else lo = mid;
    }
    text = cut(lo);
  }
  label.label->fontSize = size;
  label.label->text = text;
}

void SetLabel(View* view, const std::string& text) {
  if (view && view->label) view->label->text = text;
}

// An index outside the list reads as 0, so a record shorter than the number of notes or chords
// counts the rest as never asked.
int At(const std::vector<int>& values, int index) {
  return index >= 0 && index < static_cast<int>(values.size()) ? values[static_cast<size_t>(index)] : 0;
}

}  // namespace

// The strings are separate from the C++ names: renaming an enumerator or a method here leaves the
// registered name as it was.
void ProfileManager::Describe(ClassBuilder<ProfileManager>& c) {
  c.StateField("state", &ProfileManager::state,
               {{"Waiting", ProfileState::Waiting},
                {"ShowModeMenu", ProfileState::ShowModeMenu},
                {"ModeMenu", ProfileState::ModeMenu},
                {"HideModeMenu", ProfileState::HideModeMenu},
                {"ExitProfile", ProfileState::ExitProfile},
                {"NoteProfileMode", ProfileState::NoteProfileMode},
                {"MoveNoteProfileMode", ProfileState::MoveNoteProfileMode},
                {"ChordProfileMode", ProfileState::ChordProfileMode},
                {"MoveChordProfileMode", ProfileState::MoveChordProfileMode}});
  c.Operation("ShowMenu", &ProfileManager::ShowMenu)
      .Operation("HideMenu", &ProfileManager::HideMenu)
      .Operation("SwapBackToLessonSelect", &ProfileManager::SwapBackToLessonSelect)
      .Operation("SwapBackTotraining", &ProfileManager::SwapBackTotraining)
      .Operation("TakeATour", &ProfileManager::TakeATour)
      .Operation("ChangeToChordProfileMode", &ProfileManager::ChangeToChordProfileMode)
      .Operation("ChangeToNoteProfileMode", &ProfileManager::ChangeToNoteProfileMode)
      .Operation("UpdateProfileDataFromCloud", &ProfileManager::UpdateProfileDataFromCloud)
      .Operation("UpdateProfileChordDataFromCloud", &ProfileManager::UpdateProfileChordDataFromCloud)
      .Operation("OpenMixups", &ProfileManager::OpenMixups);
}

// ---- creation and start -----------------------------------------------------------------

void ProfileManager::OnCreate() {
  if (!ClaimInstance(instance, *this)) return;

  trainingCanvas = view().name == "ProfileCanvas(Clone)" ? &view() : scene().Find("ProfileCanvas(Clone)");
  if (trainingCanvas && trainingCanvas->canvasScaler)
    trainingCanvas->canvasScaler->matchWidthOrHeight = ScaleManager::CanvasMatch;

  const float restY = -0.5f * ScaleManager::AdJustValue;
  trainingPanel = view().FindDescendant("ProfilePanel");
  if (trainingPanel) trainingPanel->SetLocalPosition({ScaleManager::CanvasWidth, restY});
  HidePost = {-ScaleManager::CanvasWidth, restY};
  AdjustLayout();

  menuPanel = view().FindDescendant("ProfileMenuPanel");
  if (menuPanel) menuPanel->rect.anchoredPosition = {-0.65f * ScaleManager::CanvasWidth, 0};
  menuRaycast = view().FindDescendant("ProfileRaycast");
  if (menuRaycast) menuRaycast->SetActive(false);
  ShowPost = {0, restY};

  BindSignIn();
  loginGroup = view().FindDescendant("LoginGroup");
  loginNameText = view().FindDescendant("LoginNameText");
  if (loginNameText && loginNameText->label) {
    playerNameSize_ = loginNameText->label->fontSize;
    guestText_ = loginNameText->label->text;
  }
  playerImage = view().FindDescendant("PlayerIcon");
  ShowSignInState();

  loadingPanel = view().FindDescendant("LoadingPanel");
  if (loadingPanel) loadingPanel->SetActive(false);
  noteModeButtonImage = view().FindDescendant("ProfileSelectNoteModeImage");
  chordModeButtonImage = view().FindDescendant("ProfileSelectChordModeImage");
  chordContent = view().FindDescendant("ProfileChordPanel");
  noteContent = view().FindDescendant("ProfileNotePanel");
}

// Squat and short screens get a smaller top group; tall ones move it down
// out of the way of the status bar.
void ProfileManager::AdjustLayout() {
  View* top = view().FindDescendant("profile-ui-center-top");
  if (!top) return;
  // The factors are multiplied onto the current scale, so a second call would add to the first;
  // OnCreate calls this once. In the middle case a canvas height of 1200 gives 1200 / 1350 * 1.11,
  // about 0.987.
  if (ScaleManager::CanvasMatch == 1) {
    HidePost = {-ScaleManager::CanvasWidth, -0.7f * ScaleManager::AdJustValue};
    top->rect.localScale = top->rect.localScale * 0.88f;
  } else if (ScaleManager::CanvasHieght < kTallCanvas) {
    top->rect.localScale = top->rect.localScale * (ScaleManager::CanvasHieght / kTallCanvas * 1.11f);
  } else {
    top->rect.localScale = top->rect.localScale * 1.05f;
  }
  if (ScaleManager::AdJustValue > 50) top->SetLocalPosition({0, 20});
}

void ProfileManager::BindSignIn() {
  auto bind = [&](const char* name, const char* provider) {
    View* button = view().FindDescendant(name);
    if (!button || !button->button) return;
    button->button->SetAction([provider] { PressSignInButton(provider); });
  };
  bind("FacebookButton", "facebook");
  bind("GoogleButton", "google");
  // The loading panel's way out of a sign-in that waits on the browser.
  if (View* cancel = view().FindDescendant("LoadingCancelButton"); cancel && cancel->button) {
    cancel->button->SetAction([] {
      if (auto home = MainManager::Instance())
        if (FireBaseManager* fire = home->login.get()) fire->CancelSignIn();
    });
  }
}

// A profile that signed in on an earlier start keeps the name, but until
// this run has signed it in again its saves stay local: it shows the ways
// to sign in, so that it is never stranded without one.
void ProfileManager::ShowSignInState() {
  const DataManager* data = DataManager::instance.get();
  // Where the browser may clear this device's progress, the screen says so
  // above the ways to sign in, until a sign-in keeps it in the cloud too.
  if (View* note = view().FindDescendant("StorageNote"))
    note->SetActive(device().StorageMayBeCleared() && !(data && data->IsSignedIn()));
  if (data && data->IsSignedIn() && !data->playerData.DisplayName.empty()) {
    UpdatePlayerName(data->playerData.DisplayName);
    if (!data->playerImage.empty() && playerImage && playerImage->image) {
      playerImage->image->picture = data->playerImage;
      playerImage->image->naturalSize = data->playerImageSize;
    }
    return;
  }
  if (loginGroup) loginGroup->SetActive(true);
  if (View* label = loginNameText.get(); label && label->label) {
    label->label->text = guestText_;
    label->label->fontSize = playerNameSize_;
  }
}

// Both groups are filled whichever is shown first, so changing groups later only has to move and
// switch views. The group is chosen last, once the bars exist.
void ProfileManager::OnStart() {
  GenerateProfileNoteData();
  GenerateProfileChordData();
  TakeGroupFromHome();
}

void ProfileManager::TakeGroupFromHome() {
  if (!noteContent || !chordContent) return;
  const auto home = MainManager::Instance();
  if (home && home->Mode != 0) {
    if (noteModeButtonImage) noteModeButtonImage->SetActive(false);
    ShowProfileContentPost = {ShowPost.x, chordContent->localPosition().y};
    HideProfileContentPost = {HidePost.x, noteContent->localPosition().y};
    ShowGroupAtOnce(*chordContent, ShowProfileContentPost, *noteContent, HideProfileContentPost);
  } else {
    if (chordModeButtonImage) chordModeButtonImage->SetActive(false);
    ShowProfileContentPost = {ShowPost.x, noteContent->localPosition().y};
    HideProfileContentPost2 = {-HidePost.x, chordContent->localPosition().y};
    ShowGroupAtOnce(*noteContent, ShowProfileContentPost, *chordContent, HideProfileContentPost2);
  }
}

void ProfileManager::OnDestroy() {
  if (instance.get() == this) instance.reset();
}

// ---- fixed step ---------------------------------------------------------------------------

void ProfileManager::OnFixedStep() {
  // Back is checked before the state, so it quits from a glide as well as from rest, and nothing
  // moves in that step.
  if (device().BackPressed()) {
    device().Quit();
    return;
  }
  switch (state) {
    case ProfileState::Waiting:
      StepWaiting();
      break;
    case ProfileState::ShowModeMenu:
      StepShowModeMenu();
      break;
    case ProfileState::HideModeMenu:
      StepHideModeMenu();
      break;
    case ProfileState::ExitProfile:
      StepExitProfile();
      break;
    case ProfileState::MoveNoteProfileMode:
      StepMoveNoteProfileMode();
      break;
    case ProfileState::MoveChordProfileMode:
      StepMoveChordProfileMode();
      break;
    case ProfileState::ModeMenu:
    case ProfileState::NoteProfileMode:
    case ProfileState::ChordProfileMode:
      break;
  }
}

// As on the training screen, Waiting watches the home screen's glide and
// cannot rest.
bool ProfileManager::Resting() const {
  switch (state) {
    case ProfileState::ModeMenu:
    case ProfileState::NoteProfileMode:
    case ProfileState::ChordProfileMode:
      return true;
    default:
      return false;
  }
}

// The home screen glides the panel in; this screen rests once it is there.
void ProfileManager::StepWaiting() {
  // The state becomes NoteProfileMode even when the chords are on show. The operations that wait
  // for a selection accept both resting modes alike, so they work for either group.
  if (trainingPanel && trainingPanel->localPosition().x < 1) state = ProfileState::NoteProfileMode;
}

void ProfileManager::StepShowModeMenu() {
  if (TrainingManager* training = TrainingManager::instance.get()) scene().Destroy(&training->view());
  if (!menuPanel || !GlideMenuIn(*menuPanel)) return;
  if (menuRaycast) menuRaycast->SetActive(true);
  state = ProfileState::ModeMenu;
}

void ProfileManager::StepHideModeMenu() {
  if (!menuPanel || !GlideMenuOut(*menuPanel)) return;
  if (menuRaycast) menuRaycast->SetActive(false);
  state = ProfileState::NoteProfileMode;
}

void ProfileManager::StepExitProfile() {
  if (!trainingPanel) return;
  trainingPanel->SetLocalPosition(GlideToward(trainingPanel->localPosition(), HidePost));
  // True once the panel is less than one unit from its exit: with HidePost.x at -800, when x drops
  // below -799. The whole screen is destroyed, not just the panel, and OnDestroy then clears the
  // instance.
  if (HidePost.x - trainingPanel->localPosition().x > -1) scene().Destroy(&view());
}

void ProfileManager::StepMoveNoteProfileMode() {
  if (!noteContent || !chordContent) return;
  if (GlideToNoteGroup(*noteContent, *chordContent, ShowProfileContentPost, HideProfileContentPost2))
    state = ProfileState::NoteProfileMode;
}

void ProfileManager::StepMoveChordProfileMode() {
  if (!noteContent || !chordContent) return;
  if (GlideToChordGroup(*noteContent, *chordContent, ShowProfileContentPost, HideProfileContentPost))
    state = ProfileState::ChordProfileMode;
}

// ---- operations ---------------------------------------------------------------------------

bool ProfileManager::WaitsOnSelection() const {
  // Narrower than Resting, which also accepts the open menu: with the menu open, no mix-up panel
  // or practice run can start.
  return state == ProfileState::NoteProfileMode || state == ProfileState::ChordProfileMode;
}

// One button opens and closes the menu. Calls during a glide or while the screen is still arriving
// are ignored.
void ProfileManager::ShowMenu() {
  if (WaitsOnSelection()) {
    if (menuPanel) menuPanel->SetActive(true);
    state = ProfileState::ShowModeMenu;
  } else if (state == ProfileState::ModeMenu) {
    state = ProfileState::HideModeMenu;
  }
}

void ProfileManager::HideMenu() { state = ProfileState::HideModeMenu; }

void ProfileManager::SwapBackToLessonSelect() {
  if (state != ProfileState::ModeMenu) return;
  // Only the home screen's state changes here; this screen itself stays in ModeMenu.
  if (auto home = MainManager::Instance()) home->state = MainManager::MainState::ExitProfileMenu;
}

void ProfileManager::SwapBackTotraining() {
  if (state != ProfileState::ModeMenu) return;
  state = ProfileState::ExitProfile;
  if (auto home = MainManager::Instance()) home->SwapToMainTraining();
}

// The tour is created beside this screen under the same parent, not inside it, so it does not go
// when this screen is destroyed.
void ProfileManager::TakeATour() { scene().Instantiate("Prefabs/IntroCanvas2", view().parent()); }

// May be called at any time. During the opposite glide it turns both groups round from where they
// are; if the chords are already in place, the glide ends at its first step.
void ProfileManager::ChangeToChordProfileMode() {
  if (!noteContent || !chordContent) return;
  if (noteModeButtonImage) noteModeButtonImage->SetActive(false);
  if (chordModeButtonImage) chordModeButtonImage->SetActive(true);
  state = ProfileState::MoveChordProfileMode;
  ShowProfileContentPost = {ShowPost.x, chordContent->localPosition().y};
  // The leaving group aims a tenth of a canvas past the edge, at -880 for a width of 800. The
  // targets are worked out at each change because each group's own height goes into them.
  HideProfileContentPost = {1.1f * HidePost.x, noteContent->localPosition().y};
  chordContent->SetActive(true);
}

void ProfileManager::ChangeToNoteProfileMode() {
  if (!noteContent || !chordContent) return;
  if (noteModeButtonImage) noteModeButtonImage->SetActive(true);
  if (chordModeButtonImage) chordModeButtonImage->SetActive(false);
  state = ProfileState::MoveNoteProfileMode;
  ShowProfileContentPost = {ShowPost.x, noteContent->localPosition().y};
  HideProfileContentPost2 = {-1.1f * HidePost.x, chordContent->localPosition().y};
  // The entering group was switched off when it last left, so it must be on again before the glide
  // or nothing would be seen coming in.
  noteContent->SetActive(true);
}

// Only one mix-up panel can be open at a time. It is placed inside the profile panel, so it moves
// along when that panel glides. Chords are chosen only if their group is active and the note group
// is not; otherwise it opens on notes.
void ProfileManager::OpenMixups() {
  if (!WaitsOnSelection() || MixupManager::instance || !trainingPanel) return;
  // The resting state does not say which group is shown; the groups do.
  const bool chords = chordContent && chordContent->activeSelf() && !(noteContent && noteContent->activeSelf());
  View* panel = scene().Instantiate("Prefabs/MixupPanel", trainingPanel.get());
  if (auto* mixups = panel->GetComponent<MixupManager>()) mixups->ShowGroup(chords ? 1 : 0);
}

// The swap has to come before the preset, because the notes go to whichever training instance
// exists after it. Setting ExitProfile first also means that a second call is turned away by the
// check above.
void ProfileManager::PractiseNotesInTraining(const std::vector<int>& notes) {
  if (!WaitsOnSelection()) return;
  state = ProfileState::ExitProfile;
  if (auto home = MainManager::Instance()) home->SwapToMainTraining();
  if (TrainingManager* training = TrainingManager::instance.get()) training->PresetNotes(notes);
}

// Fitting starts from the size recorded in OnCreate, so names can be replaced repeatedly without
// the text shrinking further each time.
void ProfileManager::UpdatePlayerName(const std::string& name) {
  if (loginGroup) loginGroup->SetActive(false);
  if (View* label = loginNameText.get(); label && label->label)
    FitPlayerName(*label, name, playerNameSize_, textMetrics());
}

// ---- bars ---------------------------------------------------------------------------------

int ProfileManager::Percent(long long right, long long asked) {
  // Never asked and always wrong both give 0, so callers that average look at the asked count
  // themselves. This check also keeps the division below from dividing by zero.
  if (asked <= 0) return 0;
  // Whole-number arithmetic cuts exactly: in floating point 29 of 100 can
  // come out as 28.999… and show 28 %. Counts from a damaged record are kept
  // within 0..100 % so a bar never runs past its end.
  return static_cast<int>(std::clamp(right * 100 / asked, 0LL, 100LL));
}

// The fill is shortened from its right end: at 0.75 the offset is -520 * 0.25 = -130. The star is
// hidden for ordinary bars, and MakeStarBar turns it on again. The returned bar already belongs to
// its parent; callers use the pointer only to name or colour it.
View* ProfileManager::MakeBar(View& parent, Vec2 position, const std::string& caption, const std::string& figure,
                              float fill) {
  View* bar = scene().Instantiate("Prefabs/NoteBar", &parent);
  bar->rect.localScale = {1, 1};
  bar->SetLocalPosition(position);
  SetLabel(bar->Find("Text"), caption);
  SetLabel(bar->Find("Percent"), figure);
  if (View* amount = bar->FindDescendant("Amount"))
    amount->rect.SetOffsetMax({-kBarLength * (1 - std::clamp(fill, 0.0f, 1.0f)), 0});
  if (View* star = bar->FindDescendant("NotebarStar")) star->SetActive(false);
  return bar;
}

void ProfileManager::MakeStarBar(View& group, const char* name, int stars, int maximum) {
  float fill = maximum > 0 ? static_cast<float>(stars) / static_cast<float>(maximum) : 0;
  View* bar = MakeBar(group, kStarBarAt, "", std::to_string(stars) + "/" + std::to_string(maximum) + "     ", fill);
  bar->name = name;
  if (View* amount = bar->FindDescendant("Amount"); amount && amount->image)
    amount->image->color = ColorHelper::GreenColor;
  // The star ends the row where the other bars' figures end; the figure
  // (whose trailing spaces a right-aligned label does not draw) moves left
  // of it.
  View* star = bar->FindDescendant("NotebarStar");
  View* figure = bar->Find("Percent");
  if (!star) return;
  star->SetActive(true);
  if (figure) figure->rect.anchoredPosition.x -= star->Size().x + kStarGap;
}

void ProfileManager::MakeSummaryBar(View& group, const char* name, int sum, int played) {
  // Notes never asked do not pull the average down.
  int average = played > 0 ? sum / played : 0;
  // The average is cut to a whole number: a sum of 250 over 4 played is shown as 62%.
  View* bar = MakeBar(group, kSummaryBarAt, "", std::to_string(average) + "%", static_cast<float>(average) / 100);
  bar->name = name;
  UpdateBarColor(bar->FindDescendant("Amount"), static_cast<float>(average) / 100);
}

void ProfileManager::UpdateBarColor(View* image, float percentage) {
  if (!image || !image->image) return;
  // 70% is already green and 49% still red; 50% to 69% leaves the colour alone.
  if (percentage >= 0.7f) image->image->color = ColorHelper::GreenColor;
  else if (percentage < 0.5f) image->image->color = ColorHelper::RedColor;
  // In between the fill keeps the bar template's colour.
}

// The star and summary bars hang on the group itself and the note bars in its inner container;
// ClearBars relies on this split. Without data or the container nothing is built.
void ProfileManager::GenerateProfileNoteData() {
  const DataManager* data = DataManager::instance.get();
  View* bars = noteContent ? noteContent->FindDescendant(kNoteBars) : nullptr;
  if (!data || !bars) return;
  const int maximum = static_cast<int>(data->lessonData.lessonInfo.size()) * kStarsPerDay;
  MakeStarBar(*noteContent, "notebar1", data->scoreData.starAmount, maximum);
  int sum = 0, played = 0;
  for (int k = 0; k < kNotesPerOctave; ++k) {
    const int asked = At(data->profileData.allPlayed, k);
    const int p = Percent(At(data->profileData.rightPlayed, k), asked);
    // Every asked note weighs the same in the summary, however often it was asked: 1 right of 1
    // and 50 right of 100 average to 75%.
    if (asked > 0) ++played;
    sum += p;
    View* bar = MakeBar(*bars, {0, kFirstBarY - kBarPitch * static_cast<float>(k)}, KeybordNote::GetNoteStringByInt(k),
                        std::to_string(p) + "%", static_cast<float>(p) / 100);
    UpdateBarColor(bar->FindDescendant("Amount"), static_cast<float>(p) / 100);
  }
  MakeSummaryBar(*noteContent, "notebar2", sum, played);
}

// orderChordRef gives the block of chords that belongs to a root, and the block's first chord
// supplies the name. With five chords to a block, block 3 starts at chord 15. If the chord table
// is missing or too short, the plain note name is used.
std::string ProfileManager::ChordRootCaption(int root) const {
  const AudioManager* audioManager = AudioManager::instance.get();
  const size_t first = static_cast<size_t>(orderChordRef[static_cast<size_t>(root)] * kChordsPerBlock);
  if (audioManager && first < audioManager->chords.size())
    return "All chords in " + KeybordNote::GetChordString(audioManager->chords[first]);
  return "All chords in " + KeybordNote::GetNoteStringByInt(root);
}

void ProfileManager::GenerateProfileChordData() {
  const DataManager* data = DataManager::instance.get();
  View* bars = chordContent ? chordContent->FindDescendant(kChordBars) : nullptr;
  if (!data || !bars) return;
  const int maximum = static_cast<int>(data->lessonChordData.lessonInfo.size()) * kStarsPerDay;
  MakeStarBar(*chordContent, "chordbar1", data->scoreChordData.starAmount, maximum);
  int sum = 0, played = 0;
  for (int k = 0; k < kNotesPerOctave; ++k) {
    // A root's bar counts all five chord types built on it.
    const int block = orderChordRef[static_cast<size_t>(k)];
    // Answers are pooled over the block before the percentage is taken, so often-asked types weigh
    // more: 9 of 10 and 0 of 30 make 22%, not 45%. The summary, in contrast, averages the roots'
    // percentages equally.
    long long asked = 0, right = 0;
    for (int c = block * kChordsPerBlock; c < (block + 1) * kChordsPerBlock; ++c) {
      asked += At(data->profileChordData.allPlayed, c);
      right += At(data->profileChordData.rightPlayed, c);
    }
    const int p = Percent(right, asked);
    if (asked > 0) ++played;
    sum += p;
    View* bar = MakeBar(*bars, {0, kFirstBarY - kBarPitch * static_cast<float>(k)}, ChordRootCaption(k),
                        std::to_string(p) + "%", static_cast<float>(p) / 100);
    UpdateBarColor(bar->FindDescendant("Amount"), static_cast<float>(p) / 100);
  }
  MakeSummaryBar(*chordContent, "chordbar2", sum, played);
}

// ---- rebuilds after a cloud merge -----------------------------------------------------------

void ProfileManager::ClearBars(View& group, const char* container, const char* starBar, const char* summaryBar) {
  // Removed at once, not at the end of the frame, so the rebuilt bars never
  // stand beside the old ones.
  std::vector<View*> old;
  // The container's own "Text" child is not a bar and has to survive; its other children are
  // removed.
  if (View* bars = group.FindDescendant(container))
    for (const auto& child : bars->children())
      if (child->name != "Text") old.push_back(child.get());
  for (const char* name : {starBar, summaryBar})
    for (const auto& child : group.children())
      if (child->name == name) old.push_back(child.get());
  // The views are collected first because destroying one at once changes the child list the loops
  // above walk through.
  for (View* v : old) scene().DestroyNow(v);
}

// The group is switched on while its bars are replaced and then put back as it was, so an update
// to the hidden group does not bring it into view. The build step runs after clearing, otherwise
// the new bars would be removed too.
template <class Build>
void ProfileManager::Rebuild(const Ref<View>& group, const char* container, const char* starBar, const char* summaryBar,
                             Build build) {
  if (!group) return;
  const bool wasShown = group->activeSelf();
  group->SetActive(true);
  ClearBars(*group, container, starBar, summaryBar);
  build();
  group->SetActive(wasShown);
}

// The container and bar names must be the same ones GenerateProfileNoteData uses, since the old
// bars are found by them.
void ProfileManager::UpdateProfileDataFromCloud() {
  Rebuild(noteContent, kNoteBars, "notebar1", "notebar2", [&] { GenerateProfileNoteData(); });
}

// Works the same way for chords, with the names from GenerateProfileChordData; the two groups can
// be refreshed independently.
void ProfileManager::UpdateProfileChordDataFromCloud() {
  Rebuild(chordContent, kChordBars, "chordbar1", "chordbar2", [&] { GenerateProfileChordData(); });
}

}  // namespace earwise
