#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "music/chord.h"
#include "music/note.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/services.h"

namespace earwise {

class View;

// All sound of the app: three banks of twelve notes (octaves 2, 3 and 4) of
// one instrument, the two effect sounds, the parsed chord catalog and three
// outputs taken in turn so that up to three notes ring together.
//
// Octave index: 0 = octave 2, 1 = octave 3, 2 = octave 4.
// Sound type: 0 piano, 1 guitar, 2 bass.
class AudioManager : public Component {
 public:
  using ChordData = earwise::ChordData;
  using ChordInformation = earwise::ChordInformation;
  using Chord = earwise::Chord;
  using Bank = std::array<std::shared_ptr<AudioClip>, kNotesPerOctave>;

  static constexpr float kDefaultVolume = 0.85f;
  static constexpr double kFadeSeconds = 0.05;
  // The effect sounds are heard at this level on every screen, whatever
  // volume the screen gives the outputs: as loud as a note at the note
  // track's volume, which is about as loud as a chord of three at the chord
  // track's 0.45. The outputs keep their volume; the effect clip gets the
  // gain that makes up the difference.
  static constexpr float kEffectLevel = kDefaultVolume;

  static inline Ref<AudioManager> instance;

  std::unique_ptr<AudioOutput> audioSource1;
  std::unique_ptr<AudioOutput> audioSource2;
  std::unique_ptr<AudioOutput> audioSource3;
  Bank audioClipOctave3{};
  Bank audioClipOctave2{};
  Bank audioClipOctave4{};
  std::shared_ptr<AudioClip> positiveSound;
  std::shared_ptr<AudioClip> negativeSound;
  // Views with a toggle part, set by the settings template.
  Ref<View> toggleGuitar;
  Ref<View> togglePiano;
  Ref<View> toggleBass;
  int sharedSoundType = 0;
  std::vector<Chord> chords;
  int latestOctave = 1;
  std::vector<int> quizOctave;
  static inline int minOctave = 0;
  static inline int exampleOctaveCounter = 0;

  static void Describe(ClassBuilder<AudioManager>& c);

  // --- banks ---
  void LoadPianoSoundOctave2();
  void LoadPianoSoundOctave3();
  void LoadPianoSoundOctave4();
  void LoadGuitarSoundOctave2();
  void LoadGuitarSoundOctave3();
  void LoadGuitarSoundOctave4();
  void LoadBassSoundOctave2();
  void LoadBassSoundOctave3();
  void LoadBassSoundOctave4();
  void LoadSoundType(int soundType);
  void LoadSettingSound();

  // --- playing ---
  void SetupAudioVolume(float volume);
  void PlayOneShotOctave2(int i);
  void PlayOneShotOctave3(int i);
  void PlayOneShotOctave4(int i);
  void PlayRandomOctave(int i, int minOctave);
  void PlayRandomOctave(int i, int octave1, int octave2);
  void PlayRandomOctaveQuizMode(int i, int minOctave);
  void PlayOctaveQuizMode(int i, int order);
  void PlayLatestOctave(int i);
  void PlayExampleOctave(int i);
  void PlayChord(int i);
  void PlayEffect(bool isPositive);
  // Fades the output out over kFadeSeconds, one step per frame, then stops it.
  Routine stopDelay(AudioOutput& audioS);

  // The folder of a sound type ("piano"); empty for any other value.
  static std::string FolderName(int soundType);
  // "Audio/<folder>/<octave>/<note file name>", octave being 2, 3 or 4.
  static std::string ClipPath(const std::string& folder, int octave, int note);

  // Output 1..3 (null for any other number).
  AudioOutput* Output(int number) const;
  // The bank of an octave index (null outside 0..2).
  const Bank* BankOfOctaveIndex(int octaveIndex) const;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  void LoadBank(int soundType, int octave);
  void LoadInstrument(int soundType);
  int HomeMode() const;
  void PlayAtOctaveIndex(int i, int octaveIndex);
  // Picks the output for a new sound; on the bass, single notes also fade
  // the outputs that still sound.
  AudioOutput* ChooseOutput(bool fadeBusy);
  void StartFade(int outputNumber);
  void PlayClipOn(AudioOutput& output, const std::shared_ptr<AudioClip>& clip);

  // What each bank holds, so that choosing the instrument already loaded
  // does not read 36 files again (a toggle group reports two changes per tap).
  std::array<std::string, 3> bankContents_{};
  // Which outputs are fading now.
  std::array<bool, 3> fading_{};
  // The volume each output returns to after a fade.
  float restingVolume_ = kDefaultVolume;
  bool applyingSoundType_ = false;
};

void RegisterMusicComponents(ComponentRegistry& registry);

}  // namespace earwise
