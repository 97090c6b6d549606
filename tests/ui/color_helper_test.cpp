#include <gtest/gtest.h>

#include <cmath>

#include "host/headless/headless_host.h"
#include "platform/view.h"
#include "ui/color_helper.h"
#include "ui/rotate.h"

namespace earwise {
namespace {

constexpr Color kWhite{1, 1, 1, 1};

// The palette is a whole number of 255ths per channel.
TEST(ColorHelperTest, PaletteMatchesItsByteValues) {
  struct Row {
    const char* name;
    Color color;
    int r, g, b;
  };
  const Row rows[] = {
      {"Red", ColorHelper::RedColor, 230, 90, 90},       {"Grey", ColorHelper::GreyColor, 208, 208, 208},
      {"Grey2", ColorHelper::Grey2Color, 173, 173, 173}, {"Grey3", ColorHelper::Grey3Color, 232, 232, 232},
      {"Blue", ColorHelper::BlueColor, 54, 133, 181},    {"Yellow", ColorHelper::YellowColor, 255, 207, 33},
      {"Green", ColorHelper::GreenColor, 95, 207, 128},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(row.color.r * 255, row.r, 1e-3);
    EXPECT_NEAR(row.color.g * 255, row.g, 1e-3);
    EXPECT_NEAR(row.color.b * 255, row.b, 1e-3);
    EXPECT_EQ(row.color.a, 1);
  }
}

// Who runs the pulses: any component; the pulse belongs to it.
class Owner : public Component {};

// A view with an image and a label, and a component that runs pulses on it.
// 100 frames per second keeps the phase edges clear of frame edges.
struct PulseRig {
  HeadlessHost host{Options()};
  static HeadlessHost::Options Options() {
    HeadlessHost::Options o;
    o.framesPerSecond = 100;
    return o;
  }
  View* view = nullptr;
  Owner* owner = nullptr;
  PulseRig() {
    view = host.scene().CreateRoot("Circle");
    view->image.emplace().color = kWhite;
    view->label.emplace().color = kWhite;
    owner = view->AddComponent<Owner>();
  }
  double now() { return host.scene().clock().time; }
  // Runs frames until the scaled clock reaches `t`.
  void RunUntil(double t) {
    while (now() < t - 1e-9) host.Step();
  }
  Color image() const { return view->image->color; }
};

bool Between(float value, float a, float b) { return value > std::min(a, b) && value < std::max(a, b); }

// time 1: fade in 0.125 s, hold 0.5 s, fade back 0.125 s. Each edge is
// looked at a few frames before and after.
TEST(ColorHelperTest, PulseFadesInHoldsAndFadesBack) {
  for (bool onText : {false, true}) {
    SCOPED_TRACE(onText ? "label" : "image");
    PulseRig rig;
    auto colour = [&] { return onText ? rig.view->label->color : rig.image(); };
    const Color target = ColorHelper::RedColor;
    double t0 = rig.now();
    rig.owner->StartRoutine(onText ? ColorHelper::PlayColorBackAndForthOnText(rig.view, target, 1)
                                   : ColorHelper::PlayColorBackAndForthOnImage(rig.view, target, 1));
    EXPECT_EQ(colour(), kWhite) << "the first frame of the fade starts at the start colour";

    rig.RunUntil(t0 + 0.06);
    EXPECT_TRUE(Between(colour().g, kWhite.g, target.g)) << "fading in";
    rig.RunUntil(t0 + 0.10);
    Color beforeHold = colour();
    rig.RunUntil(t0 + 0.16);
    Color held = colour();
    EXPECT_NE(held, beforeHold) << "still fading shortly before 0.125 s";
    EXPECT_NEAR(held.g, target.g, 0.1f * (kWhite.g - target.g)) << "close to the target once held";

    rig.RunUntil(t0 + 0.60);
    EXPECT_EQ(colour(), held) << "untouched while holding";
    rig.RunUntil(t0 + 0.66);
    EXPECT_TRUE(Between(colour().g, held.g, kWhite.g)) << "fading back after 0.625 s";
    rig.RunUntil(t0 + 0.73);
    EXPECT_NE(colour(), kWhite) << "not back yet before 0.75 s";
    rig.RunUntil(t0 + 0.78);
    EXPECT_EQ(colour(), kWhite) << "back to the start colour";

    // The routine has ended: it no longer writes the colour.
    if (onText) rig.view->label->color = ColorHelper::BlueColor;
    else rig.view->image->color = ColorHelper::BlueColor;
    rig.RunUntil(t0 + 1.0);
    EXPECT_EQ(colour(), ColorHelper::BlueColor);
  }
}

TEST(ColorHelperTest, PulseOfTimeZeroOnlyRestoresTheColour) {
  PulseRig rig;
  rig.owner->StartRoutine(ColorHelper::PlayColorBackAndForthOnImage(rig.view, ColorHelper::RedColor, 0));
  EXPECT_EQ(rig.image(), kWhite);
  rig.host.Step();
  EXPECT_EQ(rig.image(), kWhite);
  rig.host.Step();
  EXPECT_EQ(rig.image(), kWhite);
}

// A pulse started during another's fade-in keeps the tint it found: the view
// ends on that tint, not on the colour it had before the first pulse.
TEST(ColorHelperTest, NestedPulseReturnsToTheTintItFound) {
  PulseRig rig;
  double t0 = rig.now();
  rig.owner->StartRoutine(ColorHelper::PlayColorBackAndForthOnImage(rig.view, ColorHelper::RedColor, 1));
  rig.RunUntil(t0 + 0.05);
  Color tint = rig.image();
  ASSERT_NE(tint, kWhite);
  rig.owner->StartRoutine(ColorHelper::PlayColorBackAndForthOnImage(rig.view, ColorHelper::GreenColor, 1));
  rig.RunUntil(t0 + 0.05 + 0.85);
  EXPECT_EQ(rig.image(), tint);
}

TEST(ColorHelperTest, PulseStopsWithItsOwner) {
  PulseRig rig;
  View* other = rig.host.scene().CreateRoot("Other");
  auto* owner = other->AddComponent<Owner>();
  owner->StartRoutine(ColorHelper::PlayColorBackAndForthOnImage(rig.view, ColorHelper::RedColor, 1));
  rig.RunUntil(0.3);
  Color tinted = rig.image();
  rig.host.scene().DestroyNow(other);
  rig.RunUntil(1.0);
  EXPECT_EQ(rig.image(), tinted);
}

TEST(RotateTest, SpinsTwoDegreesClockwisePerFrame) {
  HeadlessHost host;  // 60 frames per second
  View* spinner = host.scene().CreateRoot("Spinner");
  View* image = spinner->AddChild("Image");
  auto* rotate = spinner->AddComponent<Rotate>();
  rotate->image = image;
  rotate->rotation = 30;
  host.Step();
  EXPECT_EQ(image->rect.rotation, 30);
  EXPECT_EQ(rotate->rotation, 28);
  for (int frame = 1; frame < 180; ++frame) host.Step();
  // 180 frames, 3 seconds: one whole clockwise turn from the first angle.
  EXPECT_EQ(image->rect.rotation, 30 - 358);
  EXPECT_EQ(rotate->rotation, 30 - 360);
}

}  // namespace
}  // namespace earwise
