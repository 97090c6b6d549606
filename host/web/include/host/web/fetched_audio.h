#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/services.h"

namespace earwise {

// The web app's sound: the instrument samples come in packs the page
// fetches after the first frame (one per instrument), so the start does not
// wait for them. A clip asked for before its pack has come is a stand-in that
// becomes the real clip when it does; a note played on it meanwhile sounds on
// arrival if it is still recent, so no tap is lost to loading.
//
// `packs` tells which pack holds each clip (by resource path), from the
// manifest packed with the resources; `fetch` asks the page for a pack, once.
class FetchedClipAudio : public AudioSystem {
 public:
  using FetchPack = std::function<void(const std::string& pack)>;
  FetchedClipAudio(AudioSystem& inner, std::map<std::string, std::string> packs, FetchPack fetch);
  ~FetchedClipAudio() override;

  std::shared_ptr<AudioClip> LoadClip(const std::string& resourcePath) override;
  std::unique_ptr<AudioOutput> CreateOutput() override;

  // The page has written `pack`'s files: stand-ins take their clips, and
  // notes played on them within `lateSeconds` start now. `nowSeconds` is
  // any steady clock, the same as Tick's.
  void Arrived(const std::string& pack, double nowSeconds);
  void Tick(double nowSeconds) { now_ = nowSeconds; }
  // Packs asked for and not yet arrived.
  const std::set<std::string>& waiting() const { return waiting_; }

  static constexpr double kLateSeconds = 1.0;

  class Clip;
  class Output;

 private:
  AudioSystem& inner_;
  std::map<std::string, std::string> packs_;
  FetchPack fetch_;
  std::set<std::string> requested_, waiting_;
  std::map<std::string, std::weak_ptr<Clip>> standIns_;
  std::vector<Output*> outputs_;
  double now_ = 0;
};

}  // namespace earwise
