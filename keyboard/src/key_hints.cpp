#include "keyboard/keybord_note.h"
#include "keyboard/real_keys.h"
#include "platform/key_input.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/view.h"

namespace earwise {

namespace {

// A key-cap: a small white cap with a grey rim and the letter in Ink, so it
// reads as the computer key to press and is never taken for a note name (the
// names are bold Green on their Ink tags).
constexpr Color kCapLetter = Color::FromBytes(43, 52, 64);
constexpr Color kCapFill = Color::FromBytes(255, 255, 255);
constexpr Color kCapRim = Color::FromBytes(208, 208, 208);
constexpr float kCapSize = 32;
constexpr float kCapRadius = 7;
constexpr float kCapRimWidth = 2;
constexpr float kLetterSize = 20;
// Keyboards drawn smaller than this (the chord lesson's two, at half size)
// would show letters too small to read: they show none.
constexpr float kSmallestKeyboard = 0.75f;

}  // namespace

void AddKeyHint(KeybordNote& key) {
  const Services& services = key.scene().services();
  if (!services.keys || !services.store) return;
  if (services.store->GetInt(kKeyHintsSetting, 1) == 0) return;
  const std::string& hint = services.keys->hints[static_cast<size_t>(key.note)];
  if (hint.empty() || key.view().Find(kKeyHintView)) return;
  const Vec2 size = key.view().Size();
  if (size.x <= 0 || key.view().RootRect().size.x / size.x < kSmallestKeyboard) return;

  View* view = key.view().AddChild(kKeyHintView);
  const bool black = IsBlackKey(static_cast<int>(key.note));
  // A white key shows its cap in the strip below the black keys, above its
  // name; a black key at its top, clear of its name at the bottom.
  view->rect.anchorMin = view->rect.anchorMax = black ? Vec2{0.5f, 1} : Vec2{0.5f, 0};
  view->rect.pivot = black ? Vec2{0.5f, 1} : Vec2{0.5f, 0};
  view->rect.anchoredPosition = black ? Vec2{0, -12} : Vec2{0, 72};
  view->rect.sizeDelta = {kCapSize, kCapSize};
  Image& cap = view->image.emplace();
  cap.color = kCapFill;
  cap.cornerRadius = kCapRadius;
  cap.outlineWidth = kCapRimWidth;
  cap.outlineColor = kCapRim;
  cap.raycastTarget = false;
  Label& label = view->label.emplace();
  label.text = hint;
  label.fontSize = kLetterSize;
  label.color = kCapLetter;
  label.richText = false;
  label.wrap = false;
}

}  // namespace earwise
