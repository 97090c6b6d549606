/*
 * Saves float samples as 16-bit PCM WAV and reads such files back mixed down to mono. The writer
 * builds the complete file in a string before touching the disk; the reader loads the complete
 * file and walks its chunks until it has the samples. Both go through the same little-endian
 * helpers, so the host's byte order does not matter, and both scale by 32767.
 */
#include "samplegen/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace earwise::samplegen {
namespace {

void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFU));
}
void putU16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFFU));
  out.push_back(static_cast<char>((v >> 8) & 0xFFU));
}
// Does no bounds check: the caller must make sure that at + 4 bytes exist.
std::uint32_t getU32(const std::string& in, std::size_t at) {
  std::uint32_t v = 0;
  // The unsigned char cast keeps bytes of 0x80 and above from sign-extending over the higher bits.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint16_t getU16(const std::string& in, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) | (static_cast<unsigned char>(in[at + 1]) << 8));
}

}  // namespace

// Samples are interleaved and counted across channels: 100 stereo frames are 200 samples and 400
// data bytes.
void writeWav16(const std::filesystem::path& path, std::span<const float> samples, int sampleRate, int channels) {
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  const auto frameBytes = static_cast<std::uint16_t>(2 * channels);
  std::string out;
  out.reserve(44 + dataBytes);
  out += "RIFF";
  // The RIFF size leaves out its own 8-byte header, hence 44 - 8 = 36.
  putU32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  putU32(out, 16);
  putU16(out, 1);  // PCM
  putU16(out, static_cast<std::uint16_t>(channels));
  putU32(out, static_cast<std::uint32_t>(sampleRate));
  putU32(out, static_cast<std::uint32_t>(sampleRate) * frameBytes);
  putU16(out, frameBytes);
  putU16(out, 16);
  out += "data";
  putU32(out, dataBytes);
  for (float s : samples) {
    // Clamping first keeps the result in 16-bit range: 1.5 becomes 32767, and -1.0 becomes -32767.
    const double scaled = std::clamp(static_cast<double>(s), -1.0, 1.0) * 32767.0;
    const auto v = static_cast<std::int16_t>(std::lround(scaled));
    putU16(out, static_cast<std::uint16_t>(v));
  }

  std::filesystem::create_directories(path.parent_path());
  auto partial = path;
  partial += ".part";
  {
    // The inner block closes the stream before the rename, so the final name does not appear while
    // data is still buffered.
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file) throw std::runtime_error("cannot write " + partial.string());
  }
  std::filesystem::rename(partial, path);
}

WavClip readWav(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path.string());
  const std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (in.size() < 12 || in.compare(0, 4, "RIFF") != 0 || in.compare(8, 4, "WAVE") != 0)
    throw std::runtime_error(path.string() + ": not a RIFF/WAVE file");

  WavClip clip;
  bool haveFormat = false;
  std::size_t at = 12;
  while (at + 8 <= in.size()) {
    const std::string id = in.substr(at, 4);
    const std::size_t size = getU32(in, at + 4);
    const std::size_t body = at + 8;
    // Checked before the body is read, so the reads below stay inside the string.
    if (body + size > in.size()) throw std::runtime_error(path.string() + ": truncated chunk " + id);
    if (id == "fmt ") {
      if (size < 16) throw std::runtime_error(path.string() + ": short fmt chunk");
      if (getU16(in, body) != 1) throw std::runtime_error(path.string() + ": not PCM");
      clip.channels = getU16(in, body + 2);
      clip.sampleRate = static_cast<int>(getU32(in, body + 4));
      clip.bitsPerSample = getU16(in, body + 14);
      if (clip.bitsPerSample != 16 || clip.channels < 1)
        throw std::runtime_error(path.string() + ": only 16-bit PCM is supported");
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) throw std::runtime_error(path.string() + ": data before fmt");
      const auto channels = static_cast<std::size_t>(clip.channels);
      // Integer division drops an incomplete last frame.
      const std::size_t frames = size / (2 * channels);
      clip.mono.resize(frames);
      for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0.0;
        for (std::size_t c = 0; c < channels; ++c)
          sum += static_cast<std::int16_t>(getU16(in, body + 2 * (f * channels + c)));
        // Averages the channels: a stereo frame of 32767 and 0 gives 0.5.
        clip.mono[f] = static_cast<float>(sum / (32767.0 * static_cast<double>(channels)));
      }
      return clip;
    }
    // Chunks are padded to even length: a size of 17 advances 18 bytes.
    at = body + size + (size & 1U);
  }
  throw std::runtime_error(path.string() + ": no data chunk");
}

}  // namespace earwise::samplegen
