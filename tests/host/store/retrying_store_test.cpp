// A store that cannot be written must not stop the app or lose a write: the
// retrying store holds what failed, reads it back, and writes it with the
// next save, in order, once the store works again.

#include "host/store/retrying_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/store/sqlite_store.h"
#include "store_test_support.h"

namespace earwise {
namespace {

using testutil::FlakyStore;

TEST(RetryingStoreTest, AFailedWriteIsHeldReadBackAndRetriedInOrder) {
  FlakyStore disk;
  disk.SetString("kept", "old");
  disk.SetInt("gone", 1);
  disk.written.clear();
  RetryingStore store(disk);
  std::vector<RetryingStore::Trouble> told;
  store.SetListener([&](const RetryingStore::Trouble& t) { told.push_back(t); });

  disk.full = true;
  store.SetString("ScoreJsonData", "A");
  store.SetInt("modeselect", 1);
  store.DeleteKey("gone");
  store.SetString("ScoreJsonData", "B");  // a newer value of a held key
  EXPECT_TRUE(store.failing());
  EXPECT_EQ(store.heldWrites(), 3u);
  ASSERT_EQ(told.size(), 4u) << "every failed write is told";
  EXPECT_TRUE(told.back().failing);
  EXPECT_TRUE(told.back().diskFull);
  // The app sees its own writes; the disk still holds what it held.
  EXPECT_EQ(store.GetString("ScoreJsonData"), "B");
  EXPECT_EQ(store.GetInt("modeselect", -1), 1);
  EXPECT_FALSE(store.HasKey("gone"));
  EXPECT_EQ(store.GetString("kept"), "old");
  EXPECT_EQ(store.Entries().size(), 3u);
  EXPECT_EQ(disk.inner.GetString("ScoreJsonData", "none"), "none");
  EXPECT_EQ(disk.inner.GetInt("gone"), 1);

  disk.full = false;
  store.SetString("ProfileJsonData", "P");  // the next save
  EXPECT_FALSE(store.failing());
  EXPECT_EQ(disk.written, (std::vector<std::string>{"ScoreJsonData", "modeselect", "gone", "ProfileJsonData"}));
  EXPECT_EQ(disk.inner.GetString("ScoreJsonData"), "B");
  EXPECT_FALSE(disk.inner.HasKey("gone"));
  ASSERT_EQ(told.size(), 5u);
  EXPECT_FALSE(told.back().failing) << "and the recovery is told once";
}

TEST(RetryingStoreTest, HeldWritesGoOutAtTheLastFlush) {
  FlakyStore disk;
  {
    RetryingStore store(disk);
    disk.full = true;
    store.SetString("a", "1");
    EXPECT_FALSE(store.Flush());
    disk.full = false;
  }
  EXPECT_EQ(disk.inner.GetString("a"), "1");
}

// A real SQLite file that runs out of room: the write fails as on a full
// disk, the file keeps every earlier value and passes its integrity check,
// and the held write lands once there is room again.
TEST(RetryingStoreTest, AFullDatabaseKeepsItsContentsAndTakesTheHeldWriteLater) {
  testutil::TempDir dir;
  SqliteStore disk(dir.path() / "store.sqlite");
  disk.SetString("ScoreJsonData", "twelve stars");
  RetryingStore store(disk);
  std::string reason;
  store.SetListener([&](const RetryingStore::Trouble& t) { reason = t.reason; });
  disk.LimitPages(disk.PageCount());
  const std::string big(64 * 1024, 's');
  store.SetString("ProfileJsonData", big);
  ASSERT_TRUE(store.failing());
  EXPECT_NE(reason.find("full"), std::string::npos) << reason;
  EXPECT_EQ(store.GetString("ProfileJsonData"), big);
  EXPECT_EQ(disk.GetString("ScoreJsonData"), "twelve stars");
  EXPECT_FALSE(disk.HasKey("ProfileJsonData"));
  EXPECT_EQ(disk.CheckIntegrity(), "ok");

  disk.LimitPages(100000);
  store.SetInt("modeselect", 1);
  EXPECT_FALSE(store.failing());
  EXPECT_EQ(disk.GetString("ProfileJsonData"), big);
  EXPECT_EQ(disk.CheckIntegrity(), "ok");
}

}  // namespace
}  // namespace earwise
