/*
 * Builds the whole app on a headless host, without its intro, and checks the home screen's note
 * map and chord map: how cards are named, placed, culled, laid out and relabelled, and which days
 * open. A test puts stored integers in ints_, then calls Start, whose callback edits the loaded
 * records before the first frame builds the maps from them. After that it acts through taps,
 * button presses or direct calls on the home controller and reads the resulting views, state and
 * store. Each Start replaces the host, so views and references taken before it must not be used
 * after it. Tests with several rows call Start once per row for that reason.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/data_manager.h"
#include "host/headless/headless_host.h"
#include "keyboard/keybord_note.h"
#include "platform/services.h"
#include "platform/utf8.h"
#include "platform/view.h"
#include "screens/chordlesson/lesson_chord_manager.h"
#include "screens/game/game_lesson_manager.h"
#include "screens/home/lesson_button.h"
#include "screens/home/main_manager.h"
#include "screens/home/map_item_layout.h"
#include "screens/lesson/lesson_manager.h"
#include "start_scene.h"
#include "ui/color_helper.h"
#include "ui/contrast.h"

namespace earwise {
namespace {

using State = MainManager::MainState;
// One UTF-16 unit but three bytes in UTF-8, which is why the text-length checks further down count
// units and not bytes.
const std::string kFlat = "\u266D";

// The app on the headless host without its intro. `before` changes the
// records after they were loaded and before the maps are built on the
// first frame.
class MapTest : public ::testing::Test {
 protected:
  // The order matters: stored integers go in before the scene is built, and `before` runs once the
  // scene has made the DataManager but ahead of the first Step. A change made after Start does not
  // shape the first build of the maps; it has to go through an update or refresh call instead.
  void Start(const std::function<void(DataManager&)>& before = {}) {
    host_ = std::make_unique<HeadlessHost>();
    for (const auto& [key, value] : ints_) host_->store().SetInt(key, value);
    RegisterAppComponents(host_->registry());
    BuildStartScene(host_->scene(), {.intro = false});
    if (before) before(*DataManager::instance);
    host_->Step();
    // With no intro to hand over, the state is set by hand to the one the home screen rests in.
    // The fixed step after it lets work that depends on the resting state, such as culling, run
    // once before a test looks.
    home().state = home().RestingState();
    FixedStep();
  }

  // A rendered frame may contain no fixed step, so this steps frames until one had at least one.
  // It runs a frame before it first looks at the count, so a fixed step left over from an earlier
  // frame does not satisfy it.
  void FixedStep() {
    do host_->Step();
    while (host_->scene().clock().fixedStepsLastFrame == 0);
  }

  MainManager& home() { return *MainManager::Instance(); }
  DataManager& data() { return *DataManager::instance; }
  // at() throws for a day past the end, and a negative day becomes a huge index and throws as
  // well, so a wrong day fails the test instead of reading stray memory.
  View& NoteItem(int day) { return *home().noteLessonButtons.at(static_cast<size_t>(day)); }
  View& ChordItem(int day) { return *home().chordLessonButtons.at(static_cast<size_t>(day)); }
  static std::string Text(View& item, const std::string& path) { return item.Find(path)->label->text; }
  // Reads the view's own flag and not its parents', so a part can count as shown while culling has
  // its whole card switched off.
  static bool ShownSelf(View& item, const std::string& path) { return item.Find(path)->activeSelf(); }
  // Counts the stars by their own flags, so the number does not depend on whether the panel around
  // them is shown.
  static int StarsShown(View& item) {
    int n = 0;
    for (int j = 0; j < 3; ++j) n += item.FindDescendant("start-image-" + std::to_string(j))->activeSelf() ? 1 : 0;
    return n;
  }
  // Returns null when no such screen is open. Opened screens carry the suffix "(Clone)" after
  // their template's name, so callers pass the full name.
  View* ScreenUnderCanvas(const std::string& name) { return home().mainCanvas->Find(name); }

  // Stored integers for the next Start. They last for the whole test, so a row that needs a
  // different set, or none, must reset them first.
  std::vector<std::pair<std::string, int>> ints_;
  std::unique_ptr<HeadlessHost> host_;
};

// --- building the maps ------------------------------------------------------------------

TEST_F(MapTest, TheNoteMapScrollsToTheOpenDayFromDayFour) {
  // From day 4 on the offset is 225 per day less 380: day 4 gives 900 - 380 = 520 and day 10 gives
  // 2250 - 380 = 1870. Day 3 would give 295 by the same sum but stays at 0.
  struct Row {
    int currentUnlock;
    float y;
  } rows[] = {{0, 0}, {3, 0}, {4, 520}, {10, 1870}};
  for (const Row& row : rows) {
    SCOPED_TRACE("currentUnlock " + std::to_string(row.currentUnlock));
    Start([&](DataManager& d) { d.scoreData.currentUnlock = row.currentUnlock; });
    EXPECT_FLOAT_EQ(home().noteContent->localPosition().y, row.y);
    EXPECT_FLOAT_EQ(home().noteContent->localPosition().x, home().ShowPost.x);
    EXPECT_TRUE(ShownSelf(NoteItem(row.currentUnlock), "StarPanel"));
  }
}

TEST_F(MapTest, ItemsAreNamedByDayAndPlacedAtTheirRow) {
  Start();
  // Days count from 0, so the last note day is 42 and the last chord day is 41.
  ASSERT_EQ(home().noteLessonButtons.size(), 43u);
  ASSERT_EQ(home().chordLessonButtons.size(), 42u);
  for (int day : {0, 6, 42}) {
    SCOPED_TRACE("note day " + std::to_string(day));
    EXPECT_EQ(NoteItem(day).name, "selectedPanel" + std::to_string(day));
    EXPECT_EQ(NoteItem(day).parent(), home().noteContent.get());
    // Rows are 225 apart and run downwards from 0, so day 6 sits at -1350. The scroll offsets and
    // the culling rows depend on this same pitch.
    EXPECT_FLOAT_EQ(NoteItem(day).localPosition().y, -225.0f * static_cast<float>(day));
    EXPECT_EQ(Text(NoteItem(day), "MainText"), data().lessonData.lessonInfo[static_cast<size_t>(day)].name);
  }
  EXPECT_EQ(ChordItem(41).name, "selectedChordPanel41");
  EXPECT_FLOAT_EQ(ChordItem(41).localPosition().y, -225.0f * 41);
}

TEST_F(MapTest, LockedAndOpenNoteItems) {
  Start([](DataManager& d) {
    d.scoreData.currentUnlock = 3;
    d.scoreData.score[1] = 2;
  });
  // A locked quiz names the stars it needs and the day before it.
  View& quiz = NoteItem(6);
  // Day 6 asks for 12 stars and names the title of day 5, taken from the catalog so that renaming
  // a lesson does not break the check.
  EXPECT_EQ(Text(quiz, "RequirePanel/RequireTextDetail"), "x12 and Passed " + data().lessonData.lessonInfo[5].name);
  EXPECT_TRUE(ShownSelf(quiz, "RequirePanel"));
  EXPECT_FALSE(ShownSelf(quiz, "LessonText"));
  EXPECT_FALSE(ShownSelf(quiz, "StarPanel"));

  // A locked lesson: the grey panel, its notes, no stars.
  View& locked = NoteItem(4);
  EXPECT_TRUE(ShownSelf(locked, "DisablePanel"));
  EXPECT_FALSE(ShownSelf(locked, "EnablePanel"));
  EXPECT_FALSE(ShownSelf(locked, "StarPanel"));
  // Each name is followed by a space, the last one too, so the trailing space belongs to the
  // expected text.
  EXPECT_EQ(Text(locked, "LessonText"), "E G B ");

  // Open items: the tinted open look, the notes in the current names, stars.
  View& open = NoteItem(1);
  EXPECT_FALSE(ShownSelf(open, "DisablePanel"));
  EXPECT_TRUE(ShownSelf(open, "EnablePanel"));
  // A lesson carries its tint on EnablePanel, while the open quiz below carries it on the item's
  // own image.
  EXPECT_EQ(open.Find("EnablePanel")->image->color, ColorHelper::BlueColor);
  EXPECT_EQ(Text(open, "LessonText"), "C E G ");
  EXPECT_EQ(StarsShown(open), 2);
  View& openQuiz = NoteItem(3);
  EXPECT_EQ(openQuiz.image->color, ColorHelper::BlueColor);
  EXPECT_TRUE(ShownSelf(openQuiz, "LessonText"));
  EXPECT_FALSE(ShownSelf(openQuiz, "RequirePanel"));
  EXPECT_TRUE(ShownSelf(openQuiz, "StarPanel"));
}

TEST_F(MapTest, LongNoteListsUseTheSmallerSizeAndFlatsShowTheirSign) {
  Start([](DataManager& d) { d.scoreData.currentUnlock = 39; });
  // Three names are drawn at 32 and twelve at 28. Day 41 is still locked when currentUnlock is 39,
  // so the smaller size does not depend on the day being open.
  struct Row {
    int day;
    std::string text;
    float size;
  } rows[] = {
      {26, "D" + kFlat + " F B" + kFlat + " ", 32},
      {39, "C D" + kFlat + " D E" + kFlat + " E F G" + kFlat + " G A" + kFlat + " A B" + kFlat + " B ", 28},
      {41, "C D" + kFlat + " D E" + kFlat + " E F G" + kFlat + " G A" + kFlat + " A B" + kFlat + " B ", 28},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("day " + std::to_string(row.day));
    View* text = NoteItem(row.day).Find("LessonText");
    EXPECT_EQ(text->label->text, row.text);
    EXPECT_FLOAT_EQ(text->label->fontSize, row.size);
  }
}

TEST_F(MapTest, LockedChordQuizzesNameWhatOpensThem) {
  // needQuiz holds day numbers separated by spaces. Here day 3 contributes "G" and day 30, titled
  // with D flat first, contributes its first two units, the letter and the sign.
  Start([](DataManager& d) { d.quizChordData.needQuiz[9] = "3 30"; });
  // Day 3 is under 24, so one character of its title; day 30 two, with the flat sign.
  EXPECT_EQ(Text(ChordItem(9), "RequirePanel/RequireTextDetail"), "Passed G D" + kFlat + " LEVEL 3");
  View& last = ChordItem(41);
  EXPECT_EQ(Text(last, "RequirePanel/RequireTextDetail"), "Passed All Quizzes");
  EXPECT_FLOAT_EQ(last.Find("RequirePanel/RequireTextDetail")->localPosition().y, -37.5f);
  EXPECT_EQ(Text(ChordItem(30), "MainText"), "D" + kFlat + " E" + kFlat + " G" + kFlat + " Quiz");
}

TEST_F(MapTest, ChordDaysOpenFromTheListOrFromTheCatalog) {
  // Day 0 is not in the list and still has to open, while days 2 and 9 open because they are
  // listed.
  Start([](DataManager& d) {
    d.scoreChordData.unlockList = {2, 9};
    d.scoreChordData.score[2] = 1;
  });
  struct Row {
    int day;
    bool open;
  } rows[] = {{0, true}, {1, false}, {2, true}, {9, true}, {16, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE("chord day " + std::to_string(row.day));
    View& item = ChordItem(row.day);
    EXPECT_EQ(ShownSelf(item, "StarPanel"), row.open);
    // Cards differ in how they show the lock: those with a DisablePanel switch that on, and those
    // without one show their RequirePanel. Looking the panel up first avoids following a null
    // pointer.
    if (item.Find("DisablePanel")) EXPECT_EQ(ShownSelf(item, "DisablePanel"), !row.open);
    else EXPECT_EQ(ShownSelf(item, "RequirePanel"), !row.open);
  }
  EXPECT_EQ(Text(ChordItem(0), "LessonText"), "C Cm Csus4 ");
  EXPECT_EQ(StarsShown(ChordItem(2)), 1);
  EXPECT_EQ(Text(ChordItem(9), "LessonText"), "All Chords in C G ");
  // The size is 28 even though this text is far shorter than the twelve-name list that also gets
  // 28.
  EXPECT_FLOAT_EQ(ChordItem(9).Find("LessonText")->label->fontSize, 28);
}

TEST_F(MapTest, TheChordMapOpensAtTheLastPlayedChordDay) {
  struct Row {
    int stored;  // -1: none
    float y;
  } rows[] = {{-1, 0}, {3, 0}, {10, 1870}};
  for (const Row& row : rows) {
    SCOPED_TRACE("lastChordPlayStage " + std::to_string(row.stored));
    // The rows share ints_, so the value of the row before has to go, or the row without a stored
    // day would inherit it.
    ints_.clear();
    if (row.stored >= 0) ints_.push_back({"lastChordPlayStage", row.stored});
    Start();
    EXPECT_FLOAT_EQ(home().chordContent->localPosition().y, row.y);
    // With nothing stored, building the map writes day 0; a stored day is left as it was. Later
    // tests rely on that 0 being there from the start.
    EXPECT_EQ(host_->store().GetInt("lastChordPlayStage", -1), row.stored >= 0 ? row.stored : 0);
  }
}

// --- culling ------------------------------------------------------------------------------------

TEST_F(MapTest, OnlyItemsNearTheVisibleRowAreShown) {
  Start();
  // The shown window runs from two items before the row to seven after it, cut off at the ends of
  // the list: row 8 shows 6 to 15, row 1 shows 0 to 8, and row 39 shows 37 to 42.
  struct Row {
    float y;
    int row, first, last;  // items first..last shown
  } rows[] = {{0, 0, 0, 7}, {500, 1, 0, 8}, {2000, 8, 6, 15}, {9000, 39, 37, 42}};
  for (const Row& row : rows) {
    SCOPED_TRACE("content y " + std::to_string(row.y));
    home().noteContent->SetLocalPosition({home().noteContent->localPosition().x, row.y});
    // Moving the content changes nothing by itself; the row and the active flags are read after a
    // frame that had a fixed step.
    FixedStep();
    EXPECT_EQ(home().tempUnshowCounter, row.row);
    for (int k = 0; k < 43; ++k) EXPECT_EQ(NoteItem(k).activeSelf(), k >= row.first && k <= row.last) << "item " << k;
  }
}

TEST_F(MapTest, TheChordMapIsCulledWhileItRests) {
  // Mode 1 makes the chord map the resting one. The expected window of 6 to 15 at offset 2000 is
  // the same as on the note map.
  ints_ = {{"modeselect", 1}};
  Start();
  home().chordContent->SetLocalPosition({home().chordContent->localPosition().x, 2000});
  FixedStep();
  for (int k = 0; k < 42; ++k) EXPECT_EQ(ChordItem(k).activeSelf(), k >= 6 && k <= 15) << "item " << k;
}

TEST_F(MapTest, TheWindowAroundTheOpenDay) {
  // Deep in the map the window is three days either side, so day 10 shows 7 to 13 and day 42 stops
  // at the end with 39 to 42. Near the top it reaches five days on instead: day 1 shows up to 6
  // and day 2 up to 7.
  struct Row {
    int currentUnlock, first, last;
  } rows[] = {{1, 0, 6}, {2, 0, 7}, {10, 7, 13}, {42, 39, 42}};
  for (const Row& row : rows) {
    SCOPED_TRACE("currentUnlock " + std::to_string(row.currentUnlock));
    Start([&](DataManager& d) { d.scoreData.currentUnlock = row.currentUnlock; });
    // Start has already culled the map once, so everything is switched on first; the items found
    // hidden afterwards are then the work of DisableUnshowingContent.
    home().EnableUnshowingContent();
    home().DisableUnshowingContent();
    for (int k = 0; k < 43; ++k) EXPECT_EQ(NoteItem(k).activeSelf(), k >= row.first && k <= row.last) << "item " << k;
    home().EnableUnshowingContent();
    for (int k = 0; k < 43; ++k) EXPECT_TRUE(NoteItem(k).activeSelf()) << "item " << k;
  }
}

// --- opening ----------------------------------------------------------------------------------------

TEST_F(MapTest, OnlyOpenDaysOpenAndOnlyWhileTheNoteMapRests) {
  // Day 4 is the newest open day and day 5 the first locked one. The last three rows use the open
  // day 4 again, so there it is the state alone that refuses.
  struct Row {
    const char* what;
    int day;
    State state;
    bool opens;
  } rows[] = {
      {"open lesson", 4, State::ShowLessonNoteMenu, true},
      {"older lesson", 1, State::ShowLessonNoteMenu, true},
      {"locked day", 5, State::ShowLessonNoteMenu, false},
      {"during the menu", 4, State::ModeMenu, false},
      {"from the chord map", 4, State::ShowLessonChordMenu, false},
      {"during a glide", 4, State::MoveToNoteContent, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Start([](DataManager& d) { d.scoreData.currentUnlock = 4; });
    home().state = row.state;
    home().SelectLesson(row.day);
    View* screen = ScreenUnderCanvas("LessonPanel(Clone)");
    EXPECT_EQ(screen != nullptr, row.opens);
    // A refused request must leave the state as it found it, or the map would be stuck in a mode
    // with no screen to leave it.
    EXPECT_EQ(home().state, row.opens ? State::LessonMode : row.state);
    if (row.opens) {
      ASSERT_NE(LessonManager::instance.get(), nullptr);
      EXPECT_EQ(LessonManager::instance->dateNumber, row.day);
      EXPECT_FLOAT_EQ(screen->rect.localScale.x, 1);
    }
  }
}

TEST_F(MapTest, ATapOnAnItemOpensItsScreenAndTheWayBackRestsTheMap) {
  struct Row {
    const char* what;
    int mode;
    std::string item;
    State state;         // before the tap
    const char* screen;  // nullptr: nothing opens
    State opened;
  } rows[] = {
      {"open note lesson", 0, "selectedPanel0", State::ShowLessonNoteMenu, "LessonPanel(Clone)", State::LessonMode},
      {"locked note lesson", 0, "selectedPanel1", State::ShowLessonNoteMenu, nullptr, State::ShowLessonNoteMenu},
      {"open day outside the resting state", 0, "selectedPanel0", State::Intro, nullptr, State::Intro},
      {"open chord lesson", 1, "selectedChordPanel0", State::ShowLessonChordMenu, "LessonChordPanel(Clone)",
       State::LessonChordMode},
      {"locked chord lesson", 1, "selectedChordPanel1", State::ShowLessonChordMenu, nullptr,
       State::ShowLessonChordMenu},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ints_ = {{"modeselect", row.mode}};
    Start();
    // Forced after Start, which has already put the home screen in its resting state; the Intro
    // row needs a state that Start would not leave.
    home().state = row.state;
    host_->Tap(row.item);
    EXPECT_EQ(home().state, row.opened);
    // The test for null comes first because building a std::string from a null pointer is
    // undefined behaviour.
    EXPECT_EQ(row.screen != nullptr, row.screen && ScreenUnderCanvas(row.screen) != nullptr);
    if (row.opened == State::LessonChordMode) {
      ASSERT_NE(LessonChordManager::instance.get(), nullptr);
      EXPECT_EQ(LessonChordManager::instance->dateNumber, 0);
    }
  }
}

TEST_F(MapTest, ChordLessonsAndGamesOpenTheirScreensAndLeadBack) {
  ints_ = {{"modeselect", 1}};
  Start();
  home().SelectLessonChord(1);  // locked
  EXPECT_EQ(home().state, State::ShowLessonChordMenu);
  // The 0 was written when the map was built. A refused day 1 must not replace it, or the chord
  // map would next open at a day that was never played.
  EXPECT_EQ(host_->store().GetInt("lastChordPlayStage", -1), 0);
  home().SelectLessonChord(0);
  EXPECT_EQ(home().state, State::LessonChordMode);
  EXPECT_EQ(host_->store().GetInt("lastChordPlayStage", -1), 0);
  // The chord lesson glides in, and its leave button glides it out again.
  for (int i = 0; i < 300 && LessonChordManager::instance->state != LessonChordManager::LessonChordState::ListenToChord;
       ++i)
    FixedStep();
  // The press comes after the glide in, once the lesson has reached ListenToChord, the state from
  // which it is left here.
  host_->Press("BackButton");
  // The lesson is gone when its instance reads null. The limit of 300 turns a lesson that never
  // leaves into a failed check below instead of a test that hangs.
  for (int i = 0; i < 300 && LessonChordManager::instance; ++i) FixedStep();
  EXPECT_EQ(home().state, State::ShowLessonChordMenu);
  EXPECT_EQ(LessonChordManager::instance.get(), nullptr);
  EXPECT_EQ(ScreenUnderCanvas("LessonChordPanel(Clone)"), nullptr);

  // A chord quiz item has no game: its game button goes to the note lessons.
  ChordItem(0).GetComponent<LessonButton>()->LoadGameChord();
  // The call has to leave the chord map at rest, with its state unchanged.
  EXPECT_EQ(home().state, State::ShowLessonChordMenu);

  ints_ = {{"modeselect", 0}};
  // A fresh app for the note track: day 3, a quiz, is now the newest open day and day 6 is still
  // locked.
  Start([](DataManager& d) { d.scoreData.currentUnlock = 3; });
  home().SelectGame(6);  // locked
  EXPECT_EQ(home().state, State::ShowLessonNoteMenu);
  NoteItem(3).GetComponent<LessonButton>()->LoadGame();
  EXPECT_EQ(home().state, State::GameMode);
  ASSERT_NE(GameLessonManager::instance.get(), nullptr);
  // The level is the day number itself, not the quiz's position among the quizzes.
  EXPECT_EQ(GameLessonManager::instance->gameLevel, 3);
  // The game glides in to its instruction page; its back button glides it away.
  for (int i = 0; i < 600 && GameLessonManager::instance->state != GameLessonManager::GameState::ReadInstrunction; ++i)
    FixedStep();
  // As with the chord lesson, leaving waits for the entrance to finish; the game gets up to 600
  // fixed steps each way.
  host_->Press("GameBackButton");
  for (int i = 0; i < 600 && GameLessonManager::instance; ++i) FixedStep();
  EXPECT_EQ(home().state, State::ShowLessonNoteMenu);
  EXPECT_EQ(ScreenUnderCanvas("GamePanel(Clone)"), nullptr);
}

TEST_F(MapTest, ItemNamesTurnBackIntoDays) {
  // The prefix has to match and be followed by digits and nothing else. The result is optional
  // because day 0 is a real day and could not also stand for failure.
  struct Row {
    std::string name, prefix;
    std::optional<int> day;
  } rows[] = {
      {"selectedPanel0", "selectedPanel", 0},           {"selectedPanel42", "selectedPanel", 42},
      {"selectedChordPanel7", "selectedChordPanel", 7}, {"selectedChordPanel7", "selectedPanel", std::nullopt},
      {"selectedPanel", "selectedPanel", std::nullopt}, {"selectedPanel4x", "selectedPanel", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " less " + row.prefix);
    EXPECT_EQ(LessonButton::DayFromName(row.name, row.prefix), row.day);
  }
}

// --- after a lesson ------------------------------------------------------------------------------------

TEST_F(MapTest, TheRulesRefreshStarsAndOpenTheNextItem) {
  Start();
  data().UpdateScore(0, 2);
  EXPECT_EQ(StarsShown(NoteItem(0)), 2);
  // The total counts a day's best result once: day 0 moving from two stars to three later gives
  // x3, not x5, and the worse result after it changes nothing.
  EXPECT_EQ(home().starCountText->label->text, "x2");
  View& next = NoteItem(1);
  EXPECT_TRUE(ShownSelf(next, "EnablePanel"));
  EXPECT_FALSE(ShownSelf(next, "DisablePanel"));
  EXPECT_TRUE(ShownSelf(next, "StarPanel"));
  // The next day opens with an empty star panel; the two stars just earned belong to day 0.
  EXPECT_EQ(StarsShown(next), 0);
  // A better result adds stars; a worse one takes none away.
  data().UpdateScore(0, 3);
  data().UpdateScore(0, 1);
  EXPECT_EQ(StarsShown(NoteItem(0)), 3);
  EXPECT_EQ(home().starCountText->label->text, "x3");

  // The chord track: a better first result opens the lesson that names it.
  data().UpdateScoreChord(0, 1);
  EXPECT_EQ(StarsShown(ChordItem(0)), 1);
  EXPECT_TRUE(ShownSelf(ChordItem(1), "EnablePanel"));
  EXPECT_EQ(Text(ChordItem(1), "LessonText"), "C Cm Caug Cdim ");
}

TEST_F(MapTest, CloudRefreshesShowTheRestoredRecords) {
  ints_ = {{"modeselect", 1}};
  Start();
  // The records are written directly, past UpdateScore, as a restore would replace them. Nothing
  // on the maps follows until the totals are recomputed and the two refresh calls run.
  data().scoreChordData.score[0] = 3;
  data().scoreChordData.score[1] = 2;
  data().scoreChordData.unlockList = {1, 2};
  data().UpdateChordStar();
  data().scoreData.currentUnlock = 2;
  data().scoreData.score[0] = 1;
  data().UpdateStar();
  home().UpdateStarPanelFromCloud();
  home().UpdateStarChordPanelFromCloud();
  // The chord total is 3 + 2 = 5 and the note total is 1. The note total is recomputed last, yet
  // the chip must keep the total of the map in view.
  EXPECT_EQ(home().starCountText->label->text, "x5") << "the chord total on the chord map";
  EXPECT_EQ(StarsShown(ChordItem(0)), 3);
  EXPECT_EQ(StarsShown(ChordItem(1)), 2);
  EXPECT_TRUE(ShownSelf(ChordItem(2), "EnablePanel"));
  EXPECT_EQ(StarsShown(NoteItem(0)), 1);
  // currentUnlock is 2, so days 1 and 2 are open although neither has a score, and day 3 is the
  // first to stay without its star panel.
  for (int d : {1, 2}) {
    SCOPED_TRACE("note day " + std::to_string(d));
    EXPECT_TRUE(ShownSelf(NoteItem(d), "EnablePanel"));
    EXPECT_TRUE(ShownSelf(NoteItem(d), "StarPanel"));
  }
  EXPECT_FALSE(ShownSelf(NoteItem(3), "StarPanel"));
}

// --- the note-name format ---------------------------------------------------------------------------------

TEST_F(MapTest, SwitchingTheNoteFormatRelabelsTheMaps) {
  Start([](DataManager& d) { d.scoreChordData.unlockList = {39}; });
  // A marker text that no relabelling would produce: if it survives the switch, the card was not
  // rewritten, which comparing real names could not show.
  ChordItem(22).Find("LessonText")->label->text = "left alone";
  home().ChangeNoteFormat(1);
  // Day 26 read as D flat, F, B flat before; each black key takes its sharp name while the order
  // and F stay the same.
  EXPECT_EQ(Text(NoteItem(26), "LessonText"), "C\u266F F A\u266F ") << "a locked lesson too";
  EXPECT_EQ(Text(NoteItem(26), "MainText"), "Last Black Keys");
  EXPECT_EQ(Text(ChordItem(22), "LessonText"), "left alone") << "days before 23 are not relabelled";
  EXPECT_EQ(Text(ChordItem(24), "LessonText"), "C\u266F C\u266Fm C\u266Fsus4 ");
  EXPECT_EQ(Text(ChordItem(24), "MainText"), "C\u266F Major Minor Sus4");
  EXPECT_EQ(Text(ChordItem(30), "RequirePanel/RequireTextDetail"), "Passed C\u266F D\u266F F\u266F LEVEL 3");
  EXPECT_EQ(Text(ChordItem(39), "LessonText"), "All Chords in G\u266F A\u266F ")
      << "an open quiz follows the switch too";
  EXPECT_EQ(Text(ChordItem(41), "RequirePanel/RequireTextDetail"), "Passed All Quizzes");

  // Switching back has to restore the flat names in full, so the labels cannot be derived by a
  // one-way replacement in the shown text.
  home().ChangeNoteFormat(0);
  EXPECT_EQ(Text(ChordItem(24), "MainText"), "D" + kFlat + " Major Minor Sus4");
  EXPECT_EQ(Text(ChordItem(39), "LessonText"), "All Chords in A" + kFlat + " B" + kFlat + " ");
  EXPECT_EQ(Text(ChordItem(30), "RequirePanel/RequireTextDetail"),
            "Passed D" + kFlat + " E" + kFlat + " G" + kFlat + " LEVEL 3");
}

TEST_F(MapTest, TextLengthsCountUtf16Units) {
  struct Row {
    // "D", the flat sign, a space and "Quiz" make 7 units but 9 bytes in UTF-8. A prefix longer
    // than the text gives the whole text, so "C" keeps length 1.
    std::string text;
    size_t length;
    size_t prefixOf2Length;
  } rows[] = {{"", 0, 0}, {"C", 1, 1}, {"D" + kFlat + " Quiz", 7, 2}, {kFlat + kFlat + kFlat, 3, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Utf16Length(row.text), row.length);
    EXPECT_EQ(Utf16Length(Utf16Prefix(row.text, 2)), row.prefixOf2Length);
  }
  // Cutting after two bytes would split the flat sign and leave invalid UTF-8; two units keep it
  // whole.
  EXPECT_EQ(Utf16Prefix("D" + kFlat + " Quiz", 2), "D" + kFlat);
}

// --- the cards' layout ---------------------------------------------------------------------------------------

// Every part a card shows lies inside the card, at every stage of both maps.
TEST_F(MapTest, NothingACardShowsLeavesTheCard) {
  for (bool flat : {true, false}) {
    ints_ = {{"noteformat", flat ? 0 : 1}};
    Start([](DataManager& d) {
      // Days 0 to 20 have one to three stars, day 21 is open without any and the rest are locked,
      // so cards in each of these conditions are measured.
      d.scoreData.currentUnlock = 21;
      for (int k = 0; k < 21; ++k) d.scoreData.score[static_cast<size_t>(k)] = 1 + k % 3;
      d.scoreChordData.unlockList = {1, 2, 9, 24, 35, 38, 40, 41};
    });
    std::vector<View*> items;
    for (auto& item : home().noteLessonButtons) items.push_back(item.get());
    for (auto& item : home().chordLessonButtons) items.push_back(item.get());
    for (View* item : items) {
      // Culling has left the cards far from the visible row switched off, so each one is switched
      // on before it is measured.
      item->SetActive(true);
      const Rect card = item->RootRect();
      // A std::function because the check calls itself for the children. It stops at an inactive
      // view, so the parts inside a hidden panel are not measured.
      std::function<void(View&)> check = [&](View& v) {
        if (!v.activeSelf()) return;
        if (v.label || v.image) {
          Rect r = v.RootRect();
          EXPECT_TRUE(r.min.x >= card.min.x - 0.5f && r.min.y >= card.min.y - 0.5f &&
                      r.max().x <= card.max().x + 0.5f && r.max().y <= card.max().y + 0.5f)
              << item->name << "/" << v.name << (flat ? " flat" : " sharp") << " spans y " << r.min.y - card.min.y
              << ".." << r.max().y - card.min.y << ", x " << r.min.x - card.min.x << ".." << r.max().x - card.min.x;
        }
        for (const auto& child : v.children()) check(*child);
      };
      for (const auto& child : item->children()) check(*child);
    }
  }
}

// Cards read alike: one title size on one line, the chips on one row, and
// the stars clear of both. Only a day of more chips than the card is wide,
// even packed tight, takes a second row. Every card of both tracks, open and
// locked, in both spellings.
TEST_F(MapTest, EveryTitleTakesOneLineAndEveryChipRowOneRowClearOfTheStars) {
  // The tightest packing a row allows: chips at least 40 wide, their text padded by 8, gaps of 4,
  // in 424 of room. Nine minimum chips need 9 * 40 + 8 * 4 = 392 and fit; ten need 436 and do not.
  constexpr float kPackedRow = 4, kPackedPadding = 8, kPackedChip = 40, kRoom = 424;
  for (bool flat : {true, false})
    for (bool open : {true, false}) {
      SCOPED_TRACE(std::string(flat ? "flat" : "sharp") + (open ? ", open" : ", locked"));
      ints_ = {{"noteformat", flat ? 0 : 1}};
      Start([open](DataManager& d) {
        // Unlocking day 42 opens the whole note track, and the loop lists chord days 0 to 41. In
        // the locked pass day 0 of each track is still open.
        d.scoreData.currentUnlock = open ? 42 : 0;
        d.scoreChordData.unlockList.clear();
        for (int k = 0; open && k < 42; ++k) d.scoreChordData.unlockList.push_back(k);
      });
      std::vector<View*> items;
      for (auto& item : home().noteLessonButtons) items.push_back(item.get());
      for (auto& item : home().chordLessonButtons) items.push_back(item.get());
      for (View* item : items) {
        SCOPED_TRACE(item->name);
        item->SetActive(true);
        const Label& title = *item->Find("MainText")->label;
        EXPECT_FLOAT_EQ(title.fontSize, kMapTitleSize);
        EXPECT_FALSE(title.wrap);
        const float titleWidth = host_->text().LineWidth(title.text, title.fontSize, title.bold);
        EXPECT_LE(titleWidth, kMapTitleWidth) << title.text;
        const Rect titleBox = item->Find("MainText")->RootRect();
        // The title's box can be wider than its text, so the rectangle tested against the stars is
        // cut to the measured width, starting at the left edge.
        const Rect titleText{titleBox.min, {titleWidth, titleBox.size.y}};
        View* stars = item->Find("StarPanel");
        const bool starsShown = stars->activeSelf();
        // Two rectangles are clear when one lies wholly to one side of the other; touching edges
        // count as clear. Hidden stars cannot be in the way.
        auto clearOfStars = [&](const Rect& r) {
          const Rect s = stars->RootRect();
          return !starsShown || r.max().x <= s.min.x || s.max().x <= r.min.x || r.max().y <= s.min.y ||
                 s.max().y <= r.min.y;
        };
        EXPECT_TRUE(clearOfStars(titleText)) << title.text;
        View* chips = item->Find("LessonChips");
        // Cards without visible chips, such as a locked quiz showing its requirement, have no rows
        // to count.
        if (!chips || !chips->activeSelf()) continue;
        // Rows are told apart by the exact bottom edge of their chips, so even a tiny misalignment
        // within one row would count as a second row.
        std::set<float> rows;
        // Starts one gap below zero, because the loop adds a gap before each chip and the first
        // chip has none.
        float packed = -kPackedRow;
        for (const auto& chip : chips->children()) {
          if (!chip->activeSelf()) continue;
          rows.insert(chip->RootRect().min.y);
          EXPECT_TRUE(clearOfStars(chip->RootRect())) << chip->label->text;
          packed += kPackedRow + std::max(kPackedChip, std::ceil(host_->text().LineWidth(chip->label->text, 28, true)) +
                                                           kPackedPadding);
        }
        // A packed width of exactly 424 still has to stay on one row.
        EXPECT_EQ(rows.size(), packed <= kRoom ? 1u : 2u) << item->Find("LessonText")->label->text;
      }
    }
}

// A note title that named a black key would name it in one spelling only,
// over chips in the other: titles leave black keys to the chips.
TEST_F(MapTest, NoteTitlesNameNoBlackKey) {
  Start();
  for (const auto& entry : data().lessonData.lessonInfo) {
    SCOPED_TRACE(entry.name);
    // These are searched for anywhere in the title, while the letter names below are compared as
    // whole words, once a trailing comma or colon is gone, so that "Db," is caught too.
    for (const char* word : {"Sharp", "Flat", "#", "\u266F", "\u266D"})
      EXPECT_EQ(entry.name.find(word), std::string::npos);
    std::istringstream words(entry.name);
    for (std::string w; words >> w;) {
      while (!w.empty() && (w.back() == ',' || w.back() == ':')) w.pop_back();
      for (const char* black : {"Db", "Eb", "Gb", "Ab", "Bb"}) EXPECT_NE(w, black);
    }
  }
}

// After a failed day two days are open without stars; only the newer one is
// the day to do next, rimmed in Blue (its surface inset to show the rim).
TEST_F(MapTest, OnlyTheNewestOpenDayIsOutlined) {
  // Lessons and quizzes name their surface differently, so both names are tried. An inset of 3 on
  // the left and bottom is taken as the sign of the rim.
  auto current = [](View& item) {
    View* surface = item.FindDescendant("EnableSurface");
    if (!surface) surface = item.Find("QuizSurface");
    return surface->rect.offsetMin() == Vec2(3, 3);
  };
  Start([](DataManager& d) {
    d.scoreData.currentUnlock = 1;
    d.scoreChordData.unlockList = {1};
  });
  EXPECT_FALSE(current(NoteItem(0))) << "a failed day is open, not next";
  EXPECT_TRUE(current(NoteItem(1)));
  EXPECT_FALSE(current(NoteItem(2))) << "locked";
  EXPECT_FALSE(current(ChordItem(0)));
  EXPECT_TRUE(current(ChordItem(1)));

  // Finishing day 1 opens day 2, which takes the rim from it.
  data().UpdateScore(1, 0);
  // A result of zero stars is enough to open day 2. Day 1 then loses the rim although it still has
  // no stars, since it is no longer the newest.
  EXPECT_FALSE(current(NoteItem(1)));
  EXPECT_TRUE(current(NoteItem(2)));
  // A day with stars is done, never next, even the newest (day 3, a quiz,
  // waits for more stars).
  data().UpdateScore(2, 3);
  // Pins the reason for the next check: three stars in total do not open day 3, so day 2 is still
  // the newest open day and lacks the rim because it is done.
  ASSERT_EQ(data().scoreData.currentUnlock, 2);
  EXPECT_FALSE(current(NoteItem(2)));
}

// A card's look is the state the map gives it from the records, whatever
// its panels showed before.
TEST_F(MapTest, ACardTakesItsLookFromTheStateItIsGiven) {
  using Look = MapDayState::Look;
  Start();
  View& quiz = NoteItem(3);  // locked by the records, its requirement shown
  // The same card goes through the rows in turn, from locked to open and back to locked, so each
  // call has to undo what the one before it switched on.
  struct Case {
    Look look;
    bool lockShown, playShown, doneShown;
    Color title;
  } cases[] = {
      {Look::Open, false, true, false, TextColors::Ink},
      {Look::Current, false, true, false, TextColors::Ink},
      {Look::Done, false, false, true, TextColors::Ink},
      {Look::Locked, true, false, false, TextColors::Muted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.look));
    const bool open = c.look != Look::Locked;
    // The three parts are the look, what fills the body, and whether the stars show. A locked quiz
    // shows its requirement in place of its notes.
    const MapDayState state{c.look, open ? MapDayState::Body::Chips : MapDayState::Body::Requirement, open};
    ArrangeMapItem(quiz, state, host_->text());
    EXPECT_EQ(ShownSelf(quiz, "LockBadge"), c.lockShown);
    EXPECT_EQ(ShownSelf(quiz, "PlayBadge"), c.playShown);
    EXPECT_EQ(ShownSelf(quiz, "DoneBadge"), c.doneShown);
    EXPECT_EQ(ShownSelf(quiz, "StarPanel"), open);
    EXPECT_EQ(ShownSelf(quiz, "LessonChips"), open) << "an open quiz shows its notes";
    EXPECT_EQ(quiz.Find("MainText")->label->color, c.title);
  }
}

// Where the fonts are missing the chips are fitted by an estimate; the
// longest list still keeps to two rows inside the card's text column.
TEST_F(MapTest, WithoutFontsTheChipsStillFitTheCard) {
  Start([](DataManager& d) { d.scoreData.currentUnlock = 42; });
  // The cast gives both entries the same pointer type, which a braced list in a range-for needs in
  // order to be deduced.
  for (const TextMetrics* text : {&host_->text(), static_cast<const TextMetrics*>(&EstimatedTextMetrics::Shared())}) {
    SCOPED_TRACE(text == &host_->text() ? "measured" : "estimated");
    View& item = NoteItem(41);
    ArrangeMapItem(item, {MapDayState::Look::Open, MapDayState::Body::Chips, true}, *text);
    const Rect column = item.Find("MainText")->RootRect();
    float lowest = column.min.y;
    for (const auto& chip : item.Find("LessonChips")->children()) {
      if (!chip->activeSelf()) continue;
      const Rect box = chip->RootRect();
      EXPECT_LE(box.max().x, column.max().x + 0.5f) << chip->label->text;
      // Each chip is judged by the metrics it was laid out with; the estimate and the real font
      // may disagree about a width.
      EXPECT_GE(box.size.x, text->LineWidth(chip->label->text, chip->label->fontSize, true)) << chip->label->text;
      lowest = std::min(lowest, box.min.y);
    }
    // Heights grow upwards, so the lowest chip may reach 106 below the title's box, two rows of 48
    // and 10 more, with half a unit of slack.
    EXPECT_GE(lowest, column.min.y - 2 * 48 - 6 - 4 - 0.5f) << "two rows of chips under the title";
  }
}

// The maps open at the open day; the last days would scroll the map past its
// end, leaving blank screen, so they open with the last card at the bottom.
TEST_F(MapTest, TheLastDaysOpenWithTheLastCardAtTheBottom) {
  // Puts the chord map at its last day as well, for the check after the loop.
  ints_ = {{"lastChordPlayStage", 41}};
  struct Row {
    int open;
    bool atTheEnd;
  } rows[] = {{38, false}, {41, true}, {42, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE("currentUnlock " + std::to_string(row.open));
    Start([&](DataManager& d) { d.scoreData.currentUnlock = row.open; });
    const Rect viewport = home().MainContainContainer->RootRect();
    const float y = home().noteContent->localPosition().y;
    if (!row.atTheEnd) {
      // 225 * 38 - 380 = 8170, the plain offset with no limit applied.
      EXPECT_FLOAT_EQ(y, 225.0f * static_cast<float>(row.open) - 380) << "far from the end, as designed";
      continue;
    }
    // The plain offsets would be 8845 for day 41 and 9070 for day 42; both have to be held back so
    // that the map stops at its last card.
    EXPECT_LT(y, 225.0f * static_cast<float>(row.open) - 380);
    const Rect last = NoteItem(42).RootRect();
    EXPECT_NEAR(last.min.y - viewport.min.y, 24, 0.5f) << "a margin below the last card, no more";
    // Holding the map back moves the open day up or down in the view, so its top edge is checked
    // against the viewport as well.
    EXPECT_LE(NoteItem(row.open).RootRect().max().y, viewport.max().y + 0.5f) << "the open day shows whole";
  }
  // Relies on the app of the last row, whose store still holds chord day 41. The bound is
  // one-sided: the last chord card may sit at most 24 above the bottom edge, plus slack.
  home().SelectChordMode();
  const Rect viewport = home().MainContainContainer->RootRect();
  EXPECT_LE(ChordItem(41).RootRect().min.y - viewport.min.y, 24.5f);
}

TEST_F(MapTest, TheStarChipHugsItsCount) {
  // One, two and three digits, so the chip has to take three widths. 129 is three stars on each of
  // the 43 days; 52 is seventeen days of three and one day of one.
  for (int stars : {0, 52, 129}) {
    SCOPED_TRACE(stars);
    Start([&](DataManager& d) {
      for (int k = 0; k < 43 && k * 3 < stars; ++k)
        d.scoreData.score[static_cast<size_t>(k)] = std::min(3, stars - 3 * k);
      // The scores are written directly, so the total is set by hand to match them.
      d.scoreData.starAmount = stars;
    });
    View& text = *home().starCountText;
    EXPECT_EQ(text.label->text, "x" + std::to_string(stars));
    const Rect chip = text.parent()->RootRect();
    const Rect star = text.parent()->Find("StarIcon")->RootRect();
    // The end of the count is measured from the text itself, because the label's box may be wider
    // than what is drawn in it.
    const float textEnd = text.RootRect().min.x + host_->text().LineWidth(text.label->text, 35, true);
    EXPECT_NEAR(chip.max().x - textEnd, star.min.x - chip.min.x, 4)
        << "as much room after the count as before the star";
    // The canvas is 640 wide and centred on 0, so the right edge stays at 320 - 32 = 288 for each
    // count and the chip grows to the left.
    EXPECT_FLOAT_EQ(chip.max().x, 640 / 2.0f - 32) << "right-aligned to the margin";
  }
}

}  // namespace
}  // namespace earwise
