// Text measured for layout is the text the desktop draws: the same faces at
// the same pixel size, on either host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "desktop_fixture.h"
#include "host/headless/headless_host.h"

namespace earwise {
namespace {

struct Sample {
  std::string text;
  float size;
  bool bold;
};

// A title, chips with flat signs, the star counter and a requirement line.
const Sample kSamples[] = {
    {"Whole Steps: C D E", 35, true},
    {"D\u266D E\u266D G\u266D", 28, true},
    {"x129", 35, true},
    {"x42 and Passed 2-Octave", 28, false},
};

class TextMetricsTest : public test::DesktopFixture {
 protected:
  const TextMetrics& Metrics() { return *host_->scene().services().text; }
  // The leftmost and rightmost columns of ink in the frame's rows [y0, y1).
  static std::pair<int, int> InkColumns(const Capture& frame, int y0, int y1) {
    int left = frame.width, right = -1;
    for (int y = std::max(0, y0); y < std::min(frame.height, y1); ++y)
      for (int x = 0; x < frame.width; ++x) {
        auto p = frame.At(x, y);
        if (p[0] < 200 || p[1] < 200 || p[2] < 200) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    return {left, right};
  }
};

TEST_F(TextMetricsTest, TheWidthMeasuredIsTheWidthDrawnAtEveryWindowScale) {
  for (int width : {640, 320}) {
    SCOPED_TRACE(width);
    host_.reset();
    Open(width, width * 1136 / 640);
    ASSERT_NE(host_->scene().services().text, nullptr);
    ASSERT_TRUE(Metrics().Available()) << "DejaVu Sans through fontconfig";
    const float scale = width / 640.0f;
    for (const Sample& s : kSamples) {
      SCOPED_TRACE(s.text);
      View* label = canvas_->AddChild("Label");
      // From x = -300 (canvas units), 100 units tall around y = 0.
      label->rect.anchoredPosition = {0, 0};
      label->rect.sizeDelta = {600, 100};
      label->label.emplace();
      label->label->text = s.text;
      label->label->fontSize = s.size;
      label->label->bold = s.bold;
      label->label->wrap = false;
      label->label->align = TextAlign::Left;
      label->label->color = Color::FromBytes(0, 0, 0);
      Capture frame = host_->CaptureFrame();
      const float rectLeft = frame.width / 2.0f - 300 * scale;
      auto [inkLeft, inkRight] = InkColumns(frame, static_cast<int>(frame.height / 2.0f - 50 * scale),
                                            static_cast<int>(frame.height / 2.0f + 50 * scale));
      ASSERT_GE(inkRight, inkLeft) << "something was drawn";
      const float measured = Metrics().LineWidth(s.text, s.size, s.bold) * scale;  // pixels
      const float drawn = static_cast<float>(inkRight + 1) - rectLeft;
      EXPECT_LE(drawn, measured + 1) << "the ink ends inside the measured width";
      // Only the last glyph's side bearing is left between them.
      EXPECT_LE(measured - drawn, 0.15f * s.size * scale + 1) << "the measure is no wider than the text";
      host_->scene().DestroyNow(label);
    }
  }
}

TEST_F(TextMetricsTest, TheHostWithoutAWindowMeasuresAsTheDesktopDoes) {
  host_.reset();
  Open(640, 1136);
  HeadlessHost headless;
  ASSERT_TRUE(headless.text().Available());
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.text);
    EXPECT_EQ(headless.text().LineWidth(s.text, s.size, s.bold), Metrics().LineWidth(s.text, s.size, s.bold));
    for (float width : {120.0f, 250.0f})
      EXPECT_EQ(headless.text().WrappedLines(s.text, s.size, s.bold, width),
                Metrics().WrappedLines(s.text, s.size, s.bold, width));
  }
}

}  // namespace
}  // namespace earwise
