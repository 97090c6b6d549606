/*
 * Writes labels, colours views and sizes pictures for the screens. Label writes go through a
 * search for the first label, and a picture's natural size is read from the start of its SVG file
 * each time one is shown.
 */
#include "screens/screen_views.h"

#include <cstdlib>
#include <fstream>

#include "platform/resources.h"
#include "platform/view.h"

namespace earwise {

namespace {

float SvgAttribute(const std::string& head, const std::string& name) {
  size_t svg = head.find("<svg");
  if (svg == std::string::npos) return 0;
  // The leading space keeps "width" from matching inside a name such as "stroke-width". The match
  // for "width" is 8 characters, its 5 letters plus 3, so parsing starts at the first digit, and
  // "300px" gives 300.
  size_t at = head.find(" " + name + "=\"", svg);
  if (at == std::string::npos) return 0;
  return std::strtof(head.c_str() + at + name.size() + 3, nullptr);
}

}  // namespace

View* FirstLabel(View* view) {
  if (!view) return nullptr;
  if (view->label) return view;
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
  // A file shorter than 2048 bytes ends the read early, so the buffer is cut to what arrived. A
  // file that did not open leaves it empty, and both sizes come out 0.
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

}  // namespace earwise
