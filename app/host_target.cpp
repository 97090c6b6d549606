#include "host_target.h"

#include <cmath>
#include <filesystem>
#include <iostream>

namespace earwise {

namespace fs = std::filesystem;

void HostTarget::Advance(double seconds) {
  if (!headless_) {
    host_.RunFor(seconds);
    return;
  }
  if (!recording_) {
    host_.RunHeadless(seconds);
    return;
  }
  int frames = static_cast<int>(std::ceil(seconds * 60 - 1e-9));
  for (int i = 0; i < frames && !Quitting(); ++i) {
    if (!recording_) {  // given up on below: the rest runs unpaced
      host_.RunHeadless(1.0 / 60);
      continue;
    }
    // The mixer may run ahead of a slow frame; held, it waits for it.
    recording_->HoldMixer();
    host_.RunHeadless(1.0 / 60);
    recording_->ReleaseMixer();
    soundAt_ += 1.0 / 60;
    if (!recording_->WaitUntilMixed(soundAt_, 2.0)) {
      std::cerr << "earwise: the sound recording stalled; going on without it\n";
      recording_ = nullptr;
    }
  }
}

bool HostTarget::Shot(const std::string& file, std::string& error) {
  fs::path parent = fs::path(file).parent_path();
  std::error_code missing;
  if (!parent.empty() && !fs::is_directory(parent, missing)) {
    error = "there is no folder " + parent.string();
    return false;
  }
  return host_.SaveScreenshot(file, &error);
}

}  // namespace earwise
