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

}  // namespace

void ArrangeMapItem(View& item, const MapDayState& day, const TextMetrics& text) {
  using Look = MapDayState::Look;
  using Body = MapDayState::Body;
  View* requirePanel = item.Find("RequirePanel");
  const bool quiz = requirePanel != nullptr;
  const bool locked = day.look == Look::Locked;
  const bool done = day.look == Look::Done;
  const bool current = day.look == Look::Current;
  View* starPanel = item.Find("StarPanel");
  const bool starsShown = starPanel && day.starsShown;
  Show(starPanel, starsShown);

  if (item.image && quiz) item.image->shadow = !locked;
  PaintSurface(item, locked, current);
  if (quiz) {
    Show(item.Find("LockBadge"), locked);
    Show(item.Find("PlayBadge"), !locked && !done);
    Show(item.Find("DoneBadge"), done);
  } else if (View* enable = item.Find("EnablePanel")) {
    Show(enable->Find("PlayBadge"), !done);
    Show(enable->Find("DoneBadge"), done);
  }
  View* title = item.Find("MainText");
  if (title && title->label) {
    title->label->color = locked ? TextColors::Muted : TextColors::Ink;
    title->label->fontSize = kTitleSize;
    title->label->wrap = false;
  }

  // What the card teaches, or what opens it.
  View* lessonText = item.Find("LessonText");
  View* chips = item.Find("LessonChips");
  Body body = day.body;
  if (body == Body::Requirement && !requirePanel) body = Body::None;
  if (body == Body::Chips && !chips) body = Body::Text;
  if ((body == Body::Chips || body == Body::Text) && !(lessonText && lessonText->label)) body = Body::None;
  if (chips) Show(chips, body == Body::Chips);
  const std::vector<std::string> tokens =
      body == Body::Chips ? Split(lessonText->label->text) : std::vector<std::string>{};
  const std::string bodyText = body == Body::Text ? lessonText->label->text : std::string();
  const float textSize = body == Body::Text ? std::max(lessonText->label->fontSize, kChipText) : kChipText;
  const float firstRow = starsShown ? kBesideStars : kTextWidth;

  const bool titleLeavesRoom =
      starsShown && title && title->label && text.LineWidth(title->label->text, kTitleSize, true) <= kBesideStars;
  bool compact = false;
  // Chips that cannot share a row with the stars take the full width, and
  // the stars go beside the title when it leaves them room, else to a row
  // of their own below the chips.
  enum class Stars { BesideChips, BesideTitle, Below };
  Stars stars = Stars::BesideChips;
  float bodyHeight = 0, bodyWidth = kTextWidth;
  switch (body) {
    case Body::Requirement: {
      View* icon = requirePanel->Find("RequireIcon");
      View* detail = requirePanel->Find("RequireTextDetail");
      const float left = icon ? 40.0f : 0.0f;
      const int lines = detail && detail->label
                            ? std::min(2, text.WrappedLines(detail->label->text, 28, false, kTextWidth - left))
                            : 1;
      bodyHeight = LabelHeight(28, lines);
      break;
    }
    case Body::Chips: {
      // One row wherever one row can hold them: beside the stars, packed
      // tighter if need be, else across the whole width with the stars beside
      // the title (which then keeps its place) or below the chips. Only a day
      // of more chips than the card is wide (all twelve notes, five long
      // chord names) takes two rows, beside the stars.
      const struct {
        float width;
        bool compact;
        Stars stars;
      } tries[] = {{firstRow, false, Stars::BesideChips},   {firstRow, true, Stars::BesideChips},
                   {kTextWidth, false, Stars::BesideTitle}, {kTextWidth, true, Stars::BesideTitle},
                   {kTextWidth, false, Stars::Below},       {kTextWidth, true, Stars::Below}};
      int rows = 0;
      for (const auto& t : tries) {
        // Without stars the first tries had the whole width already.
        if (t.stars != Stars::BesideChips && (!starsShown || (t.stars == Stars::BesideTitle && !titleLeavesRoom)))
          continue;
        if ((rows = LayChips(nullptr, tokens, locked, t.width, t.compact, text)) > 1) continue;
        compact = t.compact;
        stars = t.stars;
        break;
      }
      if (rows > 1) {
        compact = true;
        rows = LayChips(nullptr, tokens, locked, firstRow, true, text);
      }
      bodyHeight = RowsHeight(rows) + (stars == Stars::Below ? kRowGap + kRowHeight : 0);
      break;
    }
    case Body::Text: {
      // Beside the stars, on one line or two; on one line across the whole
      // width, with the stars beside the title, when only that holds it.
      int lines = text.WrappedLines(bodyText, textSize, false, firstRow);
      bodyWidth = firstRow;
      if (lines > 1 && titleLeavesRoom && text.WrappedLines(bodyText, textSize, false, kTextWidth) == 1) {
        lines = 1;
        bodyWidth = kTextWidth;
        stars = Stars::BesideTitle;
      }
      bodyHeight = std::max(kRowHeight, LabelHeight(textSize, std::min(2, lines)));
      break;
    }
    case Body::None:
      bodyHeight = starsShown ? kRowHeight : 0;
      break;
  }
  const float titleHeight = LabelHeight(kTitleSize, 1);
  const float block = titleHeight + (bodyHeight > 0 ? kTitleGap + bodyHeight : 0);
  const float top = std::max(kTightMargin, std::floor((kCardHeight - block) / 2));
  const float bodyTop = top + titleHeight + kTitleGap;

  Place(title, kTextLeft, top, kTextWidth, titleHeight);
  switch (body) {
    case Body::Requirement: {
      View* icon = requirePanel->Find("RequireIcon");
      const float left = icon ? 40.0f : 0.0f;
      Place(requirePanel, kTextLeft, bodyTop, kTextWidth, bodyHeight);
      // The label keeps its place in the panel (the last chord quiz moves it).
      Resize(requirePanel->Find("RequireTextDetail"), kTextWidth - left, bodyHeight);
      if (View* detail = requirePanel->Find("RequireTextDetail"); detail && detail->label)
        detail->label->color = TextColors::Muted;
      break;
    }
    case Body::Chips:
      LayChips(chips, tokens, locked, stars == Stars::BesideChips ? firstRow : kTextWidth, compact, text);
      Place(chips, kTextLeft, bodyTop, kTextWidth, stars == Stars::Below ? kRowHeight : bodyHeight);
      break;
    case Body::Text:
      lessonText->label->fontSize = textSize;
      Place(lessonText, kTextLeft, bodyTop, bodyWidth, bodyHeight);
      break;
    case Body::None:
      break;
  }
  if (lessonText && body != Body::Text)
    Place(lessonText, kTextLeft, bodyTop, kTextWidth, std::max(bodyHeight, kRowHeight));
  // The stars sit at the right of the first row under the title, or of the
  // title's row, or of a row below the chips when these need the whole width.
  if (starPanel) {
    float starsTop = bodyTop;
    if (stars == Stars::BesideTitle) starsTop = top + (titleHeight - kRowHeight) / 2;
    if (stars == Stars::Below) starsTop = bodyTop + kRowHeight + kRowGap;
    Place(starPanel, kStarsLeft, starsTop, kStarsWidth, kRowHeight);
  }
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
