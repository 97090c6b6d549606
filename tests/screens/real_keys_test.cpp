// The computer's keys and a MIDI instrument on every screen that shows keys:
// a note key does what a tap on the shown key of that note does, and the
// main-button key presses the screen's main button.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "chord_lesson_test_support.h"
#include "game_test_support.h"
#include "keyboard/real_keys.h"
#include "training_test_support.h"

namespace earwise::test {
namespace {

const std::array<std::string, 12> kLetters = {"A", "W", "S", "E", "D", "F", "T", "G", "Y", "H", "U", "J"};

// ---- the note lesson -------------------------------------------------------------------------

class LessonKeysTest : public LessonFixture {
 protected:
  // The keyboard the key for `note` would press now ("" when none).
  std::string KeyboardOf(int note) {
    KeybordNote* key = ReachableKey(host().scene(), note);
    return key ? key->view().parent()->name : "";
  }
};

TEST_F(LessonKeysTest, ANoteKeyDoesWhatATapOnTheShownKeyDoesInEveryPhase) {
  LessonManager& lesson = Open(0);  // C and G, demonstration due
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::AutoPlayNote; }, 5));
  size_t before = PlayedCount();
  host().NoteKey(0);
  EXPECT_EQ(PlayedSince(before), std::vector<std::string>{}) << "silent during the demonstration";

  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 5));
  for (int n = 0; n < 12; ++n) EXPECT_EQ(KeyboardOf(n), "KeyboardIntro") << KeyName(n);
  before = PlayedCount();
  host().NoteKey(0);
  host().NoteKey(2);       // D is greyed out
  host().NoteKey(60 + 7);  // a MIDI note number: middle C's G
  EXPECT_EQ(PlayedSince(before), (std::vector<std::string>{"Audio/piano/3/C", "Audio/piano/3/G"}));

  host().MainButton();  // READY
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::PlayQuestion; }, 10));
  for (int n = 0; n < 12; ++n) EXPECT_EQ(KeyboardOf(n), "KeyboardTest") << KeyName(n);
  before = PlayedCount();
  host().NoteKey(0);
  host().NoteKey(7);
  EXPECT_EQ(lesson.state, LessonState::PlayQuestion) << "nothing is answered during the countdown";
  EXPECT_EQ(PlayedSince(before), std::vector<std::string>{});

  WaitForQuestion(lesson);
  host().NoteKey(lesson.currentAnswer);
  EXPECT_EQ(lesson.state, LessonState::CooldownBabyCooldown);
  EXPECT_EQ(lesson.lifeQuota, 3);
  EXPECT_EQ(Text("Lesson-Explain-Text"), "Correct");
  WaitForQuestion(lesson);
  host().NoteKey(lesson.currentAnswer == 0 ? 7 : 0);
  EXPECT_EQ(lesson.lifeQuota, 2);
  EXPECT_EQ(Text("Lesson-Explain-Text"), "Wrong");
}

TEST_F(LessonKeysTest, OctaveLessonKeysSoundInTheOctaveOfTheToggles) {
  data().scoreData.currentUnlock = 12;       // day 9 is no longer the newest: no demonstration
  LessonManager& lesson = OpenAndSettle(9);  // D F A in octaves 3 and 4
  const std::pair<const char*, const char*> rows[] = {{"Oct4", "Audio/piano/4/F"}, {"Oct3", "Audio/piano/3/F"}};
  for (const auto& [toggle, clip] : rows) {
    SCOPED_TRACE(toggle);
    host().SetToggle(toggle, true);
    const size_t before = PlayedCount();
    host().NoteKey(5);
    EXPECT_EQ(PlayedSince(before), std::vector<std::string>{clip});
  }
  EXPECT_EQ(lesson.state, LessonState::ListenToNote);
}

TEST_F(LessonKeysTest, TheTutorialCoversTheKeysAndTheMainButtonPagesThroughIt) {
  data().scoreData.currentUnlock = 3;
  LessonManager& lesson = OpenAndSettle(1);
  host().Tap("TutorialHelpButton");
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Tutorial; }, 5));
  const size_t before = PlayedCount();
  host().NoteKey(0);
  EXPECT_EQ(PlayedSince(before), std::vector<std::string>{}) << "a tap could not reach the keys under the tutorial";
  for (const char* next : {"NEXT", "NEXT", "OK!"}) {
    EXPECT_EQ(Text("TutorialButtonText"), next);
    host().MainButton();  // the last page's OK! closes it
  }
  EXPECT_EQ(lesson.state, LessonState::ExitTutorial);
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 5));
  host().MainButton();  // READY, no longer covered
  EXPECT_EQ(lesson.state, LessonState::MoveLessonTest);
}

TEST_F(LessonKeysTest, KeysShowTheLettersThatPressThemUnlessTheSettingHidesThem) {
  struct Case {
    const char* what;
    bool hostHasKeys;
    int setting;  // -1: never set
    bool shown;
  } cases[] = {
      {"a computer keyboard, setting never touched", true, -1, true},
      {"a computer keyboard, setting on", true, 1, true},
      {"a computer keyboard, setting off", true, 0, false},
      {"no computer keyboard", false, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host().keys().hints = {};
    if (c.hostHasKeys) std::copy(kLetters.begin(), kLetters.end(), host().keys().hints.begin());
    host().store().DeleteKey(kKeyHintsSetting);
    if (c.setting >= 0) host().store().SetInt(kKeyHintsSetting, c.setting);
    Start();
    data().scoreData.currentUnlock = 3;
    OpenAndSettle(1);
    for (int n = 0; n < 12; ++n) {
      SCOPED_TRACE(KeyName(n));
      View& key = *Find("KeyboardIntro")->FindDescendant(KeyName(n));
      View* hint = key.Find(kKeyHintView);
      ASSERT_EQ(hint != nullptr, c.shown);
      // The key's own name is still the label the key colours.
      EXPECT_EQ(key.GetComponent<KeybordNote>()->text.get(), key.FindDescendant(KeyName(n) + "-Text"));
      if (!hint) continue;
      EXPECT_EQ(hint->label->text, kLetters[static_cast<size_t>(n)]);
      // A key cap, not a name: a small white cap with a rim, the letter
      // regular beside the names' bold.
      ASSERT_TRUE(hint->image);
      EXPECT_GT(hint->image->outlineWidth, 0);
      EXPECT_LT(hint->label->fontSize, key.GetComponent<KeybordNote>()->text->label->fontSize);
      EXPECT_FALSE(hint->label->bold);
      EXPECT_TRUE(hint->activeInHierarchy()) << "greyed-out keys keep their letter";
      EXPECT_EQ(ReachableKey(host().scene(), n), key.GetComponent<KeybordNote>()) << "the letter takes no tap";
    }
  }
}

TEST_F(LessonKeysTest, OnTheRestingMapKeysAndTheMainButtonDoNothing) {
  ASSERT_EQ(home().state, MainManager::MainState::ShowLessonNoteMenu);
  const size_t before = PlayedCount();
  for (int n = 0; n < 12; ++n) host().NoteKey(n);
  EXPECT_FALSE(PressMainButton(host().scene()));
  EXPECT_EQ(PlayedSince(before), std::vector<std::string>{});
  EXPECT_EQ(home().state, MainManager::MainState::ShowLessonNoteMenu);
}

// The close key (Escape) presses the screen's own way out: the lesson's back
// button, the test's close button, the side menu's close button. Where the
// screen has none it does nothing; it is never the back key, which quits.
TEST_F(LessonKeysTest, TheCloseKeyPressesTheScreensBackOrCloseButtonAndNeverQuits) {
  host().CloseButton();
  EXPECT_EQ(home().state, MainManager::MainState::ShowLessonNoteMenu) << "the resting map has nothing to close";
  EXPECT_FALSE(host().device().QuitRequested());

  host().Tap("MenuButton");
  ASSERT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::ModeMenu; }, 5));
  host().CloseButton();
  EXPECT_EQ(home().state, MainManager::MainState::HideModeMenu) << "the side menu closes";
  ASSERT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::ShowLessonNoteMenu; }, 5));

  data().scoreData.currentUnlock = 3;
  LessonManager& lesson = OpenAndSettle(1);
  host().Press("ReadyButton");
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::PlayQuestion; }, 10));
  host().CloseButton();
  EXPECT_EQ(lesson.state, LessonState::ExitLessonTest) << "the test's close button";
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 5));
  host().Tap("TutorialHelpButton");
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Tutorial; }, 5));
  host().CloseButton();
  EXPECT_EQ(lesson.state, LessonState::Tutorial) << "the tutorial covers the back button";
  for (int page = 0; page < 3; ++page) host().MainButton();
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 5));
  host().CloseButton();
  EXPECT_EQ(lesson.state, LessonState::Exit) << "the introduction's back button";
  ASSERT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::ShowLessonNoteMenu; }, 5));
  EXPECT_FALSE(host().device().QuitRequested());
}

// ---- the note game ---------------------------------------------------------------------------

class GameKeysTest : public GameFixture {};

TEST_F(GameKeysTest, NoteKeysNameTheNotesInOrderAndAnswerEarlyDuringTheCooldown) {
  GameLessonManager& game = OpenGameAndSettle(3);
  size_t before = PlayedCount();
  host().NoteKey(4);  // E, a note of the day, tried on the instruction page
  host().NoteKey(1);  // C♯ is not one
  EXPECT_EQ(PlayedSince(before), std::vector<std::string>{"Audio/piano/3/E"});

  host().MainButton();  // the start button
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 10));
  const std::vector<HeardNote> heard = ListenToQuestion(game);
  ASSERT_EQ(heard.size(), 2u);
  host().NoteKey(heard[0].note);
  ASSERT_EQ(game.state, GameState::CooldownBaby);
  host().NoteKey(heard[1].note);  // at once, in the cooldown
  EXPECT_EQ(game.answerCounter, 2);
  EXPECT_EQ(game.lifeQuota, 3);
  EXPECT_EQ(Text("Game-Note1-Text"), KeybordNote::GetNoteStringByInt(heard[1].note));
}

// ---- the chord lesson ------------------------------------------------------------------------

class ChordKeysTest : public ChordLessonFixture {
 protected:
  // The notes of a chord as keys, highest first (an inversion, to show the
  // order does not matter).
  void PlayChordOnKeys(int chord) {
    const auto& notes = Chords().at(static_cast<size_t>(chord)).notes;
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) host().NoteKey(*it >= 0 ? *it : ~*it);
  }
};

// The letters are key caps, and only on keyboards drawn large enough to
// read them: the chord lesson's two half-size keyboards show none.
TEST_F(ChordKeysTest, TheHalfSizeKeyboardsShowNoLetters) {
  std::copy(kLetters.begin(), kLetters.end(), host().keys().hints.begin());
  OpenAndSettle(3);
  for (const char* keyboard : {"KeyboardOctave2", "KeyboardOctave3"})
    for (int n = 0; n < 12; ++n) {
      SCOPED_TRACE(std::string(keyboard) + "/" + KeyName(n));
      EXPECT_EQ(Find(keyboard)->FindDescendant(KeyName(n))->Find(kKeyHintView), nullptr);
    }
}

TEST_F(ChordKeysTest, KeysSoundOnlyTheLitNotesInTheOctaveOfTheirKeyboard) {
  OpenAndSettle(3);  // G, Gm, Gsus4: the root and the third in octave 2, the rest in octave 3
  const struct {
    const char* button;
    std::vector<int> pressed;
    std::vector<std::string> heard;
  } rows[] = {
      {"Chord0", {7, 11, 2, 0}, {"Audio/piano/2/G", "Audio/piano/2/B", "Audio/piano/3/D"}},  // G; C is not lit
      {"Chord2", {7, 0, 11}, {"Audio/piano/2/G", "Audio/piano/3/C"}},                        // Gsus4; B is not
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    host().Tap(std::string("3ChordIntroPanel/") + row.button);
    const size_t before = PlayedCount();
    for (int note : row.pressed) host().NoteKey(note);
    EXPECT_EQ(PlayedSince(before), row.heard);
  }
}

TEST_F(ChordKeysTest, AChordPlayedOnKeysTapsTheAnswerButtonOfThatChord) {
  LessonChordManager& lesson = OpenAndSettle(0);  // C, Cm, Csus4
  host().MainButton();                            // READY
  ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::PlayQuestion; }, 10));
  PlayChordOnKeys(0);
  EXPECT_EQ(lesson.state, ChordState::PlayQuestion) << "a chord in the countdown answers nothing";

  WaitForQuestion(lesson);
  const int asked = LoggedChord();
  PlayChordOnKeys(asked);
  ASSERT_EQ(lesson.state, ChordState::CooldownBabyCooldown);
  EXPECT_EQ(lesson.lifeQuota, 3);
  EXPECT_EQ(Text("Lesson-Explain-Text"), "Correct");

  NextQuestion(lesson);
  WaitForQuestion(lesson);
  int other = lesson.currentAnswer == 0 ? 1 : 0;
  PlayChordOnKeys(other);
  ASSERT_EQ(lesson.state, ChordState::CooldownBabyCooldown);
  EXPECT_EQ(lesson.lifeQuota, 2);
  EXPECT_EQ(Text("Lesson-Explain-Text"), "Wrong");
}

TEST_F(ChordKeysTest, OnAQuizDayTheChordIsFoundAmongTheDrawnChoices) {
  LessonChordManager& lesson = OpenAndSettle(9);
  EnterTest(lesson);
  WaitForQuestion(lesson);
  PlayChordOnKeys(LoggedChord());
  ASSERT_EQ(lesson.state, ChordState::CooldownBabyCooldown);
  EXPECT_EQ(Text("Lesson-Explain-Text"), "Correct");
}

// ---- the note of the day ---------------------------------------------------------------------

class NotdKeysTest : public AppFixture {};

TEST_F(NotdKeysTest, TheMainButtonListensRepeatsGoesOnAndCloses) {
  StoreOpenNoteDay(4);
  LaterStart();
  ASSERT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::NOTD; }, 5));
  host().MainButton();  // LISTEN
  ASSERT_EQ(home().NOTDStage, 2);
  const std::string asked = "Audio/piano/3/" + std::string(NoteFileName(home().NOTDanwser));
  size_t before = host().audio().PlayedClips().size();
  host().MainButton();  // the note again
  auto played = host().audio().PlayedClips();
  EXPECT_EQ(std::vector<std::string>(played.begin() + static_cast<long>(before), played.end()),
            std::vector<std::string>{asked});

  // Any key answers on the question page, greyed out or not.
  host().NoteKey((home().NOTDanwser + 1) % 12);
  EXPECT_EQ(home().NOTDStage, 2);
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Wrong");
  host().NoteKey(home().NOTDanwser);
  EXPECT_EQ(home().NOTDStage, 3);
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Correct");
  host().MainButton();  // NEXT, which now shows over the replay button
  EXPECT_EQ(home().NOTDStage, 4);
  host().MainButton();  // CLOSE
  EXPECT_EQ(home().state, MainManager::MainState::ExitNOTD);
}

// ---- training --------------------------------------------------------------------------------

class TrainingKeysTest : public TrainingFixture {};

// Training's top bar button opens its menu: the close key leaves it alone,
// and closes the menu and a run instead.
TEST_F(TrainingKeysTest, TheCloseKeyClosesTheMenuAndTheRunButOpensNothing) {
  TrainingManager& t = OpenTraining();
  const TrainingState resting = t.state;
  host().CloseButton();
  EXPECT_EQ(t.state, resting) << "the menu button is no close button";
  host().Tap("TrainingMenuButton");
  ASSERT_TRUE(RunUntilState(TrainingState::ModeMenu));
  host().CloseButton();
  EXPECT_EQ(t.state, TrainingState::HideModeMenu);
  ASSERT_TRUE(RunUntilState(resting));
  host().MainButton();  // READY
  ASSERT_TRUE(RunUntilState(TrainingState::WaitingAnwser));
  host().CloseButton();
  EXPECT_EQ(t.state, TrainingState::ExitSecondPanelToFirstPanel);
}

TEST_F(TrainingKeysTest, TheMainButtonStartsARunPlaysTheQuestionAgainAndLeavesTheSummary) {
  TrainingManager& t = OpenTraining();
  host().MainButton();  // READY
  ASSERT_TRUE(RunUntilState(TrainingState::WaitingAnwser));
  const auto asked = host().audio().PlayedClips().back();
  const size_t before = host().audio().PlayedClips().size();
  host().MainButton();  // AGAIN
  auto played = host().audio().PlayedClips();
  ASSERT_EQ(played.size(), before + 1);
  EXPECT_EQ(played.back(), asked);
  for (int q = 0; q < t.questionMax; ++q) {
    ASSERT_TRUE(RunUntilState(TrainingState::WaitingAnwser));
    host().Press("TrainingYesButton");
  }
  ASSERT_TRUE(RunUntilState(TrainingState::Summary));
  host().MainButton();  // CONTINUE
  EXPECT_TRUE(RunUntilResting());
}

}  // namespace
}  // namespace earwise::test
