// SDL_mixer, opened when the first mixer starts rather than linked. Debian's
// build of it links every decoder it has: FluidSynth with GLib, JACK and
// readline, libmodplug, Opus, Vorbis, some fourteen libraries that a
// process linking it loads and relocates before main. The app mixes its own
// samples (they are read with SDL_LoadWAV), so it needs none of them, and
// opened on a thread of its own (SdlMixerAudio::LoadLibrarySoon) the loading
// runs beside the window's opening instead of before everything.
//
// The functions below stand for the ones of SDL_mixer the app calls, with
// the same names and types, and call into the library once it is open.
// Without it each does nothing (Mix_OpenAudioDevice fails, saying so), and
// the app runs silently, as without a sound device.
#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <future>
#include <mutex>

#include "host/desktop/sdl_mixer_audio.h"

namespace earwise {

namespace {

constexpr const char* kLibrary = "libSDL2_mixer-2.0.so.0";

struct MixerLibrary {
  void* handle = nullptr;
  std::string error;
  decltype(&Mix_OpenAudioDevice) openAudioDevice = nullptr;
  decltype(&Mix_QuerySpec) querySpec = nullptr;
  decltype(&Mix_CloseAudio) closeAudio = nullptr;
  decltype(&Mix_AllocateChannels) allocateChannels = nullptr;
  decltype(&Mix_QuickLoad_RAW) quickLoadRaw = nullptr;
  decltype(&Mix_FreeChunk) freeChunk = nullptr;
  decltype(&Mix_PlayChannel) playChannel = nullptr;
  decltype(&Mix_HaltChannel) haltChannel = nullptr;
  decltype(&Mix_Playing) playing = nullptr;
  decltype(&Mix_Volume) volume = nullptr;
  decltype(&Mix_RegisterEffect) registerEffect = nullptr;
  decltype(&Mix_UnregisterAllEffects) unregisterAllEffects = nullptr;
  decltype(&Mix_SetPostMix) setPostMix = nullptr;
};

template <typename F>
bool Find(void* handle, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(handle, name));
  return out != nullptr;
}

MixerLibrary Open() {
  MixerLibrary lib;
  // Its decoders stay out of the global namespace: nothing else uses them.
  lib.handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle) {
    const char* why = dlerror();
    lib.error = why ? why : "cannot open " + std::string(kLibrary);
    return lib;
  }
  bool all = Find(lib.handle, "Mix_OpenAudioDevice", lib.openAudioDevice) &&
             Find(lib.handle, "Mix_QuerySpec", lib.querySpec) && Find(lib.handle, "Mix_CloseAudio", lib.closeAudio) &&
             Find(lib.handle, "Mix_AllocateChannels", lib.allocateChannels) &&
             Find(lib.handle, "Mix_QuickLoad_RAW", lib.quickLoadRaw) &&
             Find(lib.handle, "Mix_FreeChunk", lib.freeChunk) && Find(lib.handle, "Mix_PlayChannel", lib.playChannel) &&
             Find(lib.handle, "Mix_HaltChannel", lib.haltChannel) && Find(lib.handle, "Mix_Playing", lib.playing) &&
             Find(lib.handle, "Mix_Volume", lib.volume) && Find(lib.handle, "Mix_RegisterEffect", lib.registerEffect) &&
             Find(lib.handle, "Mix_UnregisterAllEffects", lib.unregisterAllEffects) &&
             Find(lib.handle, "Mix_SetPostMix", lib.setPostMix);
  if (!all) {
    lib.error = std::string(kLibrary) + " lacks a function the app uses";
    dlclose(lib.handle);
    lib = MixerLibrary{.handle = nullptr, .error = lib.error};
  }
  // Kept open for the life of the process, as a linked library would be.
  return lib;
}

std::once_flag started;
std::shared_future<MixerLibrary> opening;

const MixerLibrary& Library() {
  SdlMixerAudio::LoadLibrarySoon();
  return opening.get();
}

}  // namespace

void SdlMixerAudio::LoadLibrarySoon() {
  std::call_once(started, [] { opening = std::async(std::launch::async, Open).share(); });
}

}  // namespace earwise

using earwise::Library;

extern "C" {

int Mix_OpenAudioDevice(int frequency, Uint16 format, int channels, int chunksize, const char* device,
                        int allowed_changes) {
  const auto& lib = Library();
  if (!lib.handle) return SDL_SetError("no SDL_mixer: %s", lib.error.c_str());
  return lib.openAudioDevice(frequency, format, channels, chunksize, device, allowed_changes);
}

int Mix_QuerySpec(int* frequency, Uint16* format, int* channels) {
  const auto& lib = Library();
  return lib.handle ? lib.querySpec(frequency, format, channels) : 0;
}

void Mix_CloseAudio(void) {
  if (const auto& lib = Library(); lib.handle) lib.closeAudio();
}

int Mix_AllocateChannels(int numchans) {
  const auto& lib = Library();
  return lib.handle ? lib.allocateChannels(numchans) : 0;
}

Mix_Chunk* Mix_QuickLoad_RAW(Uint8* mem, Uint32 len) {
  const auto& lib = Library();
  return lib.handle ? lib.quickLoadRaw(mem, len) : nullptr;
}

void Mix_FreeChunk(Mix_Chunk* chunk) {
  if (const auto& lib = Library(); lib.handle) lib.freeChunk(chunk);
}

int Mix_PlayChannel(int channel, Mix_Chunk* chunk, int loops) {
  const auto& lib = Library();
  return lib.handle ? lib.playChannel(channel, chunk, loops) : -1;
}

int Mix_HaltChannel(int channel) {
  const auto& lib = Library();
  return lib.handle ? lib.haltChannel(channel) : 0;
}

int Mix_Playing(int channel) {
  const auto& lib = Library();
  return lib.handle ? lib.playing(channel) : 0;
}

int Mix_Volume(int channel, int volume) {
  const auto& lib = Library();
  return lib.handle ? lib.volume(channel, volume) : 0;
}

int Mix_RegisterEffect(int chan, Mix_EffectFunc_t f, Mix_EffectDone_t d, void* arg) {
  const auto& lib = Library();
  return lib.handle ? lib.registerEffect(chan, f, d, arg) : 0;
}

int Mix_UnregisterAllEffects(int channel) {
  const auto& lib = Library();
  return lib.handle ? lib.unregisterAllEffects(channel) : 0;
}

void Mix_SetPostMix(void (*mix_func)(void* udata, Uint8* stream, int len), void* arg) {
  if (const auto& lib = Library(); lib.handle) lib.setPostMix(mix_func, arg);
}

}  // extern "C"
