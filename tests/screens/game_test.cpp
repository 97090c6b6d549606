// The note game screen on the headless host: loading a day, the note
// sequence and the note row, the timing of a question, answers and rush
// answers, the end of the game and its summary, the tutorial and leaving.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "keyboard/explain_text.h"
#include "ui/contrast.h"

namespace earwise::test {
namespace {

// Its question plan is 2, 3, 4, 3, 4 notes, so tests on this day expect two notes in the first
// question and three in the second.
constexpr int kQuizDay = 3;  // six white keys, five questions, one octave

// Tests change the data or the store first, then open a game, then drive it through the host's
// clock and buttons. A change made after opening comes too late for whatever loading has already
// read.
class GameTest : public GameFixture {
 protected:
  // Both octave fields are static and outlive the game, so a test that loaded an octave day would
  // otherwise hand its octave to the next test.
  void TearDown() override {
    KeybordNote::showingExampleOctave = false;
    KeybordNote::octaveExample = 0;
  }
  // Hands out a reference into the loaded data, so a test can alter a day before the game reads
  // it. A day outside the list, a negative one included, makes at() throw.
  LessonInformation& Day(int day) { return data().lessonData.lessonInfo.at(static_cast<size_t>(day)); }
};

// --- loading a day ----------------------------------------------------------------------

TEST_F(GameTest, OctaveDaysGetTheirHeaderTogglesAndOctaves) {
  // One loaded day and what the instruction page must show for it. minOctave is compared only when
  // the toggles are shown, so the zeros in the first three rows are never checked.
  struct Row {
    int day;
    int soundType;
    std::string header;  // empty: no octave header
    bool togglesShown, oct2Shown;
    int minOctave;
    // The labels of Oct2, Oct3 and Oct4 joined in that order. Sound type 2 shifts each one down by
    // one, so "234" becomes "123".
    std::string toggleLabels;
  };
  const Row rows[] = {
      {3, 0, "", false, false, 0, "234"},
      {20, 0, "", false, false, 0, "234"},
      {40, 0, "", false, false, 0, "234"},
      {10, 0, "<color=#5FCF80>[MIXING 2 OCTAVES]</color>\n", true, false, 1, "234"},
      {21, 0, "<color=#5FCF80>[MIXING 2 OCTAVES]</color>\n", true, false, 1, "234"},
      {35, 0, "<color=#5FCF80>[MIXING 3 OCTAVES]</color>\n", true, true, 0, "234"},
      {42, 2, "<color=#5FCF80>[MIXING 3 OCTAVES]</color>\n", true, true, 0, "123"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("day " + std::to_string(row.day));
    // The sound type goes into the store before the restart and the load, so that both run with
    // the row's value.
    host().store().SetInt("SoundType", row.soundType);
    Start();
    GameLessonManager& game = MakeGame();
    // Measured before LoadGame, which moves the group on days without Oct2. Taken afterwards, the
    // moved position would be compared with itself.
    const float groupY = Find("OctaveSelectIntro")->localPosition().y;
    game.LoadGame(row.day);
    const std::string explain = ExtractExplainNoteString(Day(row.day).explainText);
    EXPECT_EQ(Find("Intro-explain-text")->label->text, row.header + explain);
    EXPECT_EQ(game.isOctave, !row.header.empty());
    EXPECT_EQ(KeybordNote::showingExampleOctave, !row.header.empty());
    EXPECT_EQ(Shown("OctaveSelectIntro"), row.togglesShown);
    // activeSelf is the toggle's own flag, whatever its parent does. On days without toggles the
    // whole group is hidden while Oct2 itself stays on, so only two-octave days such as day 10
    // expect it off.
    EXPECT_EQ(Find("Oct2")->activeSelf(), row.oct2Shown || !row.togglesShown);
    EXPECT_EQ(Find("Oct2Text")->label->text + Find("Oct3Text")->label->text + Find("Oct4Text")->label->text,
              row.toggleLabels);
    // Centred on every day: octave days move it to -30 in a holder that
    // sits 30 to the right.
    EXPECT_NEAR(Find("KeyboardIntro")->RootRect().center().x, Find("GamePanel(Clone)")->RootRect().center().x, 0.01);
    if (row.togglesShown) {
      EXPECT_FLOAT_EQ(Find("KeyboardIntro")->localPosition().x, -30);
      EXPECT_EQ(AudioManager::minOctave, row.minOctave);
      EXPECT_EQ(AudioManager::exampleOctaveCounter, row.minOctave);
      // With Oct2 hidden the group moves by 30, so day 10 expects groupY + 30 and day 35, which
      // shows all three toggles, expects groupY unchanged.
      EXPECT_FLOAT_EQ(Find("OctaveSelectIntro")->localPosition().y, groupY + (row.oct2Shown ? 0 : 30));
    }
    EXPECT_EQ(Text("Game-Question-Counter-Text"), "0/" + std::to_string(Day(row.day).questionAmount));
  }
  EXPECT_FALSE(GameLessonManager::IsOctaveDay(39));
}

TEST_F(GameTest, TheDaysNotesLightUpAndSoundOnTheInstructionPage) {
  GameLessonManager& game = OpenGameAndSettle(kQuizDay);  // C D E F G A
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE(KeyName(n));
    // Notes count semitones from C = 0, so 0, 2, 4, 5, 7, 9 are C D E F G A and 11 is B.
    const bool inDay = n == 0 || n == 2 || n == 4 || n == 5 || n == 7 || n == 9;
    EXPECT_EQ(game.noteStatus[static_cast<size_t>(n)], inDay);
    EXPECT_EQ(Find("KeyboardIntro")->FindDescendant(KeyName(n) + "-Text")->activeSelf(), inDay);
    EXPECT_EQ(Find("KeyboardGame")->FindDescendant(KeyName(n) + "-Text")->activeSelf(), inDay);
  }
  const size_t before = PlayedCount();
  PressIntroKey(7);
  PressIntroKey(11);  // B is not in the day: silent
  // The list must hold exactly one clip: G in octave 3, the octave of days without mixing. A sound
  // from B would add a second entry.
  EXPECT_EQ(PlayedSince(before), std::vector<std::string>{"Audio/piano/3/G"});
}

TEST_F(GameTest, OctaveTogglesChooseTheOctaveOfTheKeysOnTheInstructionPage) {
  // A day, the toggle switched on for it, and the octaves three presses of C must sound in.
  struct Row {
    int day;
    const char* toggle;        // nullptr: none on
    std::vector<int> octaves;  // three presses
  };
  // A chosen toggle holds every press in its octave. With none on, each press steps to the day's
  // next octave and wraps at the top: day 16 goes 2, 3, 4, while day 10 mixes only 3 and 4 and so
  // goes 3, 4, 3.
  const Row rows[] = {
      {16, "Oct2", {2, 2, 2}}, {16, nullptr, {2, 3, 4}}, {10, "Oct3", {3, 3, 3}},
      {10, "Oct4", {4, 4, 4}}, {10, nullptr, {3, 4, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.day) + " " + (row.toggle ? row.toggle : "no toggle"));
    Start();
    OpenGameAndSettle(row.day);
    if (row.toggle) host().SetToggle(row.toggle, true);
    const size_t before = PlayedCount();
    for (int i = 0; i < 3; ++i) PressIntroKey(0);
    std::vector<int> heard;
    for (const std::string& clip : PlayedSince(before)) heard.push_back(Heard(clip)->octave);
    EXPECT_EQ(heard, row.octaves);
  }
}

TEST_F(GameTest, ADayWithoutAQuestionPlanLeavesAtOnceWithAClearError) {
  // Six has no plan, since QuestionPlan(6) is empty. The amount is changed before opening because
  // the load is what must reject it.
  Day(kQuizDay).questionAmount = 6;
  const std::string scoresBefore = host().store().GetString("ScoreJsonData", "");
  OpenGame(kQuizDay);
  host().Step();
  EXPECT_EQ(GameLessonManager::instance.get(), nullptr);
  EXPECT_EQ(home().state, MainManager::MainState::ShowLessonNoteMenu);
  // An ASSERT rather than an EXPECT: back() on an empty list is undefined, so the test has to stop
  // here if nothing was logged.
  ASSERT_FALSE(host().log().errors.empty());
  EXPECT_NE(host().log().errors.back().find("no question plan for 6 questions"), std::string::npos);
  // The failed load must not write scores, so the stored text is compared with the copy taken
  // before opening.
  EXPECT_EQ(host().store().GetString("ScoreJsonData", ""), scoresBefore);
}

// --- the note sequence and the note row ------------------------------------------------------

TEST_F(GameTest, QuestionPlansAddUpToTheSequence) {
  // The plans add up to 16, 24, 26 and 35 notes, and each question holds two to four, within the
  // two to five markers the note row can place.
  const std::map<int, std::vector<int>> plans = {{5, {2, 3, 4, 3, 4}},
                                                 {7, {2, 3, 4, 4, 3, 4, 4}},
                                                 {8, {2, 2, 3, 4, 4, 3, 4, 4}},
                                                 {10, {2, 3, 4, 4, 3, 4, 4, 3, 4, 4}}};
  for (const auto& [amount, plan] : plans) EXPECT_EQ(GameLessonManager::QuestionPlan(amount), plan) << amount;
  // An empty plan is the sign for an unsupported amount. The load turns it into the logged error
  // and the return to the lesson menu.
  EXPECT_TRUE(GameLessonManager::QuestionPlan(6).empty());
}

TEST_F(GameTest, AThreeNoteDayOfFiveQuestionsHoldsItsNotesEvenlyAndTakesThemInOrder) {
  Day(1).questionAmount = 5;  // C E G
  GameLessonManager& game = OpenGameAndSettle(1);
  // A copy, because noteReference is overwritten further down.
  const std::vector<int> sequence = game.noteReference;
  ASSERT_EQ(sequence.size(), 16u);
  for (int n : sequence) EXPECT_TRUE(n == 0 || n == 4 || n == 7) << n;
  // Marks where the current question starts in the sequence. The slices begin at 0, 2, 5, 9 and
  // 12, and the last one ends at 16, the full length.
  size_t at = 0;
  for (int size : {2, 3, 4, 3, 4}) {
    EXPECT_EQ(game.noteData, std::vector<int>(sequence.begin() + at, sequence.begin() + at + size));
    at += size;
    // The loop also makes this call after the fifth question, when no notes are left; the counter
    // must still read 5/5 and not run past the end.
    game.GenerateNextQuestion();
  }
  EXPECT_EQ(Text("Game-Question-Counter-Text"), "5/5");

  // Before the shuffle the day's notes take turns: the first one fills the
  // place left over, six times against five.
  game.noteReference = {0, 4, 7};
  // The call takes the notes in noteReference as its pool and replaces them with a list of the
  // requested length, unshuffled. Here 16 = 5 * 3 + 1, so C gets the extra place.
  game.GenerateNoteRefForQuestion(16);
  EXPECT_EQ(game.noteReference, (std::vector<int>{0, 4, 7, 0, 4, 7, 0, 4, 7, 0, 4, 7, 0, 4, 7, 0}));
}

TEST_F(GameTest, TheShuffleMovesEveryNoteAndRedrawsThreeInARowAtMostThreeTimes) {
  // A sequence, the random draws fed to the shuffle, and the result. The first length - 1 draws
  // belong to the swaps, and those after them to the redraws.
  struct Row {
    const char* what;
    std::vector<int> before;
    std::vector<int> draws;
    std::vector<int> after;
  };
  // With every Sattolo draw 0 the sequence turns one place to the left.
  const Row rows[] = {
      {"a turn to the left", {0, 2, 4, 5}, {0, 0, 0}, {2, 4, 5, 0}},
      {"a third C redrawn", {0, 0, 0, 0, 7}, {0, 0, 0, 0, 3}, {0, 0, 7, 7, 0}},
      {"three redraws that fail", {0, 0, 0, 0, 7}, {0, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 7, 0}},
  };
  GameLessonManager& game = OpenGame(kQuizDay);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    game.noteReference = row.before;
    // Queued after the game is open and right before the shuffle, so that nothing else uses up the
    // draws.
    host().random().Queue(row.draws);
    game.ShuffleNoteData();
    EXPECT_EQ(game.noteReference, row.after);
  }
}

TEST_F(GameTest, TheNoteRowCentresItsNumberedMarkers) {
  GameLessonManager& game = OpenGame(kQuizDay);
  // Markers stand 50 apart around zero, so marker i of n sits at 50 * i - 25 * (n - 1). With four
  // markers the first is at -75 and the last at 75.
  const std::map<int, std::vector<float>> rows = {
      {2, {-25, 25}}, {3, {-50, 0, 50}}, {4, {-75, -25, 25, 75}}, {5, {-100, -50, 0, 50, 100}}};
  for (const auto& [amount, xs] : rows) {
    SCOPED_TRACE(amount);
    game.SetPositionNote(amount);
    for (int i = 0; i < 5; ++i) {
      View* marker = Find("Game-Note" + std::to_string(i));
      ASSERT_EQ(marker->activeSelf(), i < amount) << i;
      if (i >= amount) continue;
      EXPECT_EQ(marker->FindDescendant("Game-Note" + std::to_string(i) + "-Text")->label->text, std::to_string(i + 1));
      EXPECT_FLOAT_EQ(marker->localPosition().x, xs[static_cast<size_t>(i)]);
      EXPECT_FLOAT_EQ(marker->localPosition().y, 95);
    }
  }
  // Amounts outside two to five leave the row alone. The map runs in key order, so five markers
  // were placed last and the fifth must still be on.
  for (int amount : {1, 6}) {
    game.SetPositionNote(amount);
    EXPECT_TRUE(Find("Game-Note4")->activeSelf()) << amount << " changes nothing";
  }
}

// --- a question ----------------------------------------------------------------------------

// The keys answer from the frame "Guess this NOTE?" shows: the state waits
// for the answer then, and a key pressed before the next fixed step (a
// frame runs none at times) counts.
TEST_F(GameTest, AKeyPressedInTheFramesRightAfterThePromptIsTaken) {
  for (int framesAfter : {0, 1}) {
    SCOPED_TRACE(std::to_string(framesAfter) + " frames after the prompt");
    GameLessonManager& game = OpenGameAndSettle(kQuizDay);
    StartGame(game);
    // Counted before the prompt appears, so the clips of the question itself fall into the range
    // searched below.
    const size_t before = PlayedCount();
    ASSERT_TRUE(RunUntil([&] { return Text("Game-Explain-Text") == "Guess this NOTE?"; }, 10));
    // Answers are taken in the order the notes were played, so the first clip that reads as a note
    // tells which key is right.
    std::optional<HeardNote> first;
    for (const std::string& clip : PlayedSince(before))
      if (!first) first = Heard(clip);
    ASSERT_TRUE(first);
    // Zero steps presses the key in the very frame of the prompt, one step in the frame after it.
    for (int f = 0; f < framesAfter; ++f) host().Step();
    ASSERT_EQ(game.state, GameState::WaitAnwser);
    PressGameKey(first->note);
    EXPECT_EQ(game.answerCounter, 1) << "the answer is taken";
    EXPECT_EQ(game.state, GameState::CooldownBaby);
    EXPECT_EQ(Text("Game-Explain-Text"), "Correct");
    // Each pass opens its own game, so this one is removed at once and the home state set back by
    // hand instead of playing the way out.
    host().scene().DestroyNow(&game.view());
    home().state = MainManager::MainState::ShowLessonNoteMenu;
  }
}

TEST_F(GameTest, ACountdownThenNotesThreeQuartersOfASecondApartThenTheAnswers) {
  Day(kQuizDay).questionAmount = 7;
  GameLessonManager& game = OpenGameAndSettle(kQuizDay);
  // Loading has already dealt a first question of two notes. To get three, the plan entry is
  // changed, the dealt notes are cleared and the tracker goes back to the start of the sequence
  // before dealing again.
  game.noteQuestionCounterRef[0] = 3;  // a first question of three notes
  game.noteData.clear();
  game.noteTracker = 0;
  game.GenerateFirstQuestion();
  StartGame(game);
  // All later times are measured from here. The countdown ends at 0.5 + 2 = 2.5 seconds.
  const double start = host().scene().clock().time;
  EXPECT_EQ(Text("Game-Question-Counter-Text"), "1/7");
  // Half a second of rest, then the two-second countdown.
  host().RunFor(0.45);
  // Still in the rest: the number already stands at 2 and the bar is at its full width of 340.
  EXPECT_EQ(Text("Game-Explain-Text"), "2");
  EXPECT_FLOAT_EQ(Find("Game-Explain-Countdown")->Size().x, 340);
  host().RunFor(1.1);
  EXPECT_EQ(Text("Game-Explain-Text"), "1");
  // The bar shrinks in step with the time left. About 1.55 s in, 0.95 s remain, so its width is
  // near 340 * 0.95 / 2 = 161. It loses 170 a second, so a tolerance of 12 allows about 0.07 s.
  EXPECT_NEAR(Find("Game-Explain-Countdown")->Size().x, 340 * (2.5 - (host().scene().clock().time - start)) / 2, 12);

  const size_t before = PlayedCount();
  std::vector<double> times;
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::PlayQuestion; }, 2));
  EXPECT_NEAR(host().scene().clock().time - start, 2.5, 0.04);
  EXPECT_EQ(Text("Game-Explain-Text"), "Listen carefully!");
  // Steps one frame at a time and takes a rise in the played count as the moment a note sounds.
  // The number of times collected so far gives the marker that must have popped.
  while (game.state == GameState::PlayQuestion) {
    const size_t count = PlayedCount();
    host().Step();
    if (PlayedCount() > count) {
      times.push_back(host().scene().clock().time);
      const int marker = static_cast<int>(times.size()) - 1;
      EXPECT_EQ(Text("Game-Note" + std::to_string(marker) + "-Text"), "?");
      EXPECT_TRUE(Find("Game-Note" + std::to_string(marker))->animation->playing) << "a pop as it sounds";
    }
  }
  const double answers = host().scene().clock().time;
  ASSERT_EQ(times.size(), 3u);
  EXPECT_NEAR(times[0] - start, 2.5, 0.04) << "the first note at once";
  EXPECT_NEAR(times[1] - times[0], 0.75, 0.03);
  // Measured from the first note rather than the second, so that small delays adding up from note
  // to note would show.
  EXPECT_NEAR(times[2] - times[0], 1.5, 0.05);
  // The answers open half a second after the last note starts, which makes a three-note question
  // last 2 * 0.75 + 0.5 = 2 seconds.
  EXPECT_NEAR(answers - times[2], 0.5, 0.04);
  EXPECT_EQ(Text("Game-Explain-Text"), "Guess this NOTE?");
  std::vector<std::string> expected;
  for (int n : game.noteData) expected.push_back("Audio/piano/3/" + std::string(NoteFileName(n)));
  EXPECT_EQ(PlayedSince(before), expected);
  // The marker being answered swings back and forth.
  ASSERT_TRUE(RunUntil([&] { return game.enableKeyboard; }, 0.1));
  EXPECT_EQ(Find("Game-Note0")->animation->playingWrap, AnimationWrap::PingPong);
}

TEST_F(GameTest, RightAndWrongNotesShowTheAskedNameAndPulse) {
  // Copies from before the game; the counts expected at the end of the test are built on them.
  const std::vector<int> allBefore = data().profileData.allPlayed;
  const std::vector<int> rightBefore = data().profileData.rightPlayed;
  GameLessonManager& game = OpenGameAndSettle(kQuizDay);
  StartGame(game);
  const std::vector<HeardNote> heard = ListenToQuestion(game);
  ASSERT_EQ(heard.size(), 2u);

  size_t before = PlayedCount();
  AnswerNote(game, heard[0], true);
  EXPECT_EQ(PlayedSince(before), std::vector<std::string>{"Audio/piano/3/" + std::string(NoteFileName(heard[0].note))});
  EXPECT_EQ(Text("Game-Explain-Text"), "Correct");
  EXPECT_EQ(Text("Game-Note0-Text"), KeybordNote::GetNoteStringByInt(heard[0].note));
  EXPECT_EQ(game.lifeQuota, 3);
  // Long enough for the pulse to reach its colour. The colour is animated, so it is compared with
  // NearColor and not for equality.
  host().RunFor(0.12);
  EXPECT_TRUE(NearColor(ImageColor("Game-Note0"), ColorHelper::GreenColor));
  EXPECT_TRUE(NearColor(ImageColor("Game-Explan-Image"), ColorHelper::GreenColor));

  // The cooldown after an answer leads back to waiting as long as the question has notes left.
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::WaitAnwser; }, 1));
  EXPECT_EQ(Text("Game-Explain-Text"), "Guess this NOTE?");
  ASSERT_TRUE(RunUntil([&] { return !Find("Game-Note0")->animation->playing; }, 0.1)) << "the answered marker rests";
  EXPECT_FLOAT_EQ(Find("Game-Note0")->localPosition().y, 95);
  const int wrong = OtherNote(game, heard[1].note);
  before = PlayedCount();
  PressGameKey(wrong);
  // The pressed key is what sounds, while the marker below shows the name of the note that was
  // asked.
  EXPECT_EQ(PlayedSince(before), std::vector<std::string>{"Audio/piano/3/" + std::string(NoteFileName(wrong))});
  EXPECT_EQ(Text("Game-Explain-Text"), "Wrong");
  EXPECT_EQ(Text("Game-Note1-Text"), KeybordNote::GetNoteStringByInt(heard[1].note)) << "the asked note's name";
  EXPECT_EQ(game.lifeQuota, 2);
  // Lives are lost from the first ear on, so one mistake turns Ear1 red and leaves Ear2 yellow.
  EXPECT_EQ(IconColor("Game-Ear1"), ColorHelper::RedColor);
  EXPECT_EQ(IconColor("Game-Ear2"), ColorHelper::YellowColor);
  host().RunFor(0.12);
  EXPECT_TRUE(NearColor(ImageColor("Game-Note1"), ColorHelper::RedColor));

  std::vector<int> all = allBefore, right = rightBefore;
  ++all[static_cast<size_t>(heard[0].note)];
  ++right[static_cast<size_t>(heard[0].note)];
  // A wrong answer counts as played for the asked note, not for the key pressed, and adds nothing
  // to the right answers.
  ++all[static_cast<size_t>(heard[1].note)];
  EXPECT_EQ(data().profileData.allPlayed, all);
  EXPECT_EQ(data().profileData.rightPlayed, right);

  // The question done, the next one counts down.
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 1));
  EXPECT_EQ(Text("Game-Question-Counter-Text"), "2/5");
  EXPECT_EQ(Text("Game-Explain-Text"), "2");
  EXPECT_FALSE(game.enableKeyboard);
  EXPECT_TRUE(Find("Game-Note2")->activeSelf()) << "three markers for the second question";
  // Markers that showed note names go back to their numbers for the new question.
  EXPECT_EQ(Text("Game-Note0-Text"), "1");
}

TEST_F(GameTest, ARushAnswerInTheCooldownIsTakenAtOnceWithTheLastPulsesStopped) {
  GameLessonManager& game = OpenGameAndSettle(kQuizDay);
  StartGame(game);
  const std::vector<HeardNote> heard = ListenToQuestion(game);
  AnswerNote(game, heard[0], false);
  host().RunFor(0.1);  // the red pulses are on their way
  ASSERT_EQ(game.state, GameState::CooldownBaby);
  // Makes sure the red pulse has really begun; on a marker still grey, the check that it was
  // stopped would prove nothing.
  ASSERT_FALSE(NearColor(ImageColor("Game-Note0"), ColorHelper::GreyColor));

  AnswerNote(game, heard[1], true);  // within 0.6 s of the first answer
  EXPECT_EQ(game.answerCounter, 2);
  EXPECT_EQ(game.state, GameState::CooldownBaby);
  EXPECT_EQ(Text("Game-Note1-Text"), KeybordNote::GetNoteStringByInt(heard[1].note));
  EXPECT_EQ(Text("Game-Explain-Text"), "Correct");
  EXPECT_EQ(ImageColor("Game-Note0"), ColorHelper::GreyColor) << "the wrong answer's pulse stopped";
  // Every note answered: a further press is no answer.
  const size_t before = PlayedCount();
  PressGameKey(heard[1].note);
  EXPECT_EQ(game.answerCounter, 2);
  EXPECT_EQ(PlayedCount(), before);

  // Two waits on purpose: the first would catch the old red pulse coming back, and the second
  // brings the time since the last answer to 0.8 s, when the prompt's own pulse is over and its
  // resting colour can be compared exactly.
  host().RunFor(0.3);
  EXPECT_EQ(ImageColor("Game-Note0"), ColorHelper::GreyColor) << "and stays stopped";
  host().RunFor(0.5);
  EXPECT_EQ(ImageColor("Game-Explan-Image"), ColorHelper::Grey3Color)
      << "the prompt rests on the light grey of the note lesson's prompt, not on the disabled look";
}

TEST_F(GameTest, OnOctaveDaysEachAnswerSoundsInTheOctaveOfItsNote) {
  data().scoreData.currentUnlock = 16;
  GameLessonManager& game = OpenGameAndSettle(16);  // three octaves
  StartGame(game);
  // After the third question the loop still waits for another countdown, so the day must have more
  // than three questions.
  for (int q = 0; q < 3; ++q) {
    SCOPED_TRACE("question " + std::to_string(q + 1));
    const std::vector<HeardNote> heard = ListenToQuestion(game);
    ASSERT_EQ(heard.size(), game.noteData.size());
    for (size_t k = 0; k < heard.size(); ++k) {
      // From the second note on, the cooldown of the answer before has to pass first.
      if (k > 0) {
        ASSERT_TRUE(RunUntil([&] { return game.state == GameState::WaitAnwser; }, 2));
      }
      const size_t before = PlayedCount();
      // The first note of each question is answered wrong: its key still
      // sounds in the asked note's octave.
      const int pressed = k == 0 && q < 2 ? OtherNote(game, heard[k].note) : heard[k].note;
      PressGameKey(pressed);
      const std::vector<std::string> played = PlayedSince(before);
      ASSERT_EQ(played.size(), 1u);
      EXPECT_EQ(*Heard(played[0]), (HeardNote{pressed, heard[k].octave}));
    }
    ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 2));
  }
}

// --- the end of the game --------------------------------------------------------------------

TEST_F(GameTest, TheThirdWrongNoteEndsTheGameMidQuestion) {
  GameLessonManager& game = OpenGameAndSettle(kQuizDay);
  StartGame(game);
  // One flag per note, so both answers are wrong and the three lives drop to one.
  PlayQuestion(game, {false, false});
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 2));
  const std::vector<HeardNote> heard = ListenToQuestion(game);
  ASSERT_EQ(heard.size(), 3u);
  AnswerNote(game, heard[0], false);
  const double ended = host().scene().clock().time;
  EXPECT_EQ(game.lifeQuota, 0);
  EXPECT_EQ(IconColor("Game-Ear3"), ColorHelper::RedColor);
  // Further keys are no answers while the end routine waits.
  host().RunFor(0.2);
  const size_t before = PlayedCount();
  AnswerNote(game, heard[1], true);
  // answerCounter starts again with each question, so 1 stands for the single answer given in this
  // second question.
  EXPECT_EQ(game.answerCounter, 1);
  EXPECT_EQ(PlayedCount(), before);

  // Draw 1 picks the tip expected below. It is queued after the deciding answer and before the 0.6
  // s wait ends, so the summary is what takes it.
  host().random().Queue({1});  // the losing tip
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::MoveSummary; }, 1));
  EXPECT_NEAR(host().scene().clock().time - ended, 0.6, 0.04);
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::Summary; }, 5));
  // The counter stays at the question the game ended in.
  EXPECT_EQ(Text("Game-Question-Counter-Text"), "2/5");
  EXPECT_EQ(Text("Lesson-Result-Headline"), "FAILED!");
  EXPECT_EQ(Text("Lesson-Result-Message"), "Try practicing in Training mode.");
  EXPECT_FLOAT_EQ(Find("Lesson-Result-Message")->label->fontSize, 32);
  EXPECT_FALSE(Shown("SummaryStarPanel"));
  EXPECT_TRUE(Shown("SummaryMissedStars")) << "three missed stars keep the card's star row";
  EXPECT_EQ(Find("SummaryBearImage")->image->picture, "Vevorer/5");
  EXPECT_FLOAT_EQ(Find("SummaryBearImage")->rect.localScale.x, 0.5f);
  EXPECT_FLOAT_EQ(Find("SummaryBearImage")->rect.localScale.y, 0.5f);
  // At half scale a drawn height of 300 means the picture's own rectangle is 600 high, so scale
  // and size have to change together.
  EXPECT_NEAR(Find("SummaryBearImage")->RootRect().size.y, 300, 0.01) << "drawn as large as the other moods";
  EXPECT_EQ(ImageColor("SummaryButton"), ColorHelper::RedColor);
  EXPECT_EQ(Find("SummaryButton-Text")->label->color, TextColors::White) << "text on Red is White";
  EXPECT_EQ(EffectsPlayed("Audio/negative"), 1);
  EXPECT_EQ(EffectsPlayed("Audio/positive"), 0);
  EXPECT_EQ(data().scoreData.score[kQuizDay], 0);
}

TEST_F(GameTest, SummariesFollowTheLivesLeft) {
  // A number of mistakes and the summary it must lead to. The game started with three lives, so
  // the score is 3 minus wrong.
  struct Row {
    int wrong;  // wrong first notes, one per question from the first
    std::string headline, message;
    float fontSize;
    // On the summary the stars turn red from the third one back, unlike the ears during the game,
    // which go from the first one on.
    std::vector<bool> redStars;
  };
  const Row rows[] = {
      {0, "BRAVO!", "You've mastered this quiz.", 35, {false, false, false}},
      {1, "CONGRATS!", "How about trying to achieve more stars?", 28, {false, false, true}},
      {2, "PASSED!", "Not bad but you can do better..", 35, {false, true, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.headline);
    host_.reset();  // a fresh install: no best score from the row before
    Start();
    data().scoreData.currentUnlock = kQuizDay;
    GameLessonManager& game = OpenGameAndSettle(kQuizDay);
    StartGame(game);
    for (int q = 0; q < 5; ++q) {
      SCOPED_TRACE("question " + std::to_string(q + 1));
      // The flag covers the question's first note. With wrong = 2 it is false for questions 1 and
      // 2 and true for the other three.
      PlayQuestion(game, {q >= row.wrong});
      // No countdown follows the fifth question, so waiting for one there would fail.
      if (q < 4) {
        ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 2));
      }
    }
    ASSERT_TRUE(RunUntil([&] { return Text("Game-Explain-Text") == "EXAM PASSED!"; }, 1));
    ASSERT_TRUE(RunUntil([&] { return game.state == GameState::Summary; }, 5));
    EXPECT_EQ(Text("Lesson-Result-Headline"), row.headline);
    EXPECT_EQ(Text("Lesson-Result-Message"), row.message);
    EXPECT_FLOAT_EQ(Find("Lesson-Result-Message")->label->fontSize, row.fontSize);
    EXPECT_EQ(Find("SummaryBearImage")->image->picture, "Vevorer/6");
    EXPECT_FLOAT_EQ(Find("SummaryBearImage")->rect.localScale.x, 1);
    EXPECT_EQ(ImageColor("SummaryButton"), ColorHelper::GreenColor);
    for (int s = 0; s < 3; ++s)
      EXPECT_EQ(IconColor("Lesson-Ear" + std::to_string(s + 1) + "-Result"),
                row.redStars[static_cast<size_t>(s)] ? ColorHelper::RedColor : ColorHelper::YellowColor)
          << "star " << s;
    EXPECT_EQ(EffectsPlayed("Audio/positive"), 1) << "the end routine ran once";
    EXPECT_EQ(data().scoreData.score[kQuizDay], 3 - row.wrong);
    // The summary saved what it shows.
    EXPECT_NE(host().store().GetString("ScoreJsonData", "").find("\"score\":[0,0,0," + std::to_string(3 - row.wrong)),
              std::string::npos);
  }
}

// --- leaving --------------------------------------------------------------------------------

TEST_F(GameTest, LeavingDuringAQuestionGoesBackToAFreshGameAndKeepsTheStatistics) {
  GameLessonManager& game = OpenGameAndSettle(kQuizDay);
  // Copied, because leaving shuffles noteReference again and the old order is needed for the
  // comparison.
  const std::vector<int> firstSequence = game.noteReference;
  StartGame(game);
  PlayQuestion(game, {false, true});
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 2));
  // Heard but left unanswered, so these three notes must not appear in the statistics.
  ListenToQuestion(game);

  host().Press("GameCloseButton");
  EXPECT_EQ(game.state, GameState::ExitMainGame);
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::ReadInstrunction; }, 5));
  EXPECT_EQ(game.lifeQuota, 3);
  // The first question is already dealt while the page still shows 0/5; the shown number moves to
  // 1 only when the game starts.
  EXPECT_EQ(game.questionCounter, 1);
  EXPECT_EQ(Text("Game-Question-Counter-Text"), "0/5");
  for (const char* ear : {"Game-Ear1", "Game-Ear2", "Game-Ear3"}) EXPECT_EQ(IconColor(ear), ColorHelper::YellowColor);
  EXPECT_NE(game.noteReference, firstSequence) << "shuffled anew";
  // Sorted copies compare the notes without their order, and noteReference itself stays as the
  // game has it.
  std::vector<int> a = game.noteReference, b = firstSequence;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b) << "the same notes";
  EXPECT_EQ(game.noteData.size(), 2u);
  EXPECT_FLOAT_EQ(Find("content-game-intro")->localPosition().x, 0);

  auto stored = DecodeProfileData(host().store().GetString("ProfileJsonData", ""));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->allPlayed, data().profileData.allPlayed);
  int asked = 0;
  for (int n : stored->allPlayed) asked += n;
  // Two answers were given before leaving, one wrong and one right, and both count as asked.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(data().scoreData.score[kQuizDay], 0);
}

TEST_F(GameTest, LeavingWhileTheEndRoutineWaitsRecordsNothing) {
  // The deciding answer, then the close button within the 0.6 s wait.
  for (bool failed : {true, false}) {
    SCOPED_TRACE(failed ? "the last life lost" : "the last question answered");
    host_.reset();
    Start();
    GameLessonManager& game = OpenGameAndSettle(kQuizDay);
    StartGame(game);
    for (int q = 0; q < 5 && !game.startEndTest; ++q) {
      // When failing, two lives go in the first question and the third on the first note of the
      // second. When passing, every flag is true and the loop runs through all five questions.
      PlayQuestion(game, {!failed, !failed, !failed});
      if (!game.startEndTest) {
        // The deciding answer is followed by the end routine and not by a countdown, so either one
        // ends the wait.
        ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion || game.startEndTest; }, 2));
      }
    }
    ASSERT_TRUE(RunUntil([&] { return game.startEndTest; }, 1));
    host().Press("GameCloseButton");
    // Far longer than the 0.6 s wait, so an end routine that had not been cancelled would have
    // recorded its score and played its sound by now.
    host().RunFor(3);
    EXPECT_EQ(game.state, GameState::ReadInstrunction);
    EXPECT_FALSE(game.startEndTest);
    EXPECT_EQ(data().scoreData.score[kQuizDay], 0);
    EXPECT_EQ(data().scoreData.currentUnlock, 0);
    EXPECT_EQ(EffectsPlayed("Audio/positive") + EffectsPlayed("Audio/negative"), 0);
    // A fresh game plays on as usual.
    StartGame(game);
    EXPECT_EQ(ListenToQuestion(game).size(), 2u);
  }
}

TEST_F(GameTest, LeaveInEveryState) {
  // The state Exit is called in, the state it must lead to, and whether the profile is written.
  struct Row {
    const char* where;
    GameState from;
    GameState to;
    bool saves;
  };
  // Exit does nothing while the tutorial is open or moving in. While the game page moves in it
  // saves but stays in that state, and the states of a running question lead to ExitMainGame
  // rather than Exit.
  const Row rows[] = {
      {"instruction page", GameState::ReadInstrunction, GameState::Exit, true},
      {"tutorial coming in", GameState::MoveTutorialPanel, GameState::MoveTutorialPanel, false},
      {"tutorial", GameState::Tutorial, GameState::Tutorial, false},
      {"countdown", GameState::CountdownQuestion, GameState::ExitMainGame, true},
      {"playing", GameState::PlayQuestion, GameState::ExitMainGame, true},
      {"answering", GameState::WaitAnwser, GameState::ExitMainGame, true},
      {"cooldown", GameState::CooldownBaby, GameState::ExitMainGame, true},
      {"summary", GameState::Summary, GameState::Exit, true},
      {"game page coming in", GameState::MoveMainGame, GameState::MoveMainGame, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.where);
    Start();
    GameLessonManager& game = OpenGameAndSettle(kQuizDay);
    // Set by hand instead of played up to, so each row tests only how Exit treats that state.
    game.state = row.from;
    // A marker text that any save overwrites. It is written after the game has opened, so only
    // Exit can be the one to replace it.
    host().store().SetString("ProfileJsonData", "untouched");
    game.Exit();
    EXPECT_EQ(game.state, row.to);
    EXPECT_EQ(host().store().GetString("ProfileJsonData", "") != "untouched", row.saves);
    if (row.from == GameState::Summary) {
      EXPECT_FALSE(Find("content-game-intro")->activeSelf());
    }
    host().scene().DestroyNow(&game.view());
  }
}

TEST_F(GameTest, TheTutorialPagesAndTheWayBackToTheMap) {
  GameLessonManager& game = OpenGameAndSettle(kQuizDay);
  host().Press("GameTutorialHelpButton");
  EXPECT_EQ(game.state, GameState::MoveTutorialPanel);
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::Tutorial; }, 5));
  EXPECT_NEAR(Find("GameTutorialPanel")->RootPosition().y, 0, 1e-3);
  host().Press("GameBackButton");
  EXPECT_EQ(game.state, GameState::Tutorial) << "the tutorial stays open";

  EXPECT_EQ(Text("GameTutorialPages"), game.tutorialPageTexts[0]);
  struct Page {
    const char* heading;
    const char* button;
    size_t text;
  };
  // What each press of the tutorial button leads to. The third press, on "OK!", puts the first
  // page back for the next visit and starts closing the panel.
  const Page pages[] = {{"TUTORIAL2", "NEXT", 1}, {"TUTORIAL3", "OK!", 2}, {"TUTORIAL1", "NEXT", 0}};
  for (const Page& page : pages) {
    SCOPED_TRACE(page.heading);
    host().Press("GameTutorialButton");
    EXPECT_EQ(Text("GameTutorialImage"), page.heading);
    EXPECT_EQ(Text("GameTutorialButtonText"), page.button);
    EXPECT_EQ(Text("GameTutorialPages"), game.tutorialPageTexts[page.text]);
  }
  EXPECT_EQ(game.state, GameState::ExitTutorial);
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::ReadInstrunction; }, 5));
  // The panel rests 1200 below its open position, and the keys of the instruction page work again.
  EXPECT_FLOAT_EQ(Find("GameTutorialPanel")->localPosition().y, -1200);
  EXPECT_TRUE(game.enableKeyboard);

  host().Press("GameBackButton");
  ASSERT_TRUE(RunUntil([&] { return !GameLessonManager::instance; }, 5));
  EXPECT_EQ(home().state, MainManager::MainState::ShowLessonNoteMenu);

  // The back key quits the app from the game too.
  GameLessonManager& again = OpenGameAndSettle(kQuizDay);
  EXPECT_EQ(again.state, GameState::ReadInstrunction);
  host().Back();
  host().Step();
  EXPECT_TRUE(host().device().QuitRequested());
}

}  // namespace
}  // namespace earwise::test
