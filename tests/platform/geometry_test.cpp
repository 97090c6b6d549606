/*
 * Checks the layout arithmetic from a single rectangle up to a tree of views. The RectMath tests
 * work on RectData alone: values derived from anchors, pivot, anchored position and sizeDelta,
 * then the setters that go the other way. The ViewGeometry tests build small trees in a
 * HeadlessHost and read root coordinates, which combine the rectangles of a view and its
 * ancestors. Their expected numbers rest on a root canvas of 640 x 1136 with its origin in the
 * centre. The last test covers the canvas scale factor by itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/headless/headless_host.h"
#include "platform/geometry.h"

namespace earwise {
namespace {

constexpr float kTol = 1e-3f;

void ExpectNear(Vec2 actual, Vec2 expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, kTol) << what;
  EXPECT_NEAR(actual.y, expected.y, kTol) << what;
}

// The first four values are the input, the last four the results expected from it; parentPivot
// matters to localPosition alone.
struct RectCase {
  const char* name;
  RectData rect;
  Vec2 parentSize;
  Vec2 parentPivot;
  Vec2 size, offsetMin, offsetMax, localPosition;
};

RectData MakeRect(Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 pos, Vec2 sizeDelta) {
  RectData r;
  r.anchorMin = anchorMin;
  r.anchorMax = anchorMax;
  r.pivot = pivot;
  r.anchoredPosition = pos;
  r.sizeDelta = sizeDelta;
  return r;
}

// Size is sizeDelta plus the parent's span between the anchors, and the offsets lie around
// anchoredPosition by the pivot's share of sizeDelta. In the half-stretched case the width is 0 +
// 0.5 * 400 = 200. The pivot at x = 1 picks the right anchor, 200 from the parent's centred pivot,
// so the local x is 200 - 8 = 192.
TEST(RectMath, DerivedValuesFollowTheAnchoredModel) {
  const Vec2 canvas{640, 1136};
  const RectCase cases[] = {
      {"centred in the parent",
       MakeRect({.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {10, 20}, {100, 50}),
       canvas,
       {.5f, .5f},
       {100, 50},
       {-40, -5},
       {60, 45},
       {10, 20}},
      {"stretched with margins",
       MakeRect({0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-20, -40}),
       canvas,
       {.5f, .5f},
       {620, 1096},
       {10, 20},
       {-10, -20},
       {0, 0}},
      {"bottom-left corner and pivot",
       MakeRect({0, 0}, {0, 0}, {0, 0}, {32, 100}, {576, 184}),
       canvas,
       {.5f, .5f},
       {576, 184},
       {32, 100},
       {608, 284},
       {-288, -468}},
      {"top bar stretched across",
       MakeRect({0, 1}, {1, 1}, {.5f, 1}, {0, -10}, {0, 104}),
       canvas,
       {.5f, .5f},
       {640, 104},
       {0, -114},
       {0, -10},
       {0, 558}},
      {"parent pivot at its corner",
       MakeRect({.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {10, 10}),
       {200, 100},
       {0, 0},
       {10, 10},
       {-5, -5},
       {5, 5},
       {100, 50}},
      {"half-stretched, pivot right",
       MakeRect({.5f, 0}, {1, 1}, {1, .5f}, {-8, 0}, {0, 0}),
       {400, 300},
       {.5f, .5f},
       {200, 300},
       {-8, 0},
       {-8, 0},
       {192, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNear(c.rect.Size(c.parentSize), c.size, "size");
    ExpectNear(c.rect.offsetMin(), c.offsetMin, "offsetMin");
    ExpectNear(c.rect.offsetMax(), c.offsetMax, "offsetMax");
    ExpectNear(c.rect.LocalPosition(c.parentSize, c.parentPivot), c.localPosition, "localPosition");
  }
}

TEST(RectMath, SettersMoveOnlyWhatTheyName) {
  const Vec2 parent{640, 1136};
  struct SetCase {
    const char* name;
    RectData start;
    void (*apply)(RectData&);
    Vec2 offsetMin, offsetMax;
  };
  // The uneven pivot tells the two sides apart: offsetMin starts at (10 - 25, 20 - 30) = (-15,
  // -10) and offsetMax at (10 + 75, 20 + 10) = (85, 30). With a centred pivot, swapped shares
  // would go unnoticed.
  const RectData centred = MakeRect({.5f, .5f}, {.5f, .5f}, {.25f, .75f}, {10, 20}, {100, 40});
  const RectData stretched = MakeRect({0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0});
  const SetCase cases[] = {
      {"offsetMin keeps the upper-right edge",
       centred,
       [](RectData& r) {
         r.SetOffsetMin({-50, -50});
       },
       {-50, -50},
       {85, 30}},
      {"offsetMax keeps the lower-left edge",
       centred,
       [](RectData& r) {
         r.SetOffsetMax({200, 100});
       },
       {-15, -10},
       {200, 100}},
      {"both offsets on a stretched view",
       stretched,
       [](RectData& r) {
         r.SetOffsetMin({0, -1200});
         // Each setter holds the opposite edge, so the first call alone makes the view 1200
         // taller; this second one restores the size and leaves a pure shift of 1200 down.
         r.SetOffsetMax({0, -1200});
       },
       {0, -1200},
       {0, -1200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RectData r = c.start;
    c.apply(r);
    ExpectNear(r.offsetMin(), c.offsetMin, "offsetMin");
    ExpectNear(r.offsetMax(), c.offsetMax, "offsetMax");
  }

  // Setting the local position or size and reading it back.
  RectData r = centred;
  r.SetLocalPosition(parent, {.5f, .5f}, {-100, 300});
  ExpectNear(r.LocalPosition(parent, {.5f, .5f}), {-100, 300}, "local position read back");
  RectData s = stretched;
  s.SetSize(parent, {600, 1000});
  ExpectNear(s.Size(parent), {600, 1000}, "size read back");
  // 600 - 640 = -40 and 1000 - 1136 = -136.
  ExpectNear(s.sizeDelta, {-40, -136}, "a stretched view's size is its sizeDelta plus the parent span");
}

TEST(ViewGeometry, RootCoordinatesComposeScaleRotationAndStretchedParents) {
  HeadlessHost host;
  View* canvas = host.scene().CreateRoot("Canvas");
  View* panel = canvas->AddChild("Panel");
  panel->rect = MakeRect({0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-40, -40});  // stretched, 20 in from each side
  View* item = panel->AddChild("Item");
  item->rect = MakeRect({1, 1}, {1, 1}, {1, 1}, {0, 0}, {100, 50});  // hangs in the panel's top-right corner

  // The panel measures 600 x 1096 and is centred, so its corner is at (300, 548); the item's pivot
  // sits right on it.
  ExpectNear(item->RootPosition(), {300, 548}, "top-right corner of the inset panel");
  Rect bounds = item->RootRect();
  ExpectNear(bounds.min, {200, 498}, "rect min");
  ExpectNear(bounds.size, {100, 50}, "rect size");

  panel->rect.localScale = {0.5f, 0.5f};
  ExpectNear(item->RootPosition(), {150, 274}, "the parent's scale shrinks distances");
  panel->rect.localScale = {1, 1};
  panel->rect.rotation = 90;
  // A quarter turn counter-clockwise takes (x, y) to (-y, x), so (300, 548) becomes (-548, 300).
  ExpectNear(item->RootPosition(), {-548, 300}, "rotation turns about the parent's pivot");

  // Setting a root position lands there whatever the chain is.
  item->SetRootPosition({10, -20});
  ExpectNear(item->RootPosition(), {10, -20}, "root position read back");
}

TEST(ViewGeometry, ReparentingKeepsTheScreenPlaceOnlyWhenAsked) {
  HeadlessHost host;
  View* canvas = host.scene().CreateRoot("Canvas");
  View* left = canvas->AddChild("Left");
  left->rect.anchoredPosition = {-200, 0};
  View* right = canvas->AddChild("Right");
  right->rect.anchoredPosition = {200, 100};
  View* item = left->AddChild("Item");
  item->rect.anchoredPosition = {10, 10};

  item->SetParent(right, true);
  ExpectNear(item->RootPosition(), {-190, 10}, "kept");
  // The root place is (-200 + 10, 0 + 10) = (-190, 10); seen from the new parent at (200, 100)
  // that is (-390, -90).
  ExpectNear(item->rect.anchoredPosition, {-390, -90}, "re-expressed in the new parent");

  item->SetParent(left, false);
  ExpectNear(item->rect.anchoredPosition, {-390, -90}, "local values untouched");
  // Same local values, other parent: -200 - 390 = -590, while y stays at -90.
  ExpectNear(item->RootPosition(), {-590, -90}, "moved with its new parent");
  EXPECT_EQ(item->parent(), left);
  EXPECT_EQ(right->children().size(), 0u);
}

// Match 0 takes the width ratio (1080 / 640 = 1.6875), match 1 the height ratio (1920 / 1136 =
// 1.6901). Halfway, ratios of 2 and 1 give the square root of 2, where a plain average would give
// 1.5.
TEST(CanvasScalerRule, MatchesWidthHeightOrTheirLogMean) {
  CanvasScaler scaler;
  scaler.referenceResolution = {640, 1136};
  struct Case {
    Vec2 screen;
    float match;
    float factor;
  } cases[] = {
      {{1280, 2272}, 0, 2},       {{1280, 2272}, 1, 2},           {{1080, 1920}, 0, 1.6875f},
      {{1080, 1920}, 1, 1.6901f}, {{1280, 1136}, 0.5f, 1.41421f}, {{640, 1136}, 0.5f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen.x << "x" << c.screen.y << " match " << c.match);
    scaler.matchWidthOrHeight = c.match;
    EXPECT_NEAR(scaler.ScaleFactor(c.screen), c.factor, 1e-3);
  }
}

}  // namespace
}  // namespace earwise
