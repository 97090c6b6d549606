// The note of the day: when it is due, how its note is chosen, its pages,
// and the answers with their texts, colours and the stored time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "keyboard/keybord_note.h"
#include "music/note.h"
#include "screens/training/training_manager.h"
#include "ui/color_helper.h"

namespace earwise {
namespace {

using State = MainManager::MainState;
using test::kTicksPerHour;

// The limit is exclusive: an answer exactly this old still keeps the challenge away, and one tick
// more lets it return.
constexpr int64_t kTwentyHours = 20 * kTicksPerHour;

// Each test sets the store, the clock or the queued draws first, then starts the app and steps it
// until the challenge reaches the state it needs. NOTDStage runs one ahead of the panel names: 1
// is the invitation (panel NOTDStage0), 2 the question (NOTDStage1), 3 the question after a right
// answer, 4 the closing page (NOTDStage2).
class NotdTest : public test::AppFixture {
 protected:
  // A later start with the challenge due, up to its question page.
  void StartChallenge(int openDay = 4) {
    // The open day must be stored before the start, because the start itself decides whether the
    // challenge is due. Day 4 is enough under the open-day rule, which needs day 2 or later when
    // no answer is stored.
    StoreOpenNoteDay(openDay);
    LaterStart();
    ASSERT_EQ(home().state, State::ShowNOTD);
    // ShowNOTD lasts while the panel is on its way in; the start button is tapped only once NOTD
    // is reached.
    ASSERT_TRUE(RunUntil([&] { return home().state == State::NOTD; }, 5)) << "the panel never arrived";
    host().Tap("NOTDStartButton");
    ASSERT_EQ(home().NOTDStage, 2);
  }

  void PressKey(int note) { host().PointerDown("NOTDKeyboard/Key-" + std::string(NoteEnumName(note))); }
  // The next semitone up, wrapped at the octave: answer 11 gives 0. It need not be one of the
  // offered notes, since the question page takes an answer from greyed-out keys too.
  int WrongNote() { return (home().NOTDanwser + 1) % kNotesPerOctave; }
  std::vector<std::string> PlayedSince(size_t from) {
    // Both iterators must come from the same vector, hence the local copy. The caller passes a
    // clip count taken earlier, so from can't lie past the end.
    auto all = host().audio().PlayedClips();
    return {all.begin() + static_cast<long>(from), all.end()};
  }
  // Reads the day's notes in their listed order and keeps repeats: "C Eb G" gives 0, 3, 7. Every
  // token must be a known note name, because the lookup result is dereferenced unchecked. It reads
  // the live lesson data, so it reflects what a test has changed there.
  std::vector<int> NotesOfDay(int day) {
    std::vector<int> notes;
    std::istringstream tokens(data().lessonData.lessonInfo[static_cast<size_t>(day)].notes);
    for (std::string token; tokens >> token;) notes.push_back(static_cast<int>(*NoteFromEnumName(token)));
    return notes;
  }
  // The pulse holds close to its colour (it stops fading a frame short).
  static bool Near(Color a, Color b) {
    // Compares red, green and blue, each to within 0.08; alpha is left out.
    return std::abs(a.r - b.r) < 0.08f && std::abs(a.g - b.g) < 0.08f && std::abs(a.b - b.b) < 0.08f;
  }
  Color CircleColor() { return Get("NOTD-Circle").image->color; }
  Color AnswerColor() { return Get("NOTD-Awnser-Text").label->color; }
};

// ---- when it is due -------------------------------------------------------------------------

TEST_F(NotdTest, DueByTheTimeOfTheLastRightAnswerOrBeforeItByTheOpenDays) {
  struct Case {
    const char* what;
    bool stored;
    // A negative value puts the stored answer after the decision, as when the clock was set back.
    int64_t hoursAgoTicks;  // how long before the decision the answer was stored
    int openDay;
    bool due;
  };
  // With no stored time the open day decides, and day 2 is the first that is due. With a stored
  // time only the elapsed time counts: 21 hours is due even at day 1, one hour is not even at day
  // 9, and an answer 24 hours ahead gives a negative age, so it is not due.
  const Case cases[] = {
      {"never answered, day 0 open", false, 0, 0, false},
      {"never answered, day 1 open", false, 0, 1, false},
      {"never answered, the third day open", false, 0, 2, true},
      {"exactly 20 hours ago", true, kTwentyHours, 9, false},
      {"one tick more than 20 hours ago", true, kTwentyHours + 1, 0, true},
      {"21 hours ago with day 1 open: the open days no longer count", true, 21 * kTicksPerHour, 1, true},
      {"an hour ago", true, kTicksPerHour, 9, false},
      {"the clock was set back a day", true, -24 * kTicksPerHour, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t decision = 639'032'652'000'000'000;
    // Holding the clock makes the 20-hour limit exact to the tick.
    HoldClockAt(decision);
    // The rows share one store, so a never-answered row removes the key instead of relying on its
    // absence.
    if (c.stored) host().store().SetString("NOTDTimeTick", std::to_string(decision - c.hoursAgoTicks));
    else host().store().DeleteKey("NOTDTimeTick");
    StoreOpenNoteDay(c.openDay);
    LaterStart();
    EXPECT_EQ(home().state, c.due ? State::ShowNOTD : State::ShowLessonNoteMenu);
    EXPECT_EQ(Shown("NOTDPanel"), c.due);
    if (c.due) {
      EXPECT_TRUE(Shown("NOTDStage0")) << "the invitation comes first";
    }
  }
}

TEST_F(NotdTest, AStoredTimeThatIsNotANumberCountsAsNeverAnsweredAndIsReported) {
  host().store().SetString("NOTDTimeTick", "yesterday");
  // Day 1 tells the two readings apart: taken as time 0, the text would be far older than 20 hours
  // and the challenge due, while never answered with day 1 open is not due.
  StoreOpenNoteDay(1);
  LaterStart();
  EXPECT_EQ(home().state, State::ShowLessonNoteMenu) << "the open-day rule decides";
  ASSERT_FALSE(host().log().errors.empty());
  EXPECT_NE(host().log().errors.back().find("NOTDTimeTick"), std::string::npos);
}

TEST_F(NotdTest, ATourClosedOverTheTrainingScreenLeavesItInChargeEvenWhenTheChallengeIsDue) {
  // Day 0 is not due, so the start rests on the lesson map and training can be opened from there.
  StoreOpenNoteDay(0);
  LaterStart();
  ASSERT_EQ(home().state, State::ShowLessonNoteMenu);
  home().SwapToMainTraining();
  ASSERT_TRUE(RunUntil([&] { return home().state == State::TrainingMenu; }, 5));
  data().scoreData.currentUnlock = 5;  // the challenge is due by now
  home().TakeATour();
  Step();
  host().Press("TourCloseButton");
  ASSERT_TRUE(RunUntil([&] { return !Find("IntroCanvas2(Clone)"); }, 10));
  EXPECT_EQ(home().state, State::TrainingMenu);
  EXPECT_FALSE(Shown("NOTDPanel"));
}

// ---- the note -------------------------------------------------------------------------------

TEST_F(NotdTest, TheNoteComesFromOneOfTheFourNewestDaysAndOnlyItsNotesAreOffered) {
  struct Case {
    int openDay;
    int drawnDay;
  };
  // The draw covers max(0, open - 3) .. open; the queued draws must lie in it.
  for (Case c : {Case{2, 0}, Case{2, 2}, Case{10, 7}, Case{10, 10}}) {
    SCOPED_TRACE("open " + std::to_string(c.openDay) + ", drawn " + std::to_string(c.drawnDay));
    host().store().DeleteKey("NOTDTimeTick");
    // The first draw picks the day, the second the position in that day's notes, hence expected[1]
    // below. The cases take both ends of the range: open 2 gives 0 to 2, open 10 gives 7 to 10.
    host().random().Queue({c.drawnDay, 1});
    StoreOpenNoteDay(c.openDay);
    LaterStart();
    ASSERT_TRUE(RunUntil([&] { return home().state == State::NOTD; }, 5));
    std::vector<int> expected = NotesOfDay(c.drawnDay);
    EXPECT_EQ(home().NOTDnoteData, expected);
    EXPECT_EQ(home().NOTDanwser, expected[1]);
    for (int n = 0; n < kNotesPerOctave; ++n) {
      bool offered = std::find(expected.begin(), expected.end(), n) != expected.end();
      EXPECT_EQ(home().NOTDnoteStatus[static_cast<size_t>(n)], offered) << n;
      // The keys were coloured while the question page was briefly shown.
      View& key = *Get("NOTDKeyboard").Find("Key-" + std::string(NoteEnumName(n)));
      EXPECT_EQ(key.children().front()->activeSelf(), offered) << "the name shows on offered keys only: " << n;
    }
  }
}

TEST_F(NotdTest, ANoteListedTwiceIsTwiceAsLikelyToBeAsked) {
  StoreOpenNoteDay(2);
  host().store().SetInt("hadPlayedIntro", 1);
  // Launch is used here so that the notes can be replaced after the data is loaded but before the
  // draw, which comes while the panel is on its way.
  Launch();
  for (auto& day : data().lessonData.lessonInfo) day.notes = "C E C";
  // Position 2 is the second C. If repeats were dropped the list would be C E and have no position
  // 2.
  host().random().Queue({2, 2});
  ASSERT_TRUE(RunUntil([&] { return home().state == State::NOTD; }, 8));
  EXPECT_EQ(home().NOTDnoteData, (std::vector<int>{0, 4, 0}));
  EXPECT_EQ(home().NOTDanwser, 0);
}

// ---- pages and answers ----------------------------------------------------------------------

TEST_F(NotdTest, AWrongThenARightAnswerWithTheirTextsColoursAndTheStoredTime) {
  StartChallenge();
  EXPECT_TRUE(Shown("NOTDStage1"));
  EXPECT_FALSE(Shown("NOTDButton")) << "no way on before a right answer";
  EXPECT_EQ(host().audio().PlayedClips().back(), "Audio/piano/3/" + std::string(NoteFileName(home().NOTDanwser)))
      << "the question page plays the note in octave 3";

  size_t played = host().audio().PlayedClips().size();
  host().Tap("NOTDReplayButton");
  EXPECT_EQ(PlayedSince(played).size(), 1u) << "the replay button plays it again";

  played = host().audio().PlayedClips().size();
  PressKey(WrongNote());
  EXPECT_EQ(PlayedSince(played), (std::vector<std::string>{"Audio/piano/3/" + std::string(NoteFileName(WrongNote()))}));
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Wrong");
  EXPECT_EQ(Get("NOTD-Explain-Text").label->fontSize, 35);
  EXPECT_FALSE(host().store().HasKey("NOTDTimeTick")) << "a wrong answer stores nothing";
  RunFor(0.3);  // in the middle of the pulse's hold
  EXPECT_TRUE(Near(CircleColor(), ColorHelper::RedColor));
  EXPECT_TRUE(Near(AnswerColor(), ColorHelper::RedColor));
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Wrong");
  // This makes 0.8 s since the wrong answer, just past the 0.75 s delay.
  RunFor(0.5);
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Please try again") << "0.75 s after the wrong answer";
  EXPECT_EQ(CircleColor(), ColorHelper::Grey3Color);
  EXPECT_EQ(AnswerColor(), (Color{1, 1, 1, 1}));

  PressKey(home().NOTDanwser);
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Correct");
  EXPECT_EQ(Text("NOTD-Awnser-Text"), KeybordNote::GetNoteStringByInt(home().NOTDanwser));
  EXPECT_TRUE(Shown("NOTDButton"));
  EXPECT_EQ(home().NOTDStage, 3);
  // Checked before any more time runs, so the stored tick must equal the current one exactly.
  EXPECT_EQ(host().store().GetString("NOTDTimeTick"), std::to_string(Now()));
  RunFor(0.3);
  EXPECT_TRUE(Near(CircleColor(), ColorHelper::GreenColor));

  played = host().audio().PlayedClips().size();
  PressKey(WrongNote());
  EXPECT_EQ(PlayedSince(played).size(), 1u) << "after the right answer a key only sounds";
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Correct");

  host().Tap("NOTDButton");
  EXPECT_TRUE(Shown("NOTDStage2"));
  EXPECT_EQ(Text("NOTDButtonText"), "VORKA!");
  EXPECT_EQ(Get("NOTDButtonText").parent()->name, "NOTDCloseButton") << "the closing page's button";
  host().Tap("NOTDCloseButton");
  EXPECT_EQ(home().state, State::ExitNOTD);
  ASSERT_TRUE(RunUntil([&] { return home().state == State::ShowLessonNoteMenu; }, 5));
  EXPECT_FALSE(Shown("NOTDPanel"));
  EXPECT_EQ(home().NOTDStage, 4);
}

TEST_F(NotdTest, TryAgainRoutinesKeepToTheirOwnScheduleAndNeverOverwriteALaterVerdict) {
  StartChallenge();
  PressKey(WrongNote());
  // The first routine is due at 0.75 s, the second at 0.3 + 0.75 = 1.05 s. The checks at 0.8 s and
  // 1.1 s fall just after each.
  RunFor(0.3);
  PressKey(WrongNote());
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Wrong");
  RunFor(0.5);  // 0.8 s after the first, 0.5 s after the second
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Please try again");
  RunFor(0.3);  // the second routine finds the text already changed
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Please try again");

  PressKey(WrongNote());
  RunFor(0.2);
  PressKey(home().NOTDanwser);
  // Runs to 1.2 s after the wrong answer, well past its 0.75 s, so its routine has had its turn
  // while "Correct" was showing.
  RunFor(1.0);
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Correct") << "a try-again routine still running leaves the verdict";
}

TEST_F(NotdTest, ARightAnswerKeepsTheChallengeAwayForTwentyHours) {
  StartChallenge();
  PressKey(home().NOTDanwser);
  // The limit is measured from the tick the app stored. No answer is given between the two starts,
  // so both are judged against the same time.
  const int64_t answered = std::stoll(host().store().GetString("NOTDTimeTick"));
  HoldClockAt(answered + kTwentyHours);
  LaterStart();
  EXPECT_EQ(home().state, State::ShowLessonNoteMenu);
  HoldClockAt(answered + kTwentyHours + 1);
  LaterStart();
  EXPECT_EQ(home().state, State::ShowNOTD);
}

// A tour closed more than 20 hours after the day's answer finds a finished
// challenge; it starts a fresh one instead of gliding in an empty panel.
TEST_F(NotdTest, ASecondChallengeInTheSameRunStartsFromACleanInvitation) {
  StartChallenge();
  PressKey(WrongNote());
  PressKey(home().NOTDanwser);
  host().Tap("NOTDButton");
  host().Tap("NOTDCloseButton");
  ASSERT_TRUE(RunUntil([&] { return home().state == State::ShowLessonNoteMenu; }, 5));

  // Moves the clock 21 hours on without a restart, so the home screen still holds the finished
  // challenge's stage, texts and notes.
  host().device().startTicks += 21 * kTicksPerHour;
  // Day 4, first note. Queued before the tour closes, because closing it is what brings on the new
  // challenge and its draws.
  host().random().Queue({4, 0});
  home().TakeATour();
  Step();
  host().Press("TourCloseButton");
  ASSERT_TRUE(RunUntil([&] { return home().state == State::NOTD; }, 10));
  EXPECT_TRUE(Shown("NOTDStage0"));
  EXPECT_EQ(home().NOTDStage, 1);
  // Notes added to the first challenge's list instead of replacing it would make this list too
  // long.
  EXPECT_EQ(home().NOTDnoteData, NotesOfDay(4)) << "the new lesson's notes only";
  host().Tap("NOTDStartButton");
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Which note is this?");
  EXPECT_EQ(Text("NOTD-Awnser-Text"), "?");
  EXPECT_FALSE(Shown("NOTDButton"));
  PressKey(home().NOTDanwser);
  EXPECT_EQ(Text("NOTD-Explain-Text"), "Correct");
}

TEST_F(NotdTest, TheBackKeyQuitsWhileTheChallengeIsUp) {
  StartChallenge();
  host().Back();
  Step();
  Step();
  // The test device only records the request, so the test can go on and check it.
  EXPECT_TRUE(host().device().quitRequested);
}

}  // namespace
}  // namespace earwise
