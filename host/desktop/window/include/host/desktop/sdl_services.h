#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/services.h"

namespace earwise {

// The services an SDL host gives the app besides its window: shared by the
// desktop host and the web host, which runs the same code in a browser.

// Mersenne Twister numbers brought into a range the way the desktop's
// standard library (GCC's) does it, written out here so that every host and
// library draws the same numbers from a seed: a seeded script plays the same
// questions in the browser (whose library maps them otherwise) as on the
// desktop. The mapping is Lemire's multiply-and-reject.
class DesktopRandom : public Random {
 public:
  explicit DesktopRandom(uint32_t seed) : engine_(seed) {}
  int Range(int minInclusive, int maxExclusive) override {
    if (maxExclusive <= minInclusive) return minInclusive;
    const auto range = static_cast<uint32_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    uint64_t product = Next() * range;
    auto low = static_cast<uint32_t>(product);
    if (low < range) {
      const uint32_t threshold = (0u - range) % range;
      while (low < threshold) {
        product = Next() * range;
        low = static_cast<uint32_t>(product);
      }
    }
    return static_cast<int>(minInclusive + static_cast<int64_t>(product >> 32));
  }
  void Reseed(uint32_t seed) { engine_.seed(seed); }

 private:
  uint64_t Next() { return static_cast<uint32_t>(engine_()); }
  std::mt19937 engine_;
};

class DesktopDevice : public Device {
 public:
  bool BackPressed() const override { return backPressed; }
  void Quit() override { quitRequested = true; }
  bool QuitRequested() const override { return quitRequested; }
  Vec2 ScreenSize() const override { return screenSize; }
  std::string Model() const override;
  // From the system clock, in the local time zone.
  int64_t LocalTicks() const override;

  bool backPressed = false;
  bool quitRequested = false;
  Vec2 screenSize{640, 1136};
};

// Log lines on standard error, where a desktop user running from a terminal
// looks.
class StderrLog : public Log {
 public:
  void Info(const std::string& line) override;
  void Error(const std::string& line) override;
};

// Clips known by their file and outputs that stay silent, until the host is
// given a real audio system.
class SilentAudio : public AudioSystem {
 public:
  explicit SilentAudio(const Resources& resources) : resources_(resources) {}
  std::shared_ptr<AudioClip> LoadClip(const std::string& resourcePath) override;
  std::unique_ptr<AudioOutput> CreateOutput() override;

 private:
  const Resources& resources_;
};

// The pixels of a frame, RGBA, rows from the top.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  std::array<uint8_t, 4> At(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

}  // namespace earwise
