#include "host/web/fetched_audio.h"

#include <algorithm>

namespace earwise {

class FetchedClipAudio::Clip : public AudioClip {
 public:
  explicit Clip(std::string path) : path_(std::move(path)) {}
  const std::string& path() const override { return path_; }
  double length() const override { return real ? real->length() : 0; }
  // Null until the pack arrives, which is how an output knows it must wait.
  std::shared_ptr<AudioClip> real;

 private:
  std::string path_;
};

// An output of the inner system that holds a stand-in's note until its clip
// has come.
class FetchedClipAudio::Output : public AudioOutput {
 public:
  Output(FetchedClipAudio& owner, std::unique_ptr<AudioOutput> inner) : owner_(&owner), inner_(std::move(inner)) {
    owner_->outputs_.push_back(this);
  }
  ~Output() override {
    if (owner_) std::erase(owner_->outputs_, this);
  }
  void SetClip(std::shared_ptr<AudioClip> clip) override {
    pendingSince_ = -1;
    clip_ = std::move(clip);
    clipGain_ = 1;
    inner_->SetClip(Real());
  }
  const std::shared_ptr<AudioClip>& clip() const override { return clip_; }
  void SetVolume(float volume) override { inner_->SetVolume(volume); }
  float volume() const override { return inner_->volume(); }
  void SetClipGain(float gain) override {
    clipGain_ = gain;
    inner_->SetClipGain(gain);
  }
  float clipGain() const override { return clipGain_; }
  void Play() override {
    if (Waiting()) {
      inner_->Stop();
      // Only the latest time is kept, so two taps before arrival sound as one note, timed from the
      // second. The time is that of the last Tick or Arrived.
      pendingSince_ = owner_->now_;
      return;
    }
    pendingSince_ = -1;
    inner_->Play();
  }
  void Stop() override {
    pendingSince_ = -1;
    inner_->Stop();
  }
  bool IsPlaying() const override { return pendingSince_ >= 0 || inner_->IsPlaying(); }

  void Arrived(double now) {
    if (!clip_ || Waiting()) return;
    // The real clip takes the gain the stand-in was given.
    inner_->SetClip(Real());
    inner_->SetClipGain(clipGain_);
    // With a limit of 1 second, a note played at 10.0 sounds if the clip comes at 10.8 and is
    // dropped at 11.2.
    if (pendingSince_ >= 0 && now - pendingSince_ <= kLateSeconds) inner_->Play();
    pendingSince_ = -1;
  }
  void Orphan() { owner_ = nullptr; }

 private:
  bool Waiting() const {
    auto* standIn = dynamic_cast<Clip*>(clip_.get());
    return standIn && !standIn->real;
  }
  std::shared_ptr<AudioClip> Real() const {
    if (auto* standIn = dynamic_cast<Clip*>(clip_.get())) return standIn->real;
    return clip_;
  }

  FetchedClipAudio* owner_;
  std::unique_ptr<AudioOutput> inner_;
  std::shared_ptr<AudioClip> clip_;
  float clipGain_ = 1;
  // The time of the held note; below zero means none, so the clock passed in must not be negative.
  double pendingSince_ = -1;
};

FetchedClipAudio::FetchedClipAudio(AudioSystem& inner, std::map<std::string, std::string> packs, FetchPack fetch)
    : inner_(inner), packs_(std::move(packs)), fetch_(std::move(fetch)) {}

FetchedClipAudio::~FetchedClipAudio() {
  // An output may outlive this object, and its destructor must then leave outputs_ alone.
  for (Output* output : outputs_) output->Orphan();
}

std::shared_ptr<AudioClip> FetchedClipAudio::LoadClip(const std::string& resourcePath) {
  auto pack = packs_.find(resourcePath);
  // Clips in no pack, and those whose pack was requested and is no longer waiting, come straight
  // from the inner system.
  if (pack == packs_.end() || (requested_.count(pack->second) && !waiting_.count(pack->second)))
    return inner_.LoadClip(resourcePath);
  if (auto it = standIns_.find(resourcePath); it != standIns_.end())
    if (auto clip = it->second.lock()) return clip;
  auto clip = std::make_shared<Clip>(resourcePath);
  standIns_[resourcePath] = clip;
  if (requested_.insert(pack->second).second) {
    // Recorded before the fetch, so a fetch that calls Arrived at once can clear it.
    waiting_.insert(pack->second);
    if (fetch_) fetch_(pack->second);
  }
  return clip;
}

std::unique_ptr<AudioOutput> FetchedClipAudio::CreateOutput() {
  return std::make_unique<Output>(*this, inner_.CreateOutput());
}

void FetchedClipAudio::Arrived(const std::string& pack, double nowSeconds) {
  now_ = nowSeconds;
  // Marks a pack that came unasked as requested, so LoadClip goes to the inner system instead of
  // fetching it.
  requested_.insert(pack);
  waiting_.erase(pack);
  for (auto it = standIns_.begin(); it != standIns_.end();) {
    auto clip = it->second.lock();
    if (!clip) {
      it = standIns_.erase(it);
      continue;
    }
    auto owner = packs_.find(it->first);
    if (owner != packs_.end() && owner->second == pack) {
      clip->real = inner_.LoadClip(it->first);
      it = standIns_.erase(it);
    } else {
      ++it;
    }
  }
  // This follows the loop because outputs count as waiting until `real` is set.
  for (Output* output : outputs_) output->Arrived(nowSeconds);
}

}  // namespace earwise
