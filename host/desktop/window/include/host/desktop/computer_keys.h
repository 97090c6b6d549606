#pragma once

#include <SDL.h>

#include <array>
#include <string>

namespace earwise {

// The computer keyboard as a piano: the middle letter row plays the white
// keys and the row above it the black ones, A W S E D F T G Y H U J for
// C C♯ D D♯ E F F♯ G G♯ A A♯ B. Keys count by where they sit (scancodes),
// so every layout plays from the same places.

// The note number (0..11) of the key at `scancode`, or -1.
int NoteOfScancode(SDL_Scancode scancode);

// The scancode that plays note `note` (0..11).
SDL_Scancode ScancodeOfNote(int note);

// What the keys that play each note read on this computer's layout ("Q"
// for the key at A's place on a French keyboard), for the hints on the
// on-screen keys.
std::array<std::string, 12> ComputerKeyNames();

// The key that presses the screen's main button.
inline constexpr SDL_Scancode kMainButtonScancode = SDL_SCANCODE_SPACE;

// Whether a key is the back key, which quits the app: Ctrl+Q (by the letter
// the layout gives it) or a phone's back key. Escape is not: it presses the
// screen's own close or back button.
bool IsBackKey(const SDL_Keysym& key);

}  // namespace earwise
