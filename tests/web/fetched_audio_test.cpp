/*
 * Drives a FetchedClipAudio layered over a RecordingAudio, so a test can tell what the wrapper
 * accepted from what really reached the mixer below. A map assigns clip paths to packs; loading a
 * mapped clip asks for its pack through a callback, and the test plays the network's part by
 * calling Arrived with a pack name and a time. No sample files are needed, since lengths are
 * compared with the recorder's own missingClipLength.
 */
#include "host/web/fetched_audio.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "platform/resources.h"
#include "platform/scene.h"

namespace earwise {
namespace {

// The web app's samples arrive in packs after the start: what is asked for
// before then waits, and a note played meanwhile sounds on arrival.
class FetchedAudioTest : public ::testing::Test {
 protected:
  FetchedAudioTest()
      : resources_("/nonexistent"), inner_(resources_, clock_),
        audio_(inner_, {{"Audio/piano/3/C", "piano"}, {"Audio/piano/3/G", "piano"}, {"Audio/bass/2/C", "bass"}},
               [this](const std::string& pack) { fetched_.push_back(pack); }) {}

  std::vector<std::string> Played() const { return inner_.PlayedClips(); }

  // Declaration order matters: members are built top to bottom, so the clock and resources exist
  // before inner_ takes them, and fetched_ before audio_, whose callback appends to it.
  Clock clock_;
  Resources resources_;
  RecordingAudio inner_;
  std::vector<std::string> fetched_;
  FetchedClipAudio audio_;
};

TEST_F(FetchedAudioTest, AClipWaitsForItsPackWhichIsFetchedOnce) {
  auto c = audio_.LoadClip("Audio/piano/3/C");
  auto g = audio_.LoadClip("Audio/piano/3/G");
  ASSERT_TRUE(c && g);
  EXPECT_EQ(c->length(), 0);
  EXPECT_EQ(fetched_, std::vector<std::string>{"piano"});
  EXPECT_EQ(audio_.waiting().count("piano"), 1u);
  audio_.Arrived("piano", 0);
  // The handle given out before the arrival is itself filled in; the caller need not load it
  // again.
  EXPECT_GT(c->length(), 0);
  EXPECT_TRUE(audio_.waiting().empty());
  // Once there, clips come straight from the mixer.
  auto again = audio_.LoadClip("Audio/piano/3/G");
  EXPECT_EQ(again->length(), inner_.missingClipLength);
  EXPECT_EQ(fetched_.size(), 1u);
}

TEST_F(FetchedAudioTest, ANotePlayedBeforeItsPackSoundsWhenItComesIfStillRecent) {
  struct Case {
    const char* name;
    double arrivesAfter;
    bool stopped;
    bool sounds;
  };
  for (const Case& c : std::vector<Case>{{"soon after", 0.3, false, true},
                                         {"too late", FetchedClipAudio::kLateSeconds + 0.5, false, false},
                                         {"stopped meanwhile", 0.3, true, false}}) {
    SCOPED_TRACE(c.name);
    Clock clock;
    RecordingAudio inner(resources_, clock);
    FetchedClipAudio audio(inner, {{"Audio/piano/3/C", "piano"}}, {});
    auto output = audio.CreateOutput();
    output->SetClip(audio.LoadClip("Audio/piano/3/C"));
    // Sets the time at which Play happens, on the same scale as Arrived: played at 10 and
    // delivered at 10.3, the note still sounds.
    audio.Tick(10);
    output->Play();
    EXPECT_TRUE(output->IsPlaying());
    if (c.stopped) output->Stop();
    EXPECT_TRUE(inner.PlayedClips().empty());
    audio.Arrived("piano", 10 + c.arrivesAfter);
    EXPECT_EQ(inner.PlayedClips(), c.sounds ? std::vector<std::string>{"Audio/piano/3/C"} : std::vector<std::string>{});
  }
}

TEST_F(FetchedAudioTest, ClipsOutsideThePacksAndOtherPacksAreUntouched) {
  auto effect = audio_.LoadClip("Audio/positive");
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->length(), inner_.missingClipLength);
  auto output = audio_.CreateOutput();
  output->SetClip(effect);
  output->Play();
  EXPECT_EQ(Played(), std::vector<std::string>{"Audio/positive"});
  auto bass = audio_.LoadClip("Audio/bass/2/C");
  // Only the piano pack lands, so the bass clip keeps length 0 and stays in waiting().
  audio_.Arrived("piano", 0);
  EXPECT_EQ(bass->length(), 0);
  EXPECT_EQ(audio_.waiting().count("bass"), 1u);
}

}  // namespace
}  // namespace earwise
