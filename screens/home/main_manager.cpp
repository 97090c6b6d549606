#include "screens/home/main_manager.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

#include "cloud/fire_base_manager.h"
#include "core/data_manager.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "music/chord.h"
#include "platform/controls.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/view.h"
#include "screens/chordlesson/lesson_chord_manager.h"
#include "screens/game/game_lesson_manager.h"
#include "screens/home/map_item_layout.h"
#include "screens/lesson/lesson_manager.h"
#include "screens/statistics/profile_manager.h"
#include "screens/training/training_manager.h"
#include "ui/color_helper.h"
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

// Long note and chord lists get the smaller caption size.
constexpr size_t kLongListLength = 20;
constexpr float kSmallText = 28;
constexpr const char* kFinalChordQuizName = "FINAL QUIZ";
// Chord days 0 to 22 have no accidentals in their titles or chords.
constexpr size_t kFirstChordDayWithAccidentals = 23;

void Show(const Ref<View>& view, bool shown) {
  if (view) view->SetActive(shown);
}

void Show(View* view, bool shown) {
  if (view && view->activeSelf() != shown) view->SetActive(shown);
}

void SetText(View* view, const std::string& text) {
  if (view && view->label) view->label->text = text;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t space = text.find(' ', start);
    if (space == std::string::npos) space = text.size();
    if (space > start) parts.push_back(text.substr(start, space - start));
    start = space + 1;
  }
  return parts;
}

int ParseInt(const std::string& text, int fallback) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

}  // namespace

void MainManager::Describe(ClassBuilder<MainManager>& c) {
  c.StateField("state", &MainManager::state, {{"Intro", MainState::Intro}, {"ShowNOTD", MainState::ShowNOTD}, {"NOTD", MainState::NOTD}, {"ExitNOTD", MainState::ExitNOTD}, {"ShowModeMenu", MainState::ShowModeMenu}, {"ModeMenu", MainState::ModeMenu}, {"HideModeMenu", MainState::HideModeMenu}, {"MoveToNoteContent", MainState::MoveToNoteContent}, {"ShowLessonNoteMenu", MainState::ShowLessonNoteMenu}, {"MoveToChordContent", MainState::MoveToChordContent}, {"ShowLessonChordMenu", MainState::ShowLessonChordMenu}, {"LessonMode", MainState::LessonMode}, {"LessonChordMode", MainState::LessonChordMode}, {"GameMode", MainState::GameMode}, {"MoveTrainingMenu", MainState::MoveTrainingMenu}, {"TrainingMenu", MainState::TrainingMenu}, {"ExitTrainingMenu", MainState::ExitTrainingMenu}, {"MoveProfileMenu", MainState::MoveProfileMenu}, {"ProfileMenu", MainState::ProfileMenu}, {"ExitProfileMenu", MainState::ExitProfileMenu}, {"ShowStat", MainState::ShowStat}});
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
    // Only the two tracks exist; any other stored value would show no map
    // at all, so it means the note track.
    Mode = store().GetInt(kModeKey) == 1 ? 1 : 0;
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
  SetVolume(Mode != 0 ? kChordVolume : kNoteVolume);
  ReloadSamples();
  if (training) scene().Destroy(&training->view());
}

void MainManager::StepExitProfileMenu() {
  ProfileManager* profile = ProfileManager::instance.get();
  if (!GlideScreenOut(profile ? profile->trainingPanel.get() : nullptr)) return;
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
  const DataManager* data = DataManager::instance.get();
  if (!data) return;

  // Every note item names its notes anew, locked or open.
  const auto& notes = data->lessonData.lessonInfo;
  for (size_t d = 0; d < noteLessonButtons.size() && d < notes.size(); ++d) {
    View* item = noteLessonButtons[d].get();
    if (!item) continue;
    SetText(item->Find("LessonText"), NoteListText(notes[d].notes));
    ArrangeMapItem(*item);
  }

  // Chord days before the first one with accidentals read the same either way.
  const auto& chordDays = data->lessonChordData.lessonInfo;
  const auto& unlocked = data->scoreChordData.unlockList;
  for (size_t d = kFirstChordDayWithAccidentals; d < chordLessonButtons.size() && d < chordDays.size(); ++d) {
    View* item = chordLessonButtons[d].get();
    if (!item) continue;
    const LessonChordInformation& entry = chordDays[d];
    if (entry.type != "quiz") {
      SetText(item->Find("LessonText"), ChordListText(entry.chordOrders, false, nullptr));
      SetText(item->Find("MainText"), ChordDayTitle(entry));
    } else if (entry.name != kFinalChordQuizName &&
               std::find(unlocked.begin(), unlocked.end(), static_cast<int>(d)) == unlocked.end()) {
      SetText(item->Find("RequirePanel/RequireTextDetail"), ChordRequirementText(data->quizChordData.needQuiz[d]));
    }
    ArrangeMapItem(*item);
  }
}

// ---- lesson maps -------------------------------------------------------------------------

std::string MainManager::NoteListText(const std::string& notes) {
  std::string text;
  for (const std::string& token : Split(notes)) text += KeybordNote::GetNoteStringByString(token) + " ";
  return text;
}

std::string MainManager::ChordListText(const std::string& chordOrders, bool smallWhenLong, View* label) {
  const AudioManager* audioManager = AudioManager::instance.get();
  std::string text;
  bool first = true;
  for (const std::string& token : Split(chordOrders)) {
    int k = ParseInt(token, -1);
    if (audioManager && k >= 0 && k < static_cast<int>(audioManager->chords.size()))
      text += KeybordNote::GetChordString(audioManager->chords[static_cast<size_t>(k)]) + " ";
    if (first && smallWhenLong && Utf16Length(text) > 2 && label && label->label) label->label->fontSize = kSmallText;
    first = false;
  }
  return text;
}

std::string MainManager::ChordDayTitle(const LessonChordInformation& entry) {
  return KeybordNote::keyboardNoteFlat ? FlatSpelling(entry.name) : entry.name2;
}

std::string MainManager::ChordRequirementText(const std::string& needQuiz) const {
  const auto& days = DataManager::instance->lessonChordData.lessonInfo;
  std::string text = "Passed";
  for (const std::string& token : Split(needQuiz)) {
    int t = ParseInt(token, -1);
    if (t < 0 || t >= static_cast<int>(days.size())) continue;
    text += " " + Utf16Prefix(ChordDayTitle(days[static_cast<size_t>(t)]), t < 24 ? 1 : 2);
  }
  return text + " LEVEL 3";
}

bool MainManager::ChordDayOpen(int day) const {
  const DataManager* data = DataManager::instance.get();
  if (!data || day < 0) return false;
  const auto& unlocked = data->scoreChordData.unlockList;
  if (std::find(unlocked.begin(), unlocked.end(), day) != unlocked.end()) return true;
  const auto& needQuiz = data->quizChordData.needQuiz;
  return day < static_cast<int>(needQuiz.size()) && needQuiz[static_cast<size_t>(day)] == "-1";
}

void MainManager::GenerateContentNote() {
  noteContent = Need("maincanvas-content-container");
  MainContainContainer->SetSize({640, 0.8f * ScaleManager::CanvasHieght});
  DataManager* data = DataManager::instance.get();
  const int open = data ? data->scoreData.currentUnlock : 0;
  if (data) {
    const auto& days = data->lessonData.lessonInfo;
    const auto& score = data->scoreData.score;
    for (size_t i = 0; i < days.size(); ++i) {
      const LessonInformation& entry = days[i];
      const bool quiz = entry.type == "quiz";
      View* item = scene().Instantiate(quiz ? "Prefabs/QUIZ" : "Prefabs/DAY", noteContent.get());
      if (static_cast<int>(i) > open) {
        if (quiz) {
          int need = i < data->quizData.needStarAmount.size() ? data->quizData.needStarAmount[i] : 0;
          std::string before = i > 0 ? days[i - 1].name : std::string();
          SetText(item->Find("RequirePanel/RequireTextDetail"), "x" + std::to_string(need) + " and Passed " + before);
        } else {
          Show(item->Find("DisablePanel"), true);
          Show(item->Find("EnablePanel"), false);
          SetNoteList(item->Find("LessonText"), entry.notes);
        }
        Show(item->Find("StarPanel"), false);
      } else if (quiz) {
        EnableQuiz(item, entry);
      } else {
        EnableLesson(item, entry);
      }
      SetText(item->Find("MainText"), entry.name);
      item->rect.localScale = {1, 1};
      item->SetLocalPosition({0, -kRowPitch * static_cast<float>(i)});
      SetStars(*item, i < score.size() ? score[i] : 0);
      item->name = "selectedPanel" + std::to_string(i);
      noteLessonButtons.emplace_back(item);
      ArrangeMapItem(*item);
    }
  }

  Vec2 at = noteContent->localPosition();
  at.x = Mode != 0 ? HidePost.x : ShowPost.x;
  if (open >= 4) at.y = kRowPitch * static_cast<float>(open) - kOpenDayOffset;
  noteContent->SetLocalPosition(at);
  if (open >= 0 && open < static_cast<int>(noteLessonButtons.size()) && noteLessonButtons[open]) {
    Show(noteLessonButtons[open]->Find("StarPanel"), true);
    ArrangeMapItem(*noteLessonButtons[open]);
  }
  tempUnshowCounter = -1;
  HideUnshowNoteLesson(RowAt(noteContent->localPosition().y));
}

void MainManager::GenerateContentChord() {
  chordContent = Need("maincanvas-content-container-chord");
  MainContainContainer->SetSize({640, 0.8f * ScaleManager::CanvasHieght});
  if (DataManager* data = DataManager::instance.get()) {
    const auto& days = data->lessonChordData.lessonInfo;
    const auto& needQuiz = data->quizChordData.needQuiz;
    const auto& score = data->scoreChordData.score;
    for (size_t i = 0; i < days.size(); ++i) {
      const LessonChordInformation& entry = days[i];
      const bool quiz = entry.type == "quiz";
      View* item = scene().Instantiate(quiz ? "Prefabs/QUIZ_CHORD" : "Prefabs/DAY_CHORD", chordContent.get());
      if (ChordDayOpen(static_cast<int>(i))) {
        if (quiz) EnableQuizChord(item, entry);
        else EnableChordLesson(item, entry);
      } else {
        if (quiz && i + 1 == days.size()) {
          View* detail = item->Find("RequirePanel/RequireTextDetail");
          SetText(detail, "Passed All Quizzes");
          if (detail) detail->SetLocalPosition({detail->localPosition().x, -37.5f});
        } else if (quiz) {
          SetText(item->Find("RequirePanel/RequireTextDetail"), ChordRequirementText(i < needQuiz.size() ? needQuiz[i] : ""));
        } else {
          Show(item->Find("DisablePanel"), true);
          Show(item->Find("EnablePanel"), false);
          View* lessonText = item->Find("LessonText");
          SetText(lessonText, ChordListText(entry.chordOrders, true, lessonText));
        }
        Show(item->Find("StarPanel"), false);
      }
      SetText(item->Find("MainText"), ChordDayTitle(entry));
      item->rect.localScale = {1, 1};
      item->SetLocalPosition({0, -kRowPitch * static_cast<float>(i)});
      SetStars(*item, i < score.size() ? score[i] : 0);
      item->name = "selectedChordPanel" + std::to_string(i);
      chordLessonButtons.emplace_back(item);
      ArrangeMapItem(*item);
    }
  }

  int lastDay = 0;
  if (store().HasKey(kLastChordDayKey)) lastDay = store().GetInt(kLastChordDayKey);
  else store().SetInt(kLastChordDayKey, 0);
  float x = Mode == 1 ? ShowPost.x : -HidePost.x;
  float y = lastDay >= 4 ? kRowPitch * static_cast<float>(lastDay) - kOpenDayOffset : 0;
  chordContent->SetLocalPosition({x, y});
  tempUnshowCounter = -1;
  HideUnshowChordLesson(RowAt(chordContent->localPosition().y));
}

int MainManager::RowAt(float contentY) {
  // Both steps truncate toward zero, as the rows were designed.
  return static_cast<int>(contentY - 75) / static_cast<int>(kRowPitch);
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

void MainManager::DisableUnshowingContent() {
  const int c = DataManager::instance ? DataManager::instance->scoreData.currentUnlock : 0;
  const int a = c <= 2 ? 5 : 3;
  const int length = static_cast<int>(noteLessonButtons.size());
  const int low = std::max(0, c - a);
  const int high = std::min(c + a, length);
  for (int k = 0; k < length; ++k)
    if ((k < low || k > high) && noteLessonButtons[k]) noteLessonButtons[k]->SetActive(false);
}

void MainManager::EnableUnshowingContent() {
  for (auto& item : noteLessonButtons)
    if (item) item->SetActive(true);
}

void MainManager::SetStars(View& item, int score) {
  for (int j = 0; j < 3; ++j) Show(item.FindDescendant("start-image-" + std::to_string(j)), j < score);
}

void MainManager::ShowStars(const std::vector<Ref<View>>& items, int stage, int score) {
  if (stage < 0 || stage >= static_cast<int>(items.size()) || !items[stage]) return;
  for (int j = 0; j < score && j < 3; ++j)
    if (View* star = items[stage]->FindDescendant("start-image-" + std::to_string(j))) star->SetActive(true);
  ArrangeMapItem(*items[stage]);
}

void MainManager::UpdateStarPanel(int stage, int score, int starAmount) {
  ShowStars(noteLessonButtons, stage, score);
  ShowStarCount(starAmount);
}

void MainManager::UpdateStarChordPanel(int stage, int score, int starAmount) {
  ShowStars(chordLessonButtons, stage, score);
  ShowStarCount(starAmount);
}

void MainManager::UpdateStarPanelFromCloud() {
  const DataManager* data = DataManager::instance.get();
  if (!data) return;
  const auto& days = data->lessonData.lessonInfo;
  const auto& score = data->scoreData.score;
  const int open = data->scoreData.currentUnlock;
  for (int d = 0; d <= open && d < static_cast<int>(noteLessonButtons.size()); ++d) {
    View* item = noteLessonButtons[d].get();
    if (!item) continue;
    int stars = d < static_cast<int>(score.size()) ? score[d] : 0;
    Show(item->Find("StarPanel"), stars > 0);
    ShowStars(noteLessonButtons, d, stars);
    if (d < static_cast<int>(days.size())) {
      if (days[d].type == "quiz") EnableQuiz(item, days[d]);
      else EnableLesson(item, days[d]);
    }
  }
  if (open >= 0 && open < static_cast<int>(noteLessonButtons.size()) && noteLessonButtons[open]) {
    Show(noteLessonButtons[open]->Find("StarPanel"), true);
    ArrangeMapItem(*noteLessonButtons[open]);
  }
  if (Mode == 0) ShowStarCount(data->scoreData.starAmount);
}

void MainManager::UpdateStarChordPanelFromCloud() {
  const DataManager* data = DataManager::instance.get();
  if (!data) return;
  const auto& days = data->lessonChordData.lessonInfo;
  const auto& score = data->scoreChordData.score;
  const auto& unlocked = data->scoreChordData.unlockList;
  for (int d = 0; d < static_cast<int>(score.size()); ++d) {
    bool listed = std::find(unlocked.begin(), unlocked.end(), d) != unlocked.end();
    if (score[d] <= 0 && !listed) continue;
    if (d >= static_cast<int>(chordLessonButtons.size()) || !chordLessonButtons[d] || d >= static_cast<int>(days.size()))
      continue;
    View* item = chordLessonButtons[d].get();
    if (days[d].type == "quiz") EnableQuizChord(item, days[d]);
    else EnableChordLesson(item, days[d]);
    ShowStars(chordLessonButtons, d, score[d]);
  }
  if (Mode == 1) ShowStarCount(data->scoreChordData.starAmount);
}

// The open look of a lesson item: the locked panel gives way to the tinted one.
void MainManager::ShowLessonOpen(View& go) {
  Show(go.Find("DisablePanel"), false);
  View* enable = go.Find("EnablePanel");
  Show(enable, true);
  if (enable && enable->image) enable->image->color = ColorHelper::BlueColor;
}

// The open look of a quiz item: tinted, its scope shown instead of its requirement.
void MainManager::ShowQuizOpen(View& go) {
  if (go.image) go.image->color = ColorHelper::BlueColor;
  Show(go.Find("LessonText"), true);
  Show(go.Find("RequirePanel"), false);
}

// A note item's note list, in the smaller size when the notes are many.
void MainManager::SetNoteList(View* lessonText, const std::string& notes) {
  if (notes.size() > kLongListLength && lessonText && lessonText->label) lessonText->label->fontSize = kSmallText;
  SetText(lessonText, NoteListText(notes));
}

void MainManager::EnableLesson(View* go, const LessonInformation& info) {
  if (!go) return;
  ShowLessonOpen(*go);
  View* lessonText = go->Find("LessonText");
  SetNoteList(lessonText, info.notes);
  Show(go->Find("StarPanel"), true);
  ArrangeMapItem(*go);
}

void MainManager::EnableQuiz(View* go, const LessonInformation& info) {
  if (!go) return;
  ShowQuizOpen(*go);
  View* lessonText = go->Find("LessonText");
  SetNoteList(lessonText, info.notes);
  Show(go->Find("StarPanel"), true);
  ArrangeMapItem(*go);
}

void MainManager::EnableChordLesson(View* go, const LessonChordInformation& info) {
  if (!go) return;
  ShowLessonOpen(*go);
  View* lessonText = go->Find("LessonText");
  SetText(lessonText, ChordListText(info.chordOrders, true, lessonText));
  Show(go->Find("StarPanel"), true);
  ArrangeMapItem(*go);
}

void MainManager::EnableQuizChord(View* go, const LessonChordInformation& info) {
  if (!go) return;
  ShowQuizOpen(*go);
  View* lessonText = go->Find("LessonText");
  if (lessonText && lessonText->label) lessonText->label->fontSize = kSmallText;
  std::string text;
  if (info.name == kFinalChordQuizName) {
    text = "All Chords that you've learned!";
  } else {
    // One chord of each block of five: the roots the quiz covers.
    text = "All Chords in ";
    const AudioManager* audioManager = AudioManager::instance.get();
    std::vector<std::string> orders = Split(info.chordOrders);
    for (size_t at = 0; at < orders.size(); at += 5) {
      int k = ParseInt(orders[at], -1);
      if (audioManager && k >= 0 && k < static_cast<int>(audioManager->chords.size()))
        text += KeybordNote::GetChordString(audioManager->chords[static_cast<size_t>(k)]) + " ";
    }
  }
  SetText(lessonText, text);
  Show(go->Find("StarPanel"), true);
  ArrangeMapItem(*go);
}

// ---- opening a lesson ------------------------------------------------------------------

void MainManager::SelectLesson(int dayNumber) {
  const DataManager* data = DataManager::instance.get();
  if (!data || dayNumber > data->scoreData.currentUnlock || state != MainState::ShowLessonNoteMenu) return;
  state = MainState::LessonMode;
  View* screen = scene().Instantiate("Prefabs/LessonPanel", mainCanvas.get());
  screen->rect.localScale = {1, 1};
  if (auto* lesson = screen->GetComponent<LessonManager>()) lesson->LoadLesson(dayNumber);
}

void MainManager::SelectLessonChord(int dayNumber) {
  if (!ChordDayOpen(dayNumber) || state != MainState::ShowLessonChordMenu) return;
  // The chord map opens at this day next time.
  store().SetInt(kLastChordDayKey, dayNumber);
  state = MainState::LessonChordMode;
  View* screen = scene().Instantiate("Prefabs/LessonChordPanel", mainCanvas.get());
  screen->rect.localScale = {1, 1};
  if (auto* lesson = screen->GetComponent<LessonChordManager>()) lesson->LoadLesson(dayNumber);
}

void MainManager::SelectGame(int gameLevel) {
  const DataManager* data = DataManager::instance.get();
  if (!data || gameLevel > data->scoreData.currentUnlock || state != MainState::ShowLessonNoteMenu) return;
  state = MainState::GameMode;
  View* screen = scene().Instantiate("Prefabs/GamePanel", mainCanvas.get());
  screen->rect.localScale = {1, 1};
  if (auto* game = screen->GetComponent<GameLessonManager>()) game->LoadGame(gameLevel);
}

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
