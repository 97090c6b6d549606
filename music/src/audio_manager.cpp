/*
 * Loads the instrument samples and plays notes, chords and effect sounds on three shared outputs.
 * The sound type, taken from the store or the settings toggles, decides which folder fills the
 * three octave banks. Note calls settle on an octave index, then take a clip from its bank and an
 * output that suits what is still ringing; chords take all three outputs at once. On the bass, a
 * new note also fades older ones through a per-frame routine, which relies on the resting volume
 * and the fading flags. OnCreate must have run before anything can sound, since it creates the
 * outputs.
 */
#include "music/audio_manager.h"

#include <algorithm>

#include "music/home_mode.h"
#include "platform/controls.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/store.h"
#include "platform/view.h"

namespace earwise {

namespace {

constexpr const char* kSoundTypeKey = "SoundType";
constexpr int kPiano = 0;
constexpr int kGuitar = 1;
constexpr int kBass = 2;

// The reference may be empty, or its view may lack a toggle part; both count as unbound.
bool ToggleBound(const Ref<View>& view) { return view && view->toggle.has_value(); }
bool ToggleOn(const Ref<View>& view) { return ToggleBound(view) && view->toggle->isOn; }

// Depth-first search for the first live component that implements the interface. Unlike a search
// for something to tap, it does not skip inactive views, so a hidden home screen still reports its
// mode.
const HomeModeSource* FindHomeModeSource(const View& view) {
  for (const auto& component : view.components())
    if (component->IsAlive())
      if (auto* source = dynamic_cast<const HomeModeSource*>(component.get())) return source;
  for (const auto& child : view.children())
    if (const auto* source = FindHomeModeSource(*child)) return source;
  return nullptr;
}

}  // namespace

// The strings are the registered names. Renaming a C++ member does not change them, so whatever
// refers to a member by name keeps working as long as its string stays.
void AudioManager::Describe(ClassBuilder<AudioManager>& c) {
  c.Field("toggleGuitar", &AudioManager::toggleGuitar)
      .Field("togglePiano", &AudioManager::togglePiano)
      .Field("toggleBass", &AudioManager::toggleBass)
      .Operation("LoadPianoSoundOctave2", &AudioManager::LoadPianoSoundOctave2)
      .Operation("LoadPianoSoundOctave3", &AudioManager::LoadPianoSoundOctave3)
      .Operation("LoadPianoSoundOctave4", &AudioManager::LoadPianoSoundOctave4)
      .Operation("LoadGuitarSoundOctave2", &AudioManager::LoadGuitarSoundOctave2)
      .Operation("LoadGuitarSoundOctave3", &AudioManager::LoadGuitarSoundOctave3)
      .Operation("LoadGuitarSoundOctave4", &AudioManager::LoadGuitarSoundOctave4)
      .Operation("LoadBassSoundOctave2", &AudioManager::LoadBassSoundOctave2)
      .Operation("LoadBassSoundOctave3", &AudioManager::LoadBassSoundOctave3)
      .Operation("LoadBassSoundOctave4", &AudioManager::LoadBassSoundOctave4)
      .Operation("LoadSoundType", &AudioManager::LoadSoundType)
      .Operation("LoadSettingSound", &AudioManager::LoadSettingSound)
      .Operation("PlayOneShotOctave2", &AudioManager::PlayOneShotOctave2)
      .Operation("PlayOneShotOctave3", &AudioManager::PlayOneShotOctave3)
      .Operation("PlayOneShotOctave4", &AudioManager::PlayOneShotOctave4)
      .Operation("PlayLatestOctave", &AudioManager::PlayLatestOctave)
      .Operation("PlayExampleOctave", &AudioManager::PlayExampleOctave)
      .Operation("PlayChord", &AudioManager::PlayChord);
}

// The empty result doubles as the test for an unknown sound type: LoadBank ignores it, and
// LoadSettingSound replaces it with the piano.
std::string AudioManager::FolderName(int soundType) {
  switch (soundType) {
    case kPiano:
      return "piano";
    case kGuitar:
      return "guitar";
    case kBass:
      return "bass";
    default:
      return "";
  }
}

// Takes the real octave number, not the octave index: "piano", 3 and note 1 give
// "Audio/piano/3/C#".
std::string AudioManager::ClipPath(const std::string& folder, int octave, int note) {
  return "Audio/" + folder + "/" + std::to_string(octave) + "/" + std::string(NoteFileName(note));
}

AudioOutput* AudioManager::Output(int number) const {
  switch (number) {
    case 1:
      return audioSource1.get();
    case 2:
      return audioSource2.get();
    case 3:
      return audioSource3.get();
    default:
      return nullptr;
  }
}

const AudioManager::Bank* AudioManager::BankOfOctaveIndex(int octaveIndex) const {
  switch (octaveIndex) {
    case 0:
      return &audioClipOctave2;
    case 1:
      return &audioClipOctave3;
    case 2:
      return &audioClipOctave4;
    default:
      return nullptr;
  }
}

// --- lifecycle ---------------------------------------------------------------

void AudioManager::OnCreate() {
  // One manager serves the whole app. A second one removes its own view and returns before it
  // loads samples or creates outputs, so the first keeps playing undisturbed.
  if (instance && instance.get() != this) {
    scene().Destroy(&view());
    return;
  }
  instance = this;

  int soundType = kPiano;
  // On a first run the piano is written to the store, so the key exists from then on.
  if (store().HasKey(kSoundTypeKey)) soundType = store().GetInt(kSoundTypeKey, kPiano);
  else store().SetInt(kSoundTypeKey, kPiano);
  LoadSoundType(soundType);

  if (auto text = resources().ReadText("ChordData")) {
    // A bad catalog is logged and leaves `chords` empty; PlayChord then returns for each index
    // while single notes keep working.
    try {
      chords = ParseChordCatalog(*text);
    } catch (const ChordCatalogError& e) {
      log().Error(std::string("ChordData: ") + e.what());
    }
  } else {
    log().Error("ChordData: the chord catalog is missing");
  }

  audioSource1 = audio().CreateOutput();
  audioSource2 = audio().CreateOutput();
  audioSource3 = audio().CreateOutput();
  for (int k = 1; k <= 3; ++k)
    if (auto* output = Output(k)) output->SetVolume(kDefaultVolume);

  negativeSound = audio().LoadClip("Audio/negative");
  positiveSound = audio().LoadClip("Audio/positive");
}

void AudioManager::OnDestroy() {
  for (int k = 1; k <= 3; ++k)
    if (auto* output = Output(k)) output->Stop();
}

// --- banks -------------------------------------------------------------------

void AudioManager::LoadBank(int soundType, int octave) {
  std::string folder = FolderName(soundType);
  int index = octave - 2;
  if (folder.empty() || index < 0 || index > 2) return;
  // Compares the folder, not the number, with what the bank already holds, so a repeated choice
  // costs no file reads.
  if (bankContents_[index] == folder) return;
  auto& bank = index == 0 ? audioClipOctave2 : index == 1 ? audioClipOctave3 : audioClipOctave4;
  // Drop the old clips first, so two instruments never sit in memory at once.
  bank.fill(nullptr);
  for (int n = 0; n < kNotesPerOctave; ++n) bank[n] = audio().LoadClip(ClipPath(folder, octave, n));
  bankContents_[index] = folder;
}

void AudioManager::LoadInstrument(int soundType) {
  for (int octave = 2; octave <= 4; ++octave) LoadBank(soundType, octave);
}

void AudioManager::LoadPianoSoundOctave2() { LoadBank(kPiano, 2); }
void AudioManager::LoadPianoSoundOctave3() { LoadBank(kPiano, 3); }
void AudioManager::LoadPianoSoundOctave4() { LoadBank(kPiano, 4); }
void AudioManager::LoadGuitarSoundOctave2() { LoadBank(kGuitar, 2); }
void AudioManager::LoadGuitarSoundOctave3() { LoadBank(kGuitar, 3); }
void AudioManager::LoadGuitarSoundOctave4() { LoadBank(kGuitar, 4); }
void AudioManager::LoadBassSoundOctave2() { LoadBank(kBass, 2); }
void AudioManager::LoadBassSoundOctave3() { LoadBank(kBass, 3); }
void AudioManager::LoadBassSoundOctave4() { LoadBank(kBass, 4); }

void AudioManager::LoadSoundType(int soundType) {
  sharedSoundType = soundType;
  Ref<View>* on = soundType == kPiano    ? &togglePiano
                  : soundType == kGuitar ? &toggleGuitar
                  : soundType == kBass   ? &toggleBass
                                         : nullptr;
  // An unknown sound type leaves the toggles alone and goes straight to the load below.
  if (on) {
    // The settings template may bind the toggles to LoadSettingSound; while
    // they change one by one the choice is half made, so load once at the end.
    applyingSoundType_ = true;
    if (ToggleBound(*on)) SetToggleIsOn(**on, true);
    for (Ref<View>* other : {&togglePiano, &toggleGuitar, &toggleBass})
      if (other != on && ToggleBound(*other)) SetToggleIsOn(**other, false);
    applyingSoundType_ = false;
  }
  // With toggles bound, this reads the choice back from them; without, it uses the
  // `sharedSoundType` set above.
  LoadSettingSound();
}

int AudioManager::HomeMode() const {
  for (const auto& root : scene().roots())
    if (const auto* source = FindHomeModeSource(*root)) return source->CurrentHomeMode();
  return 0;  // no home screen: the note track
}

// Chooses the instrument from the home mode first, then the toggles, then the stored type. The
// store is written only on the note track, so playing chords on the piano does not overwrite the
// user's choice.
void AudioManager::LoadSettingSound() {
  if (applyingSoundType_) return;
  if (HomeMode() != 0) {
    // Chords are always played on the piano; the user's instrument stays chosen.
    LoadInstrument(kPiano);
    return;
  }
  int chosen = -1;
  if (ToggleBound(toggleGuitar) || ToggleBound(togglePiano) || ToggleBound(toggleBass)) {
    // If several toggles are on, guitar wins over piano and piano over bass. If none is on, as can
    // happen halfway through a change, the loaded banks and the stored choice stay as they are.
    if (ToggleOn(toggleGuitar)) chosen = kGuitar;
    else if (ToggleOn(togglePiano)) chosen = kPiano;
    else if (ToggleOn(toggleBass)) chosen = kBass;
    else return;
  } else {
    // No settings view in this scene: the sound type itself decides, and a
    // value that names no instrument falls back to the piano.
    chosen = FolderName(sharedSoundType).empty() ? kPiano : sharedSoundType;
  }
  LoadInstrument(chosen);
  store().SetInt(kSoundTypeKey, chosen);
  sharedSoundType = chosen;
}

// --- playing -----------------------------------------------------------------

void AudioManager::SetupAudioVolume(float volume) {
  // Remembered apart from the outputs because a running fade lowers an output's own volume and
  // needs this value to restore it.
  restingVolume_ = volume;
  for (int k = 1; k <= 3; ++k)
    if (auto* output = Output(k)) output->SetVolume(volume);
}

void AudioManager::StartFade(int outputNumber) {
  AudioOutput* output = Output(outputNumber);
  if (output && output->IsPlaying()) StartRoutine(stopDelay(*output));
}

// Returns null until all three outputs exist. With output 1 alone busy the new sound goes to 2,
// with 1 and 2 busy to 3, and with all three busy back to 1, cutting its old sound. With none busy
// it starts at 1.
AudioOutput* AudioManager::ChooseOutput(bool fadeBusy) {
  if (!audioSource1 || !audioSource2 || !audioSource3) return nullptr;
  bool p1 = audioSource1->IsPlaying();
  bool p2 = audioSource2->IsPlaying();
  bool p3 = audioSource3->IsPlaying();
  bool fade = fadeBusy && sharedSoundType == kBass;
  if (p1 && !p2) {
    if (fade) StartFade(1);
    return audioSource2.get();
  }
  if (p2 && !p3) {
    if (fade) StartFade(2);
    return audioSource3.get();
  }
  if (fade) {
    StartFade(2);
    StartFade(3);
  }
  return audioSource1.get();
}

void AudioManager::PlayClipOn(AudioOutput& output, const std::shared_ptr<AudioClip>& clip) {
  output.SetClip(clip);
  output.Play();
}

// All single notes pass through here. A bad octave index or note number is dropped before an
// output is chosen, so it cannot start a fade.
void AudioManager::PlayAtOctaveIndex(int i, int octaveIndex) {
  const Bank* bank = BankOfOctaveIndex(octaveIndex);
  if (!bank || !IsNoteNumber(i)) return;
  if (AudioOutput* output = ChooseOutput(/*fadeBusy=*/true)) PlayClipOn(*output, (*bank)[i]);
}

void AudioManager::PlayOneShotOctave2(int i) { PlayAtOctaveIndex(i, 0); }
void AudioManager::PlayOneShotOctave3(int i) { PlayAtOctaveIndex(i, 1); }
void AudioManager::PlayOneShotOctave4(int i) { PlayAtOctaveIndex(i, 2); }

void AudioManager::PlayRandomOctave(int i, int minOctave) {
  int lowest = std::clamp(minOctave, 0, 2);
  // Range leaves out its upper bound, so this draws from `lowest` to 2.
  int octave = random().Range(lowest, 3);
  // With a single octave to choose from there is nothing to avoid.
  if (lowest < 2)
    while (octave == latestOctave) octave = random().Range(lowest, 3);
  latestOctave = octave;
  PlayAtOctaveIndex(i, octave);
}

void AudioManager::PlayRandomOctave(int i, int octave1, int octave2) {
  // A draw of 1 picks the second octave, 0 the first.
  auto pick = [&] { return random().Range(0, 2) == 1 ? octave2 : octave1; };
  int octave = pick();
  // Equal octaves would loop forever when they match the latest one, so they skip the redraw.
  if (octave1 != octave2)
    while (octave == latestOctave) octave = pick();
  latestOctave = octave;
  PlayAtOctaveIndex(i, octave);
}

void AudioManager::PlayRandomOctaveQuizMode(int i, int minOctave) {
  int octave = random().Range(std::clamp(minOctave, 0, 2), 3);
  // Records the octave so that PlayOctaveQuizMode can repeat the note at the same pitch; the
  // position in this list is its `order`. `latestOctave` is left alone.
  quizOctave.push_back(octave);
  PlayAtOctaveIndex(i, octave);
}

void AudioManager::PlayOctaveQuizMode(int i, int order) {
  if (order < 0 || order >= static_cast<int>(quizOctave.size())) return;
  PlayAtOctaveIndex(i, quizOctave[static_cast<size_t>(order)]);
}

void AudioManager::PlayLatestOctave(int i) { PlayAtOctaveIndex(i, latestOctave); }

void AudioManager::PlayExampleOctave(int i) {
  // The counter may rest at 3 between calls and is wrapped just before use. It starts at 0, so
  // with `minOctave` 1 the octave indices run 0, 1, 2, 1, 2.
  if (exampleOctaveCounter > 2) exampleOctaveCounter = minOctave;
  PlayAtOctaveIndex(i, exampleOctaveCounter);
  ++exampleOctaveCounter;
}

// Uses the outputs in fixed order without ChooseOutput, replacing whatever they were playing. A
// chord that does not have exactly three notes is not played.
void AudioManager::PlayChord(int i) {
  if (i < 0 || i >= static_cast<int>(chords.size())) return;
  const Chord& chord = chords[static_cast<size_t>(i)];
  if (chord.notes.size() != 3 || !audioSource1 || !audioSource2 || !audioSource3) return;
  for (int k = 0; k < 3; ++k) {
    int v = chord.notes[static_cast<size_t>(k)];
    const Bank& bank = v >= 0 ? audioClipOctave3 : audioClipOctave2;
    // Undoes the octave-2 coding: -1 gives slot 0 and -5 gives slot 4.
    int slot = v >= 0 ? v : -v - 1;
    Output(k + 1)->SetClip(IsNoteNumber(slot) ? bank[static_cast<size_t>(slot)] : nullptr);
  }
  // Playing starts only after all three clips are set, so the notes sound together.
  for (int k = 1; k <= 3; ++k) Output(k)->Play();
}

void AudioManager::PlayEffect(bool isPositive) {
  // Notes still ringing are not faded here, not even on the bass.
  AudioOutput* output = ChooseOutput(/*fadeBusy=*/false);
  if (!output) return;
  output->SetClip(isPositive ? positiveSound : negativeSound);
  // A muted output stays muted.
  if (output->volume() > 0) output->SetClipGain(kEffectLevel / output->volume());
  output->Play();
}

Routine AudioManager::stopDelay(AudioOutput& audioS) {
  int index = &audioS == audioSource1.get()   ? 0
              : &audioS == audioSource2.get() ? 1
              : &audioS == audioSource3.get() ? 2
                                              : -1;
  // A second fade on an output that is already fading would remember a
  // lowered volume as its starting one and leave the output quiet for good;
  // the running fade ends the sound just as well.
  if (index >= 0 && fading_[static_cast<size_t>(index)]) co_return;
  // Cleared however the routine ends, also when it is stopped early.
  struct FadeMark {
    bool* flag;
    ~FadeMark() {
      if (flag) *flag = false;
    }
  } mark{index >= 0 ? &fading_[static_cast<size_t>(index)] : nullptr};
  // Set before the first wait, so a second fade started in the meantime sees it. The flag lives in
  // the manager, which must therefore outlive the routine.
  if (mark.flag) *mark.flag = true;
  const float start = audioS.volume();
  // Rounding can leave a trace of volume after the last full step; anything
  // this small is silence.
  const float silent = start * 1e-4f;
  while (true) {
    // The step is a share of the starting volume, so the fade takes the same time at any level.
    // From 0.85 with 0.02 s frames each step is 0.34: 0.51, then 0.17, then the loop ends.
    float next = audioS.volume() - static_cast<float>(start * deltaTime() / kFadeSeconds);
    // Stop in the frame that reaches silence rather than one frame later, so
    // the old note is gone within the fade time even at 50 frames a second.
    if (next <= silent) break;
    audioS.SetVolume(next);
    co_await NextFrame{};
  }
  // Stopping comes before the volume is restored; the other way round, the old note could be heard
  // again at full level.
  audioS.Stop();
  // Back to the player's volume (SetupAudioVolume may have changed it meanwhile).
  audioS.SetVolume(restingVolume_);
}

void RegisterMusicComponents(ComponentRegistry& registry) { registry.Register<AudioManager>("AudioManager"); }

}  // namespace earwise
