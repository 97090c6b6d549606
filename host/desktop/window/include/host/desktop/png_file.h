#pragma once

#include <SDL.h>

#include <string>

namespace earwise {

struct Capture;

// Writes `surface` as a PNG file, and checks that it was written: the
// image is encoded in memory first, then every write and the close are
// checked, so a full disk or a file that cannot be written gives false and
// the reason ("No space left on device") instead of an empty PNG that looks
// saved. A regular file left half written is removed; a device (/dev/full)
// is only written to.
bool WritePngFile(SDL_Surface* surface, const std::string& path, std::string& error);

// The same for a frame read back; an empty capture (the frame could not be
// read) gives false with that reason.
bool WriteCapturePng(const Capture& capture, const std::string& path, std::string& error);

}  // namespace earwise
