// Where every rendered clip lives and which pitch it must sound.
//
// The renderer and the player agree on these folder and file names, so they
// are kept in one place. The sounding pitch of each folder is our choice:
// piano and guitar folder n sound in scientific octave n (C4 = MIDI 60), the
// bass sounds one octave lower, as a bass guitar does on a staff.
#pragma once

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>

namespace earwise::samplegen {

struct Instrument {
  std::string_view folder;  // folder under Audio/
  int gmProgram;            // General MIDI program (0-based)
  int octaveShift;          // sounding octave minus folder octave
  int velocity;             // MIDI velocity of every note
};

// Acoustic Grand Piano, Acoustic Guitar (nylon), Electric Bass (finger).
inline constexpr std::array<Instrument, 3> kInstruments{{
    {"piano", 0, 0, 100},
    {"guitar", 24, 0, 100},
    {"bass", 33, -1, 100},
}};

inline constexpr std::array<int, 3> kOctaves{2, 3, 4};

// Indexed by note number 0..11; ASCII '#' in file names.
inline constexpr std::array<std::string_view, 12> kNoteFileNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                                 "F#", "G",  "G#", "A",  "A#", "B"};

inline constexpr int kSampleRate = 44100;

// MIDI key that sounds for note `note` of folder `octave`.
constexpr int midiKey(const Instrument& instrument, int octave, int note) {
  return 12 * (octave + instrument.octaveShift + 1) + note;
}

// Twelve-tone equal temperament with A4 = 440 Hz.
inline double equalTemperedHz(int midiKey) { return 440.0 * std::pow(2.0, (midiKey - 69) / 12.0); }

inline std::filesystem::path audioDir(const std::filesystem::path& resources) { return resources / "Audio"; }

inline std::filesystem::path notePath(const std::filesystem::path& resources, const Instrument& instrument, int octave,
                                      int note) {
  return audioDir(resources) / std::string(instrument.folder) / std::to_string(octave) /
         (std::string(kNoteFileNames.at(static_cast<std::size_t>(note))) + ".wav");
}

inline std::filesystem::path effectPath(const std::filesystem::path& resources, bool positive) {
  return audioDir(resources) / (positive ? "positive.wav" : "negative.wav");
}

}  // namespace earwise::samplegen
