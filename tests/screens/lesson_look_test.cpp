// What the note lesson shows around its rules: the day's title, the
// tutorial's pages over a dimmed screen, the answer on its disc, the keys
// that flash, and pages that keep their sizes at the screen's panel scale.
#include <cmath>
#include <string>
#include <vector>

#include "lesson_test_support.h"
#include "platform/richtext.h"
#include "ui/contrast.h"
#include "ui/scale_manager.h"

namespace earwise::test {
namespace {

class LessonLookTest : public LessonFixture {
 protected:
  static bool Near(Color a, Color b, float slack = 0.08f) {
    return std::abs(a.r - b.r) < slack && std::abs(a.g - b.g) < slack && std::abs(a.b - b.b) < slack;
  }
  Rect Box(const std::string& name) { return Find(name)->RootRect(); }
  View& TestKey(int note) { return *Find("KeyboardTest")->FindDescendant(KeyName(note)); }
};

TEST_F(LessonLookTest, TheTopBarNamesTheDay) {
  for (int day : {0, 9, 42 - 1}) {
    SCOPED_TRACE(day);
    data().scoreData.currentUnlock = day;
    LessonManager& lesson = Open(day);
    EXPECT_EQ(Text("TopBarTitle"), "DAY " + std::to_string(day + 1));
    host().scene().DestroyNow(&lesson.view());
  }
}

TEST_F(LessonLookTest, TheTutorialShowsThreePagesThatFitAboveTheirButtonOverADimmedScreen) {
  LessonManager& lesson = OpenAndSettle(0);
  host().Press("TutorialHelpButton");
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Tutorial; }, 5));
  View* dim = Find("TutorialDim");
  ASSERT_TRUE(dim && dim->activeInHierarchy());
  EXPECT_GT(dim->image->color.a, 0.5f) << "the lesson behind is dimmed";
  // The dimmed screen takes the taps: the lesson's keys behind it stay silent.
  const size_t before = PlayedCount();
  host().Tap("KeyboardIntro/Key-C");
  EXPECT_EQ(PlayedCount(), before);

  std::vector<std::string> headings;
  std::vector<std::string> texts;
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    for (int other = 1; other <= 3; ++other) EXPECT_EQ(Shown("TutorialPicture" + std::to_string(other)), other == page);
    EXPECT_EQ(Text("TutorialImage"), "TUTORIAL" + std::to_string(page));
    EXPECT_EQ(Find("TutorialImage")->label->color.a, 0) << "the page's key is not drawn";
    headings.push_back(Text("TutorialHeading"));
    texts.push_back(Text("TutorialPages"));
    const Label& body = *Find("TutorialPages")->label;
    const Rect box = Box("TutorialPages");
    EXPECT_GT(box.max().y, Box("TutorialPicture" + std::to_string(page)).min.y - 40) << "under its picture";
    EXPECT_LT(box.max().y, Box("TutorialPicture" + std::to_string(page)).min.y) << "not over it";
    const float pitch = 1.164f * body.fontSize * body.lineSpacing;  // DejaVu's line skip
    const int lines = host().text().WrappedLines(body.richText ? PlainText(body.text) : body.text, body.fontSize,
                                                 body.bold, box.size.x);
    EXPECT_LE(lines * pitch, box.size.y) << lines << " lines of " << body.text;
    EXPECT_GT(box.min.y, Box("TutorialButton").max().y) << "the text ends above the button";
    host().Press("TutorialButton");
  }
  for (size_t a = 0; a < 3; ++a)
    for (size_t b = a + 1; b < 3; ++b) {
      EXPECT_NE(headings[a], headings[b]);
      EXPECT_NE(texts[a], texts[b]) << "three pages, not one page three times";
    }
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 5));
  EXPECT_FALSE(dim->activeSelf()) << "the screen is bright again";
  EXPECT_TRUE(Find("TutorialPicture1")->activeSelf()) << "the next opening starts at the first page";
  EXPECT_EQ(Text("TutorialHeading"), headings[0]);
}

TEST_F(LessonLookTest, AnAnswerShowsOnADarkDiscAndLightsItsKeys) {
  LessonManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  WaitForQuestion(lesson);
  const int right = lesson.currentAnswer;
  const int wrong = right == 0 ? 7 : 0;  // day 0 is C and G
  const Color rest = TestKey(wrong).image->color;
  PressTestKey(wrong);
  host().RunFor(0.3);
  EXPECT_EQ(Find("Lesson-CountDown-Disc")->image->color, TextColors::Ink);
  EXPECT_TRUE(Near(TestKey(wrong).image->color, ColorHelper::RedColor)) << "the pressed key flashes red";
  EXPECT_TRUE(Near(TestKey(right).image->color, ColorHelper::GreenColor)) << "the right key lights green";
  EXPECT_EQ(Find("Lesson-Explain-Text")->label->color, TextColors::White) << "text on Red is White";
  // After the pulses: the answer in White on the disc, the keys at rest.
  host().RunFor(0.6);
  EXPECT_EQ(Find("Lesson-CountDown-Text")->label->color, TextColors::White);
  EXPECT_EQ(TestKey(wrong).image->color, rest);
  EXPECT_EQ(Find("Lesson-Explain-Text")->label->color, TextColors::Ink);
  // The next countdown brings the light disc and the Ink count back.
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::PlayQuestion; }, 2));
  EXPECT_EQ(Find("Lesson-CountDown-Disc")->image->color, ColorHelper::Grey3Color);
  EXPECT_EQ(Find("Lesson-CountDown-Text")->label->color, TextColors::Ink);

  // A time-out lights the key that was asked.
  WaitForQuestion(lesson);
  const int asked = lesson.currentAnswer;
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::CooldownBabyCooldown; }, 6));
  host().RunFor(0.3);
  EXPECT_TRUE(Near(TestKey(asked).image->color, ColorHelper::GreenColor));
}

TEST_F(LessonLookTest, KeysTappedForTheirSoundLightAndAlwaysComeBackToRest) {
  LessonManager& lesson = OpenAndSettle(0);
  ASSERT_EQ(lesson.state, LessonState::ListenToNote);
  View& key = *Find("KeyboardIntro")->FindDescendant("Key-C");
  const Color rest = key.image->color;
  PressIntroKey(0);
  host().RunFor(0.15);
  EXPECT_TRUE(Near(key.image->color, ColorHelper::GreenColor, 0.2f));
  // Quick taps: each flash starts from the resting colour, never from a tint.
  for (int i = 0; i < 4; ++i) {
    PressIntroKey(0);
    host().RunFor(0.05);
  }
  host().RunFor(1);
  EXPECT_EQ(key.image->color, rest);
}

TEST_F(LessonLookTest, TheFailedSummaryKeepsItsStarRowAndItsMascotAtFullSize) {
  LessonManager& lesson = OpenAndSettle(0);
  EnterTest(lesson);
  for (int q = 0; q < 3; ++q) {
    WaitForQuestion(lesson);
    PressTestKey(lesson.currentAnswer == 0 ? 7 : 0);
  }
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Summary; }, 8));
  EXPECT_EQ(Find("SummaryButton-Text")->label->color, TextColors::White);
  const Rect button = Box("SummaryButton");
  EXPECT_NEAR(button.size.x, 480, 0.01) << "full size under the panel scale";
  EXPECT_NEAR(button.size.y, 96, 0.01);
  // The earned stars are hidden; three missed ones stand in their place.
  EXPECT_FALSE(Shown("SummaryStarPanel"));
  ASSERT_TRUE(Shown("SummaryMissedStars"));
  for (int s = 1; s <= 3; ++s)
    EXPECT_EQ(Find("SummaryMissedStar" + std::to_string(s))->iconLabel->color, ColorHelper::RedColor);
  const Rect stars = Box("SummaryMissedStars");
  EXPECT_NEAR(stars.center().y, Box("SummaryStarPanel").center().y, 0.01);
  EXPECT_LT(Box("Lesson-Result-Message").max().y, stars.min.y) << "the message stays under the star row";
  // The sad mascot, shown at half its natural size, is as large as the others.
  EXPECT_FLOAT_EQ(Find("SummaryBearImage")->rect.localScale.x, 0.5f);
  EXPECT_NEAR(Box("SummaryBearImage").size.x, 300, 0.01);
  EXPECT_NEAR(Box("SummaryBearImage").size.y, 300, 0.01);
  EXPECT_TRUE(Find("Lesson-Result-Message")->label->balance) << "a tip never ends on one lone word";
}

// The tutorial, test and summary pages are multiplied by the screen's panel
// scale (0.96 here): they still land on the grid at full size.
TEST_F(LessonLookTest, PagesKeepTheirSizesAtThePanelScaleAndTheKeyboardStaysCentred) {
  ASSERT_FLOAT_EQ(ScaleManager::Scale, 0.96f);
  data().scoreData.currentUnlock = 9;
  host().store().SetInt("hadPlayed9", 1);
  LessonManager& lesson = OpenAndSettle(9);  // an octave day moves KeyboardIntro to -30
  auto expectBox = [&](const std::string& name, float cx, float w, float h) {
    SCOPED_TRACE(name);
    const Rect box = Box(name);
    EXPECT_NEAR(box.center().x, cx, 0.01);
    EXPECT_NEAR(box.size.x, w, 0.01);
    EXPECT_NEAR(box.size.y, h, 0.01);
  };
  expectBox("KeyboardIntro", 0, 570, 288);
  const float introTop = Box("KeyboardIntro").max().y;
  const float backY = Box("BackButton").center().y;
  EnterTest(lesson);
  expectBox("KeyboardTest", 0, 570, 288);
  expectBox("TestCloseButton", -264, 88, 88);
  EXPECT_NEAR(Box("TestCloseButton").center().y, backY, 0.01) << "the top bar does not drop between pages";
  EXPECT_GT(Box("KeyboardTest").max().y, introTop - 200);
  host().Press("TestCloseButton");
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::ListenToNote; }, 5));
  host().Press("TutorialHelpButton");
  ASSERT_TRUE(RunUntil([&] { return lesson.state == LessonState::Tutorial; }, 5));
  expectBox("TutorialPanel", 0, 576, 720);
  expectBox("TutorialButton", 0, 480, 96);
}

// The octave row always shows what the keys play: the chosen octave, or,
// with none chosen, every octave of the day rimmed (they take turns).
TEST_F(LessonLookTest, TheOctaveRowShowsTheChosenOctaveOrThatTheyTakeTurns) {
  data().scoreData.currentUnlock = 9;
  host().store().SetInt("hadPlayed9", 1);
  OpenAndSettle(9);  // octaves 3 and 4
  auto rimmed = [&](const char* toggle) { return Find(toggle)->image->outlineWidth > 0; };
  EXPECT_TRUE(rimmed("Oct3") && rimmed("Oct4")) << "none chosen: both take turns";
  host().Tap("Oct4");
  EXPECT_EQ(KeybordNote::octaveExample, 4);
  EXPECT_TRUE(Find("Oct4On")->activeSelf());
  EXPECT_FALSE(rimmed("Oct3") || rimmed("Oct4"));
  host().Tap("Oct4");
  EXPECT_EQ(KeybordNote::octaveExample, 0);
  EXPECT_TRUE(rimmed("Oct3") && rimmed("Oct4"));
}

TEST_F(LessonLookTest, TheMascotTucksItsFlatBottomBehindItsCard) {
  // Welcome days place the picture 20 higher; every third day shows it at 0.8.
  for (int day : {0, 1, 2, 9, 11}) {
    SCOPED_TRACE(day);
    data().scoreData.currentUnlock = day;
    LessonManager& lesson = Open(day);
    const Rect bear = Box("BearImageSprite");
    const Rect card = Box("Lesson-Home-Card");
    EXPECT_LT(bear.min.y, card.max().y - 8) << "the bottom is hidden behind the card";
    EXPECT_GT(bear.min.y, card.max().y - 40) << "but only just";
    host().scene().DestroyNow(&lesson.view());
  }
}

}  // namespace
}  // namespace earwise::test
