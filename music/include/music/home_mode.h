#pragma once

namespace earwise {

// The one thing the sample player needs of the home screen: which track is
// selected (0 the note track, 1 the chord track). The home screen's
// controller implements it; the player finds it among the scene's live
// components, so neither library has to know the other.
class HomeModeSource {
 public:
  virtual ~HomeModeSource() = default;
  virtual int CurrentHomeMode() const = 0;
};

}  // namespace earwise
