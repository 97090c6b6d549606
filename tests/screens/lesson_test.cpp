/*
 * Plays note lessons from opening to summary on a headless host with a simulated clock, and checks
 * what is heard, shown, scored and stored. A typical test sets the unlocked day or a stored value,
 * opens a day, runs time until the lesson reaches a wanted state, presses keys and compares the
 * clips logged since a saved count. Stored values go in before the step that reads them: the sound
 * type before Start, the hadPlayed flag before the lesson opens. Results reach the records in
 * memory first and the store later, and the tests tell the two apart.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lesson_test_support.h"

namespace earwise::test {
namespace {

// Semitones counted from C. The same numbers serve as note values and as indexes into the
// twelve-entry count arrays below.
constexpr int C = 0, E = 4, G = 7;

class LessonTest : public LessonFixture {
 protected:
  // Pulses fade in steps of a frame, so a pulsed colour is only close to its target.
  static bool NearColor(Color a, Color b) {
    // With channels running from 0 to 1, 0.08 is about 20 steps of 255.
    return std::abs(a.r - b.r) < 0.08f && std::abs(a.g - b.g) < 0.08f && std::abs(a.b - b.b) < 0.08f;
  }
  // Answers the current question right (or with `wrongNote` when given) and
  // waits for the cooldown.
  void Answer(LessonManager& lesson, bool right) {
    // An ASSERT that fails in this helper returns from the helper alone; the calling test carries
    // on.
    WaitForQuestion(lesson);
    // The note is read from the log and then compared with currentAnswer, so the note announced
    // and the note graded are shown to be the same.
    const int asked = LoggedNote();
    ASSERT_EQ(asked, lesson.currentAnswer);
    int pressed = asked;
    // A wrong press must still be a key of the lesson, since greyed-out keys do not count as
    // answers. The loop keeps the last lesson note that differs: on day 0, with C and G, an asked
    // G gives C.
    if (!right)
      for (int n : lesson.noteDataUnShuffle)
        if (n != asked) pressed = n;
    PressTestKey(pressed);
    ASSERT_EQ(lesson.state, LessonState::CooldownBabyCooldown);
  }
};

// --- the introduction and the demonstration -----------------------------------------

TEST_F(LessonTest, NewestLessonDemonstratesOnceOnItsLightingKeysThenOffersTheTest) {
  LessonManager& lesson = Open(0);
  EXPECT_FALSE(Shown("ReadyButton")) << "the ready button waits for the demonstration";
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::AutoPlayNote; }, 5));
  const size_t before = PlayedCount();
  // Taken in the frame the demonstration state is first seen, so the delay measured below starts
  // there.
  const double start = host().scene().clock().time;

  // Day 0 is C and G: octave 3, one a second, the first after half a second.
  ASSERT_TRUE(RunUntil([&] { return PlayedCount() > before; }, 2));
  EXPECT_NEAR(host().scene().clock().time - start, 0.5, 0.05);
  EXPECT_EQ(PlayedSince(before), std::vector<std::string>{"Audio/piano/3/C"});
  // The key lights green while its note sounds.
  host().RunFor(0.3);
  EXPECT_TRUE(NearColor(Find("KeyboardIntro")->FindDescendant("Key-C")->image->color, ColorHelper::GreenColor));

  const double first = host().scene().clock().time;
  ASSERT_TRUE(RunUntil([&] { return PlayedCount() > before + 1; }, 2));
  // The clock was read after the 0.3 seconds spent on the colour check, so 0.7 of the one-second
  // gap remains.
  EXPECT_NEAR(host().scene().clock().time - first, 1.0 - 0.3, 0.06);
  EXPECT_EQ(PlayedSince(before), (std::vector<std::string>{"Audio/piano/3/C", "Audio/piano/3/G"}));

  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 3));
  // This stored flag is what makes the second opening below skip the demonstration.
  EXPECT_EQ(host().store().GetInt("hadPlayed0", 0), 1);
  EXPECT_TRUE(Shown("ReadyButton"));
  EXPECT_EQ(PlayedCount(), before + 2) << "each note once";

  // Leaving and opening it again: straight to free playing, nothing played.
  host().Press("BackButton");
  // The instance turning empty means the screen is gone; the lesson reference must not be used
  // from here on.
  ASSERT_TRUE(RunUntil([&] { return !LessonManager::instance; }, 5));
  EXPECT_EQ(home().state, MainManager::MainState::ShowLessonNoteMenu);
  LessonManager& again = Open(0);
  EXPECT_TRUE(Shown("ReadyButton"));
  ASSERT_TRUE(RunUntil([&] { return again.state == LessonState::ListenToNote; }, 5));
  // A demonstration would have sounded both notes within about 1.5 seconds, so three silent
  // seconds show that none ran.
  host().RunFor(3);
  EXPECT_EQ(PlayedCount(), before + 2);
}

TEST_F(LessonTest, AnOlderLessonNeverDemonstrates) {
  // With day 2 unlocked, day 1 is no longer the newest.
  data().scoreData.currentUnlock = 2;
  LessonManager& lesson = Open(1);
  EXPECT_TRUE(Shown("ReadyButton"));
  const size_t before = PlayedCount();
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 5));
  host().RunFor(3);
  EXPECT_EQ(PlayedCount(), before);
  // Merely opening a lesson leaves the flag unset; it is written when a demonstration has run.
  EXPECT_FALSE(host().store().HasKey("hadPlayed1"));
}

TEST_F(LessonTest, FreePlayingSoundsTheLessonKeysInOctaveThree) {
  LessonManager& lesson = OpenAndSettle(0);
  // On an octave day the toggles would choose the folder, so the fixed folder 3 below holds just
  // for a plain day.
  ASSERT_FALSE(lesson.isOctave);
  const size_t before = PlayedCount();
  PressIntroKey(G);
  PressIntroKey(E);  // not in C and G: greyed out and silent
  PressIntroKey(C);
  EXPECT_EQ(PlayedSince(before), (std::vector<std::string>{"Audio/piano/3/G", "Audio/piano/3/C"}));
}

// --- octave lessons --------------------------------------------------------------------

TEST_F(LessonTest, OctaveDaysAreTheDesignedOnes) {
  struct Row {
    int day;
    bool octave;
    bool twoOctaves;
  };
  // The rows sit on both sides of the changes: 6 is plain and 7 mixes two octaves, 12 still mixes
  // two and 13 mixes three. An octave day with a false last column is a three-octave day.
  const Row rows[] = {{6, false, false},  {7, true, true},   {12, true, true},   {13, true, false}, {17, true, false},
                      {19, false, false}, {20, true, true},  {27, false, false}, {30, true, true},  {31, true, false},
                      {38, true, false},  {41, true, false}, {42, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE("day " + std::to_string(row.day));
    EXPECT_EQ(LessonManager::IsOctaveDay(row.day), row.octave);
    // The number of octaves has no meaning on a plain day, so it is not asked there.
    if (row.octave) {
      EXPECT_EQ(LessonManager::IsTwoOctaveDay(row.day), row.twoOctaves);
    }
  }
}

TEST_F(LessonTest, OctaveDemonstrationsPlayEveryNoteInEachOctaveEveryHalfSecond) {
  struct Row {
    int day;
    int soundType;
    std::string folder;
    std::vector<int> octaves;  // sample folders, low to high
    std::string prefix;
    std::vector<std::string> toggleLabels;
    bool oct2Shown;
  };
  // The bass labels run one below the sample folders: folders 2, 3 and 4 are labelled 1, 2 and 3.
  // Day 9 uses two folders, so the Oct2 toggle is hidden although its label is still filled in.
  const Row rows[] = {
      {9, 0, "piano", {3, 4}, "<color=#5FCF80>[MIXING 2 OCTAVES]</color>\n", {"2", "3", "4"}, false},
      {14, 2, "bass", {2, 3, 4}, "<color=#5FCF80>[MIXING 3 OCTAVES]</color>\n", {"1", "2", "3"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("day " + std::to_string(row.day));
    // Start brings the app up again on the same store, so the instrument has to be stored first.
    // The unlocked day is set afterwards, because a restart loads the records anew. The hadPlayed
    // flag is kept per day, so the second row still gets its demonstration.
    host().store().SetInt("SoundType", row.soundType);
    Start();
    data().scoreData.currentUnlock = row.day;
    LessonManager& lesson = Open(row.day);
    EXPECT_TRUE(lesson.isOctave);
    // rfind with position 0 tries the match at the start alone, which makes this a starts-with
    // check.
    EXPECT_EQ(Text("Lesson-Home-Text").rfind(row.prefix, 0), 0u);
    EXPECT_EQ(Shown("Oct2"), row.oct2Shown);
    auto label = [&](const char* name) { return Find(name)->label->text; };
    // The three labels are joined into one string, so the piano row compares "234" and the bass
    // row "123".
    EXPECT_EQ(label("Oct2Text") + label("Oct3Text") + label("Oct4Text"),
              row.toggleLabels[0] + row.toggleLabels[1] + row.toggleLabels[2]);
    EXPECT_FLOAT_EQ(Find("KeyboardIntro")->localPosition().x, -30);

    ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::AutoPlayNote; }, 5));
    const size_t before = PlayedCount();
    std::vector<double> times;
    // Time moves one frame at a time so that each clip is stamped with the frame it sounded in.
    // The limit of 40 ends the loop if clips keep coming.
    while (lesson.state == LessonState::AutoPlayNote && times.size() < 40) {
      const size_t count = PlayedCount();
      host().Step();
      if (PlayedCount() > count) times.push_back(host().scene().clock().time);
    }
    // The octave is the inner loop: on the bass day a note goes through folders 2, 3 and 4 before
    // the next note begins.
    std::vector<std::string> expected;
    for (int note : lesson.noteDataUnShuffle)
      for (int octave : row.octaves)
        expected.push_back("Audio/" + row.folder + "/" + std::to_string(octave) + "/" +
                           std::string(NoteFileName(note)));
    EXPECT_EQ(PlayedSince(before), expected);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 0.5, 0.05);
    EXPECT_EQ(host().store().GetInt("hadPlayed" + std::to_string(row.day), 0), 1);
  }
}

TEST_F(LessonTest, OctaveTogglesChooseTheFreePlayingOctave) {
  data().scoreData.currentUnlock = 13;
  LessonManager& lesson = OpenAndSettle(13);  // three octaves on the piano
  const int note = lesson.noteDataUnShuffle.front();
  const std::string file(NoteFileName(note));
  struct Row {
    const char* toggle;              // nullptr: all off
    std::vector<std::string> clips;  // two presses
  };
  // A toggle that is on holds its octave for repeated presses. With all three off, each press
  // moves one octave up, here from folder 2 to folder 4.
  const Row rows[] = {
      {"Oct2", {"Audio/piano/2/" + file, "Audio/piano/2/" + file}},
      {"Oct4", {"Audio/piano/4/" + file, "Audio/piano/4/" + file}},
      {nullptr, {"Audio/piano/2/" + file, "Audio/piano/3/" + file, "Audio/piano/4/" + file}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.toggle ? row.toggle : "no toggle");
    // All three toggles are written in every row, which clears the one left on by the row before.
    // The null test comes first because a string must not be compared with a null pointer.
    for (const char* t : {"Oct2", "Oct3", "Oct4"}) host().SetToggle(t, row.toggle && std::string(t) == row.toggle);
    // The counter is static and presses can move it, so it goes back to the lowest octave;
    // otherwise the last row might not begin at folder 2.
    AudioManager::exampleOctaveCounter = AudioManager::minOctave;
    const size_t before = PlayedCount();
    // One press for each expected clip: two in the toggle rows, three in the row with all off.
    for (size_t i = 0; i < row.clips.size(); ++i) PressIntroKey(note);
    EXPECT_EQ(PlayedSince(before), row.clips);
  }
}

TEST_F(LessonTest, BassOctaveQuestionsNameTheOctaveThatSoundedOneBelowTheFolder) {
  host().store().SetInt("SoundType", 2);
  Start();
  data().scoreData.currentUnlock = 9;
  // Day 9 is the newest lesson here, so without this flag it would begin with its demonstration.
  host().store().SetInt("hadPlayed9", 1);
  LessonManager& lesson = OpenAndSettle(9);
  EnterTest(lesson);
  EXPECT_EQ(Text("Octave-Text"), "[Octave ?]");
  for (int q = 0; q < 3; ++q) {
    SCOPED_TRACE("question " + std::to_string(q + 1));
    // Counted before the question sounds, so the question's clip is the single new one.
    const size_t before = PlayedCount();
    WaitForQuestion(lesson);
    const std::vector<std::string> played = PlayedSince(before);
    ASSERT_EQ(played.size(), 1u);
    // "Audio/bass/<folder octave>/<note>": the bass sounds one octave lower.
    const int folder = played[0][std::string("Audio/bass/").size()] - '0';
    EXPECT_TRUE(folder == 3 || folder == 4);
    EXPECT_EQ(Text("Octave-Text"), "[Octave " + std::to_string(folder - 1) + "]");
    // The answer key sounds in the same octave.
    PressTestKey(lesson.currentAnswer);
    EXPECT_EQ(PlayedSince(before).back(), played[0]);
    // The cooldown has to end first, so that the next round waits for a new question.
    ASSERT_TRUE(RunUntil([&] { return lesson.state != LessonState::CooldownBabyCooldown; }, 3));
  }
}

// --- questions --------------------------------------------------------------------------

TEST_F(LessonTest, QuestionListsNeverAskTheSameNoteTwiceInARow) {
  for (uint32_t seed : {1u, 2u, 3u, 7u, 42u, 99u, 1234u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The question list is built while the lesson opens, so the seed must be set before that.
    host().random().Reseed(seed);
    data().scoreData.currentUnlock = 1;
    LessonManager& lesson = Open(1);  // C, E and G, ten questions
    ASSERT_EQ(lesson.noteQuestionData.size(), 10u);
    for (size_t i = 1; i < lesson.noteQuestionData.size(); ++i)
      EXPECT_NE(lesson.noteQuestionData[i], lesson.noteQuestionData[i - 1]) << "at " << i;
    for (int n : lesson.noteQuestionData) EXPECT_TRUE(n == C || n == E || n == G);
    host().scene().DestroyNow(&lesson.view());
  }
}

TEST_F(LessonTest, BlocksHoldEveryNoteOnceBeforeTheQuestionShuffle) {
  data().scoreData.currentUnlock = 1;
  LessonManager& lesson = Open(1);
  // Rebuild the list without its final shuffle to see the blocks.
  lesson.noteQuestionData.clear();
  // A fresh shuffle comes at questions 0, 3, 6 and 9, and each block then takes the three notes in
  // shuffled order. The tenth question begins a fourth block and uses one note of it.
  for (int q = 0; q < lesson.questionAmount; ++q) {
    if (q % 3 == 0) lesson.ShuffleNoteData();
    lesson.noteQuestionData.push_back(lesson.noteData[static_cast<size_t>(q % 3)]);
  }
  // Covers the full blocks starting at 0, 3 and 6. Each is sorted before comparing, because the
  // order inside a block is random.
  for (int block = 0; block + 3 <= 9; block += 3) {
    std::vector<int> part(lesson.noteQuestionData.begin() + block, lesson.noteQuestionData.begin() + block + 3);
    std::sort(part.begin(), part.end());
    EXPECT_EQ(part, (std::vector<int>{C, E, G}));
  }
  std::vector<int> counts(12, 0);
  for (int n : lesson.noteQuestionData) ++counts[static_cast<size_t>(n)];
  std::vector<int> mine{counts[C], counts[E], counts[G]};
  std::sort(mine.begin(), mine.end());
  // Ten questions are three full blocks and one extra, so one note comes up four times. Sorting
  // the counts avoids depending on which note that is.
  EXPECT_EQ(mine, (std::vector<int>{3, 3, 4}));
}

// --- the test -----------------------------------------------------------------------------

TEST_F(LessonTest, APerfectRunEarnsThreeStarsSavesOnArrivalAndOpensTheNextDay) {
  LessonManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  EXPECT_EQ(Text("Question-Counter-Text"), "1/10");
  for (int q = 1; q <= 10; ++q) {
    SCOPED_TRACE("question " + std::to_string(q));
    Answer(lesson, true);
    // The counter text still shows the question just answered; it does not move on during the
    // cooldown.
    EXPECT_EQ(Text("Question-Counter-Text"), std::to_string(q) + "/10");
    EXPECT_EQ(Text("Lesson-Explain-Text"), "Correct");
  }
  EXPECT_EQ(lesson.lifeQuota, 3);
  // One second after the last answer the result is recorded; the summary
  // saves once it has arrived.
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::MoveSummary; }, 1.2));
  EXPECT_EQ(data().scoreData.score[0], 3);
  EXPECT_EQ(data().scoreData.currentUnlock, 1);
  // The new day is already in memory but not yet in the store; npos means the text was not found.
  // The same search must succeed once the summary has arrived.
  EXPECT_EQ(host().store().GetString("ScoreJsonData", "").find("\"currentUnlock\":1"), std::string::npos);
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Summary; }, 3));
  EXPECT_NE(host().store().GetString("ScoreJsonData", "").find("\"currentUnlock\":1"), std::string::npos);

  EXPECT_EQ(Text("Lesson-Result-Headline"), "BRAVO!");
  EXPECT_EQ(Text("Lesson-Result-Message"), "You've mastered " + data().lessonData.lessonInfo[0].name + ".");
  EXPECT_FLOAT_EQ(Find("Lesson-Result-Message")->label->fontSize, 35);
  EXPECT_EQ(Find("SummaryBearImage")->image->picture, "Vevorer/6");
  EXPECT_TRUE(Shown("SummaryStarPanel"));
  for (const char* star : {"Lesson-Ear1-Result", "Lesson-Ear2-Result", "Lesson-Ear3-Result"})
    EXPECT_EQ(IconColor(star), ColorHelper::YellowColor) << star;
  // Counting from 0 takes in the whole log, so back() is the latest clip of the run.
  EXPECT_EQ(PlayedSince(0).back(), "Audio/positive");

  // Continue: the screen glides away and the map rests again.
  host().Press("SummaryButton");
  ASSERT_TRUE(RunUntil([&] { return !LessonManager::instance; }, 5));
  EXPECT_EQ(home().state, MainManager::MainState::ShowLessonNoteMenu);

  // After a restart the records still say so.
  Start();
  EXPECT_EQ(data().scoreData.currentUnlock, 1);
  EXPECT_EQ(data().scoreData.score[0], 3);
}

TEST_F(LessonTest, ThreeWrongAnswersFailTheTestWithALosingTip) {
  // These are copies, because the test changes the statistics they are compared with.
  const std::vector<int> allBefore = data().profileData.allPlayed;
  const std::vector<int> rightBefore = data().profileData.rightPlayed;
  LessonManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  std::vector<int> asked;
  for (int q = 0; q < 3; ++q) {
    SCOPED_TRACE("wrong answer " + std::to_string(q + 1));
    Answer(lesson, false);
    asked.push_back(lesson.currentAnswer);
    EXPECT_EQ(Text("Lesson-Explain-Text"), "Wrong");
    // The disc shows the name of the right note, not of the key that was pressed.
    EXPECT_EQ(Text("Lesson-CountDown-Text"), KeybordNote::GetNoteStringByInt(lesson.currentAnswer));
    EXPECT_EQ(IconColor("Lesson-Ear" + std::to_string(q + 1)), ColorHelper::RedColor);
  }
  // Queued before the summary appears, so the tip checked below is a fixed one and not a random
  // pick.
  host().random().Queue({2});  // the losing tip
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Summary; }, 5));
  EXPECT_EQ(Text("Question-Counter-Text"), "3/10") << "no question after the last life";
  EXPECT_EQ(Text("Lesson-Result-Headline"), "FAILED!");
  EXPECT_EQ(Text("Lesson-Result-Message"), "Try today\u2019s lesson again.");
  EXPECT_FLOAT_EQ(Find("Lesson-Result-Message")->label->fontSize, 32);
  EXPECT_FALSE(Shown("SummaryStarPanel"));
  EXPECT_EQ(Find("SummaryBearImage")->image->picture, "Vevorer/5");
  EXPECT_FLOAT_EQ(Find("SummaryBearImage")->rect.localScale.x, 0.5f);
  EXPECT_EQ(Find("SummaryButton")->image->color, ColorHelper::RedColor);
  EXPECT_EQ(PlayedSince(0).back(), "Audio/negative");

  // The score equals the lives left, so three wrong answers store 0, yet the next day still opens.
  EXPECT_EQ(data().scoreData.score[0], 0);
  EXPECT_EQ(data().scoreData.currentUnlock, 1) << "finishing the newest lesson opens the next one, no more";
  // The statistics grow under the note asked, not the one pressed: questions C, G, C add 2 to C
  // and 1 to G. The right-answer counts must stay as they were.
  std::vector<int> grown(12, 0);
  for (int n : asked) ++grown[static_cast<size_t>(n)];
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE("note " + std::to_string(n));
    EXPECT_EQ(data().profileData.allPlayed[n], allBefore[n] + grown[n]);
    EXPECT_EQ(data().profileData.rightPlayed[n], rightBefore[n]);
  }
}

TEST_F(LessonTest, SummariesFollowTheLivesLeft) {
  struct Row {
    int wrong;
    std::string headline;
    std::string message;
    float fontSize;
    std::vector<bool> redStars;
  };
  // Summary stars turn red from the right, while the ears during the test turn red from the left:
  // one wrong answer reddens Lesson-Ear1 but Lesson-Ear3-Result.
  const Row rows[] = {
      {1, "CONGRATS!", "How about trying to achieve more stars?", 28, {false, false, true}},
      {2, "PASSED!", "Not bad but you can do better..", 35, {false, true, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.headline);
    host_.reset();  // a fresh install: no best score from the row before
    Start();
    host().store().SetInt("hadPlayed0", 1);
    LessonManager& lesson = OpenAndSettle(0);
    EnterTest(lesson);
    for (int q = 0; q < 10; ++q) {
      // The wrong answers come first: with two of them, questions 0 and 1 are wrong and the other
      // eight are right.
      Answer(lesson, q >= row.wrong);
      // The tenth answer is followed by the summary, so there is no next countdown to wait for.
      if (q < 9) {
        ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::PlayQuestion; }, 2));
      }
    }
    ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Summary; }, 5));
    EXPECT_EQ(Text("Lesson-Result-Headline"), row.headline);
    EXPECT_EQ(Text("Lesson-Result-Message"), row.message);
    EXPECT_FLOAT_EQ(Find("Lesson-Result-Message")->label->fontSize, row.fontSize);
    EXPECT_EQ(Find("SummaryBearImage")->image->picture, "Vevorer/3") << "the template's picture stays";
    for (int s = 0; s < 3; ++s)
      EXPECT_EQ(IconColor("Lesson-Ear" + std::to_string(s + 1) + "-Result"),
                row.redStars[static_cast<size_t>(s)] ? ColorHelper::RedColor : ColorHelper::YellowColor)
          << "star " << s;
    EXPECT_EQ(data().scoreData.score[0], 3 - row.wrong);
  }
}

TEST_F(LessonTest, UnansweredQuestionsTimeOutAfterFiveSeconds) {
  LessonManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  WaitForQuestion(lesson);
  const int asked = lesson.currentAnswer;
  const size_t before = PlayedCount();
  // Together with the 0.3 seconds below, this places the time-out between 4.9 and 5.2 seconds
  // after the wait began.
  host().RunFor(4.9);
  EXPECT_EQ(lesson.state, LessonState::WaitAnswer) << "still waiting just before five seconds";
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::CooldownBabyCooldown; }, 0.3));
  EXPECT_EQ(Text("Lesson-Explain-Text"), "TIME OUT!");
  EXPECT_EQ(Text("Lesson-CountDown-Text"), KeybordNote::GetNoteStringByInt(asked));
  // The asked note sounds once more when time runs out, and the miss costs a life just like a
  // wrong answer.
  EXPECT_EQ(PlayedSince(before), std::vector<std::string>{"Audio/piano/3/" + std::string(NoteFileName(asked))});
  EXPECT_EQ(lesson.lifeQuota, 2);
  EXPECT_EQ(IconColor("Lesson-Ear1"), ColorHelper::RedColor);
}

TEST_F(LessonTest, KeysAreSilentDuringTheCountdownAndTheCooldown) {
  LessonManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  // A note of the lesson is used, so silence cannot come from the key being greyed out.
  const int note = lesson.noteDataUnShuffle.front();
  size_t before = PlayedCount();
  PressTestKey(note);  // countdown
  EXPECT_EQ(PlayedCount(), before);
  EXPECT_EQ(lesson.state, LessonState::PlayQuestion);

  WaitForQuestion(lesson);
  PressTestKey(lesson.currentAnswer);
  ASSERT_EQ(lesson.state, LessonState::CooldownBabyCooldown);
  before = PlayedCount();
  for (int n : lesson.noteDataUnShuffle) PressTestKey(n);  // cooldown
  EXPECT_EQ(PlayedCount(), before);
  // The first answer already moved the counter to 2, so it shows whether a cooldown press was
  // taken as another answer.
  EXPECT_EQ(lesson.questionCounter, 2) << "no answer taken";
}

// --- leaving ---------------------------------------------------------------------------------

TEST_F(LessonTest, LeavingDuringAQuestionDropsTheResultButKeepsTheStatistics) {
  const int allBefore = [&] {
    int sum = 0;
    for (int n : data().profileData.allPlayed) sum += n;
    return sum;
  }();
  LessonManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  Answer(lesson, true);
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::PlayQuestion; }, 2));
  Answer(lesson, false);
  // The third question is asked but left open. It must not be counted, which is why the stored
  // total grows by 2 and not by 3.
  WaitForQuestion(lesson);

  host().Press("TestCloseButton");
  EXPECT_EQ(lesson.state, LessonState::ExitLessonTest);
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 5));
  // The wrong answer had brought the lives down to 2; leaving restores them along with the ears,
  // the counter and a full question list.
  EXPECT_EQ(lesson.lifeQuota, 3);
  EXPECT_EQ(Text("Question-Counter-Text"), "0/10");
  for (const char* ear : {"Lesson-Ear1", "Lesson-Ear2", "Lesson-Ear3"})
    EXPECT_EQ(IconColor(ear), ColorHelper::YellowColor) << ear;
  EXPECT_EQ(lesson.noteQuestionData.size(), 10u);

  EXPECT_EQ(data().scoreData.score[0], 0);
  EXPECT_EQ(data().scoreData.currentUnlock, 0);
  // Read from the store and not from memory, to show that leaving the test saves the statistics.
  const std::string profile = host().store().GetString("ProfileJsonData", "");
  auto stored = DecodeProfileData(profile);
  ASSERT_TRUE(stored.has_value());
  int sum = 0;
  for (int n : stored->allPlayed) sum += n;
  EXPECT_EQ(sum, allBefore + 2);
}

TEST_F(LessonTest, LeavingWhileTheDecidingAnswerWaitsRecordsNothing) {
  LessonManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  for (int q = 0; q < 3; ++q) {
    Answer(lesson, false);
    // After the third wrong answer there is no wait, so the close button is pressed inside the
    // last cooldown, before the failure is recorded.
    if (q < 2) {
      ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::PlayQuestion; }, 2));
    }
  }
  host().Press("TestCloseButton");
  // Well past the one second after which the result would have been recorded.
  host().RunFor(3);
  EXPECT_EQ(lesson.state, LessonState::ListenToNote);
  EXPECT_EQ(data().scoreData.currentUnlock, 0);
  // Text is read only when the headline is shown; a hidden headline passes whatever it says.
  EXPECT_FALSE(Shown("Lesson-Result-Headline") && Text("Lesson-Result-Headline") == "FAILED!");
}

TEST_F(LessonTest, TutorialPagesAndExitInEveryPhase) {
  LessonManager& lesson = OpenAndSettle(0);
  host().Press("TutorialHelpButton");
  EXPECT_EQ(lesson.state, LessonState::MoveTutorialPanel);
  host().Press("BackButton");
  EXPECT_EQ(lesson.state, LessonState::MoveTutorialPanel) << "no leaving while the tutorial comes in";
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Tutorial; }, 5));
  EXPECT_NEAR(Find("TutorialPanel")->RootPosition().y, 0, 1e-3);
  host().Press("BackButton");
  EXPECT_EQ(lesson.state, LessonState::Tutorial);

  // Each row is what a press leads to, so the list starts at page 2. The third press goes back to
  // page 1 for the next opening and starts the exit.
  const char* pages[][2] = {{"TUTORIAL2", "NEXT"}, {"TUTORIAL3", "OK!"}, {"TUTORIAL1", "NEXT"}};
  for (const auto& page : pages) {
    SCOPED_TRACE(page[0]);
    host().Press("TutorialButton");
    EXPECT_EQ(Text("TutorialImage"), page[0]);
    EXPECT_EQ(Text("TutorialButtonText"), page[1]);
  }
  EXPECT_EQ(lesson.state, LessonState::ExitTutorial);
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 5));
  EXPECT_LT(Find("TutorialPanel")->localPosition().y, -975);

  // This is the device's back key, not the on-screen BackButton, which closes the lesson. The step
  // after it lets the app handle the key.
  host().Back();
  host().Step();
  EXPECT_TRUE(host().device().QuitRequested()) << "the back key quits at any point";
}

}  // namespace
}  // namespace earwise::test
