#include "screens/home/map_item_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/parts.h"
#include "platform/view.h"
#include "ui/color_helper.h"

namespace earwise {

namespace {

// Advance widths of DejaVu Sans, in thousandths of the em, for the printable
// ASCII characters from the space on.
constexpr std::array<uint16_t, 95> kBoldAdvance = {
    348, 456, 521, 838, 696, 1002, 872, 306, 457, 457, 523, 838, 380, 415, 380, 365, 696, 696, 696, 696, 696, 696, 696, 696,
    696, 696, 400, 400, 838, 838, 838, 580, 1000, 774, 762, 734, 830, 683, 683, 821, 837, 372, 372, 775, 637, 995, 837, 850,
    733, 850, 770, 720, 682, 812, 774, 1103, 771, 724, 725, 457, 365, 457, 838, 500, 500, 675, 716, 593, 716, 678, 435, 716,
    712, 343, 343, 665, 343, 1042, 712, 687, 716, 716, 493, 595, 478, 712, 652, 924, 645, 652, 582, 712, 365, 712, 838};
constexpr std::array<uint16_t, 95> kRegularAdvance = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337, 636, 636, 636, 636, 636, 636, 636, 636,
    636, 636, 337, 337, 838, 838, 838, 531, 1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,
    603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500, 500, 613, 635, 550, 635, 615, 352, 635,
    634, 278, 278, 579, 278, 974, 634, 612, 635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};

// Decodes one code point and moves `i` past it; malformed bytes count as one
// character each.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t lead = byte(i);
  int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : 0;
  if (extra > 0 && i + static_cast<size_t>(extra) >= s.size()) extra = 0;
  uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + static_cast<size_t>(k)) & 0x3F);
  i += 1 + static_cast<size_t>(extra);
  return cp;
}

// --- the card's geometry, in units from its top-left corner, y downwards ---
constexpr float kCardHeight = 184;
constexpr float kTextLeft = 128;      // the title and chips start right of the badge
constexpr float kTextWidth = 424;     // to 24 units from the right edge
constexpr float kStarsWidth = 156;    // three stars of 48 at a pitch of 54
constexpr float kStarsLeft = 576 - 24 - kStarsWidth;
constexpr float kBesideStars = kStarsLeft - 12 - kTextLeft;  // what a row next to the stars may take
constexpr float kRowHeight = 48;      // chips, and the stars beside the last row
constexpr float kRowGap = 6;
constexpr float kChipGap = 6;
constexpr float kChipPadding = 16;
constexpr float kChipMinWidth = 44;
constexpr float kChipText = 28;
constexpr float kTitleGap = 8;
constexpr float kMinMargin = 12;

// A label's box: one line needs 1.2 x size + 12; each further line adds the
// font's line pitch.
float LabelHeight(float size, int lines) {
  float pitch = 1.17f * size;
  return std::ceil(1.2f * size + 12 + static_cast<float>(lines - 1) * pitch);
}

int LinesFor(std::string_view text, float size, bool bold, float width) {
  // Word wrapping loses part of each line; leave some room for it.
  float w = EstimateTextWidth(text, size, bold);
  if (w <= width) return 1;
  return static_cast<int>(std::ceil(w / (0.85f * width)));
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

void Show(View* view, bool shown) {
  if (view && view->activeSelf() != shown) view->SetActive(shown);
}

bool Shown(const View* view) { return view && view->activeSelf(); }

std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t space = text.find(' ', start);
    if (space == std::string::npos) space = text.size();
    if (space > start) out.push_back(text.substr(start, space - start));
    start = space + 1;
  }
  return out;
}

constexpr Color kInk = Color::FromBytes(43, 52, 64);
constexpr Color kWhite{1, 1, 1, 1};

// The chips of the notes or chords a card teaches, in rows; the last row
// leaves room for the stars when they are shown. Returns the rows used.
int LayChips(View& chips, const std::vector<std::string>& tokens, bool locked, bool starsShown) {
  std::vector<float> widths;
  for (const auto& t : tokens)
    widths.push_back(std::max(kChipMinWidth, std::ceil(EstimateTextWidth(t, kChipText, true)) + kChipPadding));
  const float lastRow = starsShown ? kBesideStars : kTextWidth;
  auto span = [&](size_t from, size_t to) {
    float w = 0;
    for (size_t k = from; k < to; ++k) w += widths[k] + (k > from ? kChipGap : 0);
    return w;
  };
  std::vector<size_t> rowStarts;
  size_t next = 0;
  while (true) {
    rowStarts.push_back(next);
    if (span(next, widths.size()) <= lastRow) break;
    // Not all of the rest fits beside the stars: fill a full row.
    size_t end = next + 1;
    while (end < widths.size() && span(next, end + 1) <= kTextWidth) ++end;
    next = end;
  }
  rowStarts.push_back(widths.size());

  const auto& children = chips.children();
  for (size_t k = 0; k < tokens.size(); ++k) {
    View* chip = k < children.size() ? children[k].get() : chips.AddChild("Chip" + std::to_string(k));
    size_t row = 0;
    while (rowStarts[row + 1] <= k) ++row;
    float x = span(rowStarts[row], k) + (k > rowStarts[row] ? kChipGap : 0);
    Place(chip, x, static_cast<float>(row) * (kRowHeight + kRowGap), widths[k], kRowHeight);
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
    chip->label->color = locked ? ColorHelper::Grey2Color : kInk;
    Show(chip, true);
  }
  for (size_t k = tokens.size(); k < children.size(); ++k) Show(children[k].get(), false);
  return static_cast<int>(rowStarts.size()) - 1;
}

}  // namespace

float EstimateTextWidth(std::string_view utf8, float size, bool bold) {
  const auto& table = bold ? kBoldAdvance : kRegularAdvance;
  float thousandths = 0;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = NextCodePoint(utf8, i);
    if (cp >= 32 && cp < 127) thousandths += table[cp - 32];
    else if (cp == 0x266D) thousandths += 472;  // flat sign
    else if (cp == 0x266F) thousandths += 484;  // sharp sign
    else thousandths += 800;
  }
  return thousandths * size / 1000;
}

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) units += NextCodePoint(utf8, i) > 0xFFFF ? 2 : 1;
  return units;
}

std::string Utf16Prefix(std::string_view utf8, size_t units) {
  size_t i = 0, taken = 0;
  while (i < utf8.size()) {
    size_t at = i;
    size_t width = NextCodePoint(utf8, i) > 0xFFFF ? 2 : 1;
    if (taken + width > units) {
      i = at;
      break;
    }
    taken += width;
  }
  return std::string(utf8.substr(0, i));
}

void ArrangeMapItem(View& item) {
  View* requirePanel = item.Find("RequirePanel");
  View* disablePanel = item.Find("DisablePanel");
  const bool quiz = requirePanel != nullptr;
  const bool locked = quiz ? Shown(requirePanel) : Shown(disablePanel);
  const bool done = !locked && Shown(item.FindDescendant("start-image-0"));
  const bool current = !locked && !done;
  View* starPanel = item.Find("StarPanel");
  const bool starsShown = Shown(starPanel);

  // The look: a locked card is flat Grey3; an open one is white with a
  // shadow, rimmed in Blue while it is the day to do next.
  if (quiz) {
    if (View* surface = item.Find("QuizSurface")) {
      surface->image->color = locked ? ColorHelper::Grey3Color : kWhite;
      SetInset(surface, current ? 3.0f : 0.0f);
    }
    if (item.image) item.image->shadow = !locked;
    Show(item.Find("LockBadge"), locked);
    Show(item.Find("PlayBadge"), current);
    Show(item.Find("DoneBadge"), done);
  } else if (View* enable = item.Find("EnablePanel")) {
    SetInset(enable->Find("EnableSurface"), current ? 3.0f : 0.0f);
    Show(enable->Find("PlayBadge"), !done);
    Show(enable->Find("DoneBadge"), done);
  }

  // The title: 35 when it fits on a line, else 28 on one or two lines.
  View* title = item.Find("MainText");
  float titleHeight = 0;
  if (title && title->label) {
    const std::string& text = title->label->text;
    float size = EstimateTextWidth(text, 35, true) <= kTextWidth ? 35.0f : 28.0f;
    int lines = std::min(2, LinesFor(text, size, true, kTextWidth));
    title->label->fontSize = size;
    title->label->color = locked ? ColorHelper::Grey2Color : kInk;
    titleHeight = LabelHeight(size, lines);
  }

  // What the card teaches, or what opens it.
  View* lessonText = item.Find("LessonText");
  View* chips = item.Find("LessonChips");
  float bodyHeight = 0;
  float starsTop = -1;  // from the top of the body; -1: a row of their own below it
  enum class Body { None, Requirement, Chips, Text } body = Body::None;
  if (quiz && locked) body = Body::Requirement;
  else if (chips && Shown(lessonText)) body = Body::Chips;
  else if (Shown(lessonText)) body = Body::Text;
  if (chips) Show(chips, body == Body::Chips);

  switch (body) {
    case Body::Requirement: {
      View* icon = requirePanel->Find("RequireIcon");
      View* detail = requirePanel->Find("RequireTextDetail");
      float left = icon ? 40.0f : 0.0f;
      int lines = detail && detail->label ? std::min(2, LinesFor(detail->label->text, 28, false, kTextWidth - left)) : 1;
      bodyHeight = LabelHeight(28, lines);
      Resize(detail, kTextWidth - left, bodyHeight);
      break;
    }
    case Body::Chips: {
      int rows = LayChips(*chips, Tokens(lessonText->label->text), locked, starsShown);
      bodyHeight = static_cast<float>(rows) * kRowHeight + static_cast<float>(rows - 1) * kRowGap;
      starsTop = static_cast<float>(rows - 1) * (kRowHeight + kRowGap);
      break;
    }
    case Body::Text: {
      const std::string& text = lessonText->label->text;
      lessonText->label->fontSize = std::max(lessonText->label->fontSize, 28.0f);
      float size = lessonText->label->fontSize;
      if (starsShown && EstimateTextWidth(text, size, false) <= kBesideStars) {
        bodyHeight = kRowHeight;
        starsTop = 0;
        Resize(lessonText, kBesideStars, kRowHeight);
      } else {
        int lines = std::min(2, LinesFor(text, size, false, kTextWidth));
        bodyHeight = LabelHeight(size, lines);
        Resize(lessonText, kTextWidth, bodyHeight);
      }
      break;
    }
    case Body::None: break;
  }
  float ownStarRow = starsShown && starsTop < 0 ? kRowHeight + kRowGap : 0;
  float block = titleHeight + (bodyHeight > 0 ? kTitleGap + bodyHeight : 0) + ownStarRow;
  float top = std::max(kMinMargin, std::floor((kCardHeight - block) / 2));
  float bodyTop = top + titleHeight + kTitleGap;

  if (title) Place(title, kTextLeft, top, kTextWidth, titleHeight);
  if (body == Body::Requirement) Place(requirePanel, kTextLeft, bodyTop, kTextWidth, bodyHeight);
  if (chips) Place(chips, kTextLeft, bodyTop, kTextWidth, std::max(bodyHeight, kRowHeight));
  if (lessonText && body != Body::Text) Place(lessonText, kTextLeft, bodyTop, kTextWidth, std::max(bodyHeight, kRowHeight));
  if (lessonText && body == Body::Text) {
    Vec2 size = lessonText->rect.sizeDelta;
    Place(lessonText, kTextLeft, bodyTop, size.x, size.y);
  }
  if (starPanel) {
    float y = starsTop >= 0 ? bodyTop + starsTop : bodyTop + bodyHeight + (bodyHeight > 0 ? kRowGap : 0);
    if (body == Body::None) y = top + titleHeight + kTitleGap;
    Place(starPanel, kStarsLeft, y, kStarsWidth, kRowHeight);
  }
}

}  // namespace earwise
