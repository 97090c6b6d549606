/*
 * Turns events from the keys service into taps on the scene's views. An event reaches the
 * listener, is matched against live components in tree order, and goes out as a tap only if a hit
 * test at the target's centre finds it, so a covered or off-screen button does not react. A note
 * press taps its on-screen key first and then feeds the chord gatherer, which may tap an answer
 * button as well.
 */
#include "keyboard/real_keys.h"

#include <functional>
#include <vector>

#include "keyboard/keyboard_screens.h"
#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/input.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/view.h"

namespace earwise {

namespace {

// Every live component of class T in tree order (the order views are drawn
// in, so later ones are on top).
template <class T>
std::vector<T*> AllInTreeOrder(const Scene& scene) {
  std::vector<T*> found;
  std::function<void(const View&)> visit = [&](const View& view) {
    // An inactive view ends the walk for its whole subtree, so children need no check of their
    // ancestors.
    if (!view.IsAlive() || !view.activeSelf()) return;
    for (const auto& component : view.components())
      if (component->IsAlive() && component->created())
        if (auto* t = dynamic_cast<T*>(component.get())) found.push_back(t);
    for (const auto& child : view.children()) visit(*child);
  };
  for (const auto& root : scene.roots()) visit(*root);
  return found;
}

void Tap(Scene& scene, const View& view) {
  // A router of its own, so that a press from the keys never disturbs a
  // finger or mouse button the host's router is following.
  InputRouter router(scene);
  router.Tap(view);
  // Views destroyed by the tap go away here, so callers must not use `view` or other pointers
  // gathered from the tree afterwards.
  scene.ApplyDestructions();
}

}  // namespace

bool TapWouldReach(Scene& scene, const View& view) {
  if (!view.IsAlive() || !view.activeInHierarchy()) return false;
  InputRouter router(scene);
  const Vec2 at = router.ScreenCenter(view);
  const Vec2 screen = scene.screenSize();
  if (at.x < 0 || at.y < 0 || at.x > screen.x || at.y > screen.y) return false;
  // The topmost view at the point may be a label or picture inside the button, so climbing from
  // the hit to its ancestors counts those as the button itself.
  for (const View* hit = router.HitTest(at); hit; hit = hit->parent())
    if (hit == &view) return true;
  return false;
}

KeybordNote* ReachableKey(Scene& scene, int note) {
  KeybordNote* best = nullptr;
  bool bestNamed = false;
  for (KeybordNote* key : AllInTreeOrder<KeybordNote>(scene)) {
    if (static_cast<int>(key->note) != note || !TapWouldReach(scene, key->view())) continue;
    const bool named = key->text && key->text->activeInHierarchy();
    // A key with a visible name beats one without; among equals the later one wins. For unnamed,
    // named, unnamed the second is kept.
    if (!best || named || !bestNamed) {
      best = key;
      bestNamed = named;
    }
  }
  return best;
}

bool PressNoteKey(Scene& scene, int note) {
  KeybordNote* key = ReachableKey(scene, note);
  if (!key) return false;
  Tap(scene, key->view());
  return true;
}

namespace {

bool Marks(const MainButton&) { return true; }
bool Marks(const CloseButton& marker) { return marker.closes; }

// Taps the marked button a tap could reach, the one drawn last when several
// can; false when there is none.
template <class Marker>
bool PressMarked(Scene& scene) {
  View* pressed = nullptr;
  for (Marker* marker : AllInTreeOrder<Marker>(scene))
    if (Marks(*marker) && TapWouldReach(scene, marker->view())) pressed = &marker->view();
  // The tap waits until the search is over, because it can destroy views the list still points to.
  if (!pressed) return false;
  Tap(scene, *pressed);
  return true;
}

}  // namespace

bool PressMainButton(Scene& scene) { return PressMarked<MainButton>(scene); }

bool PressCloseButton(Scene& scene) { return PressMarked<CloseButton>(scene); }

// --- the listener ------------------------------------------------------------------

KeyboardInput::~KeyboardInput() { Stop(); }

void KeyboardInput::OnCreate() {
  keys_ = scene().services().keys;
  if (keys_) keys_->SetListener(this);
}

void KeyboardInput::OnDestroy() { Stop(); }

void KeyboardInput::Stop() {
  // Another listener may have taken over since, and it must stay connected. Clearing `keys_` makes
  // a second call, from the destructor after OnDestroy, do nothing.
  if (keys_ && keys_->listener() == this) keys_->SetListener(nullptr);
  keys_ = nullptr;
}

void KeyboardInput::OnNoteKey(int note) {
  PressNoteKey(scene(), note);
  GatherChord(note);
}

void KeyboardInput::OnMainButton() { PressMainButton(scene()); }

void KeyboardInput::OnCloseButton() { PressCloseButton(scene()); }

void KeyboardInput::GatherChord(int note) {
  const auto* screen = FindScreen<KeyboardChordAnswerScreen>(scene());
  std::vector<KeyboardChordAnswerScreen::Choice> shown;
  if (screen) shown = screen->KeyboardChordChoices();
  const AudioManager* audio = AudioManager::instance.get();
  std::vector<ChordFromKeys::Notes> choices;
  for (const auto& choice : shown) {
    ChordFromKeys::Notes notes;
    // Both octaves fold to one note number: 4 stays 4, and -3 (note 2 an octave lower) becomes 2.
    // A choice outside the catalog still adds an empty list, keeping `choices` and `shown` in step
    // for the index used below.
    if (audio && choice.chord >= 0 && choice.chord < static_cast<int>(audio->chords.size()))
      for (int n : audio->chords[static_cast<size_t>(choice.chord)].notes) notes.push_back(n >= 0 ? n : ~n);
    choices.push_back(std::move(notes));
  }
  auto made = chord_.Press(note, scene().clock().time, choices);
  if (!made) return;
  View* button = shown[*made].button;
  if (button && TapWouldReach(scene(), *button)) Tap(scene(), *button);
}

}  // namespace earwise
