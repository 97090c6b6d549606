// Kills a writer process at arbitrary points and checks the file it leaves
// behind: every key must still decode, and the store as a whole must equal
// the state after some prefix of the writes — all writes the writer saw
// complete, plus at most the one it was in the middle of.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "host/store/sqlite_store.h"
#include "store_test_support.h"

namespace earwise {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::array<std::string, 3> kKeys = {"progress/intervals", "progress/chords", "progress/scales"};
constexpr int kScoreLength = 43;
constexpr int kRounds = 16;
// A stuck writer must fail the test rather than hang it; this is far beyond
// what a handful of small writes can take even on a loaded machine.
constexpr int kWatchdogMs = 60000;

// Write number `sequence` (0, 1, 2, ...) goes to key sequence % 3 and holds
// the record for generation sequence / 3 + 1.
const std::string& KeyOf(std::uint32_t sequence) { return kKeys[sequence % kKeys.size()]; }
int GenerationOf(std::uint32_t sequence) { return static_cast<int>(sequence / kKeys.size()) + 1; }

// A progress record like the app saves. Every field depends on the
// generation, and the notes push it past one database page, so a value torn
// between two writes cannot pass for either of them.
json Record(int generation) {
  json score = json::array();
  for (int i = 0; i < kScoreLength; ++i) {
    score.push_back((generation * 31 + i * 7) % 101);
  }
  std::string notes(6000, 'a');
  for (std::size_t i = 0; i < notes.size(); ++i) {
    notes[i] = static_cast<char>('a' + (generation + static_cast<int>(i)) % 26);
  }
  return {{"starAmount", generation}, {"currentUnlock", generation / 2}, {"score", score}, {"notes", notes}};
}

// The generation each key holds after the first `count` writes.
std::map<std::string, int> StateAfter(std::uint32_t count) {
  std::map<std::string, int> state;
  for (std::uint32_t sequence = 0; sequence < count; ++sequence) {
    state[KeyOf(sequence)] = GenerationOf(sequence);
  }
  return state;
}

// The child: writes from `first` onwards, reporting each write on `report`
// once SetString has returned. It never returns; it is killed, or exits if
// something goes wrong, which the parent reports.
[[noreturn]] void RunWriter(const fs::path& file, std::uint32_t first, int report) {
#if defined(__linux__)
  // If the test process dies, the writer goes with it instead of lingering.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  try {
    SqliteStore store(file);
    for (std::uint32_t sequence = first; sequence < first + 100000; ++sequence) {
      store.SetString(KeyOf(sequence), Record(GenerationOf(sequence)).dump());
      if (write(report, &sequence, sizeof sequence) != static_cast<ssize_t>(sizeof sequence)) {
        _exit(3);
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "writer failed: %s\n", error.what());
    _exit(2);
  }
  _exit(4);
}

struct RoundResult {
  std::uint32_t reported = 0;  // writes the child finished, counted from 0
  bool killed = false;
  std::string problem;
};

// Forks a writer starting at `first`, kills it once it has reported
// `kill_after` (at least 2) writes, and collects every report it managed to
// send before dying. Before the kill it pauses for a random fraction of up to
// two of the writer's own write intervals, measured as it goes, so the kill
// lands anywhere inside the following writes whatever the machine's speed.
RoundResult RunRound(const fs::path& file, std::uint32_t first, std::uint32_t kill_after, std::mt19937& random) {
  using Clock = std::chrono::steady_clock;
  RoundResult result{.reported = first, .killed = false, .problem = {}};
  int fds[2];
  if (pipe(fds) != 0) {
    result.problem = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    result.problem = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  if (child == 0) {
    close(fds[0]);
    RunWriter(file, first, fds[1]);
  }
  close(fds[1]);

  Clock::time_point first_report{};
  std::string pending;  // bytes of a report split across reads
  for (;;) {
    pollfd readable{.fd = fds[0], .events = POLLIN, .revents = 0};
    const int ready = poll(&readable, 1, kWatchdogMs);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      result.problem = "writer stopped reporting";
      kill(child, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;  // the child is gone and its end of the pipe with it
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    while (pending.size() >= sizeof(std::uint32_t)) {
      std::uint32_t sequence = 0;
      std::memcpy(&sequence, pending.data(), sizeof sequence);
      pending.erase(0, sizeof sequence);
      if (sequence != result.reported && result.problem.empty()) {
        result.problem =
            "writer reported write " + std::to_string(sequence) + ", expected " + std::to_string(result.reported);
      }
      result.reported = sequence + 1;
      if (result.reported == first + 1) {
        first_report = Clock::now();
      }
    }
    if (!result.killed && result.reported - first >= kill_after) {
      const auto interval = (Clock::now() - first_report) / (result.reported - first - 1);
      std::uniform_real_distribution<double> fraction(0.0, 2.0);
      std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(interval * fraction(random)));
      kill(child, SIGKILL);
      result.killed = true;
    }
  }
  close(fds[0]);

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (result.problem.empty() && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
    result.problem = WIFEXITED(status) ? "writer exited with " + std::to_string(WEXITSTATUS(status))
                                       : "writer died of signal " + std::to_string(WTERMSIG(status));
  }
  return result;
}

// Reads back what the store holds as key -> generation, checking on the way
// that each value is a whole record. Returns nothing after reporting a
// failure.
std::optional<std::map<std::string, int>> ReadState(const SqliteStore& store) {
  std::map<std::string, int> state;
  for (const auto& [key, value] : store.Entries()) {
    SCOPED_TRACE("key " + key);
    if (value.isInt) {
      ADD_FAILURE() << "holds an int";
      return std::nullopt;
    }
    const json record = json::parse(value.stringValue, nullptr, /*allow_exceptions=*/false);
    if (record.is_discarded() || !record.is_object() || !record.contains("starAmount") ||
        !record["starAmount"].is_number_integer()) {
      ADD_FAILURE() << "does not decode as a record: " << value.stringValue.substr(0, 200);
      return std::nullopt;
    }
    const int generation = record["starAmount"].get<int>();
    if (record != Record(generation)) {
      ADD_FAILURE() << "is not a record that was written: " << value.stringValue.substr(0, 200);
      return std::nullopt;
    }
    state[key] = generation;
  }
  return state;
}

TEST(SqliteStoreCrashTest, KilledWriterLeavesEveryKeyOldOrNew) {
  testutil::TempDir dir;
  const fs::path file = dir.path() / "profile.db";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  std::uint32_t written = 0;  // writes that are in the file after the last round
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto kill_after = static_cast<std::uint32_t>(2 + random() % 15);
    const RoundResult result = RunRound(file, written, kill_after, random);
    ASSERT_EQ(result.problem, "");
    ASSERT_TRUE(result.killed);

    SqliteStore store(file);
    const std::optional<std::map<std::string, int>> state = ReadState(store);
    ASSERT_TRUE(state.has_value());
    // Everything the writer saw succeed is there; the write it was killed in
    // may or may not be, but nothing beyond it and nothing half-done.
    if (*state == StateAfter(result.reported)) {
      written = result.reported;
    } else if (*state == StateAfter(result.reported + 1)) {
      written = result.reported + 1;
    } else {
      std::string held;
      for (const auto& [key, generation] : *state) {
        held += " " + key + "=" + std::to_string(generation);
      }
      FAIL() << "after " << result.reported << " completed writes the store holds" << held;
    }
  }
  // The file recovered from all those kills is still an ordinary store.
  SqliteStore store(file);
  store.SetInt("after/crashes", 1);
  EXPECT_EQ(SqliteStore(file).GetInt("after/crashes"), 1);
}

}  // namespace
}  // namespace earwise
