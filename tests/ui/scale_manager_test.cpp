/*
 * Checks how the layout values follow from the screen's shape. Measure builds a canvas on a
 * headless host and lets a ScaleManager publish its results as static values, which the tests read
 * directly and ScaleHelper turns into widths and positions. Because those values are static, each
 * case has to measure its own screen before it reads them. A last small test covers the state an
 * ExamManager starts in.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/headless/headless_host.h"
#include "platform/view.h"
#include "ui/exam_manager.h"
#include "ui/scale_helper.h"
#include "ui/scale_manager.h"
#include "ui/ui_components.h"

namespace earwise {
namespace {

// A home canvas of the given reference resolution on a screen of the given
// pixels, measured by a ScaleManager created on it.
struct Screen {
  Vec2 pixels;
  Vec2 reference{640, 1136};
  std::string model = "Headless";
};

// The order matters: the device is set before the restart, and the canvas is complete before the
// ScaleManager is added, since that component measures as it is created.
void Measure(HeadlessHost& host, const Screen& screen) {
  host.device().screenSize = screen.pixels;
  host.device().model = screen.model;
  host.Restart();
  View* canvas = host.scene().CreateRoot("MainCanvas");
  // Anchored to both corners with no extra size, the canvas fills the whole screen.
  canvas->rect.anchorMin = {0, 0};
  canvas->rect.anchorMax = {1, 1};
  canvas->rect.sizeDelta = {0, 0};
  canvas->canvasScaler.emplace();
  canvas->canvasScaler->referenceResolution = screen.reference;
  // Starts matched by width, so a CanvasMatch of 1 afterwards is the ScaleManager's own choice.
  canvas->canvasScaler->matchWidthOrHeight = 0;
  canvas->AddChild("Managers")->AddComponent<ScaleManager>();
}

TEST(ScaleManagerTest, MeasuresTheCanvasOnCreation) {
  struct Row {
    const char* what;
    Screen screen;
    // Matching by height widens the tablet's canvas to 1536 * 1136 / 2048 = 852, yet its speed
    // stays 768 / 3000 = 0.256, from the width before the switch.
    float canvasWidth, canvasHeight, speed, match;
    // The squat screens expect their final canvas width here, 852 and 710; the tall phone expects
    // 900, more than its 640.
    Vec2 hidePosition;
    float scale;
    // Minus 0.65 of the final canvas width: 640 gives -416, 852 gives -553.8.
    Vec2 hideMenuPosition;
  };
  const Row rows[] = {
      {"tall phone at the reference size", {{640, 1136}}, 640, 1136, 640 / 3000.0f, 0, {900, 0}, 0.96f, {-416, 0}},
      // The canvas is 768 x 1024 here: squat, so it is matched by height.
      {"tablet", {{1536, 2048}, {768, 1136}}, 852, 1136, 0.256f, 1, {852, 0}, 0.9f, {-553.8f, 0}},
      // 640 x 1024 is exactly 1.6 tall: not tall enough to match by width.
      {"ratio exactly 1.6", {{640, 1024}}, 1136 * 0.625f, 1136, 640 / 3000.0f, 1, {710, 0}, 0.9f, {-461.5f, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HeadlessHost host;
    Measure(host, row.screen);
    EXPECT_NEAR(ScaleManager::CanvasWidth, row.canvasWidth, 1e-3);
    EXPECT_NEAR(ScaleManager::CanvasHieght, row.canvasHeight, 1e-3);
    EXPECT_NEAR(ScaleManager::Speed, row.speed, 1e-6);
    EXPECT_EQ(ScaleManager::CanvasMatch, row.match);
    EXPECT_NEAR(ScaleManager::HidePosition.x, row.hidePosition.x, 1e-3);
    EXPECT_EQ(ScaleManager::HidePosition.y, 0);
    EXPECT_FLOAT_EQ(ScaleManager::Scale, row.scale);
    EXPECT_NEAR(ScaleManager::HideMenuPosition.x, row.hideMenuPosition.x, 1e-3);
    EXPECT_EQ(ScaleManager::HideMenuPosition.y, 0);
    // No screen in this table reaches 2:1, so the small adjustment holds throughout.
    EXPECT_EQ(ScaleManager::AdJustValue, 20);
  }
}

TEST(ScaleManagerTest, MovesPanelsDownOnlyOnScreensAtLeastTwiceAsTallAsWide) {
  struct Row {
    const char* what;
    Screen screen;
    float adjust;
  };
  // The limit is inclusive: 2160 / 1080 is exactly 2 and gives 100, while 2159 / 1080 falls just
  // short and gives 20. At 2960 / 1440, about 2.06, the model name alone decides.
  const Row rows[] = {
      {"2:1 exactly", {{1080, 2160}}, 100},
      {"one pixel short of 2:1", {{1080, 2159}}, 20},
      {"a listed model keeps the small adjustment", {{1440, 2960}, {640, 1136}, "SM-G960F"}, 20},
      {"the same screen on another model", {{1440, 2960}, {640, 1136}, "Pixel 7"}, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HeadlessHost host;
    Measure(host, row.screen);
    EXPECT_EQ(ScaleManager::AdJustValue, row.adjust);
    // All four screens are taller than 1.6 times their width, so they stay matched by width.
    EXPECT_EQ(ScaleManager::CanvasMatch, 0);
  }
}

TEST(ScaleHelperTest, SetsTheWidthOfItsTypeOnStartAndKeepsTheHeight) {
  struct Row {
    ScaleType type;
    float width;
    bool moves;
    Vec2 position;
  };
  // Widths are shares of the 640 canvas, such as 0.9 * 640 = 576. The four down buttons take a
  // quarter each and sit at the centres of their columns: the first at -320 + 80 = -240, the next
  // 160 further right.
  const Row rows[] = {
      {ScaleType::LessonButton, 576, false, {}},
      {ScaleType::LessonFullPanel, 640, false, {}},
      {ScaleType::LessonDownButton0, 160, true, {-240, 0}},
      {ScaleType::LessonDownButton1, 160, true, {-80, 0}},
      {ScaleType::LessonDownButton2, 160, true, {80, 0}},
      {ScaleType::LessonDownButton3, 160, true, {240, 0}},
      {ScaleType::LessonDownButtonStatus, 160, false, {}},
      {ScaleType::MenuSelect, 416, false, {}},
      {ScaleType::SubMenuSelect, 352, false, {}},
      {ScaleType::Raycast, 224, false, {}},
      {ScaleType::LessonButton2, 608, false, {}},
      {ScaleType::ProfileAcc, 544, false, {}},
      {ScaleType::TrainingBar, 512, false, {}},
      {static_cast<ScaleType>(13), 100, false, {}},  // no such type: untouched
  };
  HeadlessHost host;
  Measure(host, {{640, 1136}});
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.type));
    View* item = host.scene().Find("MainCanvas")->AddChild("Item");
    // Arbitrary start values that differ from the expected results, so a width or position left
    // alone can be told from one that was set.
    item->rect.sizeDelta = {100, 70};
    item->rect.anchoredPosition = {12, 34};
    // The type may be set after the component is added because the helper reads it on start,
    // during the step below.
    item->AddComponent<ScaleHelper>()->scale_Type = row.type;
    host.Step();
    EXPECT_NEAR(item->Size().x, row.width, 1e-3);
    EXPECT_EQ(item->Size().y, 70);
    Vec2 expected = row.moves ? row.position : Vec2{12, 34};
    EXPECT_NEAR(item->localPosition().x, expected.x, 1e-3);
    EXPECT_NEAR(item->localPosition().y, expected.y, 1e-3);
    host.scene().DestroyNow(item);
  }
}

TEST(ExamManagerTest, StartsInIntro) {
  HeadlessHost host;
  auto* exam = host.scene().CreateRoot("Exam")->AddComponent<ExamManager>();
  EXPECT_EQ(exam->state, ExamManager::ExamState::Intro);
}

}  // namespace
}  // namespace earwise
