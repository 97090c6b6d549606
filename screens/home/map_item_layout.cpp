#include "screens/home/map_item_layout.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/parts.h"
#include "platform/services.h"
#include "platform/view.h"
#include "screens/home/home_views.h"
#include "ui/color_helper.h"
#include "ui/contrast.h"

namespace earwise {

namespace {

using home_views::Show;
using home_views::Split;

// --- the card's geometry, in units from its top-left corner, y downwards ---
// Every card is laid out alike: the title on one line at one size, what the
// card teaches below it in rows of chips, and the stars at the right of the
// first row, wherever the card's block sits.
constexpr float kCardHeight = 184;
constexpr float kTextLeft = 128;              // the title and chips start right of the badge
constexpr float kTextWidth = kMapTitleWidth;  // to 24 units from the right edge
constexpr float kTitleSize = kMapTitleSize;
constexpr float kStarsWidth = 156;  // three stars of 48 at a pitch of 54
constexpr float kStarsLeft = 576 - 24 - kStarsWidth;
constexpr float kBesideStars = kStarsLeft - 8 - kTextLeft;  // what the first row may take beside the stars
constexpr float kRowHeight = 48;                            // chips, and the stars beside the first row
constexpr float kRowGap = 6;
constexpr float kChipGap = 6;
constexpr float kChipPadding = 16;
constexpr float kChipMinWidth = 44;
constexpr float kCompactChipGap = 4;
constexpr float kCompactChipPadding = 8;
constexpr float kCompactChipMinWidth = 40;
constexpr float kChipText = 28;
constexpr float kTitleGap = 4;
constexpr float kTightMargin = 10;  // what a crowded card may come down to

// A label's box: one line needs 1.2 x size + 12; each further line adds the
// font's line pitch.
float LabelHeight(float size, int lines) {
  float pitch = 1.17f * size;
  return std::ceil(1.2f * size + 12 + static_cast<float>(lines - 1) * pitch);
}

void Place(View* view, float x, float y, float w, float h) {
  if (!view) return;
  view->rect.anchorMin = view->rect.anchorMax = {0, 1};
  view->rect.pivot = {0, 1};
  view->rect.anchoredPosition = {x, -y};
  view->rect.sizeDelta = {w, h};
}

// Keeps a view's top-left corner where it is and changes its size.
void Resize(View* view, float w, float h) {
  if (view) view->rect.sizeDelta = {w, h};
}

void SetInset(View* view, float inset) {
  if (!view) return;
  view->rect.anchorMin = {0, 0};
  view->rect.anchorMax = {1, 1};
  view->rect.SetOffsetMin({inset, inset});
  view->rect.SetOffsetMax({-inset, -inset});
}

constexpr Color kWhite{1, 1, 1, 1};

// The chips of the notes or chords a card teaches, in rows: the first no
// wider than `firstRow` (the room beside the stars), the others the full text
// width. With `chips` null it only counts the rows.
int LayChips(View* chips, const std::vector<std::string>& tokens, bool locked, float firstRow, bool compact,
             const TextMetrics& text) {
  // Crowded cards pack their chips tighter.
  const float padding = compact ? kCompactChipPadding : kChipPadding;
  const float gap = compact ? kCompactChipGap : kChipGap;
  std::vector<float> widths;
  for (const auto& t : tokens)
    widths.push_back(std::max(compact ? kCompactChipMinWidth : kChipMinWidth,
                              std::ceil(text.LineWidth(t, kChipText, true)) + padding));
  std::vector<size_t> rowOf(widths.size(), 0);
  std::vector<float> xOf(widths.size(), 0);
  int rows = widths.empty() ? 0 : 1;
  float x = 0;
  for (size_t k = 0; k < widths.size(); ++k) {
    const float limit = rows == 1 ? firstRow : kTextWidth;
    if (x > 0 && x + gap + widths[k] > limit) {
      ++rows;
      x = 0;
    }
    xOf[k] = x > 0 ? x + gap : 0;
    rowOf[k] = static_cast<size_t>(rows - 1);
    x = xOf[k] + widths[k];
  }
  if (!chips) return rows;

  const auto& children = chips->children();
  for (size_t k = 0; k < tokens.size(); ++k) {
    View* chip = k < children.size() ? children[k].get() : chips->AddChild("Chip" + std::to_string(k));
    Place(chip, xOf[k], static_cast<float>(rowOf[k]) * (kRowHeight + kRowGap), widths[k], kRowHeight);
    if (!chip->image) chip->image.emplace();
    chip->image->color = locked ? kWhite : ColorHelper::Grey3Color;
    chip->image->cornerRadius = 14;
    chip->image->raycastTarget = false;
    if (!chip->label) chip->label.emplace();
    chip->label->text = tokens[k];
    chip->label->fontSize = kChipText;
    chip->label->bold = true;
    chip->label->richText = false;
    chip->label->wrap = false;
    chip->label->color = locked ? TextColors::Muted : TextColors::Ink;
    Show(chip, true);
  }
  for (size_t k = tokens.size(); k < children.size(); ++k) Show(children[k].get(), false);
  return rows;
}

float RowsHeight(int rows) {
  return rows <= 0 ? 0 : static_cast<float>(rows) * kRowHeight + static_cast<float>(rows - 1) * kRowGap;
}

// The card's surface: a locked card is flat Grey3; an open one is white with
// a light rim, rimmed in Blue instead while it is the day to do next.
void PaintSurface(View& item, bool locked, bool current) {
  View* surface = item.Find("QuizSurface");
  if (!surface)
    if (View* enable = item.Find("EnablePanel")) surface = enable->Find("EnableSurface");
  if (!surface || !surface->image) return;
  surface->image->color = locked ? ColorHelper::Grey3Color : kWhite;
  SetInset(surface, current ? 3.0f : 0.0f);
  surface->image->outlineWidth = !locked && !current ? 2.0f : 0.0f;
  surface->image->outlineColor = ColorHelper::Grey3Color;
}

// Where a card's stars go: at the right of the first row under the title,
// beside the title, or on a row of their own below the chips.
enum class Stars { BesideChips, BesideTitle, Below };

// One card's layout, in the order it is worked out: the look of the card,
// what its body shows and how much room that takes, then the places of the
// title, the body and the stars, the whole block centred in the card.
class CardLayout {
 public:
  using Body = MapDayState::Body;

  CardLayout(View& item, const MapDayState& day, const TextMetrics& text);
  // The stars shown or not, the shadow, the surface, the badges, the
  // title's type and the chips shown or not.
  void ShowLook() const;
  // The body's height and width, where the stars go and how tightly the
  // chips pack.
  void MeasureBody();
  void PlaceParts() const;

 private:
  // What the day asks the card to show under its title, as far as the
  // card has the views for it.
  Body ShownBody(Body wanted) const;
  void MeasureRequirement();
  void MeasureChips();
  void MeasureText();
  void PlaceBody(float bodyTop) const;
  void PlaceStars(float top, float titleHeight, float bodyTop) const;

  View& item_;
  const MapDayState& day_;
  const TextMetrics& text_;
  View* requirePanel_;
  View* starPanel_;
  View* title_;
  View* lessonText_;
  View* chips_;
  bool locked_;
  bool starsShown_;
  Body body_;
  std::vector<std::string> tokens_;  // the chips' texts
  std::string bodyText_;             // a text body's text
  float textSize_;
  float firstRow_;  // what the first row under the title may take
  bool titleLeavesRoom_;

  float bodyHeight_ = 0;
  float bodyWidth_ = kTextWidth;
  Stars stars_ = Stars::BesideChips;
  bool compact_ = false;
};

CardLayout::CardLayout(View& item, const MapDayState& day, const TextMetrics& text)
    : item_(item), day_(day), text_(text), requirePanel_(item.Find("RequirePanel")), starPanel_(item.Find("StarPanel")),
      title_(item.Find("MainText")), lessonText_(item.Find("LessonText")), chips_(item.Find("LessonChips")),
      locked_(day.look == MapDayState::Look::Locked), starsShown_(starPanel_ && day.starsShown),
      body_(ShownBody(day.body)) {
  tokens_ = body_ == Body::Chips ? Split(lessonText_->label->text) : std::vector<std::string>{};
  bodyText_ = body_ == Body::Text ? lessonText_->label->text : std::string();
  textSize_ = body_ == Body::Text ? std::max(lessonText_->label->fontSize, kChipText) : kChipText;
  firstRow_ = starsShown_ ? kBesideStars : kTextWidth;
  titleLeavesRoom_ =
      starsShown_ && title_ && title_->label && text_.LineWidth(title_->label->text, kTitleSize, true) <= kBesideStars;
}

CardLayout::Body CardLayout::ShownBody(Body wanted) const {
  Body body = wanted;
  if (body == Body::Requirement && !requirePanel_) body = Body::None;
  if (body == Body::Chips && !chips_) body = Body::Text;
  if ((body == Body::Chips || body == Body::Text) && !(lessonText_ && lessonText_->label)) body = Body::None;
  return body;
}

void CardLayout::ShowLook() const {
  using Look = MapDayState::Look;
  const bool quiz = requirePanel_ != nullptr;
  const bool done = day_.look == Look::Done;
  const bool current = day_.look == Look::Current;
  Show(starPanel_, starsShown_);
  if (item_.image && quiz) item_.image->shadow = !locked_;
  PaintSurface(item_, locked_, current);
  if (quiz) {
    Show(item_.Find("LockBadge"), locked_);
    Show(item_.Find("PlayBadge"), !locked_ && !done);
    Show(item_.Find("DoneBadge"), done);
  } else if (View* enable = item_.Find("EnablePanel")) {
    Show(enable->Find("PlayBadge"), !done);
    Show(enable->Find("DoneBadge"), done);
  }
  if (title_ && title_->label) {
    title_->label->color = locked_ ? TextColors::Muted : TextColors::Ink;
    title_->label->fontSize = kTitleSize;
    title_->label->wrap = false;
  }
  if (chips_) Show(chips_, body_ == Body::Chips);
}

void CardLayout::MeasureBody() {
  switch (body_) {
    case Body::Requirement:
      MeasureRequirement();
      break;
    case Body::Chips:
      MeasureChips();
      break;
    case Body::Text:
      MeasureText();
      break;
    case Body::None:
      bodyHeight_ = starsShown_ ? kRowHeight : 0;
      break;
  }
}

void CardLayout::MeasureRequirement() {
  View* icon = requirePanel_->Find("RequireIcon");
  View* detail = requirePanel_->Find("RequireTextDetail");
  const float left = icon ? 40.0f : 0.0f;
  const int lines =
      detail && detail->label ? std::min(2, text_.WrappedLines(detail->label->text, 28, false, kTextWidth - left)) : 1;
  bodyHeight_ = LabelHeight(28, lines);
}

// One row wherever one row can hold the chips: beside the stars, packed
// tighter if need be, else across the whole width with the stars beside the
// title (which then keeps its place) or below the chips. Only a day of more
// chips than the card is wide (all twelve notes, five long chord names) takes
// two rows, beside the stars.
void CardLayout::MeasureChips() {
  const struct {
    float width;
    bool compact;
    Stars stars;
  } tries[] = {{firstRow_, false, Stars::BesideChips},  {firstRow_, true, Stars::BesideChips},
               {kTextWidth, false, Stars::BesideTitle}, {kTextWidth, true, Stars::BesideTitle},
               {kTextWidth, false, Stars::Below},       {kTextWidth, true, Stars::Below}};
  int rows = 0;
  for (const auto& t : tries) {
    // Without stars the first tries had the whole width already.
    if (t.stars != Stars::BesideChips && (!starsShown_ || (t.stars == Stars::BesideTitle && !titleLeavesRoom_)))
      continue;
    if ((rows = LayChips(nullptr, tokens_, locked_, t.width, t.compact, text_)) > 1) continue;
    compact_ = t.compact;
    stars_ = t.stars;
    break;
  }
  if (rows > 1) {
    compact_ = true;
    rows = LayChips(nullptr, tokens_, locked_, firstRow_, true, text_);
  }
  bodyHeight_ = RowsHeight(rows) + (stars_ == Stars::Below ? kRowGap + kRowHeight : 0);
}

// Beside the stars, on one line or two; on one line across the whole width,
// with the stars beside the title, when only that holds it.
void CardLayout::MeasureText() {
  int lines = text_.WrappedLines(bodyText_, textSize_, false, firstRow_);
  bodyWidth_ = firstRow_;
  if (lines > 1 && titleLeavesRoom_ && text_.WrappedLines(bodyText_, textSize_, false, kTextWidth) == 1) {
    lines = 1;
    bodyWidth_ = kTextWidth;
    stars_ = Stars::BesideTitle;
  }
  bodyHeight_ = std::max(kRowHeight, LabelHeight(textSize_, std::min(2, lines)));
}

void CardLayout::PlaceParts() const {
  const float titleHeight = LabelHeight(kTitleSize, 1);
  const float block = titleHeight + (bodyHeight_ > 0 ? kTitleGap + bodyHeight_ : 0);
  const float top = std::max(kTightMargin, std::floor((kCardHeight - block) / 2));
  const float bodyTop = top + titleHeight + kTitleGap;
  Place(title_, kTextLeft, top, kTextWidth, titleHeight);
  PlaceBody(bodyTop);
  PlaceStars(top, titleHeight, bodyTop);
}

void CardLayout::PlaceBody(float bodyTop) const {
  switch (body_) {
    case Body::Requirement: {
      View* icon = requirePanel_->Find("RequireIcon");
      const float left = icon ? 40.0f : 0.0f;
      Place(requirePanel_, kTextLeft, bodyTop, kTextWidth, bodyHeight_);
      // The label keeps its place in the panel (the last chord quiz moves it).
      Resize(requirePanel_->Find("RequireTextDetail"), kTextWidth - left, bodyHeight_);
      if (View* detail = requirePanel_->Find("RequireTextDetail"); detail && detail->label)
        detail->label->color = TextColors::Muted;
      break;
    }
    case Body::Chips:
      LayChips(chips_, tokens_, locked_, stars_ == Stars::BesideChips ? firstRow_ : kTextWidth, compact_, text_);
      Place(chips_, kTextLeft, bodyTop, kTextWidth, stars_ == Stars::Below ? kRowHeight : bodyHeight_);
      break;
    case Body::Text:
      lessonText_->label->fontSize = textSize_;
      Place(lessonText_, kTextLeft, bodyTop, bodyWidth_, bodyHeight_);
      break;
    case Body::None:
      break;
  }
  if (lessonText_ && body_ != Body::Text)
    Place(lessonText_, kTextLeft, bodyTop, kTextWidth, std::max(bodyHeight_, kRowHeight));
}

// The stars sit at the right of the first row under the title, or of the
// title's row, or of a row below the chips when these need the whole width.
void CardLayout::PlaceStars(float top, float titleHeight, float bodyTop) const {
  if (!starPanel_) return;
  float starsTop = bodyTop;
  if (stars_ == Stars::BesideTitle) starsTop = top + (titleHeight - kRowHeight) / 2;
  if (stars_ == Stars::Below) starsTop = bodyTop + kRowHeight + kRowGap;
  Place(starPanel_, kStarsLeft, starsTop, kStarsWidth, kRowHeight);
}

}  // namespace

void ArrangeMapItem(View& item, const MapDayState& day, const TextMetrics& text) {
  CardLayout card(item, day, text);
  card.ShowLook();
  card.MeasureBody();
  card.PlaceParts();
}

void FitStarChip(View& label, const TextMetrics& text) {
  View* chip = label.parent();
  if (!chip || !label.label) return;
  // The star sits 16 from the chip's left edge and the count 8 after it; the
  // count ends as far from the right edge as the star starts from the left.
  constexpr float kCountLeft = 60, kRightPadding = 18;
  const float width = std::ceil(text.LineWidth(label.label->text, label.label->fontSize, label.label->bold));
  label.rect.sizeDelta = {width + 4, label.rect.sizeDelta.y};
  chip->rect.sizeDelta = {kCountLeft + width + kRightPadding, chip->rect.sizeDelta.y};
}

void KeepMapFilled(View& content, const View& viewport) {
  const View* last = nullptr;
  for (const auto& child : content.children())
    if (child->activeSelf()) last = child.get();
  if (!last) return;
  constexpr float kMargin = 24;
  // Root coordinates have y up: the blank room is how far the last card's
  // bottom sits above the viewport's.
  const float blank = last->RootRect().min.y - viewport.RootRect().min.y - kMargin;
  if (blank <= 0) return;
  Vec2 at = content.localPosition();
  at.y = std::max(0.0f, at.y - blank);
  content.SetLocalPosition(at);
}

}  // namespace earwise
