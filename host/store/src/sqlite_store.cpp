#include "host/store/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include "platform/thread_safety.h"

namespace earwise {

namespace {

// Values of the `kind` column. Stored as numbers rather than inferred from
// SQLite's dynamic types so that an empty string and a zero never blur.
constexpr int kKindString = 0;
constexpr int kKindInt = 1;

// The schema this code writes; a file with a higher number came from a newer
// build and may hold rows this one would misread, so it is refused.
constexpr int kSchemaVersion = 1;

// Long enough to ride out another process finishing a write (a second window
// or a sync helper), short enough that a stuck lock turns into an error.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS entries ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " kind INTEGER NOT NULL CHECK (kind IN (0, 1)),"
    " int_value INTEGER,"
    " text_value TEXT"
    ") WITHOUT ROWID";

constexpr const char* kSelect = "SELECT kind, int_value, text_value FROM entries WHERE key = ?1";
// One statement per write: in autocommit mode it is its own transaction, so
// the old row is replaced by the new one in a single atomic commit.
constexpr const char* kUpsert =
    "INSERT INTO entries (key, kind, int_value, text_value) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT (key) DO UPDATE SET"
    " kind = excluded.kind, int_value = excluded.int_value, text_value = excluded.text_value";
constexpr const char* kDelete = "DELETE FROM entries WHERE key = ?1";
constexpr const char* kList = "SELECT key, kind, int_value, text_value FROM entries ORDER BY key";

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Returns a reused statement to a clean state when a call is done with it, so
// it neither holds a read transaction open nor keeps pointers to the caller's
// strings, whatever path the call leaves by.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* statement_;
};

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (text == nullptr) {
    return {};
  }
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// Only this class writes the table, so an int outside the range of `int`
// means the file was edited by hand; clamping keeps every read well defined.
int ColumnInt(sqlite3_stmt* statement, int column) {
  const std::int64_t value = sqlite3_column_int64(statement, column);
  return static_cast<int>(
      std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Decodes (kind, int_value, text_value) starting at `first`.
StoredValue ColumnValue(sqlite3_stmt* statement, int first) {
  StoredValue value;
  value.isInt = sqlite3_column_int(statement, first) == kKindInt;
  if (value.isInt) {
    value.intValue = ColumnInt(statement, first + 1);
  } else {
    value.stringValue = ColumnText(statement, first + 2);
  }
  return value;
}

}  // namespace

StoreError::StoreError(const std::filesystem::path& file, const std::string& what)
    : std::runtime_error("store " + file.string() + ": " + what), file_(file) {}

// One connection, used by one call at a time: the store may be read and
// written from several threads (the sync's completions, the main thread),
// and a prepared statement is state of its own that two calls must not share.
struct SqliteStore::Impl {
  std::filesystem::path file;
  Mutex mutex;
  sqlite3* db EARWISE_GUARDED_BY(mutex) = nullptr;
  Statement select EARWISE_GUARDED_BY(mutex);
  Statement upsert EARWISE_GUARDED_BY(mutex);
  Statement remove EARWISE_GUARDED_BY(mutex);
  Statement list EARWISE_GUARDED_BY(mutex);

  explicit Impl(const std::filesystem::path& path) : file(path) {}

  ~Impl() {
    select.reset();
    upsert.reset();
    remove.reset();
    list.reset();
    // The last connection to close checkpoints the WAL back into the file.
    sqlite3_close_v2(db);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  [[noreturn]] void Fail(std::string_view doing) const EARWISE_REQUIRES(mutex) {
    throw StoreError(file, std::string(doing) + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
  }

  void Check(int rc, std::string_view doing) const EARWISE_REQUIRES(mutex) {
    if (rc != SQLITE_OK) {
      Fail(doing);
    }
  }

  void Open() EARWISE_REQUIRES(mutex) {
    if (file.has_parent_path()) {
      std::error_code error;
      std::filesystem::create_directories(file.parent_path(), error);
      if (error) {
        throw StoreError(file, "cannot create directory " + file.parent_path().string() + ": " + error.message());
      }
    }
    // SQLite takes UTF-8 file names on every platform.
    const std::u8string name = file.u8string();
    Check(sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                          nullptr),
          "cannot open");
    Check(sqlite3_extended_result_codes(db, 1), "cannot configure");
    Check(sqlite3_busy_timeout(db, kBusyTimeoutMs), "cannot set busy timeout");

    // Reading the schema version is the first read of the file header, so
    // this is where a file that is not a database gets reported. It comes
    // before anything that writes, so a refused file is left as it was.
    const int version = UserVersion();
    if (version > kSchemaVersion) {
      throw StoreError(file, "was written by a newer version (schema " + std::to_string(version) +
                                 ", this build knows " + std::to_string(kSchemaVersion) + ")");
    }

    // WAL lets readers and the writer proceed together and survives a crash
    // mid-write. Where the filesystem cannot do WAL SQLite keeps its rollback
    // journal, which is just as atomic, so the answer is not checked.
    Exec("PRAGMA journal_mode = WAL", "cannot switch to WAL");
    // FULL syncs the WAL on every commit: a write that returned survives a
    // power cut, not only a crash of this process.
    Exec("PRAGMA synchronous = FULL", "cannot set synchronous mode");
    // A damaged file is refused before anything reads or writes it: reading
    // it piecemeal would fail in the middle of the start, and writing to it
    // could spread the damage. The file stays as it is, to be recovered.
    const std::string check = Pragma("PRAGMA quick_check", "is damaged");
    if (check != "ok") throw StoreError(file, "is damaged (" + check + ")");
    Exec(kCreateTable, "cannot create table");
    if (version < kSchemaVersion) {
      Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str(), "cannot record schema version");
    }

    select = Prepare(kSelect);
    upsert = Prepare(kUpsert);
    remove = Prepare(kDelete);
    list = Prepare(kList);
  }

  void Exec(const char* sql, std::string_view doing) EARWISE_REQUIRES(mutex) {
    // sqlite3_exec steps to the end, discarding the row journal_mode answers
    // with, so nothing is left half-run before the next statement.
    Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), doing);
  }

  // The rows of a pragma that answers with text, one a line.
  std::string Pragma(const char* sql, std::string_view failing = "cannot read database") EARWISE_REQUIRES(mutex) {
    sqlite3_stmt* raw = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &raw, nullptr), failing);
    const Statement statement(raw);
    std::string rows;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
      rows += (rows.empty() ? "" : "\n") + ColumnText(statement.get(), 0);
    if (rc != SQLITE_DONE) Fail(failing);
    return rows;
  }

  int UserVersion() EARWISE_REQUIRES(mutex) {
    sqlite3_stmt* raw = nullptr;
    Check(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &raw, nullptr), "cannot read database");
    const Statement statement(raw);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) {
      Fail("cannot read database");
    }
    return sqlite3_column_int(statement.get(), 0);
  }

  Statement Prepare(const char* sql) EARWISE_REQUIRES(mutex) {
    sqlite3_stmt* statement = nullptr;
    // PERSISTENT: these live as long as the connection, tell SQLite so.
    Check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr),
          std::string("cannot prepare \"") + sql + "\"");
    return Statement(statement);
  }

  void BindText(sqlite3_stmt* statement, int index, const std::string& text) EARWISE_REQUIRES(mutex) {
    // SQLITE_STATIC is safe: StatementUse clears the bindings before the
    // caller's string can go away.
    Check(sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8),
          "cannot bind value");
  }

  void BindInt(sqlite3_stmt* statement, int index, int value) EARWISE_REQUIRES(mutex) {
    Check(sqlite3_bind_int64(statement, index, value), "cannot bind value");
  }

  void BindNull(sqlite3_stmt* statement, int index) EARWISE_REQUIRES(mutex) {
    Check(sqlite3_bind_null(statement, index), "cannot bind value");
  }

  // Runs `select` for `key` and hands the row, if any, to `use`.
  template <typename Use>
  auto Find(const std::string& key, Use use) EARWISE_EXCLUDES(mutex) {
    MutexLock lock(mutex);
    StatementUse in_use(select.get());
    BindText(select.get(), 1, key);
    const int rc = sqlite3_step(select.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      Fail("cannot read key \"" + key + "\"");
    }
    return use(rc == SQLITE_ROW ? select.get() : nullptr);
  }

  void Write(const std::string& key, int kind, const int* int_value, const std::string* text) EARWISE_EXCLUDES(mutex) {
    MutexLock lock(mutex);
    sqlite3_stmt* statement = upsert.get();
    StatementUse in_use(statement);
    BindText(statement, 1, key);
    BindInt(statement, 2, kind);
    if (int_value != nullptr) {
      BindInt(statement, 3, *int_value);
    } else {
      BindNull(statement, 3);
    }
    if (text != nullptr) {
      BindText(statement, 4, *text);
    } else {
      BindNull(statement, 4);
    }
    if (sqlite3_step(statement) != SQLITE_DONE) {
      Fail("cannot write key \"" + key + "\"");
    }
  }
};

SqliteStore::SqliteStore(const std::filesystem::path& file) : impl_(std::make_unique<Impl>(file)) {
  MutexLock lock(impl_->mutex);
  impl_->Open();
}

SqliteStore::~SqliteStore() = default;

const std::filesystem::path& SqliteStore::file() const noexcept { return impl_->file; }

std::string SqliteStore::CheckIntegrity() const {
  MutexLock lock(impl_->mutex);
  return impl_->Pragma("PRAGMA integrity_check");
}

void SqliteStore::LimitPages(int pages) {
  MutexLock lock(impl_->mutex);
  impl_->Exec(("PRAGMA max_page_count = " + std::to_string(pages)).c_str(), "cannot limit the size");
}

int SqliteStore::PageCount() const {
  MutexLock lock(impl_->mutex);
  return std::stoi(impl_->Pragma("PRAGMA page_count"));
}

bool SqliteStore::HasKey(const std::string& key) const {
  return impl_->Find(key, [](sqlite3_stmt* row) { return row != nullptr; });
}

std::string SqliteStore::GetString(const std::string& key, const std::string& fallback) const {
  return impl_->Find(key, [&](sqlite3_stmt* row) {
    if (row == nullptr || sqlite3_column_int(row, 0) != kKindString) {
      return fallback;
    }
    return ColumnText(row, 2);
  });
}

int SqliteStore::GetInt(const std::string& key, int fallback) const {
  return impl_->Find(key, [&](sqlite3_stmt* row) {
    if (row == nullptr || sqlite3_column_int(row, 0) != kKindInt) {
      return fallback;
    }
    return ColumnInt(row, 1);
  });
}

void SqliteStore::SetString(const std::string& key, const std::string& value) {
  impl_->Write(key, kKindString, nullptr, &value);
}

void SqliteStore::SetInt(const std::string& key, int value) { impl_->Write(key, kKindInt, &value, nullptr); }

void SqliteStore::DeleteKey(const std::string& key) {
  MutexLock lock(impl_->mutex);
  sqlite3_stmt* statement = impl_->remove.get();
  StatementUse in_use(statement);
  impl_->BindText(statement, 1, key);
  if (sqlite3_step(statement) != SQLITE_DONE) {
    impl_->Fail("cannot delete key \"" + key + "\"");
  }
}

std::vector<std::pair<std::string, StoredValue>> SqliteStore::Entries() const {
  MutexLock lock(impl_->mutex);
  sqlite3_stmt* statement = impl_->list.get();
  StatementUse in_use(statement);
  std::vector<std::pair<std::string, StoredValue>> entries;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    entries.emplace_back(ColumnText(statement, 0), ColumnValue(statement, 1));
  }
  if (rc != SQLITE_DONE) {
    impl_->Fail("cannot list keys");
  }
  return entries;
}

}  // namespace earwise
