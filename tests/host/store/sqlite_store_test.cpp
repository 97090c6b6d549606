// What only the file-backed store has to get right: persistence across
// opening, sharing a file, and refusing files it cannot use.

#include "host/store/sqlite_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "store_test_support.h"

namespace earwise {
namespace {

namespace fs = std::filesystem;
using EntryList = std::vector<std::pair<std::string, StoredValue>>;

StoredValue Int(int value) { return StoredValue{.isInt = true, .intValue = value, .stringValue = {}}; }
StoredValue Text(std::string value) {
  return StoredValue{.isInt = false, .intValue = 0, .stringValue = std::move(value)};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Runs one statement on the file with SQLite directly and returns the first
// column of its first row, to look at the file the way another tool would.
std::string QueryDirectly(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  const std::string error = sqlite3_errmsg(db);
  sqlite3_close(db);
  return result.empty() ? "error: " + error : result;
}

TEST(SqliteStoreTest, ValuesSurviveReopeningTheFile) {
  testutil::TempDir dir;
  const fs::path file = dir.path() / "profile.db";
  const EntryList expected = {
      {"", Text("empty key")},
      {"progress/intervals", Text(R"({"starAmount":3,"currentUnlock":2})")},
      {"settings/volume", Int(80)},
      {"unicode/音程", Text("Grüße 🎶")},
  };
  {
    SqliteStore store(file);
    store.SetInt("settings/volume", 10);
    store.SetString("progress/intervals", "old");
    store.SetInt("progress/intervals", 1);
    store.SetString("to be deleted", "gone");
    for (const auto& [key, value] : expected) {
      if (value.isInt) {
        store.SetInt(key, value.intValue);
      } else {
        store.SetString(key, value.stringValue);
      }
    }
    store.DeleteKey("to be deleted");
  }
  {
    SqliteStore store(file);
    EXPECT_EQ(store.Entries(), expected);
    EXPECT_EQ(store.GetInt("settings/volume", -1), 80);
    // Still writable after reopening, and that write lasts too.
    store.SetInt("settings/volume", 81);
  }
  SqliteStore store(file);
  EXPECT_EQ(store.GetInt("settings/volume", -1), 81);
}

TEST(SqliteStoreTest, CreatesMissingParentDirectories) {
  testutil::TempDir dir;
  const fs::path file = dir.path() / "config" / "earwise" / "profile.db";
  {
    SqliteStore store(file);
    EXPECT_EQ(store.file(), file);
    store.SetString("k", "v");
  }
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(SqliteStore(file).GetString("k"), "v");
}

TEST(SqliteStoreTest, FileUsesWriteAheadLogAndVersionedSchema) {
  testutil::TempDir dir;
  const fs::path file = dir.path() / "profile.db";
  SqliteStore store(file);
  store.SetInt("k", 1);
  EXPECT_EQ(QueryDirectly(file, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(QueryDirectly(file, "PRAGMA user_version"), "1");
  EXPECT_EQ(QueryDirectly(file, "SELECT count(*) FROM entries"), "1");
}

// Two windows (or a window and a helper process) may hold the same profile;
// each sees the other's committed writes on its next read.
TEST(SqliteStoreTest, TwoStoresOnOneFileSeeEachOthersWrites) {
  testutil::TempDir dir;
  const fs::path file = dir.path() / "profile.db";
  SqliteStore first(file);
  SqliteStore second(file);
  first.SetString("shared", "from first");
  EXPECT_EQ(second.GetString("shared"), "from first");
  second.SetInt("shared", 2);
  EXPECT_EQ(first.GetInt("shared"), 2);
  first.DeleteKey("shared");
  EXPECT_FALSE(second.HasKey("shared"));
}

TEST(SqliteStoreTest, RefusesFilesItCannotUseAndSaysWhich) {
  struct Case {
    const char* name;
    // Prepares the situation under `dir` and returns the path to open.
    std::function<fs::path(const fs::path& dir)> setup;
    const char* reason;  // a fragment of SQLite's or the system's message
  };
  const std::vector<Case> cases = {
      {"text file",
       [](const fs::path& dir) {
         WriteFile(dir / "notes.txt", std::string(200, 'x') + "\nthis is a shopping list, not a database\n");
         return dir / "notes.txt";
       },
       "not a database"},
      {"binary garbage",
       [](const fs::path& dir) {
         std::string bytes(8192, '\0');
         for (std::size_t i = 0; i < bytes.size(); ++i) {
           bytes[i] = static_cast<char>((i * 131 + 17) % 256);
         }
         WriteFile(dir / "garbage.db", bytes);
         return dir / "garbage.db";
       },
       "not a database"},
      {"directory in the way",
       [](const fs::path& dir) {
         fs::create_directories(dir / "profile.db");
         return dir / "profile.db";
       },
       "unable to open"},
      {"parent is a file",
       [](const fs::path& dir) {
         WriteFile(dir / "config", "plain file");
         return dir / "config" / "profile.db";
       },
       "cannot create directory"},
      {"damaged page",
       [](const fs::path& dir) {
         {
           SqliteStore store(dir / "damaged.db");
           for (int i = 0; i < 200; ++i) store.SetString("key" + std::to_string(i), std::string(900, 'a'));
         }
         // The file is checkpointed and closed; spoil one page in the middle.
         std::string bytes = ReadFile(dir / "damaged.db");
         for (std::size_t i = 0; i < 4096; ++i) bytes[20 * 4096 + i] = static_cast<char>(i * 7 + 3);
         WriteFile(dir / "damaged.db", bytes);
         return dir / "damaged.db";
       },
       "is damaged"},
      {"newer schema",
       [](const fs::path& dir) {
         QueryDirectly(dir / "future.db", "PRAGMA user_version = 99");
         return dir / "future.db";
       },
       "newer version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const fs::path file = c.setup(dir.path());
    const bool existed = fs::is_regular_file(file);
    const std::string before = existed ? ReadFile(file) : "";
    try {
      SqliteStore store(file);
      ADD_FAILURE() << "opened " << file;
    } catch (const StoreError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(file.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_EQ(error.file(), file);
    }
    // Refusing a file must not damage it: it may be the user's only copy.
    if (existed) {
      EXPECT_TRUE(ReadFile(file) == before) << "the refused file was modified";
    }
  }
}

}  // namespace
}  // namespace earwise
