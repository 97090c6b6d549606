#include "keyboard/keybord_note.h"
#include "keyboard/real_keys.h"
#include "platform/key_input.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/view.h"

namespace earwise {

namespace {

// Ink, small and regular beside the bold green names: a lighter letter would
// not read on the greys of a greyed-out key.
constexpr Color kHintColor = Color::FromBytes(43, 52, 64);
constexpr float kHintSize = 22;

}  // namespace

void AddKeyHint(KeybordNote& key) {
  const Services& services = key.scene().services();
  if (!services.keys || !services.store) return;
  if (services.store->GetInt(kKeyHintsSetting, 1) == 0) return;
  const std::string& hint = services.keys->hints[static_cast<size_t>(key.note)];
  if (hint.empty() || key.view().Find(kKeyHintView)) return;

  View* view = key.view().AddChild(kKeyHintView);
  const bool black = IsBlackKey(static_cast<int>(key.note));
  // A white key shows its letter in the strip below the black keys, above
  // its name; a black key at its top, clear of its name at the bottom.
  view->rect.anchorMin = view->rect.anchorMax = black ? Vec2{0.5f, 1} : Vec2{0.5f, 0};
  view->rect.pivot = black ? Vec2{0.5f, 1} : Vec2{0.5f, 0};
  view->rect.anchoredPosition = black ? Vec2{0, -14} : Vec2{0, 74};
  view->rect.sizeDelta = {black ? 50.0f : 78.0f, 30};
  Label& label = view->label.emplace();
  label.text = hint;
  label.fontSize = kHintSize;
  label.color = kHintColor;
  label.richText = false;
  label.wrap = false;
}

}  // namespace earwise
