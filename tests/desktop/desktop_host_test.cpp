// The desktop host drawn through SDL's offscreen video driver: what lands in
// the pixels, and where mouse events go.
#include <gtest/gtest.h>

#include <SDL_image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "desktop_fixture.h"
#include "host/desktop/app_icon.h"
#include "host/desktop/desktop_host.h"

namespace earwise {
namespace {

// Colours the tests paint with and look for. They are far enough apart that a pixel close to one
// can't also pass as another, even at the widest tolerance used below, 12 a channel.
constexpr Color kBlue = Color::FromBytes(54, 133, 181);
// The same red as the tag #E65A5A in the rich text test (E6 is 230, 5A is 90), so the two must
// change together.
constexpr Color kRed = Color::FromBytes(230, 90, 90);
constexpr Color kGreen = Color::FromBytes(95, 207, 128);
// No test sets this colour on a label. The rich text test expects it from text outside a colour
// tag, so it has to match the colour a label draws in when none is given.
constexpr Color kInk = Color::FromBytes(43, 52, 64);

struct Rgb {
  int r, g, b;
};

Rgb Bytes(Color c) { return {Color::ToByte(c.r), Color::ToByte(c.g), Color::ToByte(c.b)}; }

// Compares red, green and blue one by one and ignores alpha. The bytes widen to int before the
// subtraction, so a pixel darker than the wanted colour gives a negative difference rather than
// wrapping round.
bool Near(std::array<uint8_t, 4> pixel, Rgb want, int tolerance = 3) {
  return std::abs(pixel[0] - want.r) <= tolerance && std::abs(pixel[1] - want.g) <= tolerance &&
         std::abs(pixel[2] - want.b) <= tolerance;
}

std::string Describe(std::array<uint8_t, 4> p) {
  return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + ")";
}

// The empty canvas is white, so a pixel counts as background while each channel is at least 253. A
// white shape on it counts as background too, which the shadow tests make use of.
bool IsBackground(std::array<uint8_t, 4> pixel) { return Near(pixel, {255, 255, 255}, 2); }

// Lets tests state places in canvas units and read them from a captured frame. The scale comes
// from the frame's width alone, so the helpers hold for a window that the 640-unit canvas fills
// from side to side, such as the default one, and not for one with side bars.
class DesktopHostTest : public test::DesktopFixture {
 protected:
  // The pixel at a point of the canvas (origin at its centre, y up).
  std::array<uint8_t, 4> At(const Capture& frame, Vec2 canvasPoint) const {
    // In the default 320-pixel window the scale is 0.5. The point (-199, 99) becomes x = 160 -
    // 99.5 and y = 284 - 49.5, which are cut to pixel (60, 234).
    float scale = frame.width / 640.0f;
    int x = static_cast<int>(frame.width / 2.0f + canvasPoint.x * scale);
    int y = static_cast<int>(frame.height / 2.0f - canvasPoint.y * scale);
    // A point on the canvas's right or bottom edge lands one past the last pixel, so it is pulled
    // back inside the frame.
    return frame.At(std::clamp(x, 0, frame.width - 1), std::clamp(y, 0, frame.height - 1));
  }

  // Pixels that are not the background inside a canvas rectangle.
  int InkInside(const Capture& frame, Rect canvasRect) const {
    float scale = frame.width / 640.0f;
    int x0 = static_cast<int>(frame.width / 2.0f + canvasRect.min.x * scale);
    int x1 = static_cast<int>(frame.width / 2.0f + canvasRect.max().x * scale);
    // The y axis turns over: the rectangle's upper edge gives the smaller pixel row. For min
    // (-300, -40) and size (600, 80), the columns run from 10 to 310 and the rows from 264 to 304.
    // The ends are left out, so rectangles side by side share no pixel.
    int y0 = static_cast<int>(frame.height / 2.0f - canvasRect.max().y * scale);
    int y1 = static_cast<int>(frame.height / 2.0f - canvasRect.min.y * scale);
    int count = 0;
    for (int y = std::max(0, y0); y < std::min(frame.height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(frame.width, x1); ++x)
        if (!IsBackground(frame.At(x, y))) ++count;
    return count;
  }

  // The rectangle is the whole 640 by 1136 canvas. Tests compare this total with the ink inside
  // one rectangle; equal counts mean nothing was drawn outside it.
  int InkTotal(const Capture& frame) const { return InkInside(frame, {{-320, -568}, {640, 1136}}); }
};

// The 400 by 200 card covers pixel columns 60 to 259 and rows 234 to 333. The corner point is its
// very first pixel, which a radius of 24 units, or 12 pixels, leaves clear. A radius of 100 is
// half the height and makes a pill.
TEST_F(DesktopHostTest, PlainShapesFillTheirRectangleWithRoundedCorners) {
  struct Case {
    const char* name;
    Color color;
    float radius;
    bool cornerFilled;
  } cases[] = {
      {"square blue card", kBlue, 0, true},
      {"rounded blue card", kBlue, 24, false},
      {"green pill", kGreen, 100, false},
      {"half-transparent red", kRed.WithAlpha(0.5f), 24, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host with an empty canvas for each case, so the last case's card can't show in this
    // one. It also replaces canvas_, so views from before the call must not be used after it.
    Open();
    Box(canvas_, "Card", {0, 0}, {400, 200}, c.color, c.radius);
    Frame();
    Capture frame = host_->CaptureFrame();
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 568);
    // Alpha blends with the white background.
    Rgb want = Bytes(Lerp(Color{1, 1, 1, 1}, c.color, c.color.a));
    // For the half-transparent red the wanted colour is about (242, 172, 172), halfway between
    // (230, 90, 90) and white. The tolerance of 3 takes up the rounding.
    EXPECT_TRUE(Near(At(frame, {0, 0}), want)) << Describe(At(frame, {0, 0}));
    EXPECT_TRUE(Near(At(frame, {190, 0}), want)) << "the middle of the right edge";
    EXPECT_TRUE(IsBackground(At(frame, {0, 110}))) << "above the card";
    auto corner = At(frame, {-199, 99});
    EXPECT_EQ(!IsBackground(corner), c.cornerFilled) << "top-left corner " << Describe(corner);
  }
}

// The outline is 6 units, or 3 pixels, wide and lies inside the card's edge: the point at y 98 is
// row 235, the second of rows 234 to 236. The points below and above the card are rows 335 and
// 232, just past its edges.
TEST_F(DesktopHostTest, ShadowAndOutlineFollowTheShape) {
  View* card = Box(canvas_, "Card", {0, 0}, {400, 200}, Color{1, 1, 1, 1}, 24);
  card->image->shadow = true;
  card->image->outlineWidth = 6;
  card->image->outlineColor = kBlue;
  Frame();
  Capture frame = host_->CaptureFrame();
  EXPECT_TRUE(IsBackground(At(frame, {0, 0}))) << "a white card on white";
  EXPECT_TRUE(Near(At(frame, {0, 98}), Bytes(kBlue), 12)) << "outline along the top " << Describe(At(frame, {0, 98}));
  auto below = At(frame, {0, -102});
  EXPECT_FALSE(IsBackground(below)) << "the shadow shows under the bottom edge";
  EXPECT_GT(below[0], 225) << "and it is faint " << Describe(below);
  EXPECT_TRUE(IsBackground(At(frame, {0, 104}))) << "but not above";
}

TEST_F(DesktopHostTest, AGlidingPanelReusesItsTextureAndFillsItsMiddle) {
  // A side panel moving by fractions of a pixel each frame, as the menu does.
  View* panel = Box(canvas_, "Panel", {0, 0}, {400, 200}, kBlue, 24);
  panel->image->shadow = true;
  Frame();
  // Read after the first frame, which has to build the panel's texture. Whatever the counter gains
  // from here on comes from the movement alone.
  int64_t built = host_->renderer().counters().shapeBuilds;
  int64_t filled = host_->renderer().counters().solidFills;
  for (int i = 1; i <= 8; ++i) {
    // After eight steps the panel has moved 2.96 units right and 2.32 down, about 1.5 and 1.2
    // pixels, so it passes through several positions between whole pixels while its size stays the
    // same.
    panel->rect.anchoredPosition = {i * 0.37f, -i * 0.29f};
    Frame();
  }
  EXPECT_EQ(host_->renderer().counters().shapeBuilds, built) << "whole pixels: the same texture";
  EXPECT_GT(host_->renderer().counters().solidFills, filled) << "its opaque middle is a filled rectangle";
  Capture frame = host_->CaptureFrame();
  EXPECT_TRUE(Near(At(frame, {0, 0}), Bytes(kBlue))) << Describe(At(frame, {0, 0}));
  EXPECT_TRUE(IsBackground(At(frame, {-199, 99}))) << "the rounded corner stays";
  // The bottom edge has come down to about -102.3 by now, so the point to look at is -104, lower
  // than in the test of a panel at rest.
  auto below = At(frame, {0, -104});
  EXPECT_FALSE(IsBackground(below)) << "the shadow still shows under it " << Describe(below);
}

TEST_F(DesktopHostTest, AHalfTransparentPanelShowsItsShadowThrough) {
  // Half-transparent white over white stays white, so any darkening inside the panel can come only
  // from the shadow beneath it.
  View* panel = Box(canvas_, "Panel", {0, 0}, {400, 200}, Color{1, 1, 1, 0.5f});
  panel->image->shadow = true;
  Frame();
  Capture frame = host_->CaptureFrame();
  // Only an opaque panel hides what is under it; this one lets the shadow
  // darken its lower part a little.
  auto inside = At(frame, {0, -96});
  EXPECT_FALSE(IsBackground(inside)) << Describe(inside);
  EXPECT_GT(inside[0], 225) << Describe(inside);
  // This is row 234, the panel's own top row. It is still white, so the shadow must begin lower
  // than the panel does.
  EXPECT_TRUE(IsBackground(At(frame, {0, 99}))) << "above the shadow's top";
}

// The fill starts at the top and runs the given share of a turn. A quarter covers the top right
// when clockwise and the top left when anticlockwise; three quarters clockwise leave just the top
// left clear.
TEST_F(DesktopHostTest, RadialFillRunsFromTwelveOClock) {
  struct Case {
    const char* name;
    float fill;
    bool clockwise;
    float ring;  // outline width; 0 is a pie
    bool topRight, bottomRight, bottomLeft, topLeft;
  } cases[] = {
      {"quarter pie clockwise", 0.25f, true, 0, true, false, false, false},
      {"quarter ring clockwise", 0.25f, true, 30, true, false, false, false},
      {"quarter ring anticlockwise", 0.25f, false, 30, false, false, false, true},
      {"three quarters", 0.75f, true, 30, true, true, true, false},
      {"full ring", 1.0f, true, 30, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    View* ring = Box(canvas_, "Ring", {0, 0}, {300, 300}, kBlue);
    ring->image->fillMethod = FillMethod::Radial360;
    ring->image->fillAmount = c.fill;
    ring->image->fillClockwise = c.clockwise;
    ring->image->outlineWidth = c.ring;
    Frame();
    Capture frame = host_->CaptureFrame();
    // On the ring's middle line, half-way through each quadrant.
    float r = 150 - 15;
    // 0.7071 is the cosine of 45 degrees, so d is about 95.5 and the four points lie 135 units
    // from the centre. That is the middle of a 30-unit ring with outer radius 150, and inside the
    // pie as well.
    float d = r * 0.7071f;
    EXPECT_EQ(!IsBackground(At(frame, {d, d})), c.topRight) << "top right";
    EXPECT_EQ(!IsBackground(At(frame, {d, -d})), c.bottomRight) << "bottom right";
    EXPECT_EQ(!IsBackground(At(frame, {-d, -d})), c.bottomLeft) << "bottom left";
    EXPECT_EQ(!IsBackground(At(frame, {-d, d})), c.topLeft) << "top left";
    // A pie is skipped here because its tip lies at the centre, where the pixel may or may not be
    // coloured.
    if (c.ring > 0) {
      EXPECT_TRUE(IsBackground(At(frame, {0, 0}))) << "a ring is hollow";
    }
  }
}

// The bar runs from -200 to 200, and 0.4 of its 400 units is 160, so the fill ends at -40. The
// points at -150 and 150 lie well to either side of that.
TEST_F(DesktopHostTest, BarsFillFromTheLeftOrTheBottom) {
  struct Case {
    const char* name;
    FillMethod method;
    Vec2 filled, empty;
  } cases[] = {
      {"horizontal", FillMethod::Horizontal, {-150, 0}, {150, 0}},
      {"vertical", FillMethod::Vertical, {0, -150}, {0, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    View* bar = Box(canvas_, "Bar", {0, 0}, {400, 400}, kGreen, 12);
    bar->image->fillMethod = c.method;
    bar->image->fillAmount = 0.4f;
    Frame();
    Capture frame = host_->CaptureFrame();
    EXPECT_TRUE(Near(At(frame, c.filled), Bytes(kGreen)));
    EXPECT_TRUE(IsBackground(At(frame, c.empty)));
  }
}

TEST_F(DesktopHostTest, LabelsDrawInsideTheirRectangleWhereAligned) {
  struct Case {
    const char* name;
    TextAlign align;
    int part;  // the third of the rectangle the text's middle falls in
  } cases[] = {
      {"left", TextAlign::Left, 0},
      {"centre", TextAlign::Center, 1},
      {"right", TextAlign::Right, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    View* label = canvas_->AddChild("Label");
    label->rect.sizeDelta = {600, 80};
    label->label.emplace();
    label->label->text = "Hi ♯ ♭";
    label->label->fontSize = 45;
    label->label->align = c.align;
    Frame();
    Capture frame = host_->CaptureFrame();
    // Without fonts there would be no text to measure, so the case stops here with a clear cause.
    ASSERT_TRUE(host_->renderer().hasFonts());
    int inside = InkInside(frame, {{-300, -40}, {600, 80}});
    // Must come before the two checks below, which a blank label could pass: its ink is 0 inside
    // and out, and with three equal thirds max_element picks the first, which is the answer for
    // left.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(InkTotal(frame), inside) << "nothing outside the label's rectangle";
    int thirds[3] = {InkInside(frame, {{-300, -40}, {200, 80}}), InkInside(frame, {{-100, -40}, {200, 80}}),
                     InkInside(frame, {{100, -40}, {200, 80}})};
    EXPECT_EQ(std::max_element(thirds, thirds + 3) - thirds, c.part);
  }
}

TEST_F(DesktopHostTest, CentredTextSitsOnTheCapHeightBaseline) {
  // Capitals without descenders: their ink is centred on the rectangle.
  View* label = canvas_->AddChild("Label");
  label->rect.anchoredPosition = {0, 100};
  label->rect.sizeDelta = {600, 120};
  label->label.emplace();
  label->label->text = "HEH";
  label->label->fontSize = 100;
  label->label->bold = true;
  Frame();
  Capture frame = host_->CaptureFrame();
  int top = -1, bottom = -1;
  // Rows are scanned from the top, so the first dark one sets top and the last one seen sets
  // bottom. Pixels less than half dark are soft glyph edges and don't count.
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      if (frame.At(x, y)[0] < 128) {
        if (top < 0) top = y;
        bottom = y;
      }
  ASSERT_GE(top, 0);
  // Both rows belong to the ink, hence the + 1: rows 10 to 19 have their middle at 15.
  float middle = (top + bottom + 1) / 2.0f;
  // The label sits 100 units above the centre, which is 50 pixels, so the middle is wanted at row
  // 284 - 50 = 234.
  float want = frame.height / 2.0f - 100 * 0.5f;
  EXPECT_NEAR(middle, want, 1.5f);
}

// DejaVu Sans Bold draws its sharp and flat signs as thin as the regular
// ones; bold text thickens them to sit beside its heavy letters.
TEST_F(DesktopHostTest, SharpAndFlatSignsInBoldTextAreHeavierThanInRegularText) {
  for (const char* sign : {"\u266D", "\u266F"}) {
    SCOPED_TRACE(sign);
    // Indexed by the bool of the loop below: 0 holds the regular sign's dark pixels and 1 the bold
    // one's.
    int ink[2] = {0, 0};
    for (bool bold : {false, true}) {
      Open();
      View* label = canvas_->AddChild("Label");
      label->rect.sizeDelta = {300, 200};
      label->label.emplace();
      label->label->text = sign;
      label->label->fontSize = 120;
      label->label->bold = bold;
      Frame();
      Capture frame = host_->CaptureFrame();
      for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) ink[bold] += frame.At(x, y)[0] < 128 ? 1 : 0;
    }
    // With no regular ink the next check would pass on a single bold pixel, so the regular sign
    // has to be there first.
    EXPECT_GT(ink[0], 50);
    // Bold needs more than 1.3 times the ink, in whole numbers: 100 regular pixels ask for at
    // least 131 bold ones.
    EXPECT_GT(ink[1], ink[0] * 13 / 10) << "regular " << ink[0] << " px, bold " << ink[1] << " px";
  }
}

TEST_F(DesktopHostTest, RichTextColoursItsRunsAndWraps) {
  View* label = canvas_->AddChild("Label");
  label->rect.sizeDelta = {300, 400};
  label->label.emplace();
  // The label is 150 pixels wide, too narrow for these eight words on one line at this size, so
  // the text must wrap to stay inside.
  label->label->text = "<color=#E65A5A>red red red red</color> ink ink ink ink";
  label->label->fontSize = 40;
  label->label->bold = true;
  Frame();
  Capture frame = host_->CaptureFrame();
  EXPECT_EQ(InkTotal(frame), InkInside(frame, {{-150, -200}, {300, 400}})) << "wrapped to the width";
  int reddish = 0, inky = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      // The tolerance takes just the solid parts of the letters; edge pixels blended with white
      // match neither colour.
      if (Near(frame.At(x, y), Bytes(kRed), 6)) ++reddish;
      if (Near(frame.At(x, y), Bytes(kInk), 6)) ++inky;
    }
  EXPECT_GT(reddish, 50);
  EXPECT_GT(inky, 50);
}

TEST_F(DesktopHostTest, TextIsRasterisedOnlyWhenItChanges) {
  View* label = canvas_->AddChild("Label");
  label->rect.sizeDelta = {400, 80};
  label->label.emplace();
  label->label->text = "Steady";
  Frame();
  // The first frame has built the text already, so five more frames with the same words must add
  // nothing.
  int64_t built = host_->renderer().counters().textBuilds;
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(host_->renderer().counters().textBuilds, built);
  label->label->text = "Changed";
  // Two frames after the change but one build expected: the first draws the new text and the
  // second must reuse it.
  Frame();
  Frame();
  EXPECT_EQ(host_->renderer().counters().textBuilds, built + 1);
}

// Ten megabytes of text used to ask for a surface of many gigabytes; it is
// drawn cut short, in a texture no larger than the renderer allows.
TEST_F(DesktopHostTest, AHugeLabelIsDrawnCutShort) {
  View* label = canvas_->AddChild("Label");
  label->rect.sizeDelta = {400, 400};
  label->label.emplace();
  std::string words;
  while (words.size() < (10u << 20)) words += "many words ";
  label->label->text = words;
  // Read before the first frame here, so the expected one build is the huge label's own.
  int64_t built = host_->renderer().counters().textBuilds;
  Frame();
  EXPECT_EQ(host_->renderer().counters().textBuilds, built + 1);
  EXPECT_GT(InkInside(host_->CaptureFrame(), {{-200, -200}, {400, 400}}), 100) << "the start of the text shows";
}

TEST_F(DesktopHostTest, ScrollViewsClipTheirContent) {
  // Alpha 0 keeps the viewport itself from adding ink, so everything counted below is content.
  View* viewport = Box(canvas_, "Scroll", {0, 0}, {300, 300}, Color{1, 1, 1, 0});
  viewport->scrollView.emplace();
  // The content reaches from 300 down to -900, past the viewport's 150 to -150 at both ends, so
  // without clipping it would show above and below.
  View* content = Box(viewport, "Content", {0, -300}, {300, 1200}, kRed);
  viewport->scrollView->content = Ref<View>(content);
  Frame();
  Capture frame = host_->CaptureFrame();
  EXPECT_TRUE(Near(At(frame, {0, 0}), Bytes(kRed)));
  EXPECT_TRUE(Near(At(frame, {0, -140}), Bytes(kRed)));
  EXPECT_EQ(InkTotal(frame), InkInside(frame, {{-150, -150}, {300, 300}})) << "nothing outside the viewport";
}

TEST_F(DesktopHostTest, AnimationsMoveAndFadeWhatIsDrawn) {
  // Each case has one point the animation brings the box to and one it must leave clear. At rest
  // the box covers x from -100 to 100 and y from -30 to 30. Turned by 90 degrees it reaches (0,
  // 90) but no longer (90, 0), the reverse of its rest position.
  struct Case {
    const char* name;
    AnimationKey key;
    Vec2 coloured, clear;
  } cases[] = {
      {"offset", {.time = 0, .offset = {200, 0}}, {200, 0}, {-40, 0}},
      {"scale", {.time = 0, .scale = {3, 3}}, {130, 0}, {0, 200}},
      {"rotation", {.time = 0, .rotation = 90}, {0, 90}, {90, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    View* box = Box(canvas_, "Box", {0, 0}, {200, 60}, kBlue);
    box->animation.emplace();
    // One key at time 0 makes a fixed pose, so the result doesn't hang on how far the frame moves
    // the clock.
    box->animation->keys = {c.key};
    Frame();
    Capture frame = host_->CaptureFrame();
    EXPECT_TRUE(Near(At(frame, c.coloured), Bytes(kBlue))) << Describe(At(frame, c.coloured));
    EXPECT_TRUE(IsBackground(At(frame, c.clear)));
  }
  Open();
  View* faded = Box(canvas_, "Faded", {0, 0}, {200, 60}, kBlue);
  // The child has no animation of its own and is red, so it would show if the parent's alpha were
  // not passed down.
  Box(faded, "Child", {0, 0}, {50, 50}, kRed);
  faded->animation.emplace();
  faded->animation->keys = {{.time = 0, .alpha = 0}};
  Frame();
  EXPECT_EQ(InkTotal(host_->CaptureFrame()), 0) << "alpha 0 hides the view and its children";
}

TEST_F(DesktopHostTest, PicturesAndIconsAreTinted) {
  View* icon = canvas_->AddChild("Star");
  icon->rect.sizeDelta = {200, 200};
  icon->iconLabel.emplace();
  icon->iconLabel->icon = "Icons/star";
  icon->iconLabel->color = kRed;
  View* bear = canvas_->AddChild("Bear");
  bear->rect.anchoredPosition = {0, 300};
  bear->rect.sizeDelta = {200, 200};
  bear->image.emplace();
  bear->image->picture = "Vevorer/3";
  Frame();
  Capture frame = host_->CaptureFrame();
  EXPECT_TRUE(Near(At(frame, {0, 0}), Bytes(kRed))) << Describe(At(frame, {0, 0}));
  // The bear's rectangle is 100 by 100 pixels, so a tenth of it must be inked. It starts 100 units
  // above the star's, so the star can't add to the count.
  EXPECT_GT(InkInside(frame, {{-100, 200}, {200, 200}}), 1000) << "the bear is drawn";
}

// The window wears the bear, drawn on a rounded tile whose corners stay
// clear; resources without the icon still open a window, with the system's.
TEST_F(DesktopHostTest, TheWindowShowsTheAppIconAndRunsWithoutIt) {
  EXPECT_TRUE(host_->hasIcon());
  std::optional<std::filesystem::path> file = host_->resources().PictureFile(kAppIconResource);
  ASSERT_TRUE(file);
  SDL_Surface* icon = RasteriseIcon(*file, 32);
  ASSERT_NE(icon, nullptr) << SDL_GetError();
  EXPECT_EQ(icon->w, 32);
  EXPECT_EQ(icon->h, 32);
  auto alpha = [&](int x, int y) {
    Uint32 pixel = 0;
    // Rows are pitch bytes apart, which may be more than the width times 4. The 4 takes a surface
    // of four-byte pixels, and x and y must lie inside it, as nothing checks them.
    std::memcpy(&pixel, static_cast<Uint8*>(icon->pixels) + y * icon->pitch + x * 4, 4);
    Uint8 r, g, b, a;
    SDL_GetRGBA(pixel, icon->format, &r, &g, &b, &a);
    return a;
  };
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(0, 0), 0);
  SDL_FreeSurface(icon);
  EXPECT_EQ(RasteriseIcon("/no/such/icon.svg", 32), nullptr);

  // The fixture's host is gone before the second one is made, so the two never exist together.
  // From here on host_ is null and canvas_ must not be used.
  host_.reset();
  std::filesystem::path bare = std::filesystem::temp_directory_path() / "earwise-no-icon";
  // An empty directory as the resources, so no icon can be found there.
  std::filesystem::create_directories(bare);
  DesktopHost::Options options;
  options.resources = bare;
  options.width = 64;
  options.height = 64;
  options.vsync = false;
  DesktopHost without(options);
  EXPECT_FALSE(without.hasIcon());
  std::filesystem::remove_all(bare);
}

struct Counter : Component {
  int presses = 0;
  int backs = 0;
  void OnFixedStep() override {
    // Counts the steps that saw the key instead of keeping a flag, so a key that stayed pressed
    // for a second step would show as 2.
    if (scene().services().device->BackPressed()) ++backs;
  }
};

TEST_F(DesktopHostTest, MouseClicksPressTheViewUnderThePointer) {
  // 400 points wide: the 320-wide canvas has 40-point bars each side.
  Open(400, 568);
  Counter* counter = canvas_->AddComponent<Counter>();
  int left = 0, right = 0;
  View* a = Box(canvas_, "Left", {-160, 200}, {200, 120}, kBlue);
  a->button.emplace();
  a->button->onClick = [&] { ++left; };
  View* b = Box(canvas_, "Right", {160, -200}, {200, 120}, kGreen);
  b->button.emplace();
  b->button->onClick = [&] { ++right; };
  Frame();
  // In x, 40 is the bar, 160 half the canvas in points, and 80 the button's 160 units at half
  // size. Window y grows downwards, so 200 units up is 284 - 100. A button is 60 points high, so
  // 35 below its centre is 5 points past its edge.
  struct Case {
    const char* name;
    int x, y;  // window points
    int left, right;
  } cases[] = {
      {"on the left button", 40 + 160 - 80, 284 - 100, 1, 0},
      {"on the right button", 40 + 160 + 80, 284 + 100, 0, 1},
      {"just outside the right one", 40 + 160 + 80, 284 + 100 + 35, 0, 0},
      {"in the bar", 20, 284 - 100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    left = right = 0;
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = c.x;
    down.button.y = c.y;
    // The release is a copy of the press at the same point, so together they make one click.
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    host_->HandleEvent(down);
    host_->HandleEvent(up);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
  // The bar is taken off: 200 - 40 = 160, while y stays as it is because there are no bars above
  // or below.
  Vec2 screen = host_->WindowToScreen({200, 284});
  EXPECT_EQ(screen, (Vec2{160, 284})) << "the window's centre is the screen's";

  SDL_Event escape{};
  escape.type = SDL_KEYDOWN;
  escape.key.keysym.sym = SDLK_ESCAPE;
  host_->HandleEvent(escape);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(counter->backs, 0) << "Escape closes what the screen shows; it is no back key";
  // Just the symbol and the modifier are set; the scancode stays SDL_SCANCODE_UNKNOWN, so the back
  // key has to be known by its symbol.
  SDL_Event ctrlQ{};
  ctrlQ.type = SDL_KEYDOWN;
  ctrlQ.key.keysym.sym = SDLK_q;
  ctrlQ.key.keysym.mod = KMOD_LCTRL;
  host_->HandleEvent(ctrlQ);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(counter->backs, 1) << "Ctrl+Q is the back key, for one step";

  // Closing the window raises a flag on the device, which the test can read while the host lives
  // on.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  host_->HandleEvent(quit);
  EXPECT_TRUE(host_->device().QuitRequested());
  (void)counter->presses;
}

TEST_F(DesktopHostTest, ScreenshotsAreThePngOfTheCanvas) {
  Box(canvas_, "Card", {0, 0}, {400, 200}, kBlue, 24);
  Frame();
  // The process id in the name keeps test runs at the same time from writing over each other's
  // file.
  auto file = std::filesystem::temp_directory_path() / ("earwise_shot_" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(host_->SaveScreenshot(file.string()));
  SDL_Surface* loaded = IMG_Load(file.string().c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->w, 320);
  EXPECT_EQ(loaded->h, 568);
  // A PNG may load in another pixel layout. RGBA32 puts red, green, blue and alpha in that byte
  // order on every machine, which reading p[0] to p[3] relies on.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  // Row 284, column 160 at four bytes a pixel: the centre of the picture, where the card is.
  const uint8_t* p = static_cast<const uint8_t*>(rgba->pixels) + 284 * rgba->pitch + 160 * 4;
  EXPECT_TRUE(Near({p[0], p[1], p[2], p[3]}, Bytes(kBlue)));
  // The conversion made a second surface, so both have to be freed.
  SDL_FreeSurface(rgba);
  SDL_FreeSurface(loaded);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace earwise
