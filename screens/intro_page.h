#pragma once

#include <initializer_list>

#include "platform/ref.h"

namespace earwise {

class View;

// What the note lesson's and the note game's introduction pages do alike
// with a day of the note track, and the tutorial pages that the lesson, the
// game and training turn alike.

// The green lead line that opens an octave day's explanation, with its
// line break.
const char* OctaveDayHeader(bool twoOctaves);

// An octave day: the keyboard moves left for the row of octave toggles,
// which shows; a two-octave day hides "Oct2" and raises the row; with the
// bass the toggles read the octaves it sounds in (1, 2, 3). The keys take
// the day's octaves in turn until a toggle is chosen. Answers the day's
// lowest octave index (1 on a two-octave day, else 0), which the sample
// player's example octaves start from too.
int ShowOctaveRow(View& screen, View* octaveGroup, bool twoOctaves, bool bass);

// A day without octaves: the keys play octave 3, and the views named (the
// mascot's holder and the explanation's card) move down into the room the
// octave row leaves.
void ShowOrdinaryDay(View& screen, std::initializer_list<const char*> movedDown);

// The explanation's card: dark with White text under an octave day's green
// lead line, which reads only there; else Grey3 with Ink text.
void ShowExplanationCard(View* card, View* text, bool dark);

// The tutorial's button: the next of its pages (0 to `lastPage`), its
// picture's label "TUTORIAL" and the page's number, the button's "OK!" on
// the last; from the last page back to the first with "NEXT", which closes
// the tutorial and answers true.
bool TurnTutorialPage(int& page, int lastPage, const Ref<View>& image, const Ref<View>& button);

}  // namespace earwise
