// A real full disk under the real store: a small tmpfs of our own, mounted
// in a private mount namespace of a child process so nothing outside the
// test sees it. Where mounting is not allowed the test is skipped; the
// SQLite page limit in the store tests covers the same path everywhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/data_manager.h"
#include "host/headless/headless_host.h"
#include "host/store/retrying_store.h"
#include "host/store/sqlite_store.h"

namespace earwise {
namespace {

namespace fs = std::filesystem;

constexpr int kCannotMount = 77;

// Fills the filesystem of `file`'s folder until it refuses another byte.
void FillDisk(const fs::path& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // The last few bytes of a page too.
  while (write(fd, "f", 1) > 0) {
  }
  close(fd);
}

// Runs in the child: returns the failures, one a line.
std::string FullDiskAtALessonsEnd(const fs::path& mountPoint) {
  std::string failures;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) failures += what + "\n";
  };
  SqliteStore disk(mountPoint / "store.sqlite");
  RetryingStore store(disk);
  HeadlessHost::Options options;
  options.store = &store;
  HeadlessHost host{options};
  RegisterCoreComponents(host.registry());
  DataManager& dm = *host.scene().CreateRoot("Start")->AddComponent<DataManager>();
  dm.UpdateScore(0, 3);
  dm.SaveData();
  const std::string before = disk.GetString(kScoreKey);
  check(!store.failing(), "the first save failed");

  FillDisk(mountPoint / "filler");
  // A lesson's end with a bigger record than the disk has room for.
  dm.UpdateScore(1, 2);
  for (int& count : dm.profileData.allPlayed) count = 1'000'000'000;
  dm.SaveData();
  check(store.failing(), "the save on a full disk did not fail");
  check(store.trouble().diskFull, "the failure was not seen as a full disk: " + store.trouble().reason);
  check(dm.scoreData.starAmount == 5, "the records in memory changed");
  check(disk.GetString(kScoreKey) == before, "the stored record changed");
  check(disk.CheckIntegrity() == "ok", "the file is damaged: " + disk.CheckIntegrity());

  fs::remove(mountPoint / "filler");
  dm.SaveOnlyProfileChordData();  // the next save
  check(!store.failing(), "the retry failed: " + store.trouble().reason);
  auto score = ReadScoreData(disk.GetString(kScoreKey));
  check(score.clean() && score.record.starAmount == 5, "the held result did not reach the disk");
  check(ReadProfileData(disk.GetString(kProfileKey)).record.allPlayed[0] == 1'000'000'000,
        "the held statistics did not reach the disk");
  check(disk.CheckIntegrity() == "ok", "the file is damaged after the retry");
  return failures;
}

TEST(FullDisk, ALessonsEndOnAFullTmpfsIsHeldAndSavedOnceThereIsRoom) {
  const fs::path mountPoint = fs::temp_directory_path() / ("earwise-full-" + std::to_string(getpid()));
  fs::create_directories(mountPoint);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
      _exit(kCannotMount);
    std::string failures;
    try {
      failures = FullDiskAtALessonsEnd(mountPoint);
    } catch (const std::exception& e) {
      failures = std::string("threw: ") + e.what() + "\n";
    }
    if (!failures.empty() && write(report[1], failures.data(), failures.size()) < 0) _exit(3);
    _exit(failures.empty() ? 0 : 1);
  }
  close(report[1]);
  std::string failures;
  char buffer[512];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;)
    failures.append(buffer, static_cast<size_t>(got));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  fs::remove_all(mountPoint);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died";
  if (WEXITSTATUS(status) == kCannotMount) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << failures;
  EXPECT_TRUE(failures.empty()) << failures;
}

}  // namespace
}  // namespace earwise
