#include "host/desktop/computer_keys.h"

#include <cctype>

namespace earwise {

namespace {

constexpr std::array<SDL_Scancode, 12> kPianoRow = {
    SDL_SCANCODE_A, SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_E, SDL_SCANCODE_D, SDL_SCANCODE_F,
    SDL_SCANCODE_T, SDL_SCANCODE_G, SDL_SCANCODE_Y, SDL_SCANCODE_H, SDL_SCANCODE_U, SDL_SCANCODE_J,
};

// A key name fit for a hint: one or two visible characters. Layouts whose
// keys SDL cannot name that briefly show the usual letter instead.
bool Brief(const std::string& name) {
  if (name.empty() || name.size() > 4) return false;  // one character may take up to four bytes
  for (unsigned char ch : name)
    if (ch < 0x80 && !std::isgraph(ch)) return false;
  return true;
}

}  // namespace

int NoteOfScancode(SDL_Scancode scancode) {
  for (size_t n = 0; n < kPianoRow.size(); ++n)
    if (kPianoRow[n] == scancode) return static_cast<int>(n);
  return -1;
}

SDL_Scancode ScancodeOfNote(int note) {
  return note >= 0 && note < 12 ? kPianoRow[static_cast<size_t>(note)] : SDL_SCANCODE_UNKNOWN;
}

std::array<std::string, 12> ComputerKeyNames() {
  std::array<std::string, 12> names;
  for (size_t n = 0; n < kPianoRow.size(); ++n) {
    std::string name = SDL_GetKeyName(SDL_GetKeyFromScancode(kPianoRow[n]));
    names[n] = Brief(name) ? name : SDL_GetScancodeName(kPianoRow[n]);
  }
  return names;
}

bool IsBackKey(const SDL_Keysym& key) {
  if (key.sym == SDLK_AC_BACK) return true;
  return key.sym == SDLK_q && (key.mod & KMOD_CTRL) && !(key.mod & (KMOD_ALT | KMOD_GUI));
}

}  // namespace earwise
