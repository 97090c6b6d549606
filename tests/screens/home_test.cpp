/*
 * Drives the home screen through taps, toggles and the back key in virtual time, and checks the
 * controller's state, the views shown, the sound volume, the loaded samples and the stored
 * settings. A test queues stored values with Store, calls Start to build the app around them, and
 * leaves the intro through PassIntro. From there it acts on the host and steps frames until the
 * state it expects is reached. The screens are reached through static instances and the view tree,
 * so a test can see both what a screen holds and whether it has been removed. Glides take many
 * frames, which is why states are waited for and not read straight after a press.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cloud/fire_base_manager.h"
#include "host/headless/headless_host.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/statistics/profile_manager.h"
#include "screens/training/training_manager.h"
#include "start_scene.h"
#include "ui/color_helper.h"
#include "ui/contrast.h"
#include "ui/scale_manager.h"

namespace earwise {
namespace {

using State = MainManager::MainState;

// Gives failure messages a readable state. The table is indexed by the enum's numeric value, so
// its entries must stand in the order of MainState. A state added to the enum needs its name at
// the same position here, or later states get the wrong name and the last one reads past the end.
const char* Name(State s) {
  static const char* names[] = {"Intro",
                                "ShowNOTD",
                                "NOTD",
                                "ExitNOTD",
                                "ShowModeMenu",
                                "ModeMenu",
                                "HideModeMenu",
                                "MoveToNoteContent",
                                "ShowLessonNoteMenu",
                                "MoveToChordContent",
                                "ShowLessonChordMenu",
                                "LessonMode",
                                "LessonChordMode",
                                "GameMode",
                                "MoveTrainingMenu",
                                "TrainingMenu",
                                "ExitTrainingMenu",
                                "MoveProfileMenu",
                                "ProfileMenu",
                                "ExitProfileMenu",
                                "ShowStat"};
  return names[static_cast<int>(s)];
}

// The whole app on the headless host: the start scene as the app builds it,
// with whatever is in the store beforehand.
class HomeTest : public ::testing::Test {
 public:
  // Builds a new host on each call, so a test can go through several starts in a loop. The order
  // matters: the stored values go in first because the app reads its settings while it starts, and
  // the components are registered before the scene that uses them is built.
  void Start() {
    host_ = std::make_unique<HeadlessHost>();
    // Replays the queued values in the order they were added, so for a key queued twice the later
    // value stands. The isInt flag picks the typed setter.
    for (const auto& [key, value] : stored_) {
      if (value.isInt) host_->store().SetInt(key, value.intValue);
      else host_->store().SetString(key, value.stringValue);
    }
    RegisterAppComponents(host_->registry());
    scene_ = BuildStartScene(host_->scene(), {.intro = withIntro_});
  }

  // Leaves the start-up intro the way a user does on the first start; a
  // build without an intro gets the state the intro's destruction would set.
  void PassIntro() {
    // One frame runs before the intro is touched, so the start-up work of the first frame is done
    // before the tap or the state change.
    host_->Step();
    if (scene_.intro) {
      host_->Tap("StartButton");
      RunUntil([&] { return home().state != State::Intro; }, 10);
    } else {
      // RestingState picks the note map or the chord map from the current track, so this branch
      // also suits a test that stored the chord track.
      home().state = home().RestingState();
    }
    // Gives the home screen a frame to act on its new state before the test looks at the views.
    host_->Step();
  }

  void StartAndPassIntro() {
    Start();
    PassIntro();
  }

  // Throws when there is no controller, because a reference has to be returned and a gtest
  // expectation alone would not stop the caller.
  MainManager& home() {
    MainManager* m = MainManager::Instance().get();
    if (!m) throw std::runtime_error("no home controller");
    return *m;
  }
  HeadlessHost& host() { return *host_; }
  KeyValueStore& store() { return host_->store(); }
  View& Get(const std::string& path) { return host_->Get(path); }
  // False both for a view that does not exist and for one hidden by itself or by a parent. A test
  // that must tell the two apart asks FindAnywhere for nullptr.
  bool Shown(const std::string& path) {
    View* v = host_->scene().roots().empty() ? nullptr : FindAnywhere(path);
    return v && v->activeInHierarchy();
  }
  // Searches the roots in order, testing a root's own name before its descendants, and returns the
  // first match. It does not ask whether the view is active, so a hidden view found here still
  // counts as present.
  View* FindAnywhere(const std::string& name) {
    for (const auto& root : host_->scene().roots()) {
      if (root->name == name) return root.get();
      if (View* v = root->FindDescendant(name)) return v;
    }
    return nullptr;
  }

  // Frames of virtual time until `done` holds; false when it never did
  // within `seconds`.
  template <class F>
  bool RunUntil(F done, double seconds) {
    // The condition is tested before each step, so one that already holds costs no frame. With
    // steps of 1/60 second, a limit of 5 seconds allows about 300 frames.
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      if (done()) return true;
      host_->Step();
    }
    // Tests once more, since the last step of the loop may be the one that made the condition
    // true.
    return done();
  }
  // Frames until at least one fixed step has run (at 60 frames per second
  // some frames owe none).
  void FixedStep() {
    // Steps at least once, then goes on while the frame just run had no fixed step. Tests use this
    // where the home controller's state handling must have run once, which a single Step does not
    // guarantee.
    do host_->Step();
    while (host_->scene().clock().fixedStepsLastFrame == 0);
  }
  // Reports the state it got stuck in as a non-fatal failure and also returns false. Callers wrap
  // it in ASSERT_TRUE so the test stops there and does not go on from the wrong state.
  bool RunUntilState(State s, double seconds = 5) {
    bool reached = RunUntil([&] { return home().state == s; }, seconds);
    if (!reached) ADD_FAILURE() << "never reached " << Name(s) << ", still in " << Name(home().state);
    return reached;
  }

  // The volume of the three sample players; they always move together.
  float Volume() {
    // Reads player 1 and compares the other two with it, so each reading of the volume also checks
    // that the three agree.
    AudioManager* audio = AudioManager::instance.get();
    EXPECT_NE(audio, nullptr);
    float v = audio->Output(1)->volume();
    EXPECT_EQ(audio->Output(2)->volume(), v);
    EXPECT_EQ(audio->Output(3)->volume(), v);
    return v;
  }
  // Counts from the start of the host, so a test notes the count beforehand and compares the
  // difference.
  size_t VolumeEvents() {
    return std::count_if(host_->audio().events.begin(), host_->audio().events.end(),
                         [](const AudioEvent& e) { return e.kind == AudioEvent::Volume; });
  }
  // The instrument folders of the clips loaded since `from`, in order, once each.
  std::vector<std::string> FoldersLoadedSince(size_t from) {
    // Callers pass the size of the loaded list noted before an action, or 0 for everything since
    // the start.
    std::vector<std::string> out;
    const auto& loaded = host_->audio().loaded;
    for (size_t i = from; i < loaded.size(); ++i) {
      // 6 is the length of "Audio/". For "Audio/guitar/3/C" the next slash is at 12, so 12 - 6 = 6
      // characters are taken, which gives "guitar".
      std::string folder = loaded[i].substr(6, loaded[i].find('/', 6) - 6);  // "Audio/<folder>/..."
      // Clips from these two folders are passed over, so they neither show up in the result nor
      // split a run of one instrument.
      if (folder == "positive" || folder == "negative") continue;
      // Compares with the last entry only: a run of clips from one folder gives one entry, but a
      // folder loaded again after another one is listed again. An unwanted switch back and forth
      // therefore shows in the result.
      if (out.empty() || out.back() != folder) out.push_back(folder);
    }
    return out;
  }

  // Only queues the value. It reaches the store at the next Start, so calls belong before it; the
  // type of the argument decides whether an integer or a string is stored.
  void Store(const std::string& key, int value) { stored_.push_back({key, {true, value, ""}}); }
  void Store(const std::string& key, const std::string& value) { stored_.push_back({key, {false, 0, value}}); }

  // Owns the scene that scene_ refers to. Being declared first, it is destroyed after scene_.
  std::unique_ptr<HeadlessHost> host_;
  StartScene scene_;
  // The home screen's own tests leave the intro out and set the state its
  // destruction would; the whole-app walk takes it along when it is there.
  bool withIntro_ = false;
  // Kept from one Start to the next, so a test that starts several times with different values has
  // to clear it itself.
  std::vector<std::pair<std::string, StoredValue>> stored_;
};

TEST_F(HomeTest, FirstStartRestsOnTheNoteMapWithTheDefaultsStored) {
  // Start hands this flag to BuildStartScene, so it has to be set before the call.
  withIntro_ = true;
  Start();
  // The screens built once, in the first frames, to warm them up are gone
  // again without a controller of theirs ever made.
  for (int frame = 0; frame < 5; ++frame) {
    host().Step();
    ASSERT_FALSE(TrainingManager::instance);
    ASSERT_FALSE(ProfileManager::instance);
  }
  EXPECT_FALSE(TrainingManager::instance);
  EXPECT_FALSE(ProfileManager::instance);
  EXPECT_EQ(FindAnywhere("TrainingCanvas(Clone)"), nullptr);
  EXPECT_EQ(home().state, State::Intro);
  PassIntro();

  EXPECT_EQ(home().state, State::ShowLessonNoteMenu);
  // The fallback of -1 tells a missing key from a stored 0, so these lines prove that the defaults
  // were written and not merely assumed.
  EXPECT_EQ(store().GetInt("modeselect", -1), 0);
  EXPECT_EQ(store().GetInt("SoundType", -1), 0);
  EXPECT_EQ(store().GetString("LoginVersion"), "4.0");
  EXPECT_FALSE(store().HasKey("FireBaseToken"));
  EXPECT_EQ(store().GetInt("noteformat", -1), 0);
  if (scene_.intro) {
    EXPECT_TRUE(store().HasKey("hadPlayedIntro"));
  }

  EXPECT_TRUE(Get("ToggleFlat").toggle->isOn);
  EXPECT_FALSE(Get("ToggleSharp").toggle->isOn);
  EXPECT_TRUE(KeybordNote::keyboardNoteFlat);
  EXPECT_TRUE(Get("TogglePiano").toggle->isOn);
  EXPECT_EQ(Get("star-count-text").label->text, "x0");
  EXPECT_TRUE(Shown("SelectNoteModeImage"));
  EXPECT_FALSE(Shown("SelectChordModeImage"));
  EXPECT_TRUE(Shown("maincanvas-content-container"));
  EXPECT_FALSE(Shown("maincanvas-content-container-chord"));
  EXPECT_EQ(Get("maincanvas-content-mid-center").scrollView->content.get(), home().noteContent.get());
  EXPECT_FALSE(Shown("MenuRaycast"));
  EXPECT_FALSE(Shown("NOTDPanel"));
  EXPECT_FLOAT_EQ(Volume(), 0.85f);
  EXPECT_EQ(home().login.get(), home().view().GetComponent<FireBaseManager>());

  // Panels rest a little below the top; the side menu waits off to the left.
  EXPECT_FLOAT_EQ(Get("MainPanel").localPosition().y, -10);
  EXPECT_FLOAT_EQ(Get("MenuPanel").rect.anchoredPosition.x, -416);
  EXPECT_EQ(home().hideNOTDposition, Vec2(0, -1400));
}

TEST_F(HomeTest, SideMenuOpensOnceAndClosesFromTheShadeOrTheMenuButton) {
  StartAndPassIntro();
  host().Press("MenuButton");
  EXPECT_EQ(home().state, State::ShowModeMenu);
  host().Press("MenuButton");  // a second press while it glides does nothing
  EXPECT_EQ(home().state, State::ShowModeMenu);
  host().Step();
  EXPECT_FALSE(Shown("MenuRaycast")) << "the shade comes only when the menu has arrived";
  ASSERT_TRUE(RunUntilState(State::ModeMenu));
  EXPECT_EQ(Get("MenuPanel").rect.anchoredPosition, Vec2(0, 0));
  EXPECT_TRUE(Shown("MenuRaycast"));
  // The note map is showing, so the instrument may be changed; the chord map locks the same
  // toggles.
  EXPECT_TRUE(Get("ToggleGuitar").toggle->interactable);

  host().Press("MenuRaycast");
  EXPECT_EQ(home().state, State::HideModeMenu);
  ASSERT_TRUE(RunUntilState(State::ShowLessonNoteMenu));
  EXPECT_EQ(Get("MenuPanel").rect.anchoredPosition, ScaleManager::HideMenuPosition);
  EXPECT_FALSE(Shown("MenuRaycast"));

  // Pressing the menu button on the open menu closes it too.
  host().Press("MenuButton");
  ASSERT_TRUE(RunUntilState(State::ModeMenu));
  host().Press("MenuButton");
  EXPECT_EQ(home().state, State::HideModeMenu);
  ASSERT_TRUE(RunUntilState(State::ShowLessonNoteMenu));
}

// The menu is already at its hidden place, so there is no glide to wait for: the state changes at
// once in HideMenu and returns to rest on the next fixed step.
TEST_F(HomeTest, HideMenuWhileRestingGoesStraightBack) {
  StartAndPassIntro();
  home().HideMenu();
  EXPECT_EQ(home().state, State::HideModeMenu);
  FixedStep();
  EXPECT_EQ(home().state, State::ShowLessonNoteMenu);
}

TEST_F(HomeTest, SwitchingToChordsAndBackMovesMapsVolumeSamplesAndStore) {
  StartAndPassIntro();
  // The user's instrument is the guitar.
  host().SetToggle("ToggleGuitar", true);
  EXPECT_EQ(store().GetInt("SoundType", -1), 1);

  // Marks the end of the loaded list after the guitar was picked, so only the clips loaded by the
  // switch to chords are looked at.
  size_t before = host().audio().loaded.size();
  host().Tap("ChordModeButton");
  EXPECT_EQ(home().state, State::MoveToChordContent);
  EXPECT_EQ(home().Mode, 1);
  EXPECT_EQ(store().GetInt("modeselect", -1), 1);
  EXPECT_FLOAT_EQ(Volume(), 0.45f);
  EXPECT_EQ(FoldersLoadedSince(before), std::vector<std::string>{"piano"}) << "chords always sound on the piano";
  EXPECT_EQ(store().GetInt("SoundType", -1), 1) << "the chosen instrument stays chosen";
  EXPECT_TRUE(Shown("SelectChordModeImage"));
  EXPECT_FALSE(Shown("SelectNoteModeImage"));
  EXPECT_EQ(Get("maincanvas-content-mid-center").scrollView->content.get(), home().chordContent.get());

  // Mid-glide, neither switch acts.
  host().Step();
  host().Tap("NoteModeButton");
  EXPECT_EQ(home().state, State::MoveToChordContent);

  ASSERT_TRUE(RunUntilState(State::ShowLessonChordMenu));
  EXPECT_FLOAT_EQ(home().chordContent->localPosition().x, 0);
  // The maps lie side by side, one canvas width of 640 apart. With the chord map at 0 the note map
  // rests at -640, and after switching back the chord map rests at 640.
  EXPECT_FLOAT_EQ(home().noteContent->localPosition().x, -640);
  EXPECT_FALSE(Shown("maincanvas-content-container"));
  EXPECT_TRUE(Shown("maincanvas-content-container-chord"));

  // On the chord map the instrument cannot be changed from the menu, and
  // the toggles look it: the look's disabled text, no Blue.
  host().Press("MenuButton");
  for (const char* name : {"ToggleGuitar", "TogglePiano", "ToggleBass"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Get(name).toggle->interactable);
    // The label is a view of its own, named after the toggle: "ToggleGuitar" has
    // "ToggleGuitarText".
    EXPECT_EQ(Get(std::string(name) + "Text").label->color, ColorHelper::Grey2Color);
    EXPECT_EQ(Get(name).toggle->graphic->image->color, ColorHelper::GreyColor);
  }
  ASSERT_TRUE(RunUntilState(State::ModeMenu));
  host().Press("ChordModeButton");  // the switch does nothing while the menu is open
  EXPECT_EQ(home().state, State::ModeMenu);
  host().Press("MenuRaycast");
  ASSERT_TRUE(RunUntilState(State::ShowLessonChordMenu));

  // Marks the list again, so that the piano clips loaded for the chord track are left out of the
  // next check.
  before = host().audio().loaded.size();
  host().Tap("NoteModeButton");
  EXPECT_EQ(home().state, State::MoveToNoteContent);
  EXPECT_EQ(store().GetInt("modeselect", -1), 0);
  EXPECT_FLOAT_EQ(Volume(), 0.85f);
  EXPECT_EQ(FoldersLoadedSince(before), std::vector<std::string>{"guitar"});
  ASSERT_TRUE(RunUntilState(State::ShowLessonNoteMenu));
  EXPECT_FLOAT_EQ(home().noteContent->localPosition().x, 0);
  EXPECT_FLOAT_EQ(home().chordContent->localPosition().x, 640);
  EXPECT_FALSE(Shown("maincanvas-content-container-chord"));

  // Back on the note map, the menu offers the instruments again.
  host().Press("MenuButton");
  // Read right after the press, while the menu is still gliding in: the toggles are set up when
  // the menu starts to open, not when it arrives.
  EXPECT_TRUE(Get("ToggleGuitar").toggle->interactable);
  EXPECT_EQ(Get("ToggleGuitarText").label->color, TextColors::Ink);
  EXPECT_EQ(Get("ToggleGuitar").toggle->graphic->image->color, ColorHelper::BlueColor);
}

TEST_F(HomeTest, TrainingGlidesInFromTheMenuAndBackWithVolumeAndSamples) {
  StartAndPassIntro();
  host().Tap("ChordModeButton");
  ASSERT_TRUE(RunUntilState(State::ShowLessonChordMenu));
  host().Press("MenuButton");
  ASSERT_TRUE(RunUntilState(State::ModeMenu));
  home().Mode = 1;

  host().Tap("TrainingButton");
  EXPECT_EQ(home().state, State::MoveTrainingMenu);
  ASSERT_TRUE(TrainingManager::instance);
  EXPECT_FALSE(TrainingManager::instance->menuPanel->activeSelf());
  EXPECT_EQ(TrainingManager::instance->view().parent(), &home().view());
  EXPECT_EQ(TrainingManager::instance->view().Size(), Vec2(640, 1136)) << "an opened screen fills the canvas";
  View& panel = *TrainingManager::instance->trainingPanel;
  EXPECT_FLOAT_EQ(panel.localPosition().x, 640) << "waits off to the right";
  host().Step();
  // Both panels move left together: the training panel comes in from 640 towards 0 while the main
  // panel leaves 0 for its hidden place.
  EXPECT_LT(panel.localPosition().x, 640);
  EXPECT_LT(Get("MainPanel").localPosition().x, 0);

  ASSERT_TRUE(RunUntilState(State::TrainingMenu));
  EXPECT_EQ(panel.localPosition(), home().ShowPost);
  EXPECT_EQ(Get("MainPanel").localPosition(), home().HidePost);
  EXPECT_EQ(Get("MenuPanel").rect.anchoredPosition, ScaleManager::HideMenuPosition);
  EXPECT_FALSE(Shown("MenuRaycast"));

  // Something lowered the volume while training ran; leaving restores it.
  AudioManager::instance->SetupAudioVolume(0.2f);
  // The way back is in the training screen's own side menu.
  TrainingManager* training = TrainingManager::instance.get();
  // The training screen must have settled on its selection before its menu is opened, and that
  // menu must have arrived before its button is tapped.
  ASSERT_TRUE(RunUntil([&] { return training->WaitsOnSelection(); }, 2));
  training->ShowMenu();
  ASSERT_TRUE(RunUntil([&] { return training->state == TrainingManager::TrainingState::ModeMenu; }, 5));
  host().Tap("TrainingLessonsButton");
  EXPECT_EQ(home().state, State::ExitTrainingMenu);
  ASSERT_TRUE(RunUntilState(State::ShowLessonChordMenu));
  EXPECT_EQ(Get("MainPanel").localPosition(), home().ShowPost);
  // The chord track is still selected, so the volume goes back to 0.45 and not to the 0.85 of the
  // note map.
  EXPECT_FLOAT_EQ(Volume(), 0.45f);
  // The training screen is looked for one frame after the home screen has come to rest, which
  // gives its removal time to take effect.
  host().Step();
  EXPECT_FALSE(TrainingManager::instance);
  EXPECT_EQ(FindAnywhere("TrainingCanvas(Clone)"), nullptr);
}

TEST_F(HomeTest, StatisticsGlidesInAndBackSettlingOnTheModesVolume) {
  StartAndPassIntro();
  host().Press("MenuButton");
  ASSERT_TRUE(RunUntilState(State::ModeMenu));
  host().Tap("StatisticsButton");
  EXPECT_EQ(home().state, State::MoveProfileMenu);
  ASSERT_TRUE(ProfileManager::instance);
  EXPECT_FALSE(ProfileManager::instance->menuPanel->activeSelf());
  ASSERT_TRUE(RunUntilState(State::ProfileMenu));
  EXPECT_EQ(ProfileManager::instance->trainingPanel->localPosition(), home().ShowPost);
  EXPECT_EQ(Get("MainPanel").localPosition(), home().HidePost);

  // Something lowered the volume meanwhile (a training run opened on the
  // way here); settling on the note map sets its volume again.
  size_t volumes = VolumeEvents();
  size_t loaded = host().audio().loaded.size();
  AudioManager::instance->SetupAudioVolume(0.2f);
  // The way back is in the screen's own side menu.
  ASSERT_TRUE(
      RunUntil([&] { return ProfileManager::instance->state == ProfileManager::ProfileState::NoteProfileMode; }, 1));
  host().Tap("ProfileMenuButton");
  ASSERT_TRUE(RunUntil([&] { return ProfileManager::instance->state == ProfileManager::ProfileState::ModeMenu; }, 5));
  host().Tap("ProfileLessonsButton");
  EXPECT_EQ(home().state, State::ExitProfileMenu);
  ASSERT_TRUE(RunUntilState(State::ShowLessonNoteMenu));
  EXPECT_EQ(Get("MainPanel").localPosition(), home().ShowPost);
  EXPECT_FLOAT_EQ(Volume(), 0.85f);
  // One change of volume gives three events, one for each sample player. The test's 0.2 and the
  // mode's 0.85 make 3 + 3 = 6, so a further volume change on the way would fail here.
  EXPECT_EQ(VolumeEvents(), volumes + 6) << "the test's own change, then the mode's volume";
  EXPECT_EQ(host().audio().loaded.size(), loaded) << "the samples are left as they are";
  host().Step();
  EXPECT_FALSE(ProfileManager::instance);
}

TEST_F(HomeTest, OpeningTheMenuRemovesALingeringScreenAtEachStep) {
  StartAndPassIntro();
  home().SwapToMainTraining();
  ASSERT_TRUE(RunUntilState(State::TrainingMenu));
  home().SwapToMainProfile();  // opened over it, as from the training screen's menu
  ASSERT_TRUE(RunUntilState(State::ProfileMenu));
  // Both screens exist at this point: opening the statistics does not remove the training screen
  // beneath.
  ASSERT_TRUE(TrainingManager::instance);
  ASSERT_TRUE(ProfileManager::instance);
  // Sets the state directly, without ShowMenu, so what is checked is the work done in that state.
  // One fixed step has to remove both screens.
  home().state = State::ShowModeMenu;
  FixedStep();
  EXPECT_FALSE(TrainingManager::instance);
  EXPECT_FALSE(ProfileManager::instance);
}

TEST_F(HomeTest, TheTourOpensUnderTheHomeController) {
  StartAndPassIntro();
  home().TakeATour();
  View* tour = FindAnywhere("IntroCanvas2(Clone)");
  ASSERT_NE(tour, nullptr);
  EXPECT_EQ(tour->parent(), &home().view());
}

// The back key is tried from rest, during glides and in states set by hand, to show that quitting
// does not depend on where the home screen is.
TEST_F(HomeTest, BackKeyQuitsInEveryState) {
  struct Row {
    const char* what;
    void (*arrange)(HomeTest&);
  };
  // The lambdas capture nothing, so they convert to plain function pointers and receive the
  // fixture as an argument. They reach home() through a HomeTest reference, which works because
  // the fixture's members are public.
  const Row rows[] = {
      {"resting", [](HomeTest&) {}},
      {"menu gliding in", [](HomeTest& t) { t.home().ShowMenu(); }},
      {"maps gliding", [](HomeTest& t) { t.home().SelectChordMode(); }},
      {"training gliding in", [](HomeTest& t) { t.home().SwapToMainTraining(); }},
      {"note of the day", [](HomeTest& t) { t.home().state = State::NOTD; }},
      {"a lesson open", [](HomeTest& t) { t.home().state = State::LessonMode; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new start for each row gives it a fresh host, so a quit request from the row before cannot
    // make this one pass. The check before the back key confirms that.
    StartAndPassIntro();
    row.arrange(*this);
    EXPECT_FALSE(host().device().quitRequested);
    host().Back();
    FixedStep();
    EXPECT_TRUE(host().device().quitRequested);
  }
}

TEST_F(HomeTest, StoredChordTrackStartsOnTheChordMap) {
  Store("modeselect", 1);
  Store("SoundType", 2);  // the bass, which the chord track never uses
  std::string scores = "3,3,1";
  // Three scores are written out and days 3 to 41 add 39 zeros, so the list holds 42 entries. The
  // 7 in starAmount agrees with 3 + 3 + 1.
  for (int day = 3; day < 42; ++day) scores += ",0";
  Store("ScoreChordJsonData", R"({"starAmount":7,"unlockList":[0,1,2],"score":[)" + scores + "]}");
  Start();
  host().Step();
  EXPECT_FLOAT_EQ(Volume(), 0.45f);
  EXPECT_EQ(Get("star-count-text").label->text, "x7");
  // Counts from the first clip loaded, so the stored bass must not have been loaded even briefly
  // during start-up.
  EXPECT_EQ(FoldersLoadedSince(0), std::vector<std::string>{"piano"});
  PassIntro();
  EXPECT_EQ(home().state, State::ShowLessonChordMenu);
  EXPECT_TRUE(Shown("SelectChordModeImage"));
  EXPECT_FALSE(Shown("SelectNoteModeImage"));
  EXPECT_TRUE(Shown("maincanvas-content-container-chord"));
  EXPECT_FALSE(Shown("maincanvas-content-container"));
  EXPECT_FLOAT_EQ(home().chordContent->localPosition().x, 0);
  EXPECT_FLOAT_EQ(home().noteContent->localPosition().x, -640);
  EXPECT_EQ(Get("maincanvas-content-mid-center").scrollView->content.get(), home().chordContent.get());
}

// Each row is a separate start with its own stored value, and the static flag, both toggles and
// the store must agree afterwards. A stored 5, for example, selects sharp and is written back as
// 1.
TEST_F(HomeTest, RestoresTheNoteNameFormat) {
  struct Row {
    const char* what;
    int stored;  // -1: nothing stored
    bool flat;
    int afterwards;
  };
  // Turning the sharp toggle on stores the sharp value itself, as picking it does.
  const Row rows[] = {
      {"first run", -1, true, 0}, {"flat", 0, true, 0}, {"sharp", 1, false, 1}, {"any non-zero", 5, false, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Without this, the value of the row before would still be queued and the rows would not be
    // independent.
    stored_.clear();
    if (row.stored >= 0) Store("noteformat", row.stored);
    // The flag is static and outlives the host, so it is first set to the opposite of what is
    // expected. The check then passes only if the start itself sets it.
    KeybordNote::keyboardNoteFlat = !row.flat;
    Start();
    EXPECT_EQ(KeybordNote::keyboardNoteFlat, row.flat);
    EXPECT_EQ(Get("ToggleFlat").toggle->isOn, row.flat);
    EXPECT_EQ(Get("ToggleSharp").toggle->isOn, !row.flat);
    EXPECT_EQ(store().GetInt("noteformat", -1), row.afterwards);
  }
}

TEST_F(HomeTest, PickingANoteFormatToggleEndsOnItsFormat) {
  StartAndPassIntro();
  // The app starts on flat, so sharp comes first; picking flat afterwards is then a real change,
  // and both directions are covered.
  host().SetToggle("ToggleSharp", true);
  EXPECT_FALSE(KeybordNote::keyboardNoteFlat);
  EXPECT_EQ(store().GetInt("noteformat", -1), 1);
  host().SetToggle("ToggleFlat", true);
  EXPECT_TRUE(KeybordNote::keyboardNoteFlat);
  EXPECT_EQ(store().GetInt("noteformat", -1), 0);
}

}  // namespace
}  // namespace earwise
