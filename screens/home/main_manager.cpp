#include "screens/home/main_manager.h"

#include <stdexcept>
#include <string>

#include "cloud/fire_base_manager.h"
#include "core/data_manager.h"
#include "music/audio_manager.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/view.h"
#include "screens/home/home_views.h"
#include "screens/home/map_item_layout.h"
#include "screens/screen_glides.h"
#include "screens/screen_views.h"
#include "screens/statistics/profile_manager.h"
#include "screens/training/training_manager.h"
#include "ui/color_helper.h"
#include "ui/contrast.h"
#include "ui/scale_manager.h"

// The home controller's creation, its fixed step and glides, the side menu,
// the map switch and the training and statistics screens. The maps, the note
// of the day and the note-name format have files of their own.
namespace earwise {

using home_views::Show;

namespace {

constexpr const char* kModeKey = "modeselect";

// Volumes of the three sample players per track: chords stack three notes
// and would clip at the note track's level.
constexpr float kNoteVolume = 0.85f;
constexpr float kChordVolume = 0.45f;

// A toggle that takes no tap looks it: its text in Grey2, the look's
// disabled text, and the chosen one's pill a plain grey instead of Blue, so
// a tap that does nothing is explained by what it shows.
void ShowUsable(View& toggle, bool usable) {
  if (!toggle.toggle) return;
  View* graphic = toggle.toggle->graphic.get();
  for (const auto& child : toggle.children())
    if (child->label && child.get() != graphic)
      child->label->color = usable ? TextColors::Ink : ColorHelper::Grey2Color;
  if (!graphic) return;
  if (graphic->image) graphic->image->color = usable ? ColorHelper::BlueColor : ColorHelper::GreyColor;
  for (const auto& child : graphic->children())
    if (child->label) child->label->color = usable ? TextColors::White : ColorHelper::Grey2Color;
}

}  // namespace

void MainManager::Describe(ClassBuilder<MainManager>& c) {
  c.StateField("state", &MainManager::state,
               {{"Intro", MainState::Intro},
                {"ShowNOTD", MainState::ShowNOTD},
                {"NOTD", MainState::NOTD},
                {"ExitNOTD", MainState::ExitNOTD},
                {"ShowModeMenu", MainState::ShowModeMenu},
                {"ModeMenu", MainState::ModeMenu},
                {"HideModeMenu", MainState::HideModeMenu},
                {"MoveToNoteContent", MainState::MoveToNoteContent},
                {"ShowLessonNoteMenu", MainState::ShowLessonNoteMenu},
                {"MoveToChordContent", MainState::MoveToChordContent},
                {"ShowLessonChordMenu", MainState::ShowLessonChordMenu},
                {"LessonMode", MainState::LessonMode},
                {"LessonChordMode", MainState::LessonChordMode},
                {"GameMode", MainState::GameMode},
                {"MoveTrainingMenu", MainState::MoveTrainingMenu},
                {"TrainingMenu", MainState::TrainingMenu},
                {"ExitTrainingMenu", MainState::ExitTrainingMenu},
                {"MoveProfileMenu", MainState::MoveProfileMenu},
                {"ProfileMenu", MainState::ProfileMenu},
                {"ExitProfileMenu", MainState::ExitProfileMenu},
                {"ShowStat", MainState::ShowStat}});
  c.Field("NOTDStageObjects", &MainManager::NOTDStageObjects)
      .Field("NOTDStage", &MainManager::NOTDStage)
      .Operation("ShowMenu", &MainManager::ShowMenu)
      .Operation("HideMenu", &MainManager::HideMenu)
      .Operation("SelectNoteMode", &MainManager::SelectNoteMode)
      .Operation("SelectChordMode", &MainManager::SelectChordMode)
      .Operation("SwapToMainTraining", &MainManager::SwapToMainTraining)
      .Operation("SwapToMainProfile", &MainManager::SwapToMainProfile)
      .Operation("TakeATour", &MainManager::TakeATour)
      .Operation("CheckDuplicateInstance", &MainManager::CheckDuplicateInstance)
      .Operation("ResetContentContainerPosition", &MainManager::ResetContentContainerPosition)
      .Operation("ChangeNoteFormat", &MainManager::ChangeNoteFormat)
      .Operation("GenerateContentNote", &MainManager::GenerateContentNote)
      .Operation("GenerateContentChord", &MainManager::GenerateContentChord)
      .Operation("HideUnshowNoteLesson", &MainManager::HideUnshowNoteLesson)
      .Operation("HideUnshowChordLesson", &MainManager::HideUnshowChordLesson)
      .Operation("DisableUnshowingContent", &MainManager::DisableUnshowingContent)
      .Operation("EnableUnshowingContent", &MainManager::EnableUnshowingContent)
      .Operation("UpdateStarPanelFromCloud", &MainManager::UpdateStarPanelFromCloud)
      .Operation("UpdateStarChordPanelFromCloud", &MainManager::UpdateStarChordPanelFromCloud)
      .Operation("SelectLesson", &MainManager::SelectLesson)
      .Operation("SelectLessonChord", &MainManager::SelectLessonChord)
      .Operation("SelectGame", &MainManager::SelectGame)
      .Operation("InitNOTD", &MainManager::InitNOTD)
      .Operation("UpdateNOTDStage", &MainManager::UpdateNOTDStage)
      .Operation("SendingNOTDAnwser", &MainManager::SendingNOTDAnwser)
      .Operation("ReplayNOTDAnwser", &MainManager::ReplayNOTDAnwser);
}

MainManager::MainState MainManager::RestingState() const {
  return Mode != 0 ? MainState::ShowLessonChordMenu : MainState::ShowLessonNoteMenu;
}

View* MainManager::Need(const char* name) const {
  View* found = scene().Find(name);
  if (!found) throw std::runtime_error(std::string("MainManager: the home screen has no shown view \"") + name + "\"");
  return found;
}

// ---- creation and start -----------------------------------------------------

void MainManager::OnCreate() {
  if (!ClaimInstance(instance, *this)) return;

  mainPanel = Need("MainPanel");
  mainCanvas = Need("MainCanvas");
  if (mainCanvas->canvasScaler) mainCanvas->canvasScaler->matchWidthOrHeight = ScaleManager::CanvasMatch;

  menuPanel = Need("MenuPanel");
  menuRaycast = Need("MenuRaycast");
  menuRaycast->SetActive(false);

  const float restY = -0.5f * ScaleManager::AdJustValue;
  mainPanel->SetLocalPosition({0, restY});
  menuPanel->rect.anchoredPosition = {-0.65f * ScaleManager::CanvasWidth, 0};
  state = MainState::Intro;

  NOTDButtonText = Need("NOTDButtonText");
  NOTDPanel = Need("NOTDPanel");
  NOTDPanel->rect.localScale = NOTDPanel->rect.localScale * ScaleManager::Scale;
  hideNOTDposition = NOTDPanel->localPosition();
  KeepNOTDQuestionLook();
  NOTDPanel->SetActive(false);

  starCountText = Need("star-count-text");
  login = view().GetComponent<FireBaseManager>();

  ShowPost = {0, restY};
  HidePost = {-ScaleManager::CanvasWidth, restY};

  MainContainContainer = Need("maincanvas-content-mid-center");
  NoteContainContainer = Need("maincanvas-content-container");
  ChordContainContainer = Need("maincanvas-content-container-chord");

  RestoreNoteFormat();

  noteModeButtonImage = Need("SelectNoteModeImage");
  chordModeButtonImage = Need("SelectChordModeImage");

  RestoreMode();

  if (DataManager::instance) DataManager::instance->SetLessonMap(this);
}

void MainManager::RestoreMode() {
  if (store().HasKey(kModeKey)) {
    // Only the two tracks exist; any other stored value would show no map
    // at all, so it means the note track.
    Mode = store().GetInt(kModeKey) == 1 ? 1 : 0;
  } else {
    store().SetInt(kModeKey, 0);
    Mode = 0;
  }
}

void MainManager::OnStart() {
  // The track on screen is built now; the other one after the first frame,
  // so the window shows half a start sooner. Nobody can reach the hidden
  // map before then: the intro covers the home screen.
  noteContent = Need("maincanvas-content-container");
  chordContent = Need("maincanvas-content-container-chord");
  if (Mode != 0) GenerateContentChord();
  else GenerateContentNote();
  ShowTrack(Mode);
  StartRoutine(BuildHiddenMap());
  StartRoutine(WarmUpScreens());
  // The state stays Intro: the intro's destruction picks the first state.
}

Routine MainManager::BuildHiddenMap() {
  co_await NextFrame{};
  if (Mode != 0) GenerateContentNote();
  else GenerateContentChord();
}

// Building both screens once makes their first opening as quick as every
// later one (their templates read and their pictures looked up). That is
// done in the frames after the hidden map, one screen a frame, rather than
// before the first frame: the intro covers the home screen until then.
Routine MainManager::WarmUpScreens() {
  co_await NextFrame{};
  for (const char* warmUp : {"Prefabs/TrainingCanvas", "Prefabs/ProfileCanvas"}) {
    co_await NextFrame{};
    // Built while creation is held and gone again at once, the copy never
    // creates or starts a controller: starting would build its contents
    // (the statistics bars) only to throw them away.
    struct Hold {
      Scene& scene;
      explicit Hold(Scene& s) : scene(s) { ++scene.holdCreation; }
      ~Hold() { --scene.holdCreation; }
    };
    View* screen = nullptr;
    {
      Hold hold(scene());
      screen = scene().Instantiate(warmUp, &view());
      screen->SetActive(false);
    }
    scene().DestroyNow(screen);
  }
}

// Shows the map of a track as it is at start: its volume, star total, map
// and highlight, without a glide.
void MainManager::ShowTrack(int mode) {
  const DataManager* data = DataManager::instance.get();
  if (mode != 0) {
    SetVolume(kChordVolume);
    ShowStarCount(data ? data->scoreChordData.starAmount : 0);
    Show(chordContent, true);
    Show(noteContent, false);
    ShowLessonContentPost = {ShowPost.x, chordContent->localPosition().y};
    HideLessonContentPost = {HidePost.x, noteContent->localPosition().y};
    Show(noteModeButtonImage, false);
    Show(chordModeButtonImage, true);
    if (MainContainContainer->scrollView) MainContainContainer->scrollView->content = chordContent;
  } else {
    SetVolume(kNoteVolume);
    ShowStarCount(data ? data->scoreData.starAmount : 0);
    Show(noteContent, true);
    Show(chordContent, false);
    ShowLessonContentPost = {ShowPost.x, noteContent->localPosition().y};
    HideLessonContentPost2 = {-HidePost.x, chordContent->localPosition().y};
    Show(noteModeButtonImage, true);
    Show(chordModeButtonImage, false);
    if (MainContainContainer->scrollView) MainContainContainer->scrollView->content = noteContent;
  }
}

void MainManager::OnDestroy() {
  if (instance.get() == this) instance.reset();
}

// ---- fixed step ---------------------------------------------------------------

void MainManager::OnFixedStep() {
  if (device().BackPressed()) {
    device().Quit();
    return;
  }
  switch (state) {
    case MainState::ShowNOTD:
      StepShowNOTD();
      break;
    case MainState::ExitNOTD:
      StepExitNOTD();
      break;
    case MainState::ShowModeMenu:
      StepShowModeMenu();
      break;
    case MainState::HideModeMenu:
      StepHideModeMenu();
      break;
    case MainState::MoveToNoteContent:
      StepMoveToNoteContent();
      break;
    case MainState::ShowLessonNoteMenu:
      StepRestingMap(noteContent, false);
      break;
    case MainState::MoveToChordContent:
      StepMoveToChordContent();
      break;
    case MainState::ShowLessonChordMenu:
      StepRestingMap(chordContent, true);
      break;
    case MainState::MoveTrainingMenu:
      StepMoveTrainingMenu();
      break;
    case MainState::ExitTrainingMenu:
      StepExitTrainingMenu();
      break;
    case MainState::MoveProfileMenu:
      StepMoveProfileMenu();
      break;
    case MainState::ExitProfileMenu:
      StepExitProfileMenu();
      break;
    case MainState::Intro:
    case MainState::NOTD:
    case MainState::ModeMenu:
    case MainState::LessonMode:
    case MainState::LessonChordMode:
    case MainState::GameMode:
    case MainState::TrainingMenu:
    case MainState::ProfileMenu:
    case MainState::ShowStat:
      break;
  }
}

// Outside its glides the home screen waits for the user: its steps look
// only at the back key and at where the map was scrolled, and both come
// with input, which wakes the app anyway.
bool MainManager::Resting() const {
  switch (state) {
    case MainState::ShowNOTD:
    case MainState::ExitNOTD:
    case MainState::ShowModeMenu:
    case MainState::HideModeMenu:
    case MainState::MoveToNoteContent:
    case MainState::MoveToChordContent:
    case MainState::MoveTrainingMenu:
    case MainState::ExitTrainingMenu:
    case MainState::MoveProfileMenu:
    case MainState::ExitProfileMenu:
      return false;
    default:
      return true;
  }
}

void MainManager::StepShowModeMenu() {
  if (GlideMenuIn(*menuPanel)) {
    menuRaycast->SetActive(true);
    state = MainState::ModeMenu;
  }
  CheckDuplicateInstance();
}

void MainManager::StepHideModeMenu() {
  if (!GlideMenuOut(*menuPanel)) return;
  menuRaycast->SetActive(false);
  state = RestingState();
}

void MainManager::StepMoveToNoteContent() {
  if (GlideToNoteGroup(*noteContent, *chordContent, ShowLessonContentPost, HideLessonContentPost2))
    state = MainState::ShowLessonNoteMenu;
}

void MainManager::StepMoveToChordContent() {
  if (GlideToChordGroup(*noteContent, *chordContent, ShowLessonContentPost, HideLessonContentPost))
    state = MainState::ShowLessonChordMenu;
}

// Only the row index is worked out every step; the walk over the items
// happens when the row changes.
void MainManager::StepRestingMap(const Ref<View>& content, bool chords) {
  if (!content) return;
  int row = RowAt(content->localPosition().y);
  if (chords) HideUnshowChordLesson(row);
  else HideUnshowNoteLesson(row);
}

void MainManager::StepMoveTrainingMenu() {
  TrainingManager* training = TrainingManager::instance.get();
  GlideScreenIn(training ? training->trainingPanel.get() : nullptr, MainState::TrainingMenu);
}

void MainManager::StepMoveProfileMenu() {
  ProfileManager* profile = ProfileManager::instance.get();
  GlideScreenIn(profile ? profile->trainingPanel.get() : nullptr, MainState::ProfileMenu);
}

// The training and statistics panels rest where the home panel rests when
// shown, (0, -AdJustValue / 2), while the home panel leaves to the left.
void MainManager::GlideScreenIn(View* panel, MainState arrived) {
  if (!panel) return;
  panel->SetLocalPosition(GlideToward(panel->localPosition(), ShowPost));
  mainPanel->SetLocalPosition(GlideToward(mainPanel->localPosition(), HidePost));
  if (panel->localPosition().x < 1) {
    state = arrived;
    panel->SetLocalPosition(ShowPost);
    mainPanel->SetLocalPosition(HidePost);
    CloseMenuAtOnce();
  }
}

// The side menu the screen was opened from is out of sight by now.
void MainManager::CloseMenuAtOnce() {
  menuPanel->rect.anchoredPosition = ScaleManager::HideMenuPosition;
  menuRaycast->SetActive(false);
}

void MainManager::StepExitTrainingMenu() {
  TrainingManager* training = TrainingManager::instance.get();
  if (!GlideScreenOut(training ? training->trainingPanel.get() : nullptr)) return;
  SetVolume(ModeVolume());
  ReloadSamples();
  if (training) scene().Destroy(&training->view());
}

// Settling on a mode sets its volume, here too: a training run opened on the
// way (training -> statistics -> home) leaves its own volume behind, and the
// note map would go on at the chord track's 0.45. The samples are left as
// they are; the way from training to statistics has brought them back.
void MainManager::StepExitProfileMenu() {
  ProfileManager* profile = ProfileManager::instance.get();
  if (!GlideScreenOut(profile ? profile->trainingPanel.get() : nullptr)) return;
  SetVolume(ModeVolume());
  if (profile) scene().Destroy(&profile->view());
}

// The home panel comes back while the opened screen's panel leaves to the
// right; true once the home panel has arrived and the resting state is set.
bool MainManager::GlideScreenOut(View* panel) {
  mainPanel->SetLocalPosition(GlideToward(mainPanel->localPosition(), ShowPost));
  if (panel)
    panel->SetLocalPosition(
        GlideToward(panel->localPosition(), {ScaleManager::CanvasWidth, -0.5f * ScaleManager::AdJustValue}));
  if (mainPanel->localPosition().x <= -1) return false;
  state = RestingState();
  mainPanel->SetLocalPosition(ShowPost);
  return true;
}

// ---- side menu -------------------------------------------------------------------

void MainManager::ShowMenu() {
  if (state == MainState::ShowLessonNoteMenu || state == MainState::ShowLessonChordMenu) {
    // The chord track always sounds on the piano, so the instrument is
    // chosen only on the note map.
    if (AudioManager* audioManager = AudioManager::instance.get())
      for (const Ref<View>* toggle :
           {&audioManager->toggleBass, &audioManager->toggleGuitar, &audioManager->togglePiano})
        if (*toggle && (*toggle)->toggle) {
          (*toggle)->toggle->interactable = Mode == 0;
          ShowUsable(**toggle, Mode == 0);
        }
    state = MainState::ShowModeMenu;
  } else if (state == MainState::ModeMenu) {
    state = MainState::HideModeMenu;
  }
}

void MainManager::HideMenu() { state = MainState::HideModeMenu; }

void MainManager::CheckDuplicateInstance() {
  if (ProfileManager* profile = ProfileManager::instance.get()) scene().Destroy(&profile->view());
  if (TrainingManager* training = TrainingManager::instance.get()) scene().Destroy(&training->view());
}

void MainManager::ResetContentContainerPosition() {}

// ---- switching maps ----------------------------------------------------------------

void MainManager::SelectNoteMode() {
  if (state != MainState::ShowLessonNoteMenu && state != MainState::ShowLessonChordMenu) return;
  Mode = 0;
  store().SetInt(kModeKey, 0);
  SetVolume(kNoteVolume);
  ShowStarCount(DataManager::instance ? DataManager::instance->scoreData.starAmount : 0);
  state = MainState::MoveToNoteContent;
  noteContent->SetActive(true);
  ShowLessonContentPost = {ShowPost.x, noteContent->localPosition().y};
  HideLessonContentPost2 = {-HidePost.x, chordContent->localPosition().y};
  noteModeButtonImage->SetActive(true);
  chordModeButtonImage->SetActive(false);
  if (MainContainContainer->scrollView) MainContainContainer->scrollView->content = noteContent;
  ReloadSamples();
}

void MainManager::SelectChordMode() {
  if (state != MainState::ShowLessonNoteMenu && state != MainState::ShowLessonChordMenu) return;
  Mode = 1;
  store().SetInt(kModeKey, 1);
  SetVolume(kChordVolume);
  ShowStarCount(DataManager::instance ? DataManager::instance->scoreChordData.starAmount : 0);
  state = MainState::MoveToChordContent;
  chordContent->SetActive(true);
  ShowLessonContentPost = {ShowPost.x, chordContent->localPosition().y};
  HideLessonContentPost = {HidePost.x, noteContent->localPosition().y};
  noteModeButtonImage->SetActive(false);
  chordModeButtonImage->SetActive(true);
  if (MainContainContainer->scrollView) MainContainContainer->scrollView->content = chordContent;
  ReloadSamples();
}

// ---- training, statistics and the tour -------------------------------------------------

void MainManager::SwapToMainTraining() {
  scene().Instantiate("Prefabs/TrainingCanvas", &view());
  state = MainState::MoveTrainingMenu;
  if (TrainingManager* training = TrainingManager::instance.get())
    if (training->menuPanel) training->menuPanel->SetActive(false);
}

void MainManager::SwapToMainProfile() {
  scene().Instantiate("Prefabs/ProfileCanvas", &view());
  state = MainState::MoveProfileMenu;
  if (ProfileManager* profile = ProfileManager::instance.get())
    if (profile->menuPanel) profile->menuPanel->SetActive(false);
}

void MainManager::TakeATour() { scene().Instantiate("Prefabs/IntroCanvas2", &view()); }

// ---- sound and counter -------------------------------------------------------------------

float MainManager::ModeVolume() const { return Mode != 0 ? kChordVolume : kNoteVolume; }

void MainManager::SetVolume(float volume) {
  if (AudioManager* audioManager = AudioManager::instance.get()) audioManager->SetupAudioVolume(volume);
}

void MainManager::ReloadSamples() {
  if (AudioManager* audioManager = AudioManager::instance.get()) audioManager->LoadSettingSound();
}

void MainManager::ShowStarCount(int starAmount) {
  if (starCountText && starCountText->label) starCountText->label->text = "x" + std::to_string(starAmount);
  if (starCountText) FitStarChip(*starCountText, textMetrics());
}

}  // namespace earwise
