/*
 * Prepares a note day's introduction, either with the row of octave toggles or without it, and
 * steps the tutorial pages. The two setups are alternatives for a freshly made screen, because
 * both move views relative to where they stand. They also write static fields of KeybordNote,
 * which outlive the screen, so the setup for the next day has to overwrite them.
 */
#include "screens/intro_page.h"

#include <string>

#include "keyboard/keybord_note.h"
#include "music/audio_manager.h"
#include "platform/view.h"
#include "screens/screen_views.h"
#include "ui/color_helper.h"
#include "ui/contrast.h"

namespace earwise {

namespace {

// The keyboard makes room for the octave toggles beside it.
constexpr float kOctaveKeyboardX = -30;
// With one toggle fewer the row moves up.
constexpr float kTwoOctaveRowRaise = 30;
// How far the mascot and the card sit lower on a day without octave toggles.
constexpr float kOrdinaryDayDrop = 96;

}  // namespace

const char* OctaveDayHeader(bool twoOctaves) {
  return twoOctaves ? "<color=#5FCF80>[MIXING 2 OCTAVES]</color>\n" : "<color=#5FCF80>[MIXING 3 OCTAVES]</color>\n";
}

int ShowOctaveRow(View& screen, View* octaveGroup, bool twoOctaves, bool bass) {
  KeybordNote::showingExampleOctave = true;
  KeybordNote::octaveExample = 0;
  if (View* keyboard = screen.FindDescendant("KeyboardIntro"))
    keyboard->SetLocalPosition({kOctaveKeyboardX, keyboard->localPosition().y});
  if (octaveGroup) octaveGroup->SetActive(true);
  if (twoOctaves) {
    if (View* oct2 = screen.FindDescendant("Oct2")) oct2->SetActive(false);
    // Added to the current position, so a second call on the same screen would raise the row by
    // another 30.
    if (octaveGroup) octaveGroup->SetLocalPosition(octaveGroup->localPosition() + Vec2{0, kTwoOctaveRowRaise});
  }
  if (bass) {
    // The bass sounds an octave below its sample folders' names.
    const std::pair<const char*, const char*> labels[] = {{"Oct2Text", "1"}, {"Oct3Text", "2"}, {"Oct4Text", "3"}};
    for (const auto& [name, text] : labels) SetLabelText(screen.FindDescendant(name), text);
  }
  // Index 0 stands for octave 2, so a two-octave day starts at octave 3, in step with the hidden
  // Oct2 toggle.
  const int minOctave = twoOctaves ? 1 : 0;
  AudioManager::minOctave = minOctave;
  AudioManager::exampleOctaveCounter = minOctave;
  ShowOctaveChoice(screen, KeybordNote::octaveExample);
  return minOctave;
}

void ShowOrdinaryDay(View& screen, std::initializer_list<const char*> movedDown) {
  KeybordNote::showingExampleOctave = false;
  for (const char* name : movedDown)
    if (View* v = screen.FindDescendant(name)) v->SetLocalPosition(v->localPosition() - Vec2{0, kOrdinaryDayDrop});
}

void ShowExplanationCard(View* card, View* text, bool dark) {
  if (card && card->image) card->image->color = dark ? TextColors::Ink : ColorHelper::Grey3Color;
  if (View* label = FirstLabel(text)) label->label->color = dark ? TextColors::White : TextColors::Ink;
}

// With `lastPage` 2 the caller's `page` goes 0, 1, 2 and back to 0, while the picture's label
// counts from 1: TUTORIAL2, TUTORIAL3, then TUTORIAL1 on closing.
bool TurnTutorialPage(int& page, int lastPage, const Ref<View>& image, const Ref<View>& button) {
  if (page == lastPage) {
    page = 0;
    SetLabelText(image, "TUTORIAL" + std::to_string(1));
    SetLabelText(button, "NEXT");
    return true;
  }
  ++page;
  SetLabelText(image, "TUTORIAL" + std::to_string(page + 1));
  if (page == lastPage) SetLabelText(button, "OK!");
  return false;
}

}  // namespace earwise
