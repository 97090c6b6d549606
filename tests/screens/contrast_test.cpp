// Every label must be readable on what is drawn behind it (WCAG AA, see
// ui/contrast.h). The background is worked out from the views as the
// renderer draws them: the shapes drawn before a label under its middle,
// blended in order over the white canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "chord_lesson_test_support.h"
#include "core/data_manager.h"
#include "core/mixups.h"
#include "game_test_support.h"
#include "host/headless/headless_host.h"
#include "keyboard/keybord_note.h"
#include "lesson_test_support.h"
#include "platform/json.h"
#include "platform/richtext.h"
#include "platform/view.h"
#include "screens/home/main_manager.h"
#include "screens/lesson/lesson_manager.h"
#include "screens/screen_views.h"
#include "screens/statistics/mixup_manager.h"
#include "start_scene.h"
#include "training_test_support.h"
#include "ui/color_helper.h"
#include "ui/contrast.h"

namespace earwise {
namespace {

namespace fs = std::filesystem;
using LessonState = LessonManager::LessonState;
using ChordState = LessonChordManager::LessonChordState;
using GameState = GameLessonManager::GameState;
using test::TrainingState;

// A shape as drawn: where, in which colour, and for a ring (an outline with
// no outline colour) how wide its band is.
struct Shape {
  Rect rect;
  Color color;
  // Stays 0 for a filled shape, which covers its whole rect. A ring covers only its band and
  // leaves the middle open.
  float ring = 0;
  bool Covers(Vec2 p) const {
    if (!rect.Contains(p)) return false;
    if (ring <= 0) return true;
    // The hole is the rect shrunk by the band on every side: a 100 x 100 ring with a band of 10
    // has an 80 x 80 hole starting at (10, 10). A label in the middle of such a ring is therefore
    // judged against what lies behind the ring, not against the ring's colour.
    Rect hole{rect.min + Vec2{ring, ring}, rect.size - Vec2{2 * ring, 2 * ring}};
    return !hole.Contains(p);
  }
};

// One colour of one label that fell short: where it is drawn, the text in that colour, the
// contrast it has and the contrast it needs.
struct Unreadable {
  std::string where;
  std::string text;
  float ratio;
  float needed;
};

// The channels go through int so that the stream writes them as numbers, never as characters.
std::string Describe(Color c) {
  std::ostringstream out;
  out << "(" << int{Color::ToByte(c.r)} << ", " << int{Color::ToByte(c.g)} << ", " << int{Color::ToByte(c.b)} << ")";
  return out.str();
}

// Walks views in drawing order (a view's image, its icon, its label, then its
// children). For a template (`everything`) hidden views count too, as each
// shows at some point. For a screen only what is on it now counts: shown
// views inside the canvas and their scroll views, not covered by an opaque
// shape drawn later.
class ContrastCheck {
 public:
  explicit ContrastCheck(bool everything) : everything_(everything) {}

  // Call it once for each root, in drawing order. The shapes and findings add up over the calls,
  // so a later root is drawn over the earlier ones and can cover their labels.
  void Walk(const View& view) {
    // The rect of the first root walked stands for the canvas, and the roots after it are clipped
    // to it too.
    if (!clip_) clip_ = view.RootRect();
    Walk(view, *clip_);
  }

  // Covering is settled here and not in Check, because what is drawn over a label is known only
  // when the whole walk is done. Call it after the last Walk.
  std::vector<Unreadable> Unreadables() const {
    std::vector<Unreadable> out;
    for (const Finding& f : findings_) {
      bool covered = false;
      // A label checked when four shapes were drawn has drawnBefore 4, so the search starts at
      // index 4, the first shape that can lie over it. Its own background is never taken for a
      // cover. With everything_ set the loop does not run: in a template, views that never show
      // together could otherwise hide each other's findings. See-through shapes and rings do not
      // count as covers.
      for (size_t k = f.drawnBefore; k < drawn_.size() && !everything_; ++k)
        covered = covered || (drawn_[k].color.a >= 0.99f && drawn_[k].ring <= 0 && drawn_[k].Covers(f.at));
      if (!covered) out.push_back(f.unreadable);
    }
    return out;
  }

  // Gives an empty string when all reads, which is what the screen tests compare with. Otherwise
  // it has one line for each failing colour.
  std::string Report() const {
    std::ostringstream out;
    for (const auto& u : Unreadables())
      out << u.where << " \"" << u.text << "\": " << u.ratio << ":1, needs " << u.needed << ":1\n";
    return out.str();
  }

 private:
  // A failing colour held back until the walk is over, with the point and the drawing position
  // needed to tell whether something covers it later.
  struct Finding {
    Unreadable unreadable;
    Vec2 at;
    size_t drawnBefore;  // shapes drawn after it may cover it
  };

  // Both clip and disabled are passed by value, so what a scroll view or an inactive control
  // changes reaches its own descendants and not its siblings.
  void Walk(const View& view, Rect clip, bool disabled = false) {
    // Returning here leaves out the whole subtree, so the children of a hidden view add neither
    // shapes nor findings.
    if (!everything_ && !view.activeSelf()) return;
    // A control that takes no tap shows the look's disabled text, which
    // need not read (as WCAG leaves inactive controls out).
    disabled = disabled || (view.toggle && !view.toggle->interactable) || (view.button && !view.button->interactable);
    // Only a plain coloured image becomes a shape. One that shows a picture has no single colour
    // to blend, and a fully transparent one changes nothing.
    if (view.image && view.image->picture.empty() && view.image->color.a > 0) {
      const Image& image = *view.image;
      // With an outline width but a transparent outline colour, the image's own colour fills just
      // the band, so the shape must not count as a filled one.
      const bool ring = image.outlineWidth > 0 && image.outlineColor.a <= 0;
      // A ring only partly filled covers little; only a full one counts.
      if (!ring || image.fillAmount >= 1)
        drawn_.push_back({view.RootRect(), image.color, ring ? image.outlineWidth : 0});
    }
    // The label is checked after the view's own image was added and before its children are
    // walked. At that moment drawn_ holds exactly what is drawn before the label.
    const Vec2 middle = view.RootRect().center();
    if (view.label && view.label->color.a > 0 && !disabled && (everything_ || clip.Contains(middle)))
      Check(view, middle);
    // Narrowed only after the view's own label was checked, so a scroll view clips its content but
    // not itself. Nested scroll views narrow the clip further.
    if (view.scrollView && !everything_) clip = Intersect(clip, view.RootRect());
    for (const auto& child : view.children()) Walk(*child, clip, disabled);
  }

  // Rects that do not meet give a size of zero, not a negative one. With x ranges 0 to 100 and 150
  // to 200, lo is 150 and hi is 100, and the width of -50 becomes 0.
  static Rect Intersect(Rect a, Rect b) {
    Vec2 lo{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)};
    Vec2 hi{std::min(a.max().x, b.max().x), std::min(a.max().y, b.max().y)};
    return {lo, Vec2{std::max(0.0f, hi.x - lo.x), std::max(0.0f, hi.y - lo.y)}};
  }

  // The order of drawn_ matters: each shape is blended onto the result of those before it.
  // Half-transparent black on the white canvas leaves a mid grey, and the next shape is blended
  // onto that grey. Where no shape covers the point, the canvas white remains.
  Color BackgroundAt(Vec2 p) const {
    Color background = TextColors::White;
    for (const Shape& shape : drawn_)
      if (shape.Covers(p)) background = Over(shape.color, background);
    return background;
  }

  // Tests the label at one point, so all its colours share one background. A label can yield
  // several findings, one for each colour that falls short.
  void Check(const View& view, Vec2 at) {
    const Label& label = *view.label;
    const Color background = BackgroundAt(at);
    // At the size it is drawn: the game's note row is drawn 2.2 times.
    const float needed = NeededContrast(DrawnFontSize(view), label.bold);
    // The label's own colour, and each colour its rich text gives a run.
    std::vector<std::pair<Color, std::string>> colours{{label.color, PlainText(label.text)}};
    // A run without a colour of its own is drawn in the label's colour, which is already first in
    // the list, so only coloured runs are added.
    for (const auto& line : ParseRichText(label.text, label.richText))
      for (const auto& run : line)
        if (run.color) colours.emplace_back(*run.color, run.text);
    for (const auto& [colour, text] : colours) {
      // A see-through text colour is first blended onto the background, since contrast is a matter
      // of the colours as seen: text that is half transparent reads worse than its plain colour
      // suggests.
      const float ratio = ContrastRatio(Over(colour, background), background);
      // The small allowance keeps rounding from failing a colour that sits on the limit. Where 4.5
      // is needed, 4.4995 passes and 4.49 fails.
      if (ratio + 1e-3f < needed)
        findings_.push_back(
            {{view.Path() + " " + Describe(colour) + " on " + Describe(background), text, ratio, needed},
             at,
             drawn_.size()});
    }
  }

  bool everything_;
  // Empty until the first public Walk, which sets it once.
  std::optional<Rect> clip_;
  // In drawing order and only ever appended to. BackgroundAt blends in this order, and the
  // positions kept in Finding::drawnBefore rely on it.
  std::vector<Shape> drawn_;
  std::vector<Finding> findings_;
};

// Everything on the screen now, as the renderer draws it; a report of what
// does not read (empty when all does).
std::string UnreadableNow(const Scene& scene) {
  // One check serves all the roots, so that a panel in a later root counts as covering the labels
  // under it.
  ContrastCheck check(false);
  for (const auto& root : scene.roots()) check.Walk(*root);
  return check.Report();
}

// --- the templates, as they are written ----------------------------------------------------

TEST(TemplateContrastTest, EveryLabelOfEveryTemplateReadsOnItsBackground) {
  HeadlessHost host;
  RegisterAppComponents(host.registry());
  const fs::path prefabs = host.resources().root() / "Prefabs";
  // The engine's own demonstration and check templates are not app screens.
  const std::vector<std::string> skipped = {"HelloDemo", "RenderCheck"};
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(prefabs)) {
    if (entry.path().extension() != ".json") continue;
    const std::string name = entry.path().stem().string();
    if (std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
    // Turns a file into the path Instantiate takes: relative to the resource root, with forward
    // slashes and no extension. A file Sub/Card.json under the folder becomes "Prefabs/Sub/Card".
    const std::string path = "Prefabs/" + fs::relative(entry.path(), prefabs).replace_extension().generic_string();
    SCOPED_TRACE(path);
    // Held hidden, so no controller wakes up; laid out on the 640 x 1136 canvas.
    View* canvas = host.scene().CreateRoot("Canvas");
    canvas->SetActive(false);
    View* made = host.scene().Instantiate(path, canvas);
    // Text needs more or less contrast by the size it is drawn at, so a scale stored in the
    // template must not shrink or enlarge its labels here.
    made->rect.localScale = {1, 1};
    // A new check for each template, or the shapes of the one before would end up in this one's
    // backgrounds.
    ContrastCheck check(true);
    check.Walk(*made);
    EXPECT_TRUE(check.Unreadables().empty()) << check.Report();
    host.scene().DestroyNow(canvas);
    ++checked;
  }
  // Without this the test would pass with nothing checked if the folder held no templates.
  EXPECT_GT(checked, 0) << "no templates found in " << prefabs;
}

// --- the screens a user meets, as the app colours them --------------------------------------

class ScreenContrastTest : public test::LessonFixture {
 protected:
  // The spelling is a static, so it outlives the fixture and would carry over into the next test
  // in the same process.
  void TearDown() override { KeybordNote::keyboardNoteFlat = false; }

  template <class F>
  void Until(F done, double seconds) {
    // A time-out records a failure and returns from this helper only. The calling test goes on
    // with its next step.
    ASSERT_TRUE(RunUntil(done, seconds));
  }

  // Everything on screen now must read.
  void ExpectReadable(const std::string& moment) { EXPECT_EQ(UnreadableNow(host_->scene()), "") << moment; }
};

TEST_F(ScreenContrastTest, TheMapsInBothSpellings) {
  for (int format : {0, 1}) {
    SCOPED_TRACE(format == 0 ? "flat" : "sharp");
    host().store().SetInt("noteformat", format);
    // Done, failed, current and locked cards of both kinds, near the top.
    Start([](DataManager& d) {
      // Days 0 to 2 have been played, with 3, 0 and 2 stars: two done and one failed. Day 3 is the
      // current one, and the days after it are still locked.
      d.scoreData.currentUnlock = 3;
      d.scoreData.score[0] = 3;
      d.scoreData.score[1] = 0;
      d.scoreData.score[2] = 2;
    });
    ExpectReadable("the note map");
    host_->Tap("ChordModeButton");
    host_->RunFor(1.5);
    ExpectReadable("the chord map");
  }
}

TEST_F(ScreenContrastTest, ALessonFromItsIntroductionToBothSummaries) {
  host().store().SetInt("hadPlayed9", 1);
  Start([](DataManager& d) { d.scoreData.currentUnlock = 9; });
  LessonManager& lesson = Open(9);  // an octave day, with its green lead line
  Until([&] { return lesson.state == LessonState::ListenToNote; }, 10);
  ExpectReadable("the introduction of an octave day");
  host_->Press("TutorialHelpButton");
  Until([&] { return lesson.state == LessonState::Tutorial; }, 5);
  // Two presses turn the pages and the third leaves the tutorial, hence the wait for ListenToNote
  // after the loop.
  for (int page = 0; page < 3; ++page) {
    ExpectReadable("tutorial page " + std::to_string(page + 1));
    host_->Press("TutorialButton");
  }
  Until([&] { return lesson.state == LessonState::ListenToNote; }, 5);

  host_->Press("ReadyButton");
  Until([&] { return lesson.state == LessonState::WaitAnswer; }, 10);
  ExpectReadable("a question");
  // A wrong answer, held at the pulse's full colour, then a right one.
  for (int n : lesson.noteDataUnShuffle)
    if (n != lesson.currentAnswer) {
      // The first of the day's notes that is not the answer. The loop stops there, so only one key
      // goes down.
      host_->PointerDown("KeyboardTest/Key-" + std::string(NoteEnumName(n)));
      break;
    }
  host_->RunFor(0.3);
  ExpectReadable("a wrong answer");
  Until([&] { return lesson.state == LessonState::WaitAnswer; }, 5);
  host_->PointerDown("KeyboardTest/Key-" + std::string(NoteEnumName(lesson.currentAnswer)));
  host_->RunFor(0.3);
  ExpectReadable("a right answer");
  Until([&] { return lesson.state == LessonState::WaitAnswer; }, 5);
  // No key is pressed for 5.3 seconds, long enough for the question to run out.
  host_->RunFor(5.3);
  ExpectReadable("a time-out");
  // Nothing more is answered from here on. With a single right answer so far, the lesson has to
  // end by itself within 15 seconds, as failed.
  Until([&] { return lesson.state == LessonState::Summary; }, 15);
  ExpectReadable("the failed summary");
}

TEST_F(ScreenContrastTest, APassedSummaryAndADemonstrationKeyLit) {
  LessonManager& lesson = Open(0);
  Until([&] { return lesson.state == LessonState::AutoPlayNote; }, 5);
  host_->RunFor(0.8);  // the first key is lit green
  ExpectReadable("the demonstration");
  Until([&] { return lesson.state == LessonState::ListenToNote; }, 5);
  host_->Press("ReadyButton");
  // Waiting for WaitAnswer before reading currentAnswer matters, as the answer changes with each
  // question.
  for (int q = 0; q < lesson.questionAmount; ++q) {
    Until([&] { return lesson.state == LessonState::WaitAnswer; }, 10);
    host_->PointerDown("KeyboardTest/Key-" + std::string(NoteEnumName(lesson.currentAnswer)));
  }
  Until([&] { return lesson.state == LessonState::Summary; }, 5);
  ExpectReadable("the summary of a perfect test");
}

// --- the chord lesson ------------------------------------------------------------------------

class ChordContrastTest : public test::ChordLessonFixture {
 protected:
  void TearDown() override { KeybordNote::keyboardNoteFlat = false; }
  void ExpectReadable(const std::string& moment) { EXPECT_EQ(UnreadableNow(host().scene()), "") << moment; }
};

TEST_F(ChordContrastTest, TheIntroductionEveryAnswerAndBothSummaries) {
  for (bool flat : {true, false}) {
    SCOPED_TRACE(flat ? "flat" : "sharp");
    // Set directly and before the lesson opens, so that its chord names are written in this
    // spelling from the start.
    KeybordNote::keyboardNoteFlat = flat;
    Start();
    home().Mode = 1;
    LessonChordManager& lesson = OpenAndSettle(24);  // a black-key root
    ExpectReadable("the introduction");
    host().Tap("3ChordIntroPanel/Chord2");
    host().RunFor(0.3);
    ExpectReadable("a chord chosen, its keys lit");
    EnterTest(lesson);
    WaitForQuestion(lesson);
    ExpectReadable("a question");
    Answer(lesson, true);
    host().RunFor(0.3);  // the pulses at their full colour
    ExpectReadable("a right answer");
    NextQuestion(lesson);
    Answer(lesson, false);
    host().RunFor(0.3);
    ExpectReadable("a wrong answer");
    NextQuestion(lesson);
    WaitForQuestion(lesson);
    host().RunFor(5.3);
    ExpectReadable("a time-out");
    NextQuestion(lesson);
    // The third miss: after one right answer came a wrong one and a time-out, and this wrong one
    // brings on the failed summary.
    Answer(lesson, false);
    ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::Summary; }, 5));
    ExpectReadable("the failed summary");
    // Clears the way for a new lesson in the other spelling. The lesson reference must not be used
    // after this.
    host().scene().DestroyNow(&lesson.view());
  }
}

TEST_F(ChordContrastTest, AQuizWithItsFiveChoicesAndAPassedSummary) {
  home().Mode = 1;
  LessonChordManager& lesson = OpenAndSettle(9);
  EnterTest(lesson);
  WaitForQuestion(lesson);
  ExpectReadable("a quiz question with five choices");
  for (int q = 0; q < lesson.questionAmount; ++q) {
    // The first question is already waiting when the loop begins, so NextQuestion is called only
    // between questions: four times for five questions.
    if (q > 0) NextQuestion(lesson);
    Answer(lesson, true);
  }
  ASSERT_TRUE(RunUntil([&] { return lesson.state == ChordState::Summary; }, 5));
  ExpectReadable("the summary of a perfect quiz");
}

// --- the note game ---------------------------------------------------------------------------

class GameContrastTest : public test::GameFixture {
 protected:
  void ExpectReadable(const std::string& moment) { EXPECT_EQ(UnreadableNow(host().scene()), "") << moment; }
};

TEST_F(GameContrastTest, TheInstructionsTutorialEveryAnswerAndBothSummaries) {
  data().scoreData.currentUnlock = 10;
  GameLessonManager& octaveDay = OpenGameAndSettle(10);  // with the green lead line
  ExpectReadable("the instructions of an octave day");
  // From here on octaveDay refers to a destroyed view and must not be touched.
  host().scene().DestroyNow(&octaveDay.view());
  // Destroying the view skips the game's own way back to the map, so the state is put back by hand
  // before the next game opens.
  home().state = MainManager::MainState::ShowLessonNoteMenu;

  GameLessonManager& game = OpenGameAndSettle(3);
  ExpectReadable("the instructions");
  host().Press("GameTutorialHelpButton");
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::Tutorial; }, 5));
  for (int page = 0; page < 3; ++page) {
    ExpectReadable("tutorial page " + std::to_string(page + 1));
    host().Press("GameTutorialButton");
  }
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::ReadInstrunction; }, 5));
  StartGame(game);
  host().RunFor(1);
  ExpectReadable("the countdown");
  std::vector<test::HeardNote> heard = ListenToQuestion(game);
  ExpectReadable("a question");
  AnswerNote(game, heard[0], true);
  host().RunFor(0.2);
  ExpectReadable("a right note");
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::WaitAnwser; }, 2));
  AnswerNote(game, heard[1], false);
  host().RunFor(0.2);
  ExpectReadable("a wrong note");
  // A game starts with three lives and one wrong note was given above, so this runs twice. The
  // ASSERT inside ends the test if the game stops asking, so the loop cannot run on for ever.
  while (game.lifeQuota > 0) {
    ASSERT_TRUE(RunUntil([&] { return game.state == GameState::WaitAnwser; }, 10));
    // These questions are not listened to, so the note due is read from the game's own data at
    // answerCounter.
    AnswerNote(game, {game.noteData[static_cast<size_t>(game.answerCounter)], 3}, false);
  }
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::Summary; }, 5));
  ExpectReadable("the failed summary");
}

TEST_F(GameContrastTest, ExamPassedAndThePassedSummary) {
  GameLessonManager& game = OpenGameAndSettle(3);
  StartGame(game);
  for (int q = 0; q < game.questionAmount; ++q) {
    if (q > 0) {
      ASSERT_TRUE(RunUntil([&] { return game.state == GameState::CountdownQuestion; }, 5));
    }
    // The empty list names no wrong notes, so all are answered right and no life is lost.
    PlayQuestion(game, {});
  }
  // This text stands only between the last answer and the summary, so it has to be caught before
  // waiting for Summary.
  ASSERT_TRUE(RunUntil([&] { return Text("Game-Explain-Text") == "EXAM PASSED!"; }, 2));
  ExpectReadable("EXAM PASSED!");
  ASSERT_TRUE(RunUntil([&] { return game.state == GameState::Summary; }, 5));
  ExpectReadable("the passed summary");
}

// --- training ---------------------------------------------------------------------------------

class TrainingContrastTest : public test::TrainingFixture {
 protected:
  void ExpectReadable(const std::string& moment) { EXPECT_EQ(UnreadableNow(host().scene()), "") << moment; }
};

TEST_F(TrainingContrastTest, BothSelectionsTheMenuTheTutorialARunAndItsSummary) {
  OpenTraining();
  ExpectReadable("the note selection");
  host().Tap("TrainingChordModeButton");
  ASSERT_TRUE(RunUntilState(TrainingState::ChordContent));
  ExpectReadable("the chord selection");
  host().Tap("TrainingNoteModeButton");
  ASSERT_TRUE(RunUntilState(TrainingState::NoteContent));
  host().Tap("TrainingMenuButton");
  ASSERT_TRUE(RunUntilState(TrainingState::ModeMenu));
  ExpectReadable("the menu");
  host().Press("TrainingMenuCloseButton");
  ASSERT_TRUE(RunUntilState(TrainingState::NoteContent));
  host().Tap("TrainingHelpButton");
  ASSERT_TRUE(RunUntilState(TrainingState::Tutorial));
  for (int page = 0; page < 3; ++page) {
    ExpectReadable("tutorial page " + std::to_string(page + 1));
    host().Tap("TrainingTutorialButton");
  }
  ASSERT_TRUE(RunUntilState(TrainingState::NoteContent));
  StartRun();
  ExpectReadable("a question");
  host().Tap("TrainingYesButton");
  host().RunFor(0.3);
  ExpectReadable("an answer");
  ASSERT_TRUE(RunUntilState(TrainingState::WaitingAnwser));
  // Starts at 1 because the tap on TrainingYesButton already answered the first question. The
  // answers alternate, so the summary has both kinds to show.
  for (int q = 1; q < training().questionMax; ++q) Answer(q % 2 == 0);
  ASSERT_TRUE(RunUntilState(TrainingState::Summary));
  ExpectReadable("the summary");
}

// --- the start, the note of the day, the menu, statistics and mix-ups --------------------------

class AppContrastTest : public test::AppFixture {
 protected:
  void TearDown() override { KeybordNote::keyboardNoteFlat = false; }
  void ExpectReadable(const std::string& moment) { EXPECT_EQ(UnreadableNow(host().scene()), "") << moment; }
};

TEST_F(AppContrastTest, TheIntroPagesAndTheLoadingView) {
  Launch();
  for (int page = 0; page < 5; ++page) {
    RunFor(1);
    ExpectReadable("intro page " + std::to_string(page + 1));
    host().Drag("IntroCarousel", {-300, 0});
  }
  LaterStart();
  ExpectReadable("the map after the loading view");
  // Stored before the second Launch, which then goes to the loading view and not to the intro
  // pages.
  host().store().SetInt("hadPlayedIntro", 1);
  Launch();
  // Kept short, as the loading view gives way to the map by itself.
  RunFor(0.5);
  ExpectReadable("the loading view");
}

TEST_F(AppContrastTest, TheNoteOfTheDayFromItsInvitationToItsClosingPage) {
  StoreOpenNoteDay(3);
  LaterStart();
  ASSERT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::NOTD; }, 5));
  ExpectReadable("the invitation");
  host().Tap("NOTDStartButton");
  RunFor(0.3);
  ExpectReadable("the question");
  // Taps the keys upwards from the first until the right one is named, at most twelve. If the
  // fifth key is right, four wrong answers and the right one are checked on the way.
  for (int n = 0; n < 12 && Text("NOTD-Explain-Text") != "Correct"; ++n) {
    const std::string key = "Key-" + std::string(NoteEnumName(n));
    host().Tap("NOTDKeyboard/" + key);
    RunFor(0.2);
    ExpectReadable("after " + key);
  }
  host().Tap("NOTDButton");
  RunFor(0.3);
  ExpectReadable("the closing page");
}

TEST_F(AppContrastTest, TheSideMenuOnBothMapsAndTheTour) {
  LaterStart();
  for (const char* map : {"NoteModeButton", "ChordModeButton"}) {
    SCOPED_TRACE(map);
    host().Tap(map);
    RunFor(1.5);
    host().Press("MenuButton");
    ASSERT_TRUE(RunUntil([&] { return home().state == MainManager::MainState::ModeMenu; }, 5));
    ExpectReadable("the side menu");
    host().Press("MenuCloseButton");
    RunFor(1.5);
  }
  home().TakeATour();
  for (int page = 0; page < 5; ++page) {
    RunFor(1);
    ExpectReadable("tour page " + std::to_string(page + 1));
    // The carousel may already be gone when the last pages are passed, so the drag is made only
    // while it is there.
    if (Find("IntroCarousel")) host().Drag("IntroCarousel", {-300, 0});
  }
}

TEST_F(AppContrastTest, StatisticsAndMixupsWithAnswersInBothSpellings) {
  MixupData notes;
  // The table is flat, twelve entries to a row: the row is the note played and the column the note
  // answered. G is 7 and A is 9 counted from C, so this is entry 93.
  notes.counts[7 * 12 + 9] = 9;  // G heard as A
  notes.counts[3 * 12 + 4] = 4;
  // Entry 0 is row 0, column 0: a note heard as itself. Right answers fall on entries 0, 13, 26
  // and so on, and are no mix-ups.
  notes.counts[0] = 12;  // right answers on the diagonal
  host().store().SetString(kMixupKey, EncodeRecord(notes));
  MixupChordData chords;
  for (int i = 0; i < 4; ++i) CountChordMixup(chords, 0, 1);
  for (int i = 0; i < 2; ++i) CountChordMixup(chords, 20, 25);
  host().store().SetString(kMixupChordKey, EncodeRecord(chords));
  ProfileData statistics;
  for (int n = 0; n < 12; ++n) {
    statistics.allPlayed[static_cast<size_t>(n)] = 10;
    // The share of right answers rises from note to note, 0 of 10 for the first and 5 of 10 for
    // the sixth, so bars of different colours stand on one screen.
    statistics.rightPlayed[static_cast<size_t>(n)] = n;  // red, template and green bars
  }
  host().store().SetString(kProfileKey, EncodeRecord(statistics));
  for (int format : {0, 1}) {
    SCOPED_TRACE(format == 0 ? "flat" : "sharp");
    host().store().SetInt("noteformat", format);
    LaterStart();
    ProfileManager& profile = OpenStatistics();
    ExpectReadable("the note statistics");
    host().Tap("ProfileChordModeButton");
    ASSERT_TRUE(RunUntil([&] { return profile.state == ProfileManager::ProfileState::ChordProfileMode; }, 3));
    ExpectReadable("the chord statistics");
    host().Tap("ProfileMixupsButton");
    // The instance is tested first because there is none until the mix-ups have opened. Resting
    // then means that the view has come to a stop.
    ASSERT_TRUE(RunUntil(
        [&] { return MixupManager::instance && MixupManager::instance->state == MixupManager::MixupState::Resting; },
        3));
    ExpectReadable("the chord mix-ups by root");
    host().Tap("MixupTypesButton");
    ExpectReadable("the chord mix-ups by type");
    host().Tap("MixupBackButton");
    // The statistics are used again only once the mix-ups are gone, or the next tap could come
    // while they are still closing.
    ASSERT_TRUE(RunUntil([&] { return !MixupManager::instance; }, 3));
    host().Tap("ProfileNoteModeButton");
    ASSERT_TRUE(RunUntil([&] { return profile.state == ProfileManager::ProfileState::NoteProfileMode; }, 3));
    host().Tap("ProfileMixupsButton");
    ASSERT_TRUE(RunUntil(
        [&] { return MixupManager::instance && MixupManager::instance->state == MixupManager::MixupState::Resting; },
        3));
    ExpectReadable("the note mix-ups");
    host().Tap("MixupBackButton");
    ASSERT_TRUE(RunUntil([&] { return !MixupManager::instance; }, 3));
    host().Press("ProfileMenuButton");
    ASSERT_TRUE(RunUntil([&] { return profile.state == ProfileManager::ProfileState::ModeMenu; }, 3));
    ExpectReadable("the statistics menu");
  }
}

}  // namespace
}  // namespace earwise
