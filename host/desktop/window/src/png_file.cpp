/*
 * Encodes a surface as PNG into a growing memory buffer, then writes the finished bytes to a path.
 * The callbacks at the top form an SDL stream over that buffer, which the encoder drives. Since
 * the file is opened only after encoding succeeds, an encoding failure leaves any existing file
 * untouched. Failures return false with the reason in `error`.
 */
#include "host/desktop/png_file.h"

#include <SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/desktop/sdl_services.h"

namespace earwise {

namespace {

// An SDL stream that grows a buffer in memory, which SDL_image encodes into;
// nothing it does can fail short of memory.
struct MemoryOut {
  std::vector<unsigned char> bytes;
  size_t at = 0;
};

MemoryOut& Out(SDL_RWops* rw) { return *static_cast<MemoryOut*>(rw->hidden.unknown.data1); }

Sint64 Size(SDL_RWops* rw) { return static_cast<Sint64>(Out(rw).bytes.size()); }

Sint64 Seek(SDL_RWops* rw, Sint64 offset, int whence) {
  MemoryOut& out = Out(rw);
  const Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? static_cast<Sint64>(out.at) : Size(rw);
  if (base + offset < 0) return SDL_SetError("seek before the start");
  out.at = static_cast<size_t>(base + offset);
  return static_cast<Sint64>(out.at);
}

size_t Read(SDL_RWops*, void*, size_t, size_t) { return 0; }

// Overwrites at the position and grows the buffer only past its end: with 20 bytes held, 4 written
// at 8 leave 20, and 4 written at 20 make 24.
size_t Write(SDL_RWops* rw, const void* data, size_t size, size_t count) {
  MemoryOut& out = Out(rw);
  const size_t length = size * count;
  if (out.bytes.size() < out.at + length) out.bytes.resize(out.at + length);
  std::memcpy(out.bytes.data() + out.at, data, length);
  out.at += length;
  return count;
}

// Frees only the stream; the bytes belong to the caller's MemoryOut and are read after this.
int Close(SDL_RWops* rw) {
  SDL_FreeRW(rw);
  return 0;
}

bool Fail(std::string& error, const std::string& what) {
  error = what;
  return false;
}

}  // namespace

bool WritePngFile(SDL_Surface* surface, const std::string& path, std::string& error) {
  MemoryOut png;
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) return Fail(error, std::string("no memory for the image: ") + SDL_GetError());
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = &png;
  rw->size = Size;
  rw->seek = Seek;
  rw->read = Read;
  rw->write = Write;
  rw->close = Close;
  // With freedst set the stream is closed on failure too, so `rw` must not be used after this
  // call.
  if (IMG_SavePNG_RW(surface, rw, /*freedst=*/1) != 0 || png.bytes.empty())
    return Fail(error, std::string("the frame could not be encoded as PNG: ") + SDL_GetError());

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(error, std::strerror(errno));
  struct stat info {};
  // Keeps the unlink below from removing something like a device or a pipe given as the path.
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  size_t written = 0;
  int problem = 0;
  // A write may take only part of the bytes, so each pass resumes at `written`; an interrupted one
  // is retried.
  while (written < png.bytes.size() && problem == 0) {
    const ssize_t n = ::write(fd, png.bytes.data() + written, png.bytes.size() - written);
    if (n > 0) written += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR) problem = errno;
    else if (n == 0) problem = EIO;
  }
  if (::close(fd) != 0 && problem == 0 && errno != EINTR) problem = errno;
  if (problem == 0) return true;
  if (regular) ::unlink(path.c_str());
  return Fail(error, std::strerror(problem));
}

bool WriteCapturePng(const Capture& capture, const std::string& path, std::string& error) {
  if (capture.rgba.empty()) return Fail(error, "the frame could not be read back");
  // The surface borrows the capture's pixels, so `capture.rgba` must outlive it and hold width * 4
  // * height bytes.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(capture.rgba.data()), capture.width, capture.height, 32,
                                         capture.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return Fail(error, "the frame could not be read back");
  const bool ok = WritePngFile(surface, path, error);
  SDL_FreeSurface(surface);
  return ok;
}

}  // namespace earwise
