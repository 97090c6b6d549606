// A Mutex refuses to be taken inside a LockFreeStretch, in every build, so
// that a lock added to the audio thread's mix stops the first test that
// plays a note; outside one, and after it, it is an ordinary lock.
#include <gtest/gtest.h>

#include <condition_variable>

#include "platform/thread_safety.h"

namespace earwise {
namespace {

TEST(LockFreeStretch, NestsAndEndsWithItsScope) {
  EXPECT_FALSE(LockFreeStretch::Active());
  {
    LockFreeStretch outer;
    {
      LockFreeStretch inner;
      EXPECT_TRUE(LockFreeStretch::Active());
    }
    EXPECT_TRUE(LockFreeStretch::Active()) << "the outer stretch goes on";
  }
  EXPECT_FALSE(LockFreeStretch::Active());
  Mutex mutex;
  MutexLock lock(mutex);  // outside a stretch, an ordinary lock
}

TEST(LockFreeStretchDeathTest, AMutexOrAWaitInsideOneStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Mutex mutex;
  EXPECT_DEATH(
      {
        LockFreeStretch stretch;
        MutexLock lock(mutex);
      },
      "a lock on a thread that must not wait");
  EXPECT_DEATH(
      {
        LockFreeStretch stretch;
        mutex.lock();
        mutex.unlock();
      },
      "a lock on a thread that must not wait");
  EXPECT_DEATH(
      {
        MutexLock lock(mutex);
        std::condition_variable never;
        LockFreeStretch stretch;
        lock.WaitFor(never, std::chrono::milliseconds(1), [] { return false; });
      },
      "a wait on a condition on a thread that must not wait");
}

}  // namespace
}  // namespace earwise
