/*
 * Holds the view work that several screens share: finding labels, colouring, sizing pictures and
 * showing test and octave states. Most functions change views handed in by the caller and quietly
 * do nothing when a view or its needed part is missing, so a screen may leave out a piece.
 * KeepTextReadable is the exception in time: it runs on over many frames, using DrawnFontSize to
 * judge the contrast the text needs.
 */
#include "screens/screen_views.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/view.h"
#include "ui/color_helper.h"
#include "ui/contrast.h"

namespace earwise {

namespace {

// Reads one number from the text after "<svg", or 0 when it is missing. The leading space keeps
// "width" from matching inside "stroke-width", and the 3 skips that space, the equals sign and the
// quote. strtof stops at the first character that is no number, so "300px" gives 300.
float SvgAttribute(const std::string& head, const std::string& name) {
  size_t svg = head.find("<svg");
  if (svg == std::string::npos) return 0;
  size_t at = head.find(" " + name + "=\"", svg);
  if (at == std::string::npos) return 0;
  return std::strtof(head.c_str() + at + name.size() + 3, nullptr);
}

}  // namespace

Ref<View> FindOnScreen(View& screen, const std::string& name) {
  if (screen.name == name) return &screen;
  return screen.FindDescendant(name);
}

View* FirstLabel(View* view) {
  if (!view) return nullptr;
  if (view->label) return view;
  // Depth first: a child's whole subtree is searched before the next child.
  for (const auto& child : view->children())
    if (View* found = FirstLabel(child.get())) return found;
  return nullptr;
}

void SetLabelText(const Ref<View>& view, const std::string& text) {
  if (View* label = FirstLabel(view.get())) label->label->text = text;
}

void SetViewColor(const Ref<View>& view, Color color) {
  if (!view) return;
  if (view->iconLabel) view->iconLabel->color = color;
  else if (view->image) view->image->color = color;
  else if (view->label) view->label->color = color;
}

Vec2 PictureNaturalSize(const Resources& resources, const std::string& picture) {
  auto file = resources.PictureFile(picture);
  if (!file || file->extension() != ".svg") return {0, 0};
  std::ifstream in(*file);
  std::string head(2048, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the buffer ends the read early, so the text is cut to the bytes that
  // really came.
  head.resize(static_cast<size_t>(in.gcount()));
  return {SvgAttribute(head, "width"), SvgAttribute(head, "height")};
}

void ShowPictureAtNaturalSize(View& image, const Resources& resources, const std::string& picture, float sizeFactor) {
  if (!image.image) return;
  const Vec2 natural = PictureNaturalSize(resources, picture);
  image.image->picture = picture;
  image.image->naturalSize = natural;
  image.SetSize(natural * sizeFactor);
}

void ShowProgress(const Ref<View>& bar, int asked, int questionAmount) {
  if (!bar || !bar->image || questionAmount <= 0) return;
  bar->image->fillAmount = std::clamp(static_cast<float>(asked) / static_cast<float>(questionAmount), 0.0f, 1.0f);
}

void ShowAnswerOnDisc(const Ref<View>& disc, const Ref<View>& text, bool shown) {
  if (disc && disc->image) disc->image->color = shown ? TextColors::Ink : ColorHelper::Grey3Color;
  if (text && text->label) text->label->color = shown ? TextColors::White : TextColors::Ink;
}

float DrawnFontSize(const View& text) {
  const float size = text.label ? text.label->fontSize : 0;
  const float height = text.Size().y;
  // A font size of 20 in a view 50 high that covers 110 at the root gives 44; at 45 the scaled 18
  // loses to the plain 20. A height of 0 would divide by zero, so the plain size is used.
  return height > 0 ? std::max(size, size * std::abs(text.RootRect().size.y / height)) : size;
}

// The views come by value because the routine outlives the call that starts it; references could
// dangle after the first wait. Both are tested again on each pass, and the text once more at the
// end.
Routine KeepTextReadable(Ref<View> text, Ref<View> background, float seconds) {
  for (double left = seconds; left > 0 && text && text->label && background && background->image;
       left -= text->scene().clock().deltaTime) {
    const Label& label = *text->label;
    // Judged anew each frame, since the background's colour changes during the pulse.
    const bool white =
        ContrastRatio(TextColors::White, background->image->color) >= NeededContrast(DrawnFontSize(*text), label.bold);
    text->label->color = white ? TextColors::White : TextColors::Ink;
    co_await NextFrame{};
  }
  if (text && text->label) text->label->color = TextColors::Ink;
}

void ShowResultButton(const Ref<View>& button, bool passed) {
  SetViewColor(button, passed ? ColorHelper::GreenColor : ColorHelper::RedColor);
  // When the button view is its own caption it is left alone, as the text colour could overwrite
  // the result colour just set.
  if (View* caption = FirstLabel(button.get()); caption && caption != button.get())
    caption->label->color = passed ? TextColors::Ink : TextColors::White;
}

void ShowMissedStars(View* summary, bool shown) {
  if (View* row = summary ? summary->FindDescendant("SummaryMissedStars") : nullptr) row->SetActive(shown);
}

int ChosenOctave(const View& screen, int minOctave) {
  auto on = [&](const char* name) {
    const View* toggle = screen.FindDescendant(name);
    return toggle && toggle->toggle && toggle->toggle->isOn;
  };
  // The lowest octave wins if several toggles are on, and a missing toggle counts as off.
  if (minOctave != 1 && on("Oct2")) return 2;
  if (on("Oct3")) return 3;
  if (on("Oct4")) return 4;
  return 0;
}

void ShowOctaveChoice(const View& screen, int octave) {
  constexpr float kRim = 3;
  for (const char* name : {"Oct2", "Oct3", "Oct4"})
    if (View* toggle = screen.FindDescendant(name); toggle && toggle->image) {
      // A chosen octave takes the rim off all three toggles; the chosen one's fill is not set
      // here.
      toggle->image->outlineWidth = octave == 0 ? kRim : 0;
      toggle->image->outlineColor = ColorHelper::BlueColor;
    }
}

}  // namespace earwise
