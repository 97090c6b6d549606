#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/data_manager.h"
#include "host/headless/headless_host.h"
#include "host/store/sqlite_store.h"
#include "platform/scene.h"

namespace earwise {
namespace {

// Save number k is a state anyone can recompute: k is written in base 4
// into the note scores and into the first counters, so the parent can tell
// from a record alone which save it came from.
void StateOf(int k, DataManager& dm) {
  for (int d = 0, rest = k; d < kNoteTrackDays; ++d, rest /= 4) dm.scoreData.score[d] = rest % 4;
  dm.scoreData.currentUnlock = k % kNoteTrackDays;
  dm.UpdateStar();
  dm.profileData.allPlayed[0] = k;
  dm.profileData.rightPlayed[0] = k / 2;
  dm.scoreChordData.score[0] = k % 4;
  dm.scoreChordData.unlockList = {k % kChordTrackDays};
  dm.UpdateChordStar();
  dm.profileChordData.allPlayed[0] = k;
}

// A start scene on a given store, as the desktop app builds it.
struct StoreApp {
  explicit StoreApp(KeyValueStore& store)
      : resources(Resources::Locate(".", EARWISE_SOURCE_RESOURCES)),
        scene(Services{&store, &random, &device, nullptr, &log, &resources, &registry}) {
    RegisterCoreComponents(registry);
    manager = scene.CreateRoot("Start")->AddComponent<DataManager>();
  }
  Resources resources;
  ComponentRegistry registry;
  SeededRandom random;
  HeadlessDevice device;
  CapturingLog log;
  Scene scene;
  DataManager* manager;
};

[[noreturn]] void SaveForever(const std::filesystem::path& file, int ready) {
  SqliteStore store(file);
  StoreApp app(store);
  for (int k = 1;; ++k) {
    StateOf(k, *app.manager);
    app.manager->SaveData();
    app.manager->SaveChordData();
    if (k == 1 && write(ready, "1", 1) != 1) _exit(3);
  }
}

// Kills a process that saves as fast as it can at a random moment, several
// times, and checks that every record in the file is one that was saved.
TEST(StoreKill, ARecordIsAlwaysAWholeSavedState) {
  const auto dir = std::filesystem::temp_directory_path() / ("earwise-kill-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "progress.db";
  std::mt19937 rng(std::random_device{}());
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeEnds[0]);
      try {
        SaveForever(file, pipeEnds[1]);
      } catch (...) {
        _exit(2);
      }
    }
    close(pipeEnds[1]);
    pollfd ready{pipeEnds[0], POLLIN, 0};
    // Waits for the first save, but never forever.
    const bool started = poll(&ready, 1, 20000) == 1;
    usleep(std::uniform_int_distribution<int>(20000, 400000)(rng));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeEnds[0]);
    ASSERT_TRUE(started) << "the saving process did not start";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself, status " << status;

    SqliteStore store(file);
    for (const char* key : {kScoreKey, kProfileKey, kScoreChordKey, kProfileChordKey})
      ASSERT_TRUE(store.HasKey(key)) << key;
    auto profile = DecodeProfileData(store.GetString(kProfileKey));
    auto chordProfile = DecodeProfileChordData(store.GetString(kProfileChordKey));
    auto score = DecodeScoreData(store.GetString(kScoreKey));
    auto chords = DecodeScoreChordData(store.GetString(kScoreChordKey));
    ASSERT_TRUE(profile && chordProfile && score && chords);

    StoreApp app(store);
    DataManager& loaded = *app.manager;
    EXPECT_EQ(loaded.profileData, *profile);
    // Each record must equal save k exactly; the two records of a pair are
    // written one after the other, so they are from the same save or from
    // neighbouring ones.
    SqliteStore scratchStore(dir / "scratch.db");
    StoreApp expected(scratchStore);
    const int k = profile->allPlayed[0];
    ASSERT_GE(k, 1);
    StateOf(k, *expected.manager);
    EXPECT_EQ(*profile, expected.manager->profileData);
    bool scoreMatches = false, chordsMatch = false, chordProfileMatches = false;
    for (int candidate : {k - 1, k, k + 1}) {
      if (candidate < 1) continue;
      StateOf(candidate, *expected.manager);
      scoreMatches |= *score == expected.manager->scoreData;
      chordsMatch |= *chords == expected.manager->scoreChordData;
      chordProfileMatches |= *chordProfile == expected.manager->profileChordData;
    }
    EXPECT_TRUE(scoreMatches) << store.GetString(kScoreKey);
    EXPECT_TRUE(chordsMatch) << store.GetString(kScoreChordKey);
    EXPECT_TRUE(chordProfileMatches) << store.GetString(kProfileChordKey);
    EXPECT_EQ(loaded.scoreData, *score);
    EXPECT_EQ(loaded.scoreChordData, *chords);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace earwise
