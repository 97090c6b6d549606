// kill -9 of the server, and separately of PostgreSQL, in the middle of a
// stream of writes: afterwards every acknowledged write must be there.
//
// Run through scripts/pg-cluster.sh (EARWISE_TEST_DB_URL, EARWISE_TEST_PG_DIR,
// EARWISE_TEST_PG_SCRIPT) with EARWISE_SYNC_BINARY naming the server.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "crypto.hpp"
#include "nodes.hpp"
#include "pg.hpp"
#include "service.hpp"
#include "test_provider.hpp"

namespace earwise::sync {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::TestProvider;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// The server as a child process, so it can be killed for real.
class ServerProcess {
 public:
  ServerProcess(const TestProvider& provider, int port) : port_(port) {
    const auto g = provider.google_settings();
    vars_ = {
        "EARWISE_SYNC_DB_URL=" + env("EARWISE_TEST_DB_URL"),
        "EARWISE_SYNC_LISTEN=127.0.0.1",
        "EARWISE_SYNC_PORT=" + std::to_string(port),
        "EARWISE_SYNC_THREADS=16",
        "EARWISE_SYNC_DB_POOL=8",
        "EARWISE_SYNC_GOOGLE_CLIENT_IDS=" + g.client_ids[0],
        "EARWISE_SYNC_GOOGLE_ISSUERS=" + g.issuers[0],
        "EARWISE_SYNC_GOOGLE_JWKS_URL=" + g.jwks_url,
        "PATH=" + env("PATH"),
        // The child is killed on purpose; its leak report would be noise.
        "ASAN_OPTIONS=detect_leaks=0",
    };
  }
  ~ServerProcess() { stop(); }

  // Sets (or replaces) one of the server's variables.
  void set(const std::string& name, const std::string& value) {
    std::erase_if(vars_, [&](const std::string& v) { return v.rfind(name + "=", 0) == 0; });
    vars_.push_back(name + "=" + value);
  }
  // Starts the server with this file limit and its log in this file.
  void limit_files(rlim_t soft, rlim_t hard) { files_ = rlimit{soft, hard}; }
  void log_to(std::string path) { log_ = std::move(path); }
  pid_t pid() const { return pid_; }

  void start() {
    std::vector<char*> envp;
    for (auto& v : vars_) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string binary = env("EARWISE_SYNC_BINARY");
    pid_ = fork();
    if (pid_ == 0) {
      if (files_.rlim_max != 0) setrlimit(RLIMIT_NOFILE, &files_);
      if (!log_.empty()) {
        const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) dup2(fd, 2);
      }
      char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
      execve(binary.c_str(), argv, envp.data());
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(wait_until(
        [&] {
          httplib::Client c("127.0.0.1", port_);
          c.set_connection_timeout(1);
          auto res = c.Get("/healthz");
          return res && res->status == 200;
        },
        30s))
        << "the server did not come up";
  }
  void kill9() {
    ASSERT_GT(pid_, 0);
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait_until([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  int port_;
  std::vector<std::string> vars_;
  rlimit files_{0, 0};
  std::string log_;
  pid_t pid_ = -1;
};

struct NodeLog {
  long long last_acked = -1;
  long long last_attempted = -1;
};

// One writer per user, writing its nodes in turn with a rising sequence number.
class Writer {
 public:
  Writer(int port, std::string user_id, std::string token)
      : port_(port), user_id_(std::move(user_id)), token_(std::move(token)) {}

  void run(const std::atomic<bool>& stop, std::atomic<long long>& acked) {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(1);
    c.set_read_timeout(3);
    const httplib::Headers auth = {{"Authorization", "Bearer " + token_}};
    for (; !stop; ++seq_) {
      const auto n = static_cast<std::size_t>(seq_ % 4);
      logs_[n].last_attempted = seq_;
      const std::string body = json{{"seq", seq_}, {"pad", std::string(200, 'x')}}.dump();
      auto res = c.Put(("/v1/data/" + std::string(kNodeNames[n]) + "/" + user_id_).c_str(), auth, body,
                       "application/json");
      if (res && res->status == 204) {
        logs_[n].last_acked = seq_;
        ++acked;
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
  }

  const std::string& user_id() const { return user_id_; }
  const NodeLog& log(std::size_t n) const { return logs_[n]; }

 private:
  int port_;
  std::string user_id_;
  std::string token_;
  long long seq_ = 0;
  NodeLog logs_[4];
};

// Runs the writers until stopped.
class WriteStream {
 public:
  explicit WriteStream(std::vector<std::unique_ptr<Writer>>& writers) {
    for (auto& w : writers) threads_.emplace_back([this, w = w.get()] { w->run(stop_, acked_); });
  }
  ~WriteStream() { finish(); }
  // Waits until n more writes are acknowledged.
  bool acknowledged(long long n) {
    const long long target = acked_ + n;
    return wait_until([&] { return acked_ >= target; }, 30s);
  }
  void finish() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long long> acked_{0};
  std::vector<std::thread> threads_;
};

// Reads every node straight from PostgreSQL: each must hold the last write
// acknowledged to its writer or a later one (whose answer was lost in the
// kill), never an earlier one.
void expect_acknowledged_writes_present(const std::vector<std::unique_ptr<Writer>>& writers, const char* after) {
  pqxx::connection c(env("EARWISE_TEST_DB_URL"));
  pqxx::nontransaction q(c);
  for (const auto& w : writers) {
    for (std::size_t n = 0; n < 4; ++n) {
      const auto& log = w->log(n);
      if (log.last_acked < 0) continue;
      const auto rows = q.exec_params("SELECT body::text FROM earwise_nodes WHERE user_id = $1 AND node = $2",
                                      w->user_id(), std::string(kNodeNames[n]));
      ASSERT_EQ(rows.size(), 1u) << "acknowledged node missing after " << after;
      const auto seq = json::parse(rows[0][0].as<std::string>())["seq"].get<long long>();
      EXPECT_GE(seq, log.last_acked) << kNodeNames[n] << " after " << after;
      EXPECT_LE(seq, log.last_attempted) << kNodeNames[n] << " after " << after;
    }
  }
}

TEST(SyncDurability, AcknowledgedWritesSurviveKillingTheServerAndTheDatabase) {
  if (env("EARWISE_TEST_DB_URL").empty() || env("EARWISE_SYNC_BINARY").empty()) {
    GTEST_SKIP() << "run through scripts/pg-cluster.sh with EARWISE_SYNC_BINARY set";
  }
  TestProvider provider;
  const int port = free_port();
  ServerProcess server(provider, port);
  server.start();

  std::vector<std::unique_ptr<Writer>> writers;
  for (int i = 0; i < 4; ++i) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10);
    const auto subject = "durable-" + std::to_string(i) + "-" + base64url_encode(random_bytes(6));
    auto res = c.Post("/v1/signin",
                      json{{"provider", "google"}, {"token", provider.google_token(provider.google_claims(subject))}}.dump(),
                      "application/json");
    ASSERT_TRUE(res && res->status == 200);
    const auto body = json::parse(res->body);
    writers.push_back(std::make_unique<Writer>(port, body["user_id"], body["session_token"]));
  }

  // Each kill lands while writes are in flight. The nodes are checked before
  // the writers go on, so a lost write cannot be hidden by a later one.
  {
    WriteStream stream(writers);
    ASSERT_TRUE(stream.acknowledged(100)) << "writes are not being acknowledged";
    server.kill9();
    stream.finish();
  }
  expect_acknowledged_writes_present(writers, "killing the server");
  server.start();

  const std::string pg_script = env("EARWISE_TEST_PG_SCRIPT");
  const std::string pg_dir = env("EARWISE_TEST_PG_DIR");
  {
    WriteStream stream(writers);
    ASSERT_TRUE(stream.acknowledged(100)) << "no writes acknowledged after the server restarted";
    ASSERT_EQ(std::system(("bash '" + pg_script + "' crash '" + pg_dir + "'").c_str()), 0);
    std::this_thread::sleep_for(100ms);
    stream.finish();
  }
  ASSERT_EQ(std::system(("bash '" + pg_script + "' restart '" + pg_dir + "'").c_str()), 0);
  expect_acknowledged_writes_present(writers, "killing PostgreSQL");

  // The running server finds the restarted database by itself.
  {
    WriteStream stream(writers);
    EXPECT_TRUE(stream.acknowledged(100)) << "no writes acknowledged after PostgreSQL restarted";
  }
  expect_acknowledged_writes_present(writers, "the database came back");
  server.stop();
}

// SIGSTOP of PostgreSQL: the database takes connections and never answers.
// Every request must still be answered, with 503 and Retry-After, within the
// database timeout, and the server must recover by itself once it thaws.
class FrozenDatabase {
 public:
  FrozenDatabase() { frozen_ = run("freeze"); }
  ~FrozenDatabase() { thaw(); }
  bool frozen() const { return frozen_; }
  void thaw() {
    if (frozen_) run("thaw");
    frozen_ = false;
  }

 private:
  static bool run(const char* what) {
    return std::system(("bash '" + env("EARWISE_TEST_PG_SCRIPT") + "' " + what + " '" + env("EARWISE_TEST_PG_DIR") + "'").c_str()) == 0;
  }
  bool frozen_ = false;
};

// A server in this process, stopped when the test ends, with one user
// signed in (its scoredata node and session header).
class LocalServer {
 public:
  explicit LocalServer(std::chrono::seconds db_timeout)
      : server_(settings(provider_, db_timeout)), port_(server_.bind()), serving_([this] { server_.serve(); }) {}
  ~LocalServer() {
    server_.stop();
    serving_.join();
  }

  const TestProvider& provider() const { return provider_; }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(2);
    c.set_read_timeout(10);
    return c;
  }
  httplib::Result sign_in(const std::string& subject) const {
    return client().Post("/v1/signin",
                         json{{"provider", "google"}, {"token", provider_.google_token(provider_.google_claims(subject))}}.dump(),
                         "application/json");
  }
  // Signs the test's user in; false when that failed.
  bool sign_in_user() {
    auto res = sign_in("local-user");
    if (!res || res->status != 200) return false;
    const auto body = json::parse(res->body);
    node = "/v1/data/scoredata/" + body["user_id"].get<std::string>();
    auth = {{"Authorization", "Bearer " + body["session_token"].get<std::string>()}};
    return true;
  }
  httplib::Result put(const std::string& body) const { return client().Put(node.c_str(), auth, body, "application/json"); }
  httplib::Result get() const { return client().Get(node.c_str(), auth); }
  int status(const httplib::Result& res) const { return res ? res->status : 0; }

  std::string node;
  httplib::Headers auth;

 private:
  static Settings settings(const TestProvider& provider, std::chrono::seconds db_timeout) {
    Settings s;
    s.port = 0;
    s.db_url = env("EARWISE_TEST_DB_URL");
    s.db_pool = 4;
    s.threads = 2;
    s.db_timeout = db_timeout;
    s.google = provider.google_settings();
    return s;
  }

  TestProvider provider_;
  SyncServer server_;
  int port_;
  std::thread serving_;
};

TEST(SyncOutage, AFrozenDatabaseIsAnswered503WithinTheBound) {
  if (env("EARWISE_TEST_DB_URL").empty()) GTEST_SKIP() << "run through scripts/pg-cluster.sh";
  LocalServer server(1s);
  const auto& provider = server.provider();
  auto client = [&] { return server.client(); };
  ASSERT_TRUE(server.sign_in_user());
  const std::string node = server.node;
  const httplib::Headers auth = server.auth;
  ASSERT_EQ(server.status(server.put(R"({"before":1})")), 204);

  FrozenDatabase frozen;
  ASSERT_TRUE(frozen.frozen());
  // Two rounds: the first finds the pooled connections hanging, the second
  // has to connect anew to the frozen server.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::future<std::pair<int, std::string>>> calls;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 12; ++i) {
      calls.push_back(std::async(std::launch::async, [&, i] {
        auto c = client();
        auto res = [&] {
          switch (i % 4) {
            case 0: return c.Get(node.c_str(), auth);
            case 1: return c.Put(node.c_str(), auth, R"({"during":1})", "application/json");
            case 2: return c.Get("/healthz");
            default:
              return c.Post("/v1/signin",
                            json{{"provider", "google"}, {"token", provider.google_token(provider.google_claims("frozen"))}}.dump(),
                            "application/json");
          }
        }();
        if (!res) return std::pair<int, std::string>{0, ""};
        return std::pair{res->status, res->get_header_value("Retry-After")};
      }));
    }
    for (auto& call : calls) {
      const auto [status, retry_after] = call.get();
      EXPECT_EQ(status, 503) << "round " << round;
      EXPECT_EQ(retry_after, "1") << "round " << round;
    }
    // Each call waits at most the database timeout (1 s), plus slack for a
    // loaded machine; they used to wait until the database thawed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "round " << round;
  }

  frozen.thaw();
  EXPECT_TRUE(wait_until(
      [&] {
        auto res = client().Put(node.c_str(), auth, R"({"after":1})", "application/json");
        return res && res->status == 204;
      },
      20s))
      << "the server did not recover once the database thawed";
  // A write given up on (503) may still land: its statement was sent before
  // the freeze, and the backend that holds it runs it once it thaws. Let
  // those finish before the last write, whose text must then be the one kept.
  EXPECT_TRUE(wait_until(
      [&] {
        pqxx::connection c(env("EARWISE_TEST_DB_URL"));
        pqxx::nontransaction q(c);
        return q.exec("SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend' "
                      "AND state = 'active' AND pid <> pg_backend_pid()")[0][0]
                   .as<int>() == 0;
      },
      20s));
  ASSERT_EQ(client().Put(node.c_str(), auth, R"({"after":1})", "application/json")->status, 204);
  auto read = client().Get(node.c_str(), auth);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->body, R"({"after":1})");
}

// PostgreSQL gone (killed, or a failover under way): every call is answered
// 503 with Retry-After at once, not after the database timeout, and the
// server finds the database again within moments of its return.
TEST(SyncOutage, ADeadDatabaseIsAnswered503AtOnceAndFoundAgain) {
  if (env("EARWISE_TEST_DB_URL").empty()) GTEST_SKIP() << "run through scripts/pg-cluster.sh";
  LocalServer server(5s);
  ASSERT_TRUE(server.sign_in_user());
  ASSERT_EQ(server.status(server.put(R"({"before":1})")), 204);
  const std::string pg = "bash '" + env("EARWISE_TEST_PG_SCRIPT") + "' %s '" + env("EARWISE_TEST_PG_DIR") + "'";
  auto pg_cluster = [&](const char* what) {
    std::string command = pg;
    command.replace(command.find("%s"), 2, what);
    return std::system(command.c_str()) == 0;
  };
  ASSERT_TRUE(pg_cluster("crash"));
  struct Restart {
    std::function<bool(const char*)> run;
    bool done = false;
    ~Restart() {
      if (!done) run("restart");
    }
  } restart{pg_cluster};
  // The first calls find the connections broken, the later ones a database
  // that refuses connections (and the pause after a failed connect).
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const auto start = std::chrono::steady_clock::now();
    auto res = i % 2 == 0 ? server.put(R"({"during":1})") : server.get();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->get_header_value("Retry-After"), "1");
    // Well under the database timeout of 5 s, which a wait that missed its
    // answer would last.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
  ASSERT_TRUE(pg_cluster("restart"));
  restart.done = true;
  EXPECT_TRUE(wait_until([&] { return server.status(server.put(R"({"after":1})")) == 204; }, 5s));
}

// A setting of the whole cluster (ALTER SYSTEM and a reload), put back when
// the test ends.
class ClusterSetting {
 public:
  ClusterSetting(std::string name, const std::string& value) : name_(std::move(name)) {
    pqxx::connection c(env("EARWISE_TEST_DB_URL"));
    pqxx::nontransaction q(c);
    q.exec("ALTER SYSTEM SET " + name_ + " = " + q.quote(value));
    q.exec("SELECT pg_reload_conf()");
  }
  ~ClusterSetting() {
    pqxx::connection c(env("EARWISE_TEST_DB_URL"));
    pqxx::nontransaction q(c);
    q.exec("ALTER SYSTEM RESET " + name_);
    q.exec("SELECT pg_reload_conf()");
  }

 private:
  std::string name_;
};

// What a load balancer meets during a switchover, or an operator's
// read-only switch: a database that answers but takes no writes. Writes are
// 503 (try again), not 500; reads go on; /healthz says the process cannot
// write, so the load balancer sends its traffic elsewhere.
TEST(SyncOutage, ADatabaseThatTakesNoWritesIsAnswered503AndReportedUnhealthy) {
  if (env("EARWISE_TEST_DB_URL").empty()) GTEST_SKIP() << "run through scripts/pg-cluster.sh";
  LocalServer server(2s);
  ASSERT_TRUE(server.sign_in_user());
  ASSERT_EQ(server.status(server.put(R"({"before":1})")), 204);
  ASSERT_EQ(server.status(server.client().Get("/healthz")), 200);
  {
    ClusterSetting read_only("default_transaction_read_only", "on");
    // Backends take the new default when they next wait for a statement.
    int status = 0;
    std::string stored = R"({"before":1})";
    ASSERT_TRUE(wait_until(
        [&] {
          status = server.status(server.put(R"({"during":1})"));
          if (status == 204) stored = R"({"during":1})";
          return status != 204;
        },
        10s));
    EXPECT_EQ(status, 503);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      auto res = server.put(R"({"during":2})");
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 503);
      EXPECT_EQ(res->get_header_value("Retry-After"), "1");
      auto read = server.get();
      ASSERT_TRUE(read);
      EXPECT_EQ(read->status, 200);
      EXPECT_EQ(read->body, stored);
      EXPECT_EQ(server.status(server.client().Get("/healthz")), 503);
    }
  }
  EXPECT_TRUE(wait_until([&] { return server.status(server.put(R"({"after":1})")) == 204; }, 10s));
  EXPECT_EQ(server.status(server.client().Get("/healthz")), 200);
}

// PostgreSQL reports a commit whose wait for the synchronous standby was
// cancelled (pg_cancel_backend, a tool that kills long queries) as a success
// with a warning: the write is then on the primary alone, and a failover
// would lose it. Such a write must not be acknowledged, on the write path
// (pipelined, committed at the sync) nor on a sign-in (an explicit COMMIT).
TEST(SyncDurability, ACommitTheStandbyNeverConfirmedIsNotAcknowledged) {
  if (env("EARWISE_TEST_DB_URL").empty()) GTEST_SKIP() << "run through scripts/pg-cluster.sh";
  LocalServer server(5s);
  ASSERT_TRUE(server.sign_in_user());
  ASSERT_EQ(server.status(server.put(R"({"before":1})")), 204);

  // A standby that never comes: every commit waits for it.
  ClusterSetting no_standby("synchronous_standby_names", "nobody");
  pqxx::connection admin(env("EARWISE_TEST_DB_URL"));
  pqxx::nontransaction q(admin);
  // Cancels whatever waits for the standby, once something does; false
  // when nothing came to wait within the limit.
  auto cancel_waiting_commits = [&] {
    return wait_until(
        [&] {
          return q.exec("SELECT count(pg_cancel_backend(pid)) FROM pg_stat_activity WHERE wait_event = 'SyncRep'")[0][0]
                     .as<int>() > 0;
        },
        4s);
  };
  const struct {
    const char* what;
    std::function<httplib::Result()> call;
  } cases[] = {
      {"node write", [&] { return server.put(R"({"unconfirmed":1})"); }},
      {"sign-in", [&] { return server.sign_in("unconfirmed-user"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = std::async(std::launch::async, c.call);
    ASSERT_TRUE(cancel_waiting_commits()) << "the commit did not wait for the standby";
    auto res = answer.get();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->get_header_value("Retry-After"), "1");
  }
}

// The read pipeline on a loop of its own, against the test cluster, with
// statements that also write and sleep, so that what one sync reports can
// be seen statement by statement.
class PipelineRig {
 public:
  struct Statement {
    const char* name;
    std::string param;
    std::chrono::milliseconds timeout = 10s;
  };

  PipelineRig()
      : connector_(1),
        target_(env("EARWISE_TEST_DB_URL"), connector_, 2),
        pipeline_(loop_, target_,
                  "PREPARE probe AS SELECT $1::text;"
                  "PREPARE touch AS INSERT INTO earwise_pipeline_probe VALUES ($1) RETURNING v;"
                  "PREPARE nap AS SELECT pg_sleep($1::float8)::text;"
                  "PREPARE setting AS SELECT current_setting($1);"
                  "PREPARE backend AS SELECT pg_backend_pid()::text || $1;"),
        work_(boost::asio::make_work_guard(loop_)),
        thread_([this] { loop_.run(); }) {}
  ~PipelineRig() {
    work_.reset();
    loop_.stop();
    thread_.join();
  }

  // Sends the statements in one turn of the loop, so that they share one
  // sync; each answer is "ok <text>", "sql <state>", "unavailable", "timed
  // out" or "lost".
  std::vector<std::future<std::string>> send(const std::vector<Statement>& statements) {
    std::promise<std::vector<std::future<std::string>>> spawned;
    boost::asio::post(loop_, [&] {
      std::vector<std::future<std::string>> answers;
      for (const auto& s : statements) answers.push_back(boost::asio::co_spawn(loop_, one(s), boost::asio::use_future));
      spawned.set_value(std::move(answers));
    });
    return spawned.get_future().get();
  }
  std::vector<std::string> together(const std::vector<Statement>& statements) {
    std::vector<std::string> answers;
    for (auto& f : send(statements)) answers.push_back(f.get());
    return answers;
  }

 private:
  boost::asio::awaitable<std::string> one(Statement s) {
    try {
      const auto r = co_await pipeline_.prepared(s.name, Clock::now() + s.timeout, s.param);
      co_return "ok " + (r.rows() > 0 ? r.text(0, 0) : std::string());
    } catch (const SqlError& e) {
      co_return "sql " + e.sqlstate;
    } catch (const ConnectionLost& e) {
      co_return e.timed_out ? "timed out" : "lost";
    } catch (const StoreUnavailable&) {
      co_return "unavailable";
    }
  }

  boost::asio::io_context loop_;
  boost::asio::thread_pool connector_;
  PgTarget target_;
  PgPipeline pipeline_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

// The single statements of one turn of the loop share one sync, and the
// sync is where their implicit transaction commits: each statement must
// learn how its segment ended, not only the one that caused it.
TEST(SyncDurability, EveryStatementOfASharedSyncLearnsHowItsSegmentEnded) {
  if (env("EARWISE_TEST_DB_URL").empty()) GTEST_SKIP() << "run through scripts/pg-cluster.sh";
  {
    pqxx::connection c(env("EARWISE_TEST_DB_URL"));
    pqxx::nontransaction q(c);
    q.exec("CREATE TABLE IF NOT EXISTS earwise_pipeline_probe (v text)");
  }
  PipelineRig rig;
  auto backend = [&] { return rig.together({{"backend", ""}}).front(); };
  std::string before = backend();
  ASSERT_EQ(before.rfind("ok ", 0), 0u) << before;

  const struct {
    const char* what;
    const char* setting;  // a setting of the whole cluster during the case
    const char* value;
    bool cancel_commit_waits;
    std::vector<PipelineRig::Statement> statements;
    std::vector<std::string> expected;
    bool new_connection;  // the connection was given up
  } cases[] = {
      {"a commit the synchronous standby never confirmed (a warning with the sync)", "synchronous_standby_names",
       "nobody", true, {{"probe", "a"}, {"touch", "x"}, {"probe", "b"}}, {"unavailable", "unavailable", "unavailable"},
       false},
      {"a database that takes no writes", "default_transaction_read_only", "on", false,
       {{"probe", "a"}, {"touch", "y"}, {"probe", "b"}}, {"ok a", "sql 25006", "ok b"}, true},
      {"another statement of the segment fails", nullptr, nullptr, false,
       {{"probe", "a"}, {"setting", "earwise.missing"}, {"probe", "b"}}, {"ok a", "sql 42704", "ok b"}, false},
      {"the deadline of one statement passes while another hangs", nullptr, nullptr, false,
       {{"nap", "5"}, {"probe", "a", 300ms}}, {"timed out", "timed out"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ClusterSetting> setting;
    if (c.setting != nullptr) {
      setting.emplace(c.setting, c.value);
      // A backend takes a reloaded setting when it reads its next statement.
      ASSERT_TRUE(wait_until([&] { return rig.together({{"setting", c.setting}}).front() == std::string("ok ") + c.value; },
                             10s));
    }
    const auto start = std::chrono::steady_clock::now();
    auto answers = rig.send(c.statements);
    if (c.cancel_commit_waits) {
      pqxx::connection admin(env("EARWISE_TEST_DB_URL"));
      pqxx::nontransaction q(admin);
      EXPECT_TRUE(wait_until(
          [&] {
            return q.exec("SELECT count(pg_cancel_backend(pid)) FROM pg_stat_activity WHERE wait_event = 'SyncRep'")[0][0]
                       .as<int>() > 0;
          },
          4s))
          << "the commit did not wait for the standby";
    }
    std::vector<std::string> got;
    for (auto& a : answers) got.push_back(a.get());
    EXPECT_EQ(got, c.expected);
    // Answered at the first deadline, not after the sleep of 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    setting.reset();
    const std::string after = backend();
    if (c.new_connection) {
      EXPECT_NE(after, before);
    }
    before = after;
  }
}

// Clients that connect and then trickle a request a byte every 100 ms, or
// send nothing at all, and connect again whenever the server closes them:
// each holds a descriptor of the server for as long as the server lets it.
class Flood {
 public:
  Flood(int port, int clients) : endpoint_(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)) {
    for (int i = 0; i < clients; ++i) boost::asio::co_spawn(io_, client(i % 2 == 0), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Flood() {
    stop_ = true;
    io_.stop();  // clients still connecting are dropped with the io_context
    thread_.join();
  }
  long connections() const { return connections_; }

 private:
  boost::asio::awaitable<void> client(bool trickle) {
    namespace asio = boost::asio;
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(1000, 'a');
    asio::steady_timer timer(io_);
    boost::system::error_code ec;
    boost::system::error_code ignored;
    while (!stop_) {
      asio::ip::tcp::socket socket(io_);
      co_await socket.async_connect(endpoint_, asio::redirect_error(asio::use_awaitable, ec));
      ++connections_;
      socket.non_blocking(true, ec);
      for (std::size_t at = 0; !ec && !stop_; ++at) {
        if (trickle) co_await asio::async_write(socket, asio::buffer(&request[at % request.size()], 1),
                                                asio::redirect_error(asio::use_awaitable, ec));
        char c;
        socket.read_some(asio::buffer(&c, 1), ec);  // the end, when the server has closed it
        if (ec == asio::error::would_block) ec = {};
        timer.expires_after(100ms);
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      }
      timer.expires_after(100ms);
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
  }

  boost::asio::io_context io_{1};
  boost::asio::ip::tcp::endpoint endpoint_;
  std::atomic<bool> stop_{false};
  std::atomic<long> connections_{0};
  std::thread thread_;
};

// The soft limit on open files of a process, from /proc.
long soft_file_limit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (line.rfind("Max open files", 0) == 0) return std::atol(line.c_str() + 26);
  }
  return -1;
}

TEST(SyncFlood, ReconnectingSlowClientsPastTheFileLimitHoldNoCallUp) {
  if (env("EARWISE_TEST_DB_URL").empty() || env("EARWISE_SYNC_BINARY").empty()) {
    GTEST_SKIP() << "run through scripts/pg-cluster.sh with EARWISE_SYNC_BINARY set";
  }
  // The flood outnumbers the server's file limit (a small one, set for the
  // test, as 22,000 clients would a limit of 20,000) two and a half times.
  constexpr rlim_t kSoft = 200;
  constexpr rlim_t kHard = 400;
  constexpr int kClients = 1000;
  rlimit own{};
  getrlimit(RLIMIT_NOFILE, &own);
  if (own.rlim_cur < kClients + 200) {
    own.rlim_cur = std::min<rlim_t>(own.rlim_max, kClients + 200);
    setrlimit(RLIMIT_NOFILE, &own);
  }
  ASSERT_GE(own.rlim_cur, static_cast<rlim_t>(kClients + 200)) << "this process may not open enough sockets";

  TestProvider provider;
  const int port = free_port();
  ServerProcess server(provider, port);
  server.set("EARWISE_SYNC_THREADS", "2");
  server.set("EARWISE_SYNC_DB_POOL", "4");
  const std::string log = std::filesystem::temp_directory_path() / ("earwise-flood-" + base64url_encode(random_bytes(6)) + ".log");
  server.log_to(log);
  server.limit_files(kSoft, kHard);
  server.start();
  EXPECT_EQ(soft_file_limit(server.pid()), static_cast<long>(kHard)) << "the soft file limit was not raised";

  std::vector<std::chrono::milliseconds> health;
  std::vector<std::chrono::milliseconds> signin;
  int failed = 0;
  long flood_connections = 0;
  {
    Flood flood(port, kClients);
    std::this_thread::sleep_for(1s);
    for (int i = 0; i < 20; ++i) {
      auto timed = [&](auto call, std::vector<std::chrono::milliseconds>& into) {
        // A call that is held up waits for ever (the flood starved accept
        // before); a slow one on a loaded machine is a figure for the bench
        // (server/scripts/bench.sh), not a failure, hence the long limit.
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(15);
        c.set_read_timeout(15);
        const auto start = std::chrono::steady_clock::now();
        auto res = call(c);
        into.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
        if (!res || res->status != 200) ++failed;
      };
      timed([](httplib::Client& c) { return c.Get("/healthz"); }, health);
      const auto token = provider.google_token(provider.google_claims("flood-" + std::to_string(i)));
      timed([&](httplib::Client& c) {
        return c.Post("/v1/signin", json{{"provider", "google"}, {"token", token}}.dump(), "application/json");
      }, signin);
      std::this_thread::sleep_for(100ms);
    }
    flood_connections = flood.connections();
  }
  server.stop();
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  std::filesystem::remove(log);

  std::printf("flood: %ld connections; slowest /healthz %lld ms, sign-in %lld ms\n", flood_connections,
              static_cast<long long>(std::max_element(health.begin(), health.end())->count()),
              static_cast<long long>(std::max_element(signin.begin(), signin.end())->count()));
  EXPECT_GT(flood_connections, kClients) << "the flood never got in";
  EXPECT_EQ(failed, 0) << "calls that got no answer within 15 s under the flood";
  EXPECT_EQ(text.str().find("Too many open files"), std::string::npos) << text.str().substr(0, 2000);
}

}  // namespace
}  // namespace earwise::sync
