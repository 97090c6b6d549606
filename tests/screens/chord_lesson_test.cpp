/*
 * Drives the chord lesson screen on the headless host and checks what a player would see and hear,
 * along with what is recorded and saved. A lesson glides in to ListenToChord, and the ready button
 * leads to the test, where PlayQuestion, WaitAnswer and CooldownBabyCooldown repeat until the
 * questions or the lives run out; MoveSummary, Summary and Exit follow. The helpers wait on those
 * states, so they must be called in that order: enter the test, answer, then wait for the next
 * question. Sounds are checked by noting the length of the played log and comparing what comes
 * after it. Tests that open several lessons destroy the panel or rebuild the host between them.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "chord_lesson_test_support.h"
#include "keyboard/explain_text.h"
#include "ui/contrast.h"

namespace earwise::test {
namespace {

// Adds key lookup, stored scores and whole test runs to the fixture that opens lessons and answers
// single questions.
class ChordLessonTest : public ChordLessonFixture {
 protected:
  // The spelling flag is static and outlives the host, so a test that sets it to flat would change
  // the chord names expected by whichever test runs next.
  void TearDown() override { KeybordNote::keyboardNoteFlat = false; }

  // A key of one of the two introduction keyboards.
  View& Key(const char* keyboard, int note) {
    // The note is 0 to 11 within the keyboard's own octave. The result of each lookup is
    // dereferenced unchecked, so both names must exist in the template.
    return *Find(keyboard)->FindDescendant("Key-" + std::string(NoteEnumName(note)));
  }
  // A key counts as lit when its name text is active; its colour is a separate sign and is
  // compared on its own where it matters.
  bool KeyLit(const char* keyboard, int note) {
    return Key(keyboard, note).FindDescendant("Key-" + std::string(NoteEnumName(note)) + "-Text")->activeSelf();
  }
  // Reads the saved score rather than the one in memory. It gives -1 when nothing decodable is
  // stored, which stays distinct from a stored score of 0; a day past the end of the list throws.
  int StoredScore(int day) {
    auto stored = DecodeScoreChordData(host().store().GetString("ScoreChordJsonData", ""));
    return stored ? stored->score.at(static_cast<size_t>(day)) : -1;
  }
  // Plays a whole test: `wrong` answers wrong at the given question numbers
  // (from 1), `timeOut` lets those run out; the rest are right.
  void PlayTest(LessonChordManager& lesson, const std::set<int>& wrong, const std::set<int>& timeOut = {}) {
    // Lives are checked before each question because a lost test ends early: with wrong answers at
    // 1, 2 and 3 the loop stops after question 3 of 10. The function returns void because the
    // ASSERT macros need that.
    for (int q = 1; q <= lesson.questionAmount && lesson.lifeQuota > 0; ++q) {
      SCOPED_TRACE("question " + std::to_string(q));
      if (timeOut.count(q)) {
        // The two-second countdown is waited out first, so the six seconds below cover only the
        // five-second answer time and leave one second to spare.
        WaitForQuestion(lesson);
        ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::CooldownBabyCooldown; }, 6));
        EXPECT_EQ(Text("Lesson-Explain-Text"), "TIME OUT!");
      } else {
        Answer(lesson, !wrong.count(q));
      }
      // After the last question or the last life no further countdown comes, so waiting for one
      // here would fail.
      if (q < lesson.questionAmount && lesson.lifeQuota > 0) NextQuestion(lesson);
    }
  }
};

// --- the introduction --------------------------------------------------------------------

TEST_F(ChordLessonTest, TheIntroductionShowsTheDaysTextPictureAndChords) {
  struct Row {
    int day;
    std::string picture;
    Vec2 size;
    bool movedToThirdPlace;
  };
  // On ordinary days the picture number is the day mod 3 plus 1: day 4 gives 1 + 1 = 2 and day 3
  // gives 0 + 1 = 1. Day 16 would give 2 by that rule, but as a quiz day it shows picture 4.
  const Row rows[] = {
      {16, "Vevorer/4", {300, 300}, false},  // a quiz day
      {5, "Vevorer/3", {300, 300}, true},    // 5 mod 3 = 2
      {4, "Vevorer/2", {240, 240}, false},   // at 0.8 of its size
      {3, "Vevorer/1", {300, 300}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("day " + std::to_string(row.day));
    LessonChordManager& lesson = OpenAndSettle(row.day);
    View* bear = Find("BearImageSprite");
    EXPECT_EQ(bear->image->picture, row.picture);
    EXPECT_FLOAT_EQ(bear->Size().x, row.size.x);
    EXPECT_FLOAT_EQ(bear->Size().y, row.size.y);
    if (row.movedToThirdPlace) {
      EXPECT_FLOAT_EQ(bear->localPosition().y, 180);
    }
    // The expected text goes through the same extraction as the screen's, so this checks that the
    // right day's text is shown, not how the extraction works.
    EXPECT_EQ(Text("Lesson-Home-Text"),
              ExtractExplainNoteString(data().lessonChordData.lessonInfo[static_cast<size_t>(row.day)].explainText));
    EXPECT_TRUE(Shown("ReadyButton"));
    // Arrived: on its place, ready for the test, no chord lit yet.
    EXPECT_FLOAT_EQ(Find("LessonChordPanel(Clone)")->rect.offsetMax().x, 0);
    EXPECT_EQ(Text("Question-Counter-Text"), "0/" + std::to_string(lesson.questionAmount));
    for (int n = 0; n < 12; ++n) EXPECT_FALSE(KeyLit("KeyboardOctave2", n) || KeyLit("KeyboardOctave3", n));
    // The panel has to go before the next row opens another, or a lookup by name could find this
    // one. The lesson reference is dead from here on.
    host().scene().DestroyNow(&lesson.view());
  }
}

// The chords are played one after another on the same screen with no reset between them, so this
// also proves that each chord darkens the keys of the one before.
TEST_F(ChordLessonTest, EveryChordSoundsWithItsNotesLitOnTheKeyboardOfTheirOctave) {
  LessonChordManager& lesson = OpenAndSettle(0);
  ASSERT_EQ(Chords().size(), 60u);
  for (int chord = 0; chord < 60; ++chord) {
    SCOPED_TRACE("chord " + std::to_string(chord) + " " + Chords()[static_cast<size_t>(chord)].sharpName);
    // The event log keeps growing, so its length now marks where this chord's events begin.
    const size_t before = host().audio().events.size();
    lesson.PlayChord(chord, true);
    std::vector<std::string> played;
    std::vector<int> outputs;
    for (size_t e = before; e < host().audio().events.size(); ++e)
      if (host().audio().events[e].kind == AudioEvent::Play) {
        played.push_back(host().audio().events[e].clip);
        outputs.push_back(host().audio().events[e].output);
      }
    EXPECT_EQ(played, ChordClips(chord));
    // Each of the three notes has an output of its own, in the order the chord lists them.
    EXPECT_EQ(outputs, (std::vector<int>{1, 2, 3}));

    std::set<int> low, high;
    // A note in octave 2 is stored as the bitwise complement of its number, a note in octave 3 as
    // the number itself. So -1 is the low C, since ~(-1) is 0, and 0 is the high C; a plain minus
    // sign could not tell those two apart.
    for (int v : Chords()[static_cast<size_t>(chord)].notes) (v < 0 ? low : high).insert(v < 0 ? ~v : v);
    for (int n = 0; n < 12; ++n) {
      SCOPED_TRACE("note " + std::to_string(n));
      EXPECT_EQ(KeyLit("KeyboardOctave2", n), low.count(n) == 1);
      EXPECT_EQ(KeyLit("KeyboardOctave3", n), high.count(n) == 1);
      const bool black = IsBlackKey(n);
      // Lighting moves the two kinds of key in opposite directions: a black key goes from 193 down
      // to 133, a white one from 173 up to 220.
      const Color lit2 = black ? Color::FromBytes(133, 133, 133) : Color::FromBytes(220, 220, 220);
      const Color dark2 = black ? Color::FromBytes(193, 193, 193) : Color::FromBytes(173, 173, 173);
      EXPECT_EQ(Key("KeyboardOctave2", n).image->color, low.count(n) ? lit2 : dark2);
      EXPECT_EQ(Key("KeyboardOctave3", n).image->color, high.count(n) ? lit2 : dark2);
    }
  }
}

// Day 0 holds chords 0, 1 and 4, so the button numbered 2 has to play chord 4 and not chord 2.
TEST_F(ChordLessonTest, AChordButtonPlaysItsChordAndTheLitKeysSoundInTheirOctave) {
  OpenAndSettle(0);  // C, Cm and Csus4
  const size_t before = PlayedCount();
  host().Tap("3ChordIntroPanel/Chord2");
  EXPECT_EQ(PlayedSince(before), ChordClips(4));
  // Csus4 is C, F and G in octave 3: those keys sound, the others are silent.
  const size_t keys = PlayedCount();
  // Of these, 4 is E, which Csus4 lacks. The low C pressed afterwards shares its name with a lit
  // key but lies on the other keyboard, so only two clips are expected from four presses.
  for (int n : {0, 4, 5}) host().PointerDown("KeyboardOctave3/" + KeyName(n));
  host().PointerDown("KeyboardOctave2/" + KeyName(0));
  EXPECT_EQ(PlayedSince(keys), (std::vector<std::string>{"Audio/piano/3/C", "Audio/piano/3/F"}));
}

// Names follow the spelling with the real signs (the chord list keeps "C#m"
// and "Bbm"), and every name is set at the buttons' 35 bold of the type
// scale (chord_label_fit_test.cpp measures that each fits).
TEST_F(ChordLessonTest, ChordNamesTakeTheSpellingAtTheButtonsSize) {
  LessonChordManager& lesson = OpenAndSettle(0);
  // One button's label is reused for every row, so each call has to replace the text left by the
  // row before.
  View* label = Find("3ChordIntroPanel")->FindDescendant("Chord0-Text");
  struct Row {
    int chord;
    bool flat;
    std::string text;
  };
  // Chord numbers run in fives per root, in the order major, minor, aug, dim, sus4. The natural
  // roots take 0 to 34 and the black keys start at 35: 48 is 45 + 3, the dim chord on F sharp.
  // Chord 39 appears twice to show both spellings of one chord.
  const Row rows[] = {
      {0, false, "C"},           {1, false, "Cm"},         {36, false, "C\u266Fm"},    {2, false, "Caug"},
      {56, true, "B\u266Dm"},    {57, true, "B\u266Daug"}, {39, false, "C\u266Fsus4"}, {39, true, "D\u266Dsus4"},
      {48, false, "F\u266Fdim"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The flag is read while the label is being set up, so it has to be in place before the call.
    KeybordNote::keyboardNoteFlat = row.flat;
    lesson.SetupLabelChordText(label, row.chord);
    EXPECT_EQ(label->label->text, row.text);
    EXPECT_FLOAT_EQ(label->label->fontSize, 35);
    EXPECT_TRUE(label->label->bold);
  }
  EXPECT_EQ(Chords()[36].sharpName, "C#m") << "the stored name keeps its number sign";
}

TEST_F(ChordLessonTest, TheDemonstrationPlaysEachChordOnceASecondThenOffersTheTest) {
  // No transition of the screen starts it; it runs when the state is set.
  LessonChordManager& lesson = OpenAndSettle(1);
  lesson.state = ChordState::AutoPlayNote;
  std::vector<double> times;
  const size_t before = PlayedCount();
  // The limit of 20 ends the loop if the demonstration keeps repeating its chords instead of
  // leaving its state.
  while (lesson.state == ChordState::AutoPlayNote && times.size() < 20) {
    const size_t count = PlayedCount();
    host().Step();
    // The three clips of a chord start within one frame and give a single entry, so four chords
    // make twelve clips but four times.
    if (PlayedCount() > count) times.push_back(host().scene().clock().time);
  }
  std::vector<std::string> expected;
  // The demonstration follows the unshuffled list, the same order as the introduction's buttons,
  // and not the order drawn for the questions.
  for (int chord : lesson.chordDataUnShuffle)
    for (const std::string& clip : ChordClips(chord)) expected.push_back(clip);
  EXPECT_EQ(PlayedSince(before), expected);
  ASSERT_EQ(times.size(), 4u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 1.0, 0.05);
  EXPECT_EQ(lesson.state, ChordState::ListenToChord);
  EXPECT_EQ(host().store().GetInt("hadPlayedChord1", 0), 1);
  EXPECT_TRUE(Shown("ReadyButton"));
}

TEST_F(ChordLessonTest, OperationsOutsideTheirStatesChangeNothing) {
  // Open is used without settling because the first checks need the panel still on its way in.
  LessonChordManager& lesson = Open(0);
  host().Press("ReadyButton");  // still gliding in
  EXPECT_EQ(lesson.state, ChordState::MoveLessonPanel);
  lesson.LoadLesson(3);
  EXPECT_EQ(lesson.dateNumber, 0) << "a running lesson is not restarted";
  ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::ListenToChord; }, 10));
  // An answer is accepted only in WaitAnswer, so one sent during the introduction must leave the
  // state alone.
  lesson.SendingAnwser(0);
  EXPECT_EQ(lesson.state, ChordState::ListenToChord);

  // Leaving in a state without a way out only saves the statistics.
  const ChordState still[] = {ChordState::Waiting,        ChordState::MoveLessonPanel, ChordState::MoveLessonTest,
                              ChordState::ExitLessonTest, ChordState::MoveSummary,     ChordState::Exit};
  for (ChordState s : still) {
    SCOPED_TRACE(static_cast<int>(s));
    // The key is removed first, so finding it afterwards proves that this very call to Exit saved
    // the statistics.
    host().store().DeleteKey("ProfileChordJsonData");
    lesson.state = s;
    lesson.Exit();
    EXPECT_EQ(lesson.state, s);
    EXPECT_TRUE(host().store().HasKey("ProfileChordJsonData"));
  }
}

TEST_F(ChordLessonTest, TheBackKeyQuitsInEveryState) {
  LessonChordManager& lesson = OpenAndSettle(0);
  // The loop reaches every state only while the enumerators count up from 0 without gaps and Exit
  // stays the last of them.
  for (int s = 0; s <= static_cast<int>(ChordState::Exit); ++s) {
    SCOPED_TRACE(s);
    // A back press may close the lesson, which would leave the reference dangling, so the instance
    // is checked before the state is written.
    if (!LessonChordManager::instance) break;
    lesson.state = static_cast<ChordState>(s);
    // Cleared on every pass, or the request from the previous state would satisfy the check for
    // this one.
    host().device().quitRequested = false;
    host().Back();
    EXPECT_TRUE(RunUntil([&] { return host().device().QuitRequested(); }, 0.1));
  }
}

TEST_F(ChordLessonTest, ADayWhoseChordListIsBrokenDoesNotOpenAndHandsTheMapBack) {
  // The four lists fail in different ways: an entry that is no number, an empty entry between two
  // spaces, a chord just past the highest number 59, and no entries at all.
  for (const std::string& orders :
       {std::string("0 x 4"), std::string("0  4"), std::string("0 1 60"), std::string("")}) {
    SCOPED_TRACE("\"" + orders + "\"");
    // The catalog in memory is changed before the lesson opens, because the list is checked while
    // the day loads.
    data().lessonChordData.lessonInfo[0].chordOrders = orders;
    const std::string scores = host().store().GetString("ScoreChordJsonData", "");
    const size_t errors = host().log().errors.size();
    Open(0);
    host().Step();
    EXPECT_EQ(LessonChordManager::instance.get(), nullptr);
    // Open put the home screen into LessonChordMode, so finding the menu state here means the
    // refused lesson set it back.
    EXPECT_EQ(home().state, MainManager::MainState::ShowLessonChordMenu);
    // Exactly one more error is expected for each refused day, and it has to name the field at
    // fault.
    ASSERT_EQ(host().log().errors.size(), errors + 1);
    EXPECT_NE(host().log().errors.back().find("chordOrders"), std::string::npos) << host().log().errors.back();
    EXPECT_EQ(host().store().GetString("ScoreChordJsonData", ""), scores);
  }
}

// --- chords, questions and panels ------------------------------------------------------------

TEST_F(ChordLessonTest, EachChordSetSizeHasItsPanels) {
  struct Row {
    int day;
    const char* introPanel;
    std::vector<int> introChords;  // chord of each intro button
    const char* answerPanel;
    bool answersAreTheChords;  // else five "?"
  };
  std::vector<int> twelve;
  // The major chord on each of the twelve semitones going up from C. The black keys' roots start
  // at 35, so they fall between the naturals: C is 0, C sharp 35, D 5, D sharp 40.
  for (int p : {0, 35, 5, 40, 10, 15, 45, 20, 50, 25, 55, 30}) twelve.push_back(p);
  // Days 9, 16 and 41 are quiz days: their introduction has one button for each root, playing its
  // major chord, and their answer buttons stay unnamed until a question is asked. Day 9 has ten
  // chords on two roots, hence only the buttons 0 and 20.
  const Row rows[] = {
      {0, "3ChordIntroPanel", {0, 1, 4}, "3ChordIntroPanelTest", true},
      {1, "4ChordIntroPanel", {0, 1, 2, 3}, "4ChordIntroPanelTest", true},
      {2, "5ChordIntroPanel", {0, 1, 2, 3, 4}, "5ChordIntroPanelTest", true},
      {9, "2ChordIntroPanel", {0, 20}, "5ChordIntroPanelTest", false},
      {16, "3ChordIntroPanel", {5, 25, 10}, "5ChordIntroPanelTest", false},
      {41, "12ChordIntroPanel", twelve, "5ChordIntroPanelTest", false},
  };
  const char* intros[] = {"2ChordIntroPanel", "3ChordIntroPanel", "4ChordIntroPanel", "5ChordIntroPanel",
                          "12ChordIntroPanel"};
  const char* answers[] = {"3ChordIntroPanelTest", "4ChordIntroPanelTest", "5ChordIntroPanelTest"};
  for (const Row& row : rows) {
    SCOPED_TRACE("day " + std::to_string(row.day));
    LessonChordManager& lesson = OpenAndSettle(row.day);
    // All the panels are looked at, not just the expected one, so a second panel left showing
    // fails too.
    for (const char* panel : intros)
      EXPECT_EQ(Find(panel)->activeSelf(), std::string(panel) == row.introPanel) << panel;
    for (const char* panel : answers)
      EXPECT_EQ(Find(panel)->activeSelf(), std::string(panel) == row.answerPanel) << panel;

    std::vector<std::string> names;
    for (int chord : row.introChords) names.push_back(Name(chord));
    EXPECT_EQ(ButtonLabels(Find(row.introPanel)), names);
    for (size_t b = 0; b < row.introChords.size(); ++b) {
      const size_t before = PlayedCount();
      host().Tap(std::string(row.introPanel) + "/Chord" + std::to_string(b));
      EXPECT_EQ(PlayedSince(before), ChordClips(row.introChords[b])) << "button " << b;
    }
    const std::vector<std::string> unknown(5, "?");
    EXPECT_EQ(ButtonLabels(Find(row.answerPanel)), row.answersAreTheChords ? names : unknown);
    host().scene().DestroyNow(&lesson.view());
  }
}

TEST_F(ChordLessonTest, QuestionsShareTheChordsEvenlyAndNeverRepeatANeighbour) {
  for (uint32_t seed : {1u, 2u, 3u, 7u, 42u, 99u, 1234u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The questions are drawn while the lesson loads, so the seed has to be set before Open.
    host().random().Reseed(seed);
    LessonChordManager& lesson = Open(1);  // four chords, ten questions
    ASSERT_EQ(lesson.chordQuestionData.size(), 10u);
    for (size_t i = 1; i < lesson.chordQuestionData.size(); ++i)
      EXPECT_NE(lesson.chordQuestionData[i], lesson.chordQuestionData[i - 1]) << "at " << i;
    for (int c : lesson.chordQuestionData) EXPECT_TRUE(c >= 0 && c <= 3);

    // Before the question shuffle: two chords thrice and two twice.
    lesson.chordQuestionData.clear();
    // Deals the questions again without the final shuffle. The chords are reshuffled at 0, 4 and
    // 8, so ten questions are two full rounds of four plus two more, and two chords come up a
    // third time.
    for (int i = 0; i < 10; ++i) {
      if (i % 4 == 0) lesson.ShuffleChordData();
      lesson.chordQuestionData.push_back(lesson.chordData[static_cast<size_t>(i % 4)]);
    }
    std::map<int, int> counts;
    for (int c : lesson.chordQuestionData) ++counts[c];
    std::vector<int> shares;
    for (const auto& [chord, n] : counts) shares.push_back(n);
    // Which chords get the third turn depends on the seed, so the shares are sorted and compared
    // without regard to the chord.
    std::sort(shares.begin(), shares.end());
    EXPECT_EQ(shares, (std::vector<int>{2, 2, 3, 3}));

    // Every chord leaves its place in a chord shuffle.
    const std::vector<int> before = lesson.chordData;
    // No chord may keep its place, which is stricter than a plain shuffle, where some may stay
    // where they were.
    lesson.ShuffleChordData();
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NE(lesson.chordData[i], before[i]);
    host().scene().DestroyNow(&lesson.view());
  }
}

TEST_F(ChordLessonTest, QuizChoicesAreFiveSortedChordsWithTheRightOneAndNeverThePreviousOne) {
  for (uint32_t seed : {1u, 5u, 77u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    host().random().Reseed(seed);
    LessonChordManager& lesson = OpenAndSettle(9);  // ten chords on C and G
    EnterTest(lesson);
    for (int q = 1; q <= lesson.questionAmount; ++q) {
      SCOPED_TRACE("question " + std::to_string(q));
      WaitForQuestion(lesson);
      // This refers to the lesson's own list, so it is read only before the answer is given and is
      // taken afresh for each question.
      const std::vector<int>& choices = lesson.randomAwnserList;
      ASSERT_EQ(choices.size(), 5u);
      EXPECT_TRUE(std::is_sorted(choices.begin(), choices.end()));
      EXPECT_EQ(std::set<int>(choices.begin(), choices.end()).size(), 5u);
      EXPECT_EQ(std::count(choices.begin(), choices.end(), lesson.currentAnswer), 1);
      // The previous answer is barred from the choices unless it is also the present one, because
      // the right chord must be among them.
      if (lesson.oldAwnser != lesson.currentAnswer) {
        EXPECT_EQ(std::count(choices.begin(), choices.end(), lesson.oldAwnser), 0);
      }
      for (int c : choices)
        EXPECT_TRUE(std::count(lesson.chordDataUnShuffle.begin(), lesson.chordDataUnShuffle.end(), c));
      std::vector<std::string> names;
      for (int c : choices) names.push_back(Name(c));
      // The choices are sorted and fill the buttons from the first on, so the place of the right
      // answer gives no hint beyond its pitch order.
      EXPECT_EQ(ButtonLabels(AnswerPanel()), names);
      Answer(lesson, true);
      EXPECT_EQ(ButtonLabels(AnswerPanel()), std::vector<std::string>(5, "?")) << "between questions";
      if (q < lesson.questionAmount) NextQuestion(lesson);
    }
    host().scene().DestroyNow(&lesson.view());
  }
}

TEST_F(ChordLessonTest, TooFewChordsForFiveChoicesShowWhatThereIsInsteadOfHanging) {
  data().lessonChordData.lessonInfo[9].chordOrders = "0 1 2 3 4 20 21 22 23 24";
  LessonChordManager& lesson = OpenAndSettle(9);
  // Chord 2 is the previous answer and drops out, which leaves only 0 and 1 for five places. The
  // choice has to stop there, with the last three buttons still reading "?".
  lesson.chordDataUnShuffle = {0, 1, 2};  // a set the catalog would refuse
  lesson.currentAnswer = 1;
  lesson.oldAwnser = 2;
  lesson.RandomChoiceForQuizMode();
  EXPECT_EQ(lesson.randomAwnserList, (std::vector<int>{0, 1}));
  EXPECT_EQ(ButtonLabels(Find("5ChordIntroPanelTest")), (std::vector<std::string>{"C", "Cm", "?", "?", "?"}));
}

// Buttons wired again on every entry would run their action twice, so the second visit to the test
// counts sounds, answers and questions.
TEST_F(ChordLessonTest, AfterLeavingAndEnteringAgainEachButtonRunsOneAction) {
  LessonChordManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  Answer(lesson, true);
  host().Press("TestCloseButton");
  ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::ListenToChord; }, 5));
  EnterTest(lesson);

  size_t before = PlayedCount();
  host().Press("3ChordIntroPanel/Chord1");
  EXPECT_EQ(PlayedSince(before), ChordClips(1)) << "played once";
  WaitForQuestion(lesson);
  before = PlayedCount();
  // A copy, since the lesson changes the original when the answer comes in.
  const std::vector<int> allBefore = data().profileChordData.allPlayed;
  host().Press("3ChordIntroPanelTest/Chord0");
  EXPECT_EQ(PlayedSince(before), ChordClips(0));
  int answered = 0;
  // Summed over all the chords, because the one being asked is random; a doubled press would make
  // the total 2.
  for (size_t c = 0; c < allBefore.size(); ++c) answered += data().profileChordData.allPlayed[c] - allBefore[c];
  EXPECT_EQ(answered, 1) << "one answer";
  EXPECT_EQ(lesson.questionCounter, 2);
}

// --- the test ------------------------------------------------------------------------------------

TEST_F(ChordLessonTest, APerfectTestOfFourChordsEarnsThreeStarsAndSavesWhenTheSummaryArrives) {
  data().scoreChordData.unlockList = {1};
  LessonChordManager& lesson = OpenAndSettle(1);
  EnterTest(lesson);
  EXPECT_EQ(Text("Question-Counter-Text"), "1/10");
  for (int q = 1; q <= 10; ++q) {
    SCOPED_TRACE("question " + std::to_string(q));
    // Each chord sounds when the two-second countdown has run.
    const double start = host().scene().clock().time;
    const size_t before = PlayedCount();
    WaitForQuestion(lesson);
    EXPECT_NEAR(host().scene().clock().time - start, 2.0, 0.05);
    EXPECT_EQ(PlayedSince(before), ChordClips(lesson.currentAnswer));
    EXPECT_EQ(Text("Lesson-CountDown-Text"), "?");
    EXPECT_EQ(Text("Lesson-Explain-Text"), "Guess this CHORD?");
    Answer(lesson, true);
    EXPECT_EQ(Text("Question-Counter-Text"), std::to_string(q) + "/10");
    EXPECT_EQ(Text("Lesson-Explain-Text"), "Correct");
    EXPECT_EQ(Text("Lesson-CountDown-Text"), Name(lesson.currentAnswer));
    if (q < 10) NextQuestion(lesson);
  }
  // The end routine waits one second after the last answer before the summary moves, so 1.2
  // seconds is just enough.
  ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::MoveSummary; }, 1.2));
  // The score is in memory as soon as the summary starts to move, but reaches the store only on
  // arrival. StoredScore gives -1 in between because nothing has been saved yet.
  EXPECT_EQ(data().scoreChordData.score[1], 3);
  EXPECT_EQ(StoredScore(1), -1) << "saved only once the summary has arrived";
  ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::Summary; }, 3));
  EXPECT_EQ(StoredScore(1), 3);
  EXPECT_EQ(Text("Lesson-Result-Headline"), "BRAVO!");
  EXPECT_EQ(Text("Lesson-Result-Message"), "You've mastered C Aug and Dim.");
  EXPECT_FLOAT_EQ(Find("Lesson-Result-Message")->label->fontSize, 35);
  EXPECT_EQ(Find("SummaryBearImage")->image->picture, "Vevorer/6");
  for (const char* star : {"Lesson-Ear1-Result", "Lesson-Ear2-Result", "Lesson-Ear3-Result"})
    EXPECT_EQ(IconColor(star), ColorHelper::YellowColor) << star;
  EXPECT_EQ(Find("SummaryButton")->image->color, ColorHelper::GreenColor);
  EXPECT_EQ(PlayedSince(0).back(), "Audio/positive");
}

TEST_F(ChordLessonTest, SummariesFollowTheLivesLeft) {
  struct Row {
    const char* what;
    std::set<int> wrong, timeOut;
    std::string headline;
    std::string message;  // empty: a losing tip
    float fontSize;
    std::vector<bool> redLives, redStars;
    int score;
  };
  // Three lives less the mistakes give the score, and a time-out costs as much as a wrong answer.
  // Lost lives turn red from the left, missed stars from the right: one mistake reddens the first
  // life and the third star. The losing row lists no stars because their panel is hidden.
  const Row rows[] = {
      {"one wrong", {4}, {}, "CONGRATS!", "How about trying to achieve more stars?", 28, {1, 0, 0}, {0, 0, 1}, 2},
      {"a wrong answer and a time-out",
       {1},
       {2},
       "PASSED!",
       "Not bad but you can do better..",
       35,
       {1, 1, 0},
       {0, 1, 1},
       1},
      {"three wrong", {1, 2, 3}, {}, "FAILED!", "", 32, {1, 1, 1}, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Scores and statistics of the row before would carry over, so the host is rebuilt. Mode has
    // to be set again because SetUp ran only for the first host.
    host_.reset();  // a fresh install
    Start();
    home().Mode = 1;
    LessonChordManager& lesson = OpenAndSettle(0);
    EnterTest(lesson);
    PlayTest(lesson, row.wrong, row.timeOut);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(IconColor("Lesson-Ear" + std::to_string(i + 1)),
                row.redLives[static_cast<size_t>(i)] ? ColorHelper::RedColor : ColorHelper::YellowColor);
    ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::Summary; }, 5));
    EXPECT_EQ(Text("Lesson-Result-Headline"), row.headline);
    EXPECT_FLOAT_EQ(Find("Lesson-Result-Message")->label->fontSize, row.fontSize);
    EXPECT_EQ(data().scoreChordData.score[0], row.score);
    if (row.score == 0) {
      EXPECT_EQ(Text("Question-Counter-Text"), "3/10") << "the test ends with the last life";
      // The tip is not fixed, so it only has to be one of the lesson's list.
      EXPECT_NE(std::find(lesson.losingTips.begin(), lesson.losingTips.end(), Text("Lesson-Result-Message")),
                lesson.losingTips.end());
      EXPECT_FALSE(Shown("SummaryStarPanel"));
      EXPECT_TRUE(Shown("SummaryMissedStars")) << "three missed stars keep the card's star row";
      EXPECT_EQ(Find("SummaryBearImage")->image->picture, "Vevorer/5");
      EXPECT_FLOAT_EQ(Find("SummaryBearImage")->rect.localScale.x, 0.5f);
      EXPECT_EQ(Find("SummaryButton")->image->color, ColorHelper::RedColor);
      EXPECT_EQ(Find("SummaryButton-Text")->label->color, TextColors::White) << "text on Red is White";
      EXPECT_EQ(PlayedSince(0).back(), "Audio/negative");
      continue;
    }
    EXPECT_EQ(Text("Lesson-Result-Message"), row.message);
    EXPECT_FALSE(Shown("SummaryMissedStars"));
    EXPECT_EQ(Find("SummaryBearImage")->image->picture, "Vevorer/3") << "the template's picture stays";
    for (int s = 0; s < 3; ++s)
      EXPECT_EQ(IconColor("Lesson-Ear" + std::to_string(s + 1) + "-Result"),
                row.redStars[static_cast<size_t>(s)] ? ColorHelper::RedColor : ColorHelper::YellowColor)
          << "star " << s;
  }
}

TEST_F(ChordLessonTest, AnUnansweredQuestionTimesOutAfterFiveSecondsWithTheChordNamed) {
  LessonChordManager& lesson = OpenAndSettle(1);
  EnterTest(lesson);
  WaitForQuestion(lesson);
  const int asked = lesson.currentAnswer;
  // Taken after the question has sounded, so the clips found later are the chord played a second
  // time when the time runs out.
  const size_t before = PlayedCount();
  // Just short of the five seconds, so the state must still be waiting; the 0.3 seconds allowed
  // below then carry the clock past the limit to 5.2.
  host().RunFor(4.9);
  EXPECT_EQ(lesson.state, ChordState::WaitAnswer);
  EXPECT_NEAR(Find("Lesson-CountDown-Image")->image->fillAmount, 4.9 / 5, 0.02) << "the ring fills while waiting";
  ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::CooldownBabyCooldown; }, 0.3));
  EXPECT_EQ(Text("Lesson-Explain-Text"), "TIME OUT!");
  EXPECT_EQ(Text("Lesson-CountDown-Text"), Name(asked));
  EXPECT_EQ(PlayedSince(before), ChordClips(asked));
  EXPECT_EQ(lesson.lifeQuota, 2);
  // The ring refills over the one-second cooldown.
  host().RunFor(0.5);
  EXPECT_NEAR(Find("Lesson-CountDown-Image")->image->fillAmount, 1.0, 0.05);
}

TEST_F(ChordLessonTest, AQuizQuestionWaitsWithAnEmptyRingForAsLongAsItTakes) {
  LessonChordManager& lesson = OpenAndSettle(16);
  EnterTest(lesson);
  WaitForQuestion(lesson);
  // Six times the limit of an ordinary question, with no life lost. The wrong answer afterwards
  // shows that the question is still open and that mistakes do cost a life.
  host().RunFor(30);
  EXPECT_EQ(lesson.state, ChordState::WaitAnswer);
  EXPECT_EQ(lesson.lifeQuota, 3);
  EXPECT_NEAR(Find("Lesson-CountDown-Image")->image->fillAmount, 0, 1e-4);
  Answer(lesson, false);
  EXPECT_EQ(lesson.lifeQuota, 2);
}

TEST_F(ChordLessonTest, PressesDuringTheCountdownAndTheCooldownAreIgnored) {
  LessonChordManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  const std::vector<int> allBefore = data().profileChordData.allPlayed;
  size_t before = PlayedCount();
  host().Press("3ChordIntroPanelTest/Chord0");
  EXPECT_EQ(lesson.state, ChordState::PlayQuestion);
  EXPECT_EQ(PlayedCount(), before);
  Answer(lesson, true);
  // Counted again because the accepted answer makes a sound of its own, which must not be mistaken
  // for one from the ignored press.
  before = PlayedCount();
  host().Press("3ChordIntroPanelTest/Chord1");
  EXPECT_EQ(PlayedCount(), before);
  int answered = 0;
  for (size_t c = 0; c < allBefore.size(); ++c) answered += data().profileChordData.allPlayed[c] - allBefore[c];
  EXPECT_EQ(answered, 1);
}

TEST_F(ChordLessonTest, TheButtonOfAnAnswerFlashesGreenWhenRightAndRedWhenWrong) {
  LessonChordManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  for (bool right : {true, false}) {
    SCOPED_TRACE(right ? "right" : "wrong");
    WaitForQuestion(lesson);
    // Day 0 has chords 0, 1 and 4, so a wrong name is on a button in every case: 1 when 0 is
    // asked, 0 otherwise.
    const std::string name = right ? Name(lesson.currentAnswer) : Name(lesson.currentAnswer == 0 ? 1 : 0);
    std::vector<std::string> labels = ButtonLabels(AnswerPanel());
    // The place of the name among the labels is also the number in the button's name.
    View* button = Find("3ChordIntroPanelTest")
                       ->Find("Chord" + std::to_string(std::find(labels.begin(), labels.end(), name) - labels.begin()));
    const Color resting = button->image->color;
    ASSERT_TRUE(PressAnswer(name));
    host().RunFor(0.3);
    const Color flash = right ? ColorHelper::GreenColor : ColorHelper::RedColor;
    // Pulses fade in frame by frame, so the colour comes close to its target.
    EXPECT_NEAR(button->image->color.r, flash.r, 0.08);
    EXPECT_NEAR(button->image->color.g, flash.g, 0.08);
    host().RunFor(0.8);
    EXPECT_EQ(button->image->color, resting) << "back to its own colour";
    // By now 1.1 seconds have passed since the press, so the one-second cooldown is over, but the
    // two-second countdown is still running and can be waited for.
    NextQuestion(lesson);
  }
}

TEST_F(ChordLessonTest, EveryAnswerCountsForItsChord) {
  const std::vector<int> allBefore = data().profileChordData.allPlayed;
  const std::vector<int> rightBefore = data().profileChordData.rightPlayed;
  LessonChordManager& lesson = OpenAndSettle(2);
  EnterTest(lesson);
  std::vector<int> all(60, 0), right(60, 0);
  const bool answers[] = {true, false, true, true};
  for (size_t q = 0; q < 4; ++q) {
    Answer(lesson, answers[q]);
    // Counted before moving on, while currentAnswer still holds the question just answered. A
    // wrong answer counts for the chord that was asked, not for the one pressed.
    ++all[static_cast<size_t>(lesson.currentAnswer)];
    if (answers[q]) ++right[static_cast<size_t>(lesson.currentAnswer)];
    NextQuestion(lesson);
  }
  // All sixty chords are compared, so a count given to a chord that was not asked shows up as
  // well.
  for (size_t c = 0; c < 60; ++c) {
    SCOPED_TRACE("chord " + std::to_string(c));
    EXPECT_EQ(data().profileChordData.allPlayed[c], allBefore[c] + all[c]);
    EXPECT_EQ(data().profileChordData.rightPlayed[c], rightBefore[c] + right[c]);
  }
}

TEST_F(ChordLessonTest, TheSummaryNamesTheLessonInTheCurrentSpelling) {
  for (bool flat : {true, false}) {
    SCOPED_TRACE(flat ? "flat" : "sharp");
    host_.reset();
    Start();
    KeybordNote::keyboardNoteFlat = flat;
    data().scoreChordData.unlockList = {24};
    LessonChordManager& lesson = OpenAndSettle(24);
    EnterTest(lesson);
    // The message naming the lesson belongs to three stars, so every question has to be answered
    // correctly.
    PlayTest(lesson, {});
    ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::Summary; }, 5));
    EXPECT_EQ(Text("Lesson-Result-Message"),
              flat ? "You've mastered D\u266D Major Minor Sus4." : "You've mastered C\u266F Major Minor Sus4.");
  }
}

// --- leaving -----------------------------------------------------------------------------------------

TEST_F(ChordLessonTest, LeavingAQuestionBringsTheIntroductionBackWithANewOrderAndFullLives) {
  LessonChordManager& lesson = OpenAndSettle(1);
  EnterTest(lesson);
  Answer(lesson, false);
  NextQuestion(lesson);
  WaitForQuestion(lesson);
  host().Press("TestCloseButton");
  EXPECT_EQ(lesson.state, ChordState::ExitLessonTest);
  ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::ListenToChord; }, 5));
  EXPECT_FLOAT_EQ(Find("content-lesson")->localPosition().x, 0);
  EXPECT_EQ(lesson.lifeQuota, 3);
  EXPECT_EQ(Text("Question-Counter-Text"), "0/10");
  for (const char* ear : {"Lesson-Ear1", "Lesson-Ear2", "Lesson-Ear3"})
    EXPECT_EQ(IconColor(ear), ColorHelper::YellowColor);
  EXPECT_EQ(lesson.chordQuestionData.size(), 10u);
  // The answers so far are kept; the result is not.
  auto stored = DecodeProfileChordData(host().store().GetString("ProfileChordJsonData", ""));
  // An assertion rather than an expectation, because the next line reads through the optional.
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->allPlayed, data().profileChordData.allPlayed);
  EXPECT_EQ(data().scoreChordData.score[1], 0);

  EnterTest(lesson);
  EXPECT_EQ(Text("Question-Counter-Text"), "1/10");
  // Entering again starts from the first question of the new order, not from the one that was
  // left.
  EXPECT_EQ(lesson.currentAnswer, lesson.chordQuestionData[0]);
}

TEST_F(ChordLessonTest, LeavingWhileTheDecidingAnswerWaitsRecordsNothing) {
  LessonChordManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  PlayTest(lesson, {1, 2, 3});
  ASSERT_EQ(lesson.lifeQuota, 0);
  host().RunFor(0.5);  // inside the end routine's one-second wait
  host().Press("TestCloseButton");
  // Long enough for the rest of the one-second wait and the glide back, so an end routine that was
  // still running would have brought up its summary by now.
  host().RunFor(3);
  EXPECT_EQ(lesson.state, ChordState::ListenToChord);
  EXPECT_FLOAT_EQ(Find("SummaryPanel")->localPosition().x, 640) << "no summary over the introduction";
  EXPECT_EQ(data().scoreChordData.score[0], 0);
  EXPECT_TRUE(data().scoreChordData.unlockList.empty());
  EXPECT_EQ(Text("Lesson-Result-Headline"), "BRAVO!") << "the template's text: nothing was prepared";
}

TEST_F(ChordLessonTest, LeavingTheSummaryGlidesOutWithTheIntroductionHidden) {
  LessonChordManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  PlayTest(lesson, {1, 2, 3});
  ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::Summary; }, 5));
  host().Press("SummaryButton");
  EXPECT_EQ(lesson.state, ChordState::Exit);
  // The introduction lies on the same panel as the summary, so it has to be hidden or it would
  // show while the panel glides out.
  EXPECT_FALSE(Find("content-lesson")->activeSelf());
  // The lesson is destroyed at the end of the glide, so the wait looks at the static instance and
  // the reference is not used again.
  ASSERT_TRUE(RunUntil([&] { return !LessonChordManager::instance; }, 5));
  EXPECT_EQ(home().state, MainManager::MainState::ShowLessonChordMenu);
  EXPECT_EQ(home().mainCanvas->Find("LessonChordPanel(Clone)"), nullptr);
}

}  // namespace
}  // namespace earwise::test
