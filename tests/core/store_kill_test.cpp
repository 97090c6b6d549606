#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/data_manager.h"
#include "host/headless/headless_host.h"
#include "host/store/memory_store.h"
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

// Runs `save` in a child process, which writes to `ready` after its first
// save and then saves for ever, and kills it with SIGKILL at a random moment.
void KillWhileSaving(const std::function<void(int ready)>& save, std::mt19937& rng) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    try {
      save(pipeEnds[1]);
    } catch (...) {
      _exit(2);
    }
    _exit(4);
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
    ASSERT_NO_FATAL_FAILURE(KillWhileSaving([&](int ready) { SaveForever(file, ready); }, rng));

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

// Round k takes one of the app's save paths, then writes the settings keys
// the screens write, so a kill can land in any of them.
void SaveRound(int k, DataManager& dm, KeyValueStore& store) {
  StateOf(k, dm);
  switch (k % 4) {
    case 0:
      dm.SaveData();
      break;  // a lesson's end
    case 1:
      dm.SaveOnlyProfileData();
      break;  // leaving a lesson early
    case 2:
      dm.SaveChordData();
      break;  // a chord lesson's end
    default:
      dm.SaveOnlyProfileChordData();
      break;  // leaving a chord lesson early
  }
  store.SetInt("modeselect", k % 2);
  store.SetInt("SoundType", k % 3);
  store.SetInt("hadPlayed" + std::to_string(k % kNoteTrackDays), 1);
  store.SetInt("lastChordPlayStage", k % kChordTrackDays);
  store.SetString("NOTDTimeTick", std::to_string(k));
}

// A memory store that lets a test look at it after every single write.
class WatchedStore final : public KeyValueStore {
 public:
  std::function<void()> afterWrite;
  bool HasKey(const std::string& key) const override { return inner_.HasKey(key); }
  std::string GetString(const std::string& key, const std::string& fallback) const override {
    return inner_.GetString(key, fallback);
  }
  int GetInt(const std::string& key, int fallback) const override { return inner_.GetInt(key, fallback); }
  void SetString(const std::string& key, const std::string& value) override {
    inner_.SetString(key, value);
    if (afterWrite) afterWrite();
  }
  void SetInt(const std::string& key, int value) override {
    inner_.SetInt(key, value);
    if (afterWrite) afterWrite();
  }
  void DeleteKey(const std::string& key) override {
    inner_.DeleteKey(key);
    if (afterWrite) afterWrite();
  }
  std::vector<std::pair<std::string, StoredValue>> Entries() const override { return inner_.Entries(); }

 private:
  MemoryStore inner_;
};

[[noreturn]] void SaveEveryWayForever(const std::filesystem::path& file, int ready) {
  SqliteStore store(file);
  StoreApp app(store);
  for (int k = 1;; ++k) {
    SaveRound(k, *app.manager, store);
    if (k == 1 && write(ready, "1", 1) != 1) _exit(3);
  }
}

// Kills a process that takes every save path in turn at random moments.
// The file must pass SQLite's integrity check, and hold exactly what the
// writes up to some point left: replaying the same writes in memory meets
// that state after one of them.
TEST(StoreKill, EverySavePathLeavesAStateThatWasSaved) {
  const auto dir = std::filesystem::temp_directory_path() / ("earwise-kill-all-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::mt19937 rng(std::random_device{}());
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto file = dir / ("every-path-" + std::to_string(round) + ".db");
    ASSERT_NO_FATAL_FAILURE(KillWhileSaving([&](int ready) { SaveEveryWayForever(file, ready); }, rng));

    SqliteStore store(file);
    EXPECT_EQ(store.CheckIntegrity(), "ok");
    const auto left = store.Entries();
    const int lastRound = std::stoi(store.GetString("NOTDTimeTick", "0"));
    ASSERT_GE(lastRound, 1);

    WatchedStore replay;
    StoreApp replayApp(replay);
    bool met = false;
    replay.afterWrite = [&] { met = met || replay.Entries() == left; };
    for (int k = 1; k <= lastRound + 1 && !met; ++k) SaveRound(k, *replayApp.manager, replay);
    EXPECT_TRUE(met) << "the file holds no state the saves went through (round " << lastRound << ")";

    // And the app starts on it with every record as it was saved.
    StoreApp loaded(store);
    EXPECT_TRUE(loaded.log.errors.empty()) << loaded.log.errors.front();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace earwise
