// One app per profile: the lock must refuse a second holder, in this process
// or another, and be free again however the holder ended.

#include "host/store/profile_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "store_test_support.h"

namespace earwise {
namespace {

// Takes profile locks on temporary folders and checks who gets them: a second taker is refused and
// told the holder's process id, and the lock comes free on release or when the holding process is
// killed. A path that is a plain file throws instead of being refused.
TEST(ProfileLockTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  testutil::TempDir dir;
  const auto profile = dir.path() / "profile";
  auto first = ProfileLock::Take(profile);
  ASSERT_TRUE(first) << "the folder is made as needed";
  std::string holder;
  EXPECT_FALSE(ProfileLock::Take(profile, &holder));
  EXPECT_EQ(holder, std::to_string(getpid()));
  EXPECT_TRUE(ProfileLock::Take(dir.path() / "other")) << "another profile is another lock";
  first.reset();
  EXPECT_TRUE(ProfileLock::Take(profile));
}

TEST(ProfileLockTest, AKilledHolderLeavesTheProfileFree) {
  testutil::TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = ProfileLock::Take(dir.path());
    // The child leaves through _exit so that it never returns into its copy of the test runner.
    if (!lock || write(ready[1], "1", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte = 0;
  // Blocks until the child has the lock; without it the parent could take the lock first.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  std::string holder;
  EXPECT_FALSE(ProfileLock::Take(dir.path(), &holder));
  EXPECT_EQ(holder, std::to_string(child));
  kill(child, SIGKILL);
  // Reaping the child makes sure it has ended before the lock is tried again.
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(ProfileLock::Take(dir.path()));
}

TEST(ProfileLockTest, AFolderThatCannotHoldTheLockIsAnError) {
  testutil::TempDir dir;
  const auto file = dir.path() / "plain";
  std::ofstream(file) << "not a folder";
  EXPECT_THROW(ProfileLock::Take(file), ProfileLock::Error);
}

}  // namespace
}  // namespace earwise
