// Minimal WAV reading and writing for the rendered clips: 16-bit PCM only,
// which is what the player loads.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

namespace earwise::samplegen {

struct WavClip {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  std::vector<float> mono;  // channels averaged, full scale = 1.0
};

// Writes 16-bit PCM of `channels` interleaved channels (mono by default);
// samples are clamped to [-1, 1] and rounded. The file is written beside its
// target and renamed, so an interrupted build never leaves a half-written
// clip that looks finished.
void writeWav16(const std::filesystem::path& path, std::span<const float> samples, int sampleRate, int channels = 1);

// Reads a 16-bit PCM file of any channel count; throws std::runtime_error on
// anything else, so a malformed clip fails loudly.
WavClip readWav(const std::filesystem::path& path);

}  // namespace earwise::samplegen
