#include "screens/home/main_manager.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "cloud/fire_base_manager.h"
#include "core/data_manager.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/controls.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/view.h"
#include "screens/statistics/profile_manager.h"
#include "screens/training/training_manager.h"
#include "ui/scale_manager.h"

namespace earwise {

namespace {

constexpr const char* kModeKey = "modeselect";
constexpr const char* kNoteFormatKey = "noteformat";
constexpr const char* kLastChordDayKey = "lastChordPlayStage";

// Volumes of the three sample players per track: chords stack three notes
// and would clip at the note track's level.
constexpr float kNoteVolume = 0.85f;
constexpr float kChordVolume = 0.45f;

// Map rows are 225 units apart; the map opens with the open day a little
// below the top of the viewport.
constexpr float kRowPitch = 225;
constexpr float kOpenDayOffset = 380;

void Show(const Ref<View>& view, bool shown) {
  if (view) view->SetActive(shown);
}

}  // namespace

void MainManager::Describe(ClassBuilder<MainManager>& c) {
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
      .Operation("InitNOTD", &MainManager::InitNOTD);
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
  if (instance && instance.get() != this) {
    scene().Destroy(&view());
    return;
  }
  instance = this;
  // Building both screens once up front makes their first opening as quick
  // as every later one.
  scene().Destroy(scene().Instantiate("Prefabs/TrainingCanvas", &view()));
  scene().Destroy(scene().Instantiate("Prefabs/ProfileCanvas", &view()));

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

void MainManager::RestoreNoteFormat() {
  toggleFlat = Need("ToggleFlat");
  toggleSharp = Need("ToggleSharp");
  if (!store().HasKey(kNoteFormatKey)) {
    SetToggleIsOn(*toggleFlat, true);
    store().SetInt(kNoteFormatKey, 0);
    KeybordNote::keyboardNoteFlat = true;
  } else if (store().GetInt(kNoteFormatKey) != 0) {
    SetToggleIsOn(*toggleSharp, true);
    KeybordNote::keyboardNoteFlat = false;
  } else {
    SetToggleIsOn(*toggleFlat, true);
    KeybordNote::keyboardNoteFlat = true;
  }
}

void MainManager::RestoreMode() {
  if (store().HasKey(kModeKey)) {
    Mode = store().GetInt(kModeKey);
  } else {
    store().SetInt(kModeKey, 0);
    Mode = 0;
  }
}

void MainManager::OnStart() {
  GenerateContentNote();
  GenerateContentChord();
  ShowTrack(Mode);
  // The state stays Intro: the intro's destruction picks the first state.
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
    case MainState::ShowNOTD: StepShowNOTD(); break;
    case MainState::ExitNOTD: StepExitNOTD(); break;
    case MainState::ShowModeMenu: StepShowModeMenu(); break;
    case MainState::HideModeMenu: StepHideModeMenu(); break;
    case MainState::MoveToNoteContent: StepMoveToNoteContent(); break;
    case MainState::ShowLessonNoteMenu: StepRestingMap(noteContent, false); break;
    case MainState::MoveToChordContent: StepMoveToChordContent(); break;
    case MainState::ShowLessonChordMenu: StepRestingMap(chordContent, true); break;
    case MainState::MoveTrainingMenu: StepMoveTrainingMenu(); break;
    case MainState::ExitTrainingMenu: StepExitTrainingMenu(); break;
    case MainState::MoveProfileMenu: StepMoveProfileMenu(); break;
    case MainState::ExitProfileMenu: StepExitProfileMenu(); break;
    case MainState::Intro:
    case MainState::NOTD:
    case MainState::ModeMenu:
    case MainState::LessonMode:
    case MainState::LessonChordMode:
    case MainState::GameMode:
    case MainState::TrainingMenu:
    case MainState::ProfileMenu:
    case MainState::ShowStat: break;
  }
}

void MainManager::StepShowNOTD() {
  const Vec2 target{0, -40};
  NOTDPanel->rect.anchoredPosition = GlideToward(NOTDPanel->rect.anchoredPosition, target);
  if (NOTDPanel->rect.anchoredPosition.y > -41) {
    InitNOTD();
    NOTDPanel->rect.anchoredPosition = target;
  }
}

void MainManager::StepExitNOTD() {
  NOTDPanel->rect.anchoredPosition = GlideToward(NOTDPanel->rect.anchoredPosition, hideNOTDposition);
  if (NOTDPanel->rect.anchoredPosition.y < -1000) {
    NOTDPanel->SetActive(false);
    state = RestingState();
    NOTDPanel->rect.anchoredPosition = hideNOTDposition;
  }
}

void MainManager::StepShowModeMenu() {
  const Vec2 target{0, 0};
  menuPanel->rect.anchoredPosition = GlideToward(menuPanel->rect.anchoredPosition, target);
  if (menuPanel->rect.anchoredPosition.x > -1) {
    menuPanel->rect.anchoredPosition = target;
    menuRaycast->SetActive(true);
    state = MainState::ModeMenu;
  }
  CheckDuplicateInstance();
}

void MainManager::StepHideModeMenu() {
  const Vec2 target = ScaleManager::HideMenuPosition;
  menuPanel->rect.anchoredPosition = GlideToward(menuPanel->rect.anchoredPosition, target);
  if (menuPanel->rect.anchoredPosition.x - target.x < 1) {
    menuPanel->rect.anchoredPosition = target;
    menuRaycast->SetActive(false);
    state = RestingState();
  }
}

void MainManager::StepMoveToNoteContent() {
  chordContent->SetLocalPosition(GlideToward(chordContent->localPosition(), HideLessonContentPost2));
  noteContent->SetLocalPosition(GlideToward(noteContent->localPosition(), ShowLessonContentPost));
  if (noteContent->localPosition().x > ShowLessonContentPost.x - 1) {
    state = MainState::ShowLessonNoteMenu;
    chordContent->SetLocalPosition(HideLessonContentPost2);
    noteContent->SetLocalPosition(ShowLessonContentPost);
    chordContent->SetActive(false);
  }
}

void MainManager::StepMoveToChordContent() {
  chordContent->SetLocalPosition(GlideToward(chordContent->localPosition(), ShowLessonContentPost));
  noteContent->SetLocalPosition(GlideToward(noteContent->localPosition(), HideLessonContentPost));
  if (chordContent->localPosition().x < 1) {
    state = MainState::ShowLessonChordMenu;
    chordContent->SetLocalPosition(ShowLessonContentPost);
    noteContent->SetLocalPosition(HideLessonContentPost);
    noteContent->SetActive(false);
  }
}

// Only the row index is worked out every step; the walk over the items
// happens when the row changes.
void MainManager::StepRestingMap(const Ref<View>& content, bool chords) {
  if (!content) return;
  int row = static_cast<int>(content->localPosition().y - 75) / static_cast<int>(kRowPitch);
  if (chords) HideUnshowChordLesson(row);
  else HideUnshowNoteLesson(row);
}

void MainManager::StepMoveTrainingMenu() {
  TrainingManager* training = TrainingManager::instance.get();
  if (!training || !training->trainingPanel) return;
  View& panel = *training->trainingPanel;
  panel.SetLocalPosition(GlideToward(panel.localPosition(), {0, -0.5f * ScaleManager::AdJustValue}));
  mainPanel->SetLocalPosition(GlideToward(mainPanel->localPosition(), HidePost));
  if (panel.localPosition().x < 1) {
    state = MainState::TrainingMenu;
    panel.SetLocalPosition(ShowPost);
    mainPanel->SetLocalPosition(HidePost);
    CloseMenuAtOnce();
  }
}

void MainManager::StepMoveProfileMenu() {
  ProfileManager* profile = ProfileManager::instance.get();
  if (!profile || !profile->trainingPanel) return;
  View& panel = *profile->trainingPanel;
  panel.SetLocalPosition(GlideToward(panel.localPosition(), ShowPost));
  mainPanel->SetLocalPosition(GlideToward(mainPanel->localPosition(), HidePost));
  if (panel.localPosition().x < 1) {
    state = MainState::ProfileMenu;
    panel.SetLocalPosition(ShowPost);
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
  mainPanel->SetLocalPosition(GlideToward(mainPanel->localPosition(), ShowPost));
  if (training && training->trainingPanel) {
    View& panel = *training->trainingPanel;
    panel.SetLocalPosition(
        GlideToward(panel.localPosition(), {ScaleManager::CanvasWidth, -0.5f * ScaleManager::AdJustValue}));
  }
  if (mainPanel->localPosition().x > -1) {
    state = RestingState();
    SetVolume(Mode != 0 ? kChordVolume : kNoteVolume);
    mainPanel->SetLocalPosition(ShowPost);
    ReloadSamples();
    if (training) scene().Destroy(&training->view());
  }
}

void MainManager::StepExitProfileMenu() {
  ProfileManager* profile = ProfileManager::instance.get();
  mainPanel->SetLocalPosition(GlideToward(mainPanel->localPosition(), ShowPost));
  if (profile && profile->trainingPanel) {
    View& panel = *profile->trainingPanel;
    panel.SetLocalPosition(
        GlideToward(panel.localPosition(), {ScaleManager::CanvasWidth, -0.5f * ScaleManager::AdJustValue}));
  }
  if (mainPanel->localPosition().x > -1) {
    state = RestingState();
    mainPanel->SetLocalPosition(ShowPost);
    if (profile) scene().Destroy(&profile->view());
  }
}

// ---- side menu -------------------------------------------------------------------

void MainManager::ShowMenu() {
  if (state == MainState::ShowLessonNoteMenu || state == MainState::ShowLessonChordMenu) {
    // The chord track always sounds on the piano, so the instrument is
    // chosen only on the note map.
    if (AudioManager* audioManager = AudioManager::instance.get())
      for (const Ref<View>* toggle : {&audioManager->toggleBass, &audioManager->toggleGuitar, &audioManager->togglePiano})
        if (*toggle && (*toggle)->toggle) (*toggle)->toggle->interactable = Mode == 0;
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

// ---- note-name format ------------------------------------------------------------------

void MainManager::ChangeNoteFormat(int format) {
  KeybordNote::keyboardNoteFlat = format == 0;
  store().SetInt(kNoteFormatKey, format != 0 ? 1 : 0);
  // The map items take the new names once the maps carry items.
}

// ---- lesson maps -------------------------------------------------------------------------

void MainManager::GenerateContentNote() {
  noteContent = Need("maincanvas-content-container");
  MainContainContainer->SetSize({640, 0.8f * ScaleManager::CanvasHieght});
  int open = DataManager::instance ? DataManager::instance->scoreData.currentUnlock : 0;
  Vec2 at = noteContent->localPosition();
  at.x = Mode != 0 ? HidePost.x : ShowPost.x;
  if (open >= 4) at.y = kRowPitch * open - kOpenDayOffset;
  noteContent->SetLocalPosition(at);
  tempUnshowCounter = -1;
  HideUnshowNoteLesson(static_cast<int>(noteContent->localPosition().y - 75) / static_cast<int>(kRowPitch));
}

void MainManager::GenerateContentChord() {
  chordContent = Need("maincanvas-content-container-chord");
  MainContainContainer->SetSize({640, 0.8f * ScaleManager::CanvasHieght});
  int lastDay = 0;
  if (store().HasKey(kLastChordDayKey)) lastDay = store().GetInt(kLastChordDayKey);
  else store().SetInt(kLastChordDayKey, 0);
  float x = Mode == 1 ? ShowPost.x : -HidePost.x;
  float y = lastDay >= 4 ? kRowPitch * lastDay - kOpenDayOffset : 0;
  chordContent->SetLocalPosition({x, y});
  tempUnshowCounter = -1;
  HideUnshowChordLesson(static_cast<int>(chordContent->localPosition().y - 75) / static_cast<int>(kRowPitch));
}

void MainManager::CullAround(std::vector<Ref<View>>& items, int row) {
  if (row == tempUnshowCounter) return;
  tempUnshowCounter = row;
  int length = static_cast<int>(items.size());
  int first = std::max(0, row - 2);
  int last = std::min(length, row + 8);
  for (int k = 0; k < length; ++k) {
    if (!items[k]) continue;
    bool shown = k >= first && k < last;
    if (shown) items[k]->SetActive(true);
    else if (items[k]->activeSelf()) items[k]->SetActive(false);
  }
}

void MainManager::HideUnshowNoteLesson(int i) { CullAround(noteLessonButtons, i); }
void MainManager::HideUnshowChordLesson(int i) { CullAround(chordLessonButtons, i); }

void MainManager::ShowStars(const std::vector<Ref<View>>& items, int stage, int score) {
  if (stage < 0 || stage >= static_cast<int>(items.size()) || !items[stage]) return;
  for (int j = 0; j < score && j < 3; ++j)
    if (View* star = items[stage]->FindDescendant("start-image-" + std::to_string(j))) star->SetActive(true);
}

void MainManager::UpdateStarPanel(int stage, int score, int starAmount) {
  ShowStars(noteLessonButtons, stage, score);
  ShowStarCount(starAmount);
}

void MainManager::UpdateStarChordPanel(int stage, int score, int starAmount) {
  ShowStars(chordLessonButtons, stage, score);
  ShowStarCount(starAmount);
}

// The maps do not carry items yet; opening one has nothing to show.
void MainManager::EnableLesson(View*, const LessonInformation&) {}
void MainManager::EnableQuiz(View*, const LessonInformation&) {}
void MainManager::EnableChordLesson(View*, const LessonChordInformation&) {}
void MainManager::EnableQuizChord(View*, const LessonChordInformation&) {}

// ---- note of the day ---------------------------------------------------------------------

void MainManager::InitNOTD() {
  NOTDPanel->SetActive(true);
  state = MainState::NOTD;
}

// ---- sound and counter -------------------------------------------------------------------

void MainManager::SetVolume(float volume) {
  if (AudioManager* audioManager = AudioManager::instance.get()) audioManager->SetupAudioVolume(volume);
}

void MainManager::ReloadSamples() {
  if (AudioManager* audioManager = AudioManager::instance.get()) audioManager->LoadSettingSound();
}

void MainManager::ShowStarCount(int starAmount) {
  if (starCountText && starCountText->label) starCountText->label->text = "x" + std::to_string(starAmount);
}

}  // namespace earwise
