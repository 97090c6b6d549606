// SDL_mixer, opened when the first mixer starts rather than linked. Debian's
// build of it links every decoder it has: FluidSynth with GLib, JACK and
// readline, libmodplug, Opus, Vorbis, a dozen libraries that a process
// linking it loads and relocates before main. The app mixes its own samples
// (they are read with SDL_LoadWAV), so it needs none of them, and opened on
// a thread of its own (SdlMixerAudio::LoadLibrarySoon) the loading runs
// beside the window's opening instead of before everything.
//
// The functions below stand for the ones of SDL_mixer the app calls, with
// the same names and types, and call into the library once it is open.
// Without it each does nothing (Mix_OpenAudioDevice fails, saying so), and
// the app runs silently, as without a sound device.
#include <SDL.h>
#include <SDL_mixer.h>

#include "host/desktop/late_library.h"
#include "host/desktop/sdl_mixer_audio.h"

namespace earwise {

namespace {
LateLibrary& Mixer() {
  static LateLibrary library("libSDL2_mixer-2.0.so.0");
  return library;
}
}  // namespace

void SdlMixerAudio::LoadLibrarySoon() { Mixer().OpenSoon(); }

}  // namespace earwise

// Each looks its function up once.
#define EARWISE_MIXER(name) static const auto fn = earwise::Mixer().Find<decltype(&name)>(#name)

extern "C" {

int Mix_OpenAudioDevice(int frequency, Uint16 format, int channels, int chunksize, const char* device,
                        int allowed_changes) {
  EARWISE_MIXER(Mix_OpenAudioDevice);
  if (!fn) return SDL_SetError("no SDL_mixer: %s", earwise::Mixer().error().c_str());
  return fn(frequency, format, channels, chunksize, device, allowed_changes);
}

int Mix_QuerySpec(int* frequency, Uint16* format, int* channels) {
  EARWISE_MIXER(Mix_QuerySpec);
  return fn ? fn(frequency, format, channels) : 0;
}

void Mix_CloseAudio(void) {
  EARWISE_MIXER(Mix_CloseAudio);
  if (fn) fn();
}

int Mix_AllocateChannels(int numchans) {
  EARWISE_MIXER(Mix_AllocateChannels);
  return fn ? fn(numchans) : 0;
}

// Compressed clips (the web app's Ogg Vorbis, should a desktop be given them).
Mix_Chunk* Mix_LoadWAV_RW(SDL_RWops* src, int freesrc) {
  EARWISE_MIXER(Mix_LoadWAV_RW);
  if (!fn && freesrc && src) SDL_RWclose(src);
  return fn ? fn(src, freesrc) : nullptr;
}

void Mix_FreeChunk(Mix_Chunk* chunk) {
  EARWISE_MIXER(Mix_FreeChunk);
  if (fn) fn(chunk);
}

void Mix_SetPostMix(void (*mix_func)(void* udata, Uint8* stream, int len), void* arg) {
  EARWISE_MIXER(Mix_SetPostMix);
  if (fn) fn(mix_func, arg);
}

}  // extern "C"
