#pragma once

#include "platform/geometry.h"
#include "screens/home/main_manager.h"

namespace earwise {

class View;

// The glides of the screens that slide in over the home screen (the note
// lesson, the chord lesson and the game), each one step of it: the view
// moves the fraction ScaleManager::Speed of its remaining way, and the
// answer is true once the glide's end test holds. Where every screen puts
// the view exactly on its target at the end, the glide does it too.

// The screen panel's offsets to where it rests, upper (0, -AdJustValue / 2)
// and lower (0, 0); set exactly there on arrival.
bool GlideScreenIn(View& panel);
// The screen panel's offsets back to the hidden ones it was made with, at
// 1.5 times the speed, until less than 20 units are left.
bool GlideScreenOut(View& panel, Vec2 hiddenOffsetMax, Vec2 hiddenOffsetMin);
// The end of a screen that has glided out: the home screen rests in
// `resting` again, the panel goes back to where it was made, and the screen
// is destroyed.
void HandBackToHome(View& panel, Vec2 madeAt, MainManager::MainState resting);

// The test page over the introduction, which leaves for -hidePosition; the
// test page is set in the middle on arrival.
bool GlideTestIn(View& test, View& intro, Vec2 hidePosition);
// Back again: the introduction to the middle (set there on arrival), the
// test page to hidePosition.
bool GlideTestOut(View& test, View& intro, Vec2 hidePosition);
// The summary page to the middle, set there on arrival.
bool GlideSummaryIn(View& summary);

// The tutorial card up to its place, until its root y has passed -1.
bool GlideTutorialUp(View& tutorial);
// And down to `hidden`, until it is below -975; each screen places it.
bool GlideTutorialDown(View& tutorial, Vec2 hidden);

// The glides the home screen, training and statistics share.

// The side menu's anchored position in to (0, 0), set there once less than a
// unit is left.
bool GlideMenuIn(View& menu);
// And out to ScaleManager::HideMenuPosition, likewise.
bool GlideMenuOut(View& menu);
// The note group in to `shownAt` (from the left) while the chord group
// leaves for `chordsHiddenAt`; on arrival both stand on their targets and
// the chord group hides.
bool GlideToNoteGroup(View& notes, View& chords, Vec2 shownAt, Vec2 chordsHiddenAt);
// The chord group in to `shownAt` (from the right) while the note group
// leaves for `notesHiddenAt`, which hides on arrival.
bool GlideToChordGroup(View& notes, View& chords, Vec2 shownAt, Vec2 notesHiddenAt);
// One group shown at `shownAt` and the other hidden at `hiddenAt`, at once.
void ShowGroupAtOnce(View& shown, Vec2 shownAt, View& hidden, Vec2 hiddenAt);

}  // namespace earwise
