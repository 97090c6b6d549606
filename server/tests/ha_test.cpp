// Failover of the replicated topology (scripts/ha-cluster.sh: etcd, Patroni
// with a synchronous standby, earwise-sync processes behind HAProxy) in the
// middle of a stream of lesson-end writes through HAProxy: the primary is
// killed with kill -9, later switched over cleanly, later one earwise-sync is
// killed. Afterwards every write that was acknowledged is read back from the
// new primary byte for byte, and the figures are printed: writes
// acknowledged and lost, the longest run of refused writes a learner saw
// after each event, and the write rate before and after.
//
// Run through scripts/ha-test.sh (EARWISE_TEST_HA_DIR, EARWISE_TEST_HA_SCRIPT,
// EARWISE_SYNC_BINARY). Skipped when etcd, Patroni or HAProxy cannot start
// on this machine.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <pqxx/pqxx>
#include <unordered_map>
#include <sstream>
#include <thread>
#include <vector>

#include "crypto.hpp"
#include "nodes.hpp"
#include "test_provider.hpp"

namespace earwise::sync {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::TestProvider;
using Clock = std::chrono::steady_clock;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Runs `ha-cluster.sh VERB DIR ARGS`; its exit status, with what it printed.
int cluster(const std::string& verb, std::string& output, const std::string& args = "") {
  const std::string log = env("EARWISE_TEST_HA_DIR") + ".out";
  const std::string command = "bash '" + env("EARWISE_TEST_HA_SCRIPT") + "' " + verb + " '" +
                              env("EARWISE_TEST_HA_DIR") + "' " + args + " >'" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  output = text.str();
  std::remove(log.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct User {
  std::string user_id;
  std::string token;
};

// A lesson-end record of realistic size (130 to 500 bytes), different for
// every write: slot k is user k / 4's node k % 4, and each slot is written
// once, so every acknowledged write can be found again afterwards.
std::string body_of(std::uint32_t slot) {
  const std::size_t pad = 60 + (slot * 2654435761u) % 370;
  return json{{"slot", slot}, {"currentUnlock", slot % 97}, {"allPlayed", std::string(pad, 'a' + slot % 26)}}.dump();
}

struct Attempt {
  std::uint32_t slot;
  int status;  // 0: no answer
  Clock::time_point start;
  Clock::time_point end;
};

// Each writer is a learner's app saving one record after another through
// HAProxy. After a refusal it waits 20 ms (the app's next save comes later;
// this keeps the measured outage exact to about 20 ms) and goes on with the
// next record.
class Writers {
 public:
  Writers(int port, const std::vector<User>& users, int count) : users_(users), logs_(static_cast<std::size_t>(count)) {
    for (auto& log : logs_) threads_.emplace_back([this, port, &log] { run(port, log); });
  }
  ~Writers() { finish(); }

  long long acknowledged() const { return acknowledged_; }
  long long resent() const { return resent_; }
  bool out_of_slots() const { return next_ >= users_.size() * 4; }
  // Waits until n more writes are acknowledged.
  bool acknowledge(long long n, std::chrono::milliseconds limit) {
    const long long target = acknowledged_ + n;
    return wait_until([&] { return acknowledged_ >= target; }, limit);
  }
  void finish() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  const std::vector<std::vector<Attempt>>& logs() const { return logs_; }

 private:
  void run(int port, std::vector<Attempt>& log) {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    // Headers and body leave together, as libcurl sends a small body:
    // HAProxy waits for the whole request before passing it on.
    c.set_tcp_nodelay(true);
    c.set_connection_timeout(2);
    c.set_read_timeout(15);
    while (!stop_) {
      const std::uint32_t slot = next_++;
      if (slot >= users_.size() * 4) return;
      const User& user = users_[slot / 4];
      const std::string path = "/v1/data/" + std::string(kNodeNames[slot % 4]) + "/" + user.user_id;
      const httplib::Headers auth = {{"Authorization", "Bearer " + user.token}};
      const auto start = Clock::now();
      auto res = c.Put(path.c_str(), auth, body_of(slot), "application/json");
      if (!res) {
        // No answer at all: the kept-alive connection was closed under the
        // request (HAProxy closes its side when the server behind it dies).
        // Like libcurl in the app, send it once more on a new connection.
        ++resent_;
        res = c.Put(path.c_str(), auth, body_of(slot), "application/json");
      }
      const int status = res ? res->status : 0;
      log.push_back({slot, status, start, Clock::now()});
      if (status == 204) {
        ++acknowledged_;
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
  }

  const std::vector<User>& users_;
  std::vector<std::vector<Attempt>> logs_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint32_t> next_{0};
  std::atomic<long long> acknowledged_{0};
  std::atomic<long long> resent_{0};
};

// Users and sessions made straight in the database: tens of thousands of
// sign-ins through the providers would take longer than the test.
std::vector<User> make_users(const std::string& db_url, std::size_t count) {
  std::vector<User> users(count);
  std::string ids = "{";
  std::string hashes = "{";
  for (auto& u : users) {
    u.user_id = base64url_encode(random_bytes(16));
    u.token = base64url_encode(random_bytes(32));
    ids += (ids.size() > 1 ? "," : "") + u.user_id;
    hashes += (hashes.size() > 1 ? "," : "") + sha256_hex(u.token);
  }
  ids += "}";
  hashes += "}";
  pqxx::connection c(db_url);
  pqxx::work t(c);
  t.exec_params("INSERT INTO earwise_users (user_id) SELECT unnest($1::text[])", ids);
  t.exec_params("INSERT INTO earwise_sessions (token_hash, user_id, expires_at) "
                "SELECT h, u, now() + interval '1 day' FROM unnest($1::text[], $2::text[]) AS s(h, u)",
                hashes, ids);
  t.commit();
  // Fresh statistics, so the servers' prepared statements are planned for
  // tables of this size (they were prepared when the tables were empty).
  pqxx::nontransaction(c).exec("ANALYZE earwise_users, earwise_sessions");
  return users;
}

struct Event {
  std::string name;
  Clock::time_point at;
  Clock::time_point settled;  // steady again; the rate is measured from here
};

// The longest time one writer kept being refused: from its first refused
// write to the start of its next acknowledged one. Runs are counted under
// the event during which they began.
struct Outage {
  double longest_seconds = 0;
  long long refused = 0;
};

std::vector<Outage> outages(const std::vector<std::vector<Attempt>>& logs, const std::vector<Event>& events) {
  std::vector<Outage> out(events.size() + 1);  // [0]: before the first event
  auto event_of = [&](Clock::time_point t) {
    std::size_t i = 0;
    while (i < events.size() && events[i].at <= t) ++i;
    return i;
  };
  for (const auto& log : logs) {
    std::optional<Clock::time_point> run_start;
    for (const auto& a : log) {
      if (a.status != 204) {
        ++out[event_of(a.start)].refused;
        if (!run_start) run_start = a.start;
        continue;
      }
      if (run_start) {
        auto& o = out[event_of(*run_start)];
        o.longest_seconds = std::max(o.longest_seconds, seconds(a.start - *run_start));
        run_start.reset();
      }
    }
    if (run_start && !log.empty()) {
      auto& o = out[event_of(*run_start)];
      o.longest_seconds = std::max(o.longest_seconds, seconds(log.back().end - *run_start));
    }
  }
  return out;
}

double rate(const std::vector<std::vector<Attempt>>& logs, Clock::time_point from, Clock::time_point to) {
  long long n = 0;
  for (const auto& log : logs) {
    for (const auto& a : log) n += a.status == 204 && a.end >= from && a.end < to ? 1 : 0;
  }
  return static_cast<double>(n) / seconds(to - from);
}

TEST(SyncFailover, NoAcknowledgedWriteIsLostWhenThePrimaryOrAServerDies) {
  if (env("EARWISE_TEST_HA_SCRIPT").empty() || env("EARWISE_TEST_HA_DIR").empty() ||
      env("EARWISE_SYNC_BINARY").empty()) {
    GTEST_SKIP() << "run through server/scripts/ha-test.sh";
  }
  const auto knob = [](const char* name, long fallback) {
    const std::string v = env(name);
    return v.empty() ? fallback : std::atol(v.c_str());
  };
  const auto user_count = static_cast<std::size_t>(knob("EARWISE_HA_USERS", 150000));
  const int writer_count = static_cast<int>(knob("EARWISE_HA_WRITERS", 16));
  const auto steady = std::chrono::seconds(knob("EARWISE_HA_STEADY_SECONDS", 5));

  // The servers are the script's child processes; they sign in with this
  // process's provider.
  TestProvider provider;
  const auto g = provider.google_settings();
  setenv("EARWISE_SYNC_GOOGLE_CLIENT_IDS", g.client_ids[0].c_str(), 1);
  setenv("EARWISE_SYNC_GOOGLE_ISSUERS", g.issuers[0].c_str(), 1);
  setenv("EARWISE_SYNC_GOOGLE_JWKS_URL", g.jwks_url.c_str(), 1);
  std::string out;
  const int started = cluster("start", out);
  if (started == 77) {
    GTEST_SKIP() << "etcd, Patroni or HAProxy cannot start on this machine, so the replicated topology is not "
                    "tested here:\n"
                 << out;
  }
  ASSERT_EQ(started, 0) << out;
  const std::string dir = env("EARWISE_TEST_HA_DIR");
  // EARWISE_HA_LOGS names a directory to keep the members' logs and the
  // writers' log in (times in ms from the first write, slot, status).
  const std::string keep = env("EARWISE_HA_LOGS");
  struct Stop {
    const std::string& dir;
    const std::string& keep;
    ~Stop() {
      if (!keep.empty()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const auto& f : fs::recursive_directory_iterator(dir, ec)) {
          if (f.path().extension() != ".log") continue;
          const auto to = fs::path(keep) / fs::relative(f.path(), dir, ec);
          fs::create_directories(to.parent_path(), ec);
          fs::copy_file(f.path(), to, fs::copy_options::overwrite_existing, ec);
        }
      }
      std::string ignored;
      cluster("stop", ignored);
    }
  } stop{dir, keep};
  const std::string url = first_line(dir + "/url");
  const int port = std::atoi(url.substr(url.rfind(':') + 1).c_str());
  const std::string db_url = first_line(dir + "/db-url");

  // A few users sign in for real, through HAProxy.
  std::vector<User> users;
  auto sign_in = [&](const std::string& subject) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(15);
    auto res = c.Post("/v1/signin",
                      json{{"provider", "google"}, {"token", provider.google_token(provider.google_claims(subject))}}.dump(),
                      "application/json");
    if (!res || res->status != 200) return false;
    const auto body = json::parse(res->body);
    users.push_back({body["user_id"], body["session_token"]});
    return true;
  };
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(sign_in("ha-before-" + std::to_string(i)));
  auto made = make_users(db_url, user_count);
  users.insert(users.end(), made.begin(), made.end());

  // The goals: seconds a learner may be refused for after the event; zero
  // means not a single refused write.
  const struct {
    const char* name;
    const char* verb;
    const char* args;
    double goal_seconds;
  } plan[] = {
      {"killed primary", "kill-primary", "", 10.0},
      {"switchover", "failover", "", 2.0},
      {"killed earwise-sync", "kill-server", "1", 0.0},
  };
  std::vector<Event> events;
  Clock::time_point measured_from;
  Clock::time_point measured_to;
  {
    Writers writers(port, users, writer_count);
    // Warmed up before the rate is measured.
    ASSERT_TRUE(writers.acknowledge(3000, 60s)) << "writes are not being acknowledged";
    measured_from = Clock::now();
    std::this_thread::sleep_for(steady);
    // Each event, then until writes are acknowledged again (bounded), then
    // a steady spell whose rate is the rate after it.
    for (const auto& step : plan) {
      events.push_back({step.name, Clock::now(), {}});
      ASSERT_EQ(cluster(step.verb, out, step.args), 0) << step.name << ": " << out;
      ASSERT_TRUE(writers.acknowledge(100, 60s)) << "no writes acknowledged after the " << step.name;
      events.back().settled = Clock::now();
      // The killed member comes back as a standby of the new primary
      // (rewound), while the writes go on.
      if (std::string(step.verb) == "kill-primary") {
        ASSERT_EQ(cluster("revive", out), 0) << out;
      }
      std::this_thread::sleep_for(steady);
    }
    measured_to = Clock::now();
    writers.finish();
    if (!keep.empty()) {
      std::filesystem::create_directories(keep);
      std::ofstream csv(keep + "/writes.csv");
      const auto origin = measured_from;
      auto ms = [&](Clock::time_point t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t - origin).count(); };
      for (const auto& e : events) csv << "event," << e.name << "," << ms(e.at) << "," << ms(e.settled) << "\n";
      for (std::size_t w = 0; w < writers.logs().size(); ++w) {
        for (const auto& a : writers.logs()[w]) {
          csv << "write," << w << "," << a.slot << "," << a.status << "," << ms(a.start) << "," << ms(a.end) << "\n";
        }
      }
    }
    ASSERT_FALSE(writers.out_of_slots()) << "every slot was written: raise EARWISE_HA_USERS";

    // Every acknowledged write, read back from the new primary byte for
    // byte; a refused one may be there too (its answer was lost), but then
    // exactly as sent; nothing else may be. Each slot is written once.
    enum : std::uint8_t { kUntouched, kAcknowledged, kRefused };
    std::vector<std::uint8_t> outcome(users.size() * 4, kUntouched);
    for (const auto& log : writers.logs()) {
      for (const auto& a : log) outcome[a.slot] = a.status == 204 ? kAcknowledged : kRefused;
    }
    std::unordered_map<std::string, std::uint32_t> user_index;
    for (std::uint32_t i = 0; i < users.size(); ++i) user_index[users[i].user_id] = i;
    std::vector<bool> found(outcome.size(), false);
    long long unexpected = 0, other_text = 0;
    {
      pqxx::connection c(db_url);
      pqxx::nontransaction q(c);
      // In pages, in key order, so the client never holds the whole table.
      std::string after_user, after_node;
      for (;;) {
        const auto rows = q.exec_params(
            "SELECT user_id, node, body::text FROM earwise_nodes WHERE (user_id, node) > ($1, $2) "
            "ORDER BY user_id, node LIMIT 20000",
            after_user, after_node);
        if (rows.empty()) break;
        for (const auto& row : rows) {
          after_user = row[0].as<std::string>();
          after_node = row[1].as<std::string>();
          const auto u = user_index.find(after_user);
          const auto n = std::find(kNodeNames.begin(), kNodeNames.end(), after_node);
          const auto slot = u == user_index.end() || n == kNodeNames.end()
                                ? outcome.size()
                                : static_cast<std::size_t>(u->second) * 4 + static_cast<std::size_t>(n - kNodeNames.begin());
          if (slot == outcome.size() || outcome[slot] == kUntouched) {
            ++unexpected;
            continue;
          }
          if (row[2].as<std::string>() == body_of(static_cast<std::uint32_t>(slot))) {
            found[slot] = true;
          } else {
            ++other_text;
          }
        }
      }
    }
    long long acknowledged = 0, lost = 0, refused = 0, refused_but_stored = 0;
    std::vector<std::string> examples;
    for (std::uint32_t slot = 0; slot < outcome.size(); ++slot) {
      if (outcome[slot] == kAcknowledged) {
        ++acknowledged;
        if (!found[slot]) {
          ++lost;
          if (examples.size() < 10) examples.push_back("slot " + std::to_string(slot));
        }
      } else if (outcome[slot] == kRefused) {
        ++refused;
        refused_but_stored += found[slot] ? 1 : 0;
      }
    }

    // And the read path on the new primary, through HAProxy.
    long long read_mismatches = 0;
    {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(15);
      int checked = 0;
      for (const auto& log : writers.logs()) {
        for (const auto& a : log) {
          if (a.status != 204 || checked >= 200) continue;
          ++checked;
          const User& user = users[a.slot / 4];
          auto res = c.Get(("/v1/data/" + std::string(kNodeNames[a.slot % 4]) + "/" + user.user_id).c_str(),
                           {{"Authorization", "Bearer " + user.token}});
          read_mismatches += res && res->status == 200 && res->body == body_of(a.slot) ? 0 : 1;
        }
      }
    }
    const bool signs_in_after = sign_in("ha-after");

    const auto outs = outages(writers.logs(), events);
    std::printf("\nfailover under load: %d writers, %zu users, through HAProxy in front of the earwise-sync processes\n",
                writer_count, users.size());
    std::printf("  writes acknowledged                    %lld\n", acknowledged);
    std::printf("  writes lost                            %lld (each acknowledged write read back from the new primary, byte for byte)\n", lost);
    std::printf("  writes refused                         %lld (stored anyway, exactly as sent: %lld)\n", refused,
                refused_but_stored);
    std::printf("  refused before any event               %lld\n", outs[0].refused);
    std::printf("  sent again after a dropped connection  %lld\n", writers.resent());
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto& o = outs[i + 1];
      const double g = plan[i].goal_seconds;
      const bool met = g == 0.0 ? o.refused == 0 : o.longest_seconds <= g;
      const std::string goal = g == 0.0 ? "none refused" : "<= " + std::to_string(static_cast<int>(g)) + " s";
      std::printf("  %-22s longest refusal %5.2f s, %lld writes refused (goal %s: %s)\n", events[i].name.c_str(),
                  o.longest_seconds, o.refused, goal.c_str(), met ? "met" : "missed");
    }
    std::printf("  throughput before                      %.0f writes/s\n",
                rate(writers.logs(), measured_from, measured_from + steady));
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto until = i + 1 < events.size() ? events[i + 1].at : measured_to;
      std::printf("  throughput after the %-17s %.0f writes/s\n", events[i].name.c_str(),
                  rate(writers.logs(), events[i].settled, until));
    }
    std::printf("  reads through HAProxy that differ      %lld of 200\n", read_mismatches);
    std::fflush(stdout);

    EXPECT_GT(acknowledged, 0);
    EXPECT_EQ(lost, 0) << "acknowledged writes missing on the new primary, for instance:\n"
                       << [&] {
                            std::string s;
                            for (const auto& e : examples) s += "  " + e + "\n";
                            return s;
                          }();
    EXPECT_EQ(other_text, 0) << "nodes hold text no writer sent there";
    EXPECT_EQ(unexpected, 0) << "rows nobody wrote";
    EXPECT_EQ(read_mismatches, 0);
    EXPECT_TRUE(signs_in_after) << "no sign-in after the failovers";
  }
}

}  // namespace
}  // namespace earwise::sync
