// The rules every KeyValueStore follows, run against each implementation so
// the in-memory store used by other tests cannot drift from the real one.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "host/store/memory_store.h"
#include "host/store/sqlite_store.h"
#include "store_test_support.h"

namespace earwise {
namespace {

using Value = std::variant<std::string, int>;
using EntryList = std::vector<std::pair<std::string, StoredValue>>;

StoredValue Stored(const Value& value) {
  if (const int* number = std::get_if<int>(&value)) {
    return StoredValue{.isInt = true, .intValue = *number, .stringValue = {}};
  }
  return StoredValue{.isInt = false, .intValue = 0, .stringValue = std::get<std::string>(value)};
}

void Write(KeyValueStore& store, const std::string& key, const Value& value) {
  if (const int* number = std::get_if<int>(&value)) {
    store.SetInt(key, *number);
  } else {
    store.SetString(key, std::get<std::string>(value));
  }
}

EntryList Sorted(const std::map<std::string, Value>& expected) {
  EntryList entries;
  for (const auto& [key, value] : expected) {
    entries.emplace_back(key, Stored(value));
  }
  return entries;
}

// Checks every way of reading `key`, including that the reader of the other
// kind falls back. The fallbacks are chosen to differ from any stored value.
void ExpectHolds(const KeyValueStore& store, const std::string& key, const Value& value) {
  SCOPED_TRACE("key \"" + key + "\"");
  EXPECT_TRUE(store.HasKey(key));
  if (const int* number = std::get_if<int>(&value)) {
    const int fallback = *number == INT_MAX ? INT_MIN : *number + 1;
    EXPECT_EQ(store.GetInt(key, fallback), *number);
    EXPECT_EQ(store.GetString(key, "<fallback>"), "<fallback>");
    EXPECT_EQ(store.GetString(key), "");
  } else {
    EXPECT_EQ(Stored(store.GetString(key, "<fallback>")), Stored(value));
    EXPECT_EQ(store.GetInt(key, -7), -7);
    EXPECT_EQ(store.GetInt(key), 0);
  }
}

void ExpectMissing(const KeyValueStore& store, const std::string& key) {
  SCOPED_TRACE("key \"" + key + "\"");
  EXPECT_FALSE(store.HasKey(key));
  EXPECT_EQ(store.GetString(key), "");
  EXPECT_EQ(store.GetString(key, "<fallback>"), "<fallback>");
  EXPECT_EQ(store.GetInt(key), 0);
  EXPECT_EQ(store.GetInt(key, -7), -7);
}

std::string LargeValue() {
  // 1 MiB with no repeating period that lines up with SQLite's pages, so a
  // truncated or reordered overflow chain cannot come back looking right.
  std::string value(1 << 20, '\0');
  std::minstd_rand bytes(20240607);
  for (char& c : value) {
    c = static_cast<char>('!' + bytes() % 90);
  }
  return value;
}

struct StringCase {
  const char* name;
  std::string key;
  std::string value;
};

const std::vector<StringCase>& StringCases() {
  static const std::vector<StringCase> cases = {
      {"plain", "settings/language", "de"},
      {"empty value", "profile/name", ""},
      {"empty key", "", "under the empty key"},
      {"unicode", "Übung/音程/🎹", "Grüße, 你好, 🎶 — ♯♭"},
      {"single quote", "it's", "'; DROP TABLE entries; --"},
      {"double quotes", "\"quoted\"", "\"\"\""},
      {"like wildcards", "100%_done", "%_%"},
      {"injected statement", "a'); DELETE FROM entries; --", "x' OR '1'='1"},
      {"bound parameter marks", "?1 :key @key $key", "?2"},
      {"backslashes and control characters", "line\\1\nline2\r\t", "C:\\Users\\\n\x01"},
      {"embedded nul", std::string("nul\0inside", 10), std::string("a\0b", 3)},
      {"digits that look like an int", "looks/int", "42"},
      {"long key", std::string(4096, 'k'), "v"},
      {"large value", "large", LargeValue()},
  };
  return cases;
}

struct IntCase {
  const char* key;
  int value;
};

const std::vector<IntCase>& IntCases() {
  static const std::vector<IntCase> cases = {
      {"int/zero", 0},
      {"int/one", 1},
      {"int/minus one", -1},
      {"int/unlock", 42},
      {"int/max", INT_MAX},
      {"int/min", INT_MIN},
      {"int/above 24 bits", (1 << 24) + 1},
  };
  return cases;
}

template <typename Store>
class StoreBehaviourTest : public ::testing::Test {
 protected:
  StoreBehaviourTest() {
    if constexpr (std::is_same_v<Store, SqliteStore>) {
      store_ = std::make_unique<SqliteStore>(dir_.path() / "store.db");
    } else {
      store_ = std::make_unique<Store>();
    }
  }

  KeyValueStore& store() { return *store_; }

 private:
  testutil::TempDir dir_;
  std::unique_ptr<KeyValueStore> store_;
};

struct StoreName {
  template <typename Store>
  static std::string GetName(int) {
    return std::is_same_v<Store, SqliteStore> ? "Sqlite" : "Memory";
  }
};

using StoreTypes = ::testing::Types<MemoryStore, SqliteStore>;
TYPED_TEST_SUITE(StoreBehaviourTest, StoreTypes, StoreName);

TYPED_TEST(StoreBehaviourTest, EmptyStoreFallsBackEverywhere) {
  KeyValueStore& store = this->store();
  for (const std::string& key : {std::string("settings/language"), std::string(""), std::string("%")}) {
    ExpectMissing(store, key);
  }
  store.DeleteKey("never written");
  EXPECT_TRUE(store.Entries().empty());
}

// All cases go into one store, so keys that a careless query would treat as
// patterns or as SQL collide with each other and show up in the entries.
TYPED_TEST(StoreBehaviourTest, StoresStringsVerbatim) {
  KeyValueStore& store = this->store();
  std::map<std::string, Value> expected;
  for (const StringCase& c : StringCases()) {
    store.SetString(c.key, c.value);
    expected[c.key] = c.value;
  }
  for (const StringCase& c : StringCases()) {
    SCOPED_TRACE(c.name);
    ExpectHolds(store, c.key, c.value);
  }
  EXPECT_EQ(store.Entries(), Sorted(expected));
}

TYPED_TEST(StoreBehaviourTest, StoresIntsExactly) {
  KeyValueStore& store = this->store();
  std::map<std::string, Value> expected;
  for (const IntCase& c : IntCases()) {
    store.SetInt(c.key, c.value);
    expected[c.key] = c.value;
  }
  for (const IntCase& c : IntCases()) {
    ExpectHolds(store, c.key, c.value);
  }
  EXPECT_EQ(store.Entries(), Sorted(expected));
}

// A key holds one value of one kind: the second write replaces the first
// whatever the kinds, and the old kind reads as missing.
TYPED_TEST(StoreBehaviourTest, LaterWriteReplacesEarlierOfEitherKind) {
  struct Case {
    const char* key;
    Value first;
    Value second;
  };
  const std::vector<Case> cases = {
      {"string then string", std::string("a"), std::string("b")},
      {"int then int", 1, 2},
      {"string then int", std::string("x"), 5},
      {"int then string", 5, std::string("5")},
      {"int then empty string", 7, std::string("")},
      {"empty string then zero", std::string(""), 0},
      {"large string then int", LargeValue(), -3},
  };
  KeyValueStore& store = this->store();
  std::map<std::string, Value> expected;
  for (const Case& c : cases) {
    Write(store, c.key, c.first);
    Write(store, c.key, c.second);
    expected[c.key] = c.second;
  }
  for (const Case& c : cases) {
    ExpectHolds(store, c.key, c.second);
  }
  EXPECT_EQ(store.Entries(), Sorted(expected));
}

// Lookups match the whole key byte for byte: no prefix, case folding,
// trailing-space trimming or LIKE pattern matching.
TYPED_TEST(StoreBehaviourTest, OnlyTheExactKeyMatches) {
  KeyValueStore& store = this->store();
  store.SetString("Volume", "loud");
  store.SetInt("abc", 3);
  for (const char* near_miss :
       {"volume", "VOLUME", "Volum", "Volume ", " Volume", "Volume\n", "a%", "a_c", "%", "_bc", "ab", "abcd"}) {
    ExpectMissing(store, near_miss);
    store.DeleteKey(near_miss);
  }
  EXPECT_EQ(store.Entries(), Sorted({{"Volume", std::string("loud")}, {"abc", 3}}));
}

TYPED_TEST(StoreBehaviourTest, DeleteRemovesOnlyThatKey) {
  KeyValueStore& store = this->store();
  store.SetString("a", "first");
  store.SetInt("b", 2);
  store.SetString("c", "third");

  store.DeleteKey("b");
  ExpectMissing(store, "b");
  ExpectHolds(store, "a", std::string("first"));
  ExpectHolds(store, "c", std::string("third"));

  store.DeleteKey("b");  // deleting again is harmless
  store.DeleteKey("a");
  EXPECT_EQ(store.Entries(), Sorted({{"c", std::string("third")}}));

  // A deleted key comes back fresh, of whichever kind is written now.
  store.SetString("b", "back");
  ExpectHolds(store, "b", std::string("back"));
  EXPECT_EQ(store.Entries(), Sorted({{"b", std::string("back")}, {"c", std::string("third")}}));
}

// Entries come out in the order of the key bytes taken as unsigned, so
// upper case sorts before lower case and UTF-8 after all of ASCII.
TYPED_TEST(StoreBehaviourTest, EntriesAreSortedByKeyBytes) {
  KeyValueStore& store = this->store();
  const std::vector<std::string> written = {"b", "a/b", "é", "a", "", "Z", "ab", "\x7f", "B", "a0", "🎹", "a b"};
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i % 2 == 0) {
      store.SetInt(written[i], static_cast<int>(i));
    } else {
      store.SetString(written[i], "#" + std::to_string(i));
    }
  }
  const std::vector<std::string> sorted = {"", "B", "Z", "a", "a b", "a/b", "a0", "ab", "b", "\x7f", "é", "🎹"};
  std::vector<std::string> listed;
  for (const auto& [key, value] : store.Entries()) {
    listed.push_back(key);
    const auto index = static_cast<std::size_t>(std::find(written.begin(), written.end(), key) - written.begin());
    ASSERT_LT(index, written.size()) << "unexpected key " << key;
    EXPECT_EQ(value, index % 2 == 0 ? Stored(static_cast<int>(index)) : Stored("#" + std::to_string(index)))
        << "key " << key;
  }
  EXPECT_EQ(listed, sorted);
}

// Drives both stores through the same long mix of operations on a small set
// of keys, comparing after every step, to catch interactions the cases above
// do not spell out.
TEST(StoreEquivalenceTest, SqliteMatchesMemoryOverRandomOperations) {
  testutil::TempDir dir;
  SqliteStore sqlite(dir.path() / "store.db");
  MemoryStore memory;
  const std::vector<std::string> keys = {"", "a", "A", "a%", "it's", "音程", std::string("n\0l", 3)};
  const std::vector<std::string> texts = {"", "0", "x", "'; --", "Grüße", std::string(5000, 'w')};
  std::mt19937 random(7);
  auto pick = [&random](const auto& list) { return list[random() % list.size()]; };

  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::string key = pick(keys);
    switch (random() % 4) {
      case 0: {
        const std::string text = pick(texts);
        sqlite.SetString(key, text);
        memory.SetString(key, text);
        break;
      }
      case 1: {
        const int number = static_cast<int>(random() % 7) - 3;
        sqlite.SetInt(key, number);
        memory.SetInt(key, number);
        break;
      }
      case 2:
        sqlite.DeleteKey(key);
        memory.DeleteKey(key);
        break;
      default:
        break;  // a step that only reads
    }
    const std::string probe = pick(keys);
    ASSERT_EQ(sqlite.HasKey(probe), memory.HasKey(probe));
    ASSERT_EQ(sqlite.GetString(probe, "fb"), memory.GetString(probe, "fb"));
    ASSERT_EQ(sqlite.GetInt(probe, 99), memory.GetInt(probe, 99));
    ASSERT_EQ(sqlite.Entries(), memory.Entries());
  }
}

}  // namespace
}  // namespace earwise
