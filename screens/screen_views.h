#pragma once

#include <array>
#include <string>

#include "platform/geometry.h"
#include "platform/ref.h"
#include "platform/routine.h"
#include "platform/scene.h"

namespace earwise {

class Resources;
class View;

// One live controller of a class at a time: `self` becomes its class's
// `instance`, unless another one lives, when `self` removes its own view
// instead and the answer is false.
template <class T>
bool ClaimInstance(Ref<T>& instance, T& self) {
  if (instance && instance.get() != &self) {
    self.scene().Destroy(&self.view());
    return false;
  }
  instance = &self;
  return true;
}

// The view of that name on a screen: the screen's own view or one below it
// (hidden ones too); null when there is none.
Ref<View> FindOnScreen(View& screen, const std::string& name);

// Whether `note` is marked among a screen's twelve flags, one per note
// number; false for anything outside 0..11.
inline bool NoteMarked(const std::array<bool, 12>& marks, int note) {
  return note >= 0 && note < static_cast<int>(marks.size()) && marks[static_cast<size_t>(note)];
}

// Small view chores every lesson-like screen does the same way.

// The view itself when it has a label, else the first label below it
// (hidden ones too), or null.
View* FirstLabel(View* view);
// Writes the text of that label; nothing when there is none.
void SetLabelText(const Ref<View>& view, const std::string& text);
// Colours what the view shows: its icon, else its image, else its label.
void SetViewColor(const Ref<View>& view, Color color);
// The size a picture was drawn at (the mascot is 300 x 300), so it can be
// shown at its natural size; (0, 0) when it is not known.
Vec2 PictureNaturalSize(const Resources& resources, const std::string& picture);
// Puts a picture on an image view at its natural size times `sizeFactor`.
void ShowPictureAtNaturalSize(View& image, const Resources& resources, const std::string& picture,
                              float sizeFactor = 1);

// The looks the lesson-like screens share.

// The test's progress bar, filled with the share of questions asked.
void ShowProgress(const Ref<View>& bar, int asked, int questionAmount);
// While the answer shows in the countdown ring, its disc turns Ink and the
// name White, so the name and its green or red pulse read; `shown` false
// puts back Grey3 and Ink.
void ShowAnswerOnDisc(const Ref<View>& disc, const Ref<View>& text, bool shown);
// The size a label reads at: its font size, or more where the views it
// stands in draw it larger (the game's note row, 2.2 times). Panels fitted
// to a screen a little smaller (0.88 to 0.96) keep their type scale.
float DrawnFontSize(const View& text);
// Text on Red is White, on lighter colours Ink: while `background` pulses
// for `seconds`, the text takes White whenever White reads on it, and Ink
// again after. The caller starts it on its own controller.
Routine KeepTextReadable(Ref<View> text, Ref<View> background, float seconds);
// The summary's button in the result's colour: Green with Ink text for a
// pass, Red with White text for a failure.
void ShowResultButton(const Ref<View>& button, bool passed);
// A failed test hides the earned stars; the row of three missed (red) stars
// stands in their place so the card keeps its star row. `summary` is the
// summary page.
void ShowMissedStars(View* summary, bool shown);

// The octave the toggles "Oct2", "Oct3", "Oct4" below `screen` choose for
// trying notes: 2, 3 or 4, or 0 when none is on (the day's octaves in
// turn). A two-octave day (`minOctave` 1) has no Oct2.
int ChosenOctave(const View& screen, int minOctave);
// The octave row always shows what the keys play: the chosen toggle in
// Blue, or, while none is chosen and the keys take the day's octaves in
// turn, every shown toggle rimmed in Blue.
void ShowOctaveChoice(const View& screen, int octave);

}  // namespace earwise
