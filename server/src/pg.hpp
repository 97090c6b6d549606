#pragma once
// PostgreSQL on the event loop: libpq connections driven without blocking by
// the same io_context that serves the HTTP connections, and a small pool of
// them per loop. Every wait has a deadline: a database that stops answering
// costs a request at most its deadline, never a thread.
#include <libpq-fe.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace earwise::sync {

using Clock = std::chrono::steady_clock;

// The database could not be reached or did not answer in time; the request
// may be retried.
struct StoreUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// PostgreSQL answered with an error.
struct SqlError : std::runtime_error {
  SqlError(std::string state, const std::string& message) : std::runtime_error(message), sqlstate(std::move(state)) {}
  std::string sqlstate;
};

// The connection broke (or was given up after its deadline).
struct ConnectionLost : std::runtime_error {
  ConnectionLost(const std::string& message, bool timed_out) : std::runtime_error(message), timed_out(timed_out) {}
  bool timed_out;
};

class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(PGresult* r) : r_(r, &PQclear) {}
  int rows() const { return r_ ? PQntuples(r_.get()) : 0; }
  bool is_null(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_.get(), row, col), static_cast<std::size_t>(PQgetlength(r_.get(), row, col)));
  }
  long long affected_rows() const;

 private:
  std::shared_ptr<PGresult> r_;
};

// Where one loop's connections go: the connection string (one host, or
// several for a replicated cluster, with target_session_attrs=read-write so
// that only the writable primary is kept), the helper threads that connect,
// and a pause after a failed connect. While the database is away (a
// failover in progress, a restart) requests are answered 503 at once
// instead of each trying to connect; the pause grows from 100 ms to at most
// 250 ms, so a new primary is found within a quarter second of taking
// writes, and a loop tries at most four connects a second meanwhile.
// Only its loop touches it.
class PgTarget {
 public:
  PgTarget(std::string conninfo, boost::asio::thread_pool& connector, int connect_timeout_seconds)
      : conninfo_(std::move(conninfo)), connector_(connector), connect_timeout_(connect_timeout_seconds) {}

  const std::string& conninfo() const { return conninfo_; }
  boost::asio::thread_pool& connector() { return connector_; }
  int connect_timeout() const { return connect_timeout_; }

  bool may_connect() const { return Clock::now() >= retry_at_; }
  void connect_failed();
  void connect_succeeded() {
    pause_ = {};
    retry_at_ = {};
  }

  static constexpr std::chrono::milliseconds kFirstPause{100};
  static constexpr std::chrono::milliseconds kLongestPause{250};

 private:
  std::string conninfo_;
  boost::asio::thread_pool& connector_;
  int connect_timeout_;
  std::chrono::milliseconds pause_{0};
  Clock::time_point retry_at_{};
};

// One libpq connection owned by one loop. Not thread-safe: only its loop
// touches it.
class PgConnection {
 public:
  explicit PgConnection(boost::asio::io_context& loop);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  bool open() const { return conn_ != nullptr; }
  // Open and outside any transaction: safe to hand to the next request.
  bool idle() const;
  // Takes over a connection made elsewhere (blocking, on a helper thread).
  void adopt(PGconn* conn);
  void close();

  // Runs SQL text (may hold several statements; no parameters).
  boost::asio::awaitable<PgResult> query(const char* sql, Clock::time_point deadline);
  // Runs a statement prepared on this connection. Parameters are text; none
  // may contain a NUL byte (libpq would silently cut it there).
  template <class... Params>
  boost::asio::awaitable<PgResult> prepared(const char* name, Clock::time_point deadline, const Params&... params) {
    return run_prepared(name, std::vector<std::string>{std::string(params)...}, deadline);
  }

  bool set_up = false;  // session settings and prepared statements are in place

  // Warnings PostgreSQL sent on this connection so far. A commit that comes
  // with one may not be where it should be: PostgreSQL reports a commit
  // whose wait for the synchronous standby was cancelled as a success with
  // a warning, although only the primary has it.
  std::uint64_t warnings() const { return warnings_; }

 private:
  friend class PgPipeline;
  static void on_notice(void* self, const PGresult* notice);
  boost::asio::awaitable<PgResult> run_prepared(const char* name, std::vector<std::string> params,
                                                Clock::time_point deadline);
  boost::asio::awaitable<PgResult> results();
  boost::asio::awaitable<void> wait(bool for_write);
  void arm(Clock::time_point deadline);
  [[noreturn]] void lost(const char* what);

  boost::asio::io_context& loop_;
  PGconn* conn_ = nullptr;
  boost::asio::posix::stream_descriptor socket_;
  boost::asio::steady_timer deadline_;
  std::uint64_t op_ = 0;  // tells a late deadline of an earlier statement from the current one
  bool timed_out_ = false;
  std::uint64_t warnings_ = 0;
};

// A fixed number of connection slots for one loop. A request waits for a
// free connection until its deadline; broken connections are made again on
// demand, on a helper thread so name lookups and handshakes never block the
// loop.
class PgPool {
 public:
  PgPool(boost::asio::io_context& loop, PgTarget& target, int size);
  ~PgPool();
  PgPool(const PgPool&) = delete;
  PgPool& operator=(const PgPool&) = delete;

  // Opens every connection now, so the first requests do not wait for them.
  void warm_up();
  boost::asio::awaitable<PgConnection*> acquire(Clock::time_point deadline);
  // Gives the connection back; a connection whose state is unknown (an error
  // inside a transaction, a timeout) is closed instead of reused.
  void release(PgConnection* c, bool reusable);
  // After a connection broke the others most likely did too (the database
  // restarted): drop the idle ones so the next requests connect afresh.
  void close_idle();

 private:
  struct Slot {
    std::unique_ptr<PgConnection> conn;
    bool busy = false;
    bool connecting = false;
  };
  struct Waiter {
    boost::asio::steady_timer timer;
    PgConnection* conn = nullptr;
    bool failed = false;
  };
  void connect(Slot& slot);
  void connected(Slot& slot, PGconn* conn);
  void hand_over(Slot& slot);
  void connect_for_waiters();

  void fail_waiters();

  boost::asio::io_context& loop_;
  PgTarget& target_;
  std::vector<Slot> slots_;
  std::deque<Waiter*> waiters_;
};

// The text parameters of a statement.
template <class... Params>
std::vector<std::string> statement_params(const Params&... params) {
  return std::vector<std::string>{std::string(params)...};
}

// What one statement of a pipeline came to.
struct StatementOutcome {
  PgResult result;
  bool failed = false;   // PostgreSQL answered with an error (sqlstate, message)
  bool aborted = false;  // not run: an earlier statement of its transaction failed
  std::string sqlstate;
  std::string message;
};

// One connection in libpq's pipeline mode, for reads: the statements of many
// requests go out without waiting for each other and PostgreSQL answers them
// in order, so one backend serves a stream of reads without a wake-up (and a
// context switch on each side) per statement. The single statements sent in
// one turn of the loop share one sync, so PostgreSQL flushes its answers to
// them at once and the loop wakes once for all. Writes stay on the pool: in
// one backend each commit waits for its own flush to disk, while commits of
// backends side by side share one.
class PgPipeline {
 public:
  PgPipeline(boost::asio::io_context& loop, PgTarget& target, std::string setup);
  ~PgPipeline();
  PgPipeline(const PgPipeline&) = delete;
  PgPipeline& operator=(const PgPipeline&) = delete;

  // One statement, in the segment of the statements sent in the same turn
  // of the loop (an implicit transaction: for reads only). It is answered
  // at the segment's sync, so a warning that came with the segment reaches
  // each of its statements. When another statement of the segment fails,
  // this one runs again on its own.
  template <class... Params>
  boost::asio::awaitable<PgResult> prepared(const char* name, Clock::time_point deadline, const Params&... params) {
    return run(name, std::vector<std::string>{std::string(params)...}, deadline);
  }
  void warm_up() {
    if (state_ == State::Down) connect();
  }
  // Runs the statement once per parameter list, all in one transaction that
  // commits at its end (or rolls back as a whole when one statement fails).
  // Throws ConnectionLost when the connection broke or the deadline passed.
  boost::asio::awaitable<std::vector<StatementOutcome>> batch(const char* name,
                                                              std::vector<std::vector<std::string>> params,
                                                              Clock::time_point deadline);

 private:
  enum class State { Down, Connecting, Ready };
  struct Pending;
  // What was sent, in the order the answers come: a statement, or a sync.
  struct Sent {
    Pending* owner;     // null: the sync of single statements of several requests
    std::size_t index;  // the owner's statement
    bool sync;
  };
  static constexpr int kMaxSegment = 64;
  boost::asio::awaitable<PgResult> run(const char* name, std::vector<std::string> params, Clock::time_point deadline);
  boost::asio::awaitable<void> ready(Pending& me);
  boost::asio::awaitable<void> answered(Pending& me);
  void close_segment();
  void after_send();
  boost::asio::awaitable<void> flush_out(std::uint64_t generation);
  boost::asio::awaitable<void> read_results(std::uint64_t generation);
  boost::asio::awaitable<void> set_up(std::uint64_t generation);
  void connect();
  void abandon(bool timed_out);
  void wake_waiters(bool ready);

  boost::asio::io_context& loop_;
  PgTarget& target_;
  std::string setup_;
  PgConnection conn_;
  State state_ = State::Down;
  std::uint64_t generation_ = 0;  // counts connections, so a late reader of an old one stops
  bool reading_ = false;
  bool flushing_ = false;     // output waits for the socket to take it
  int open_statements_ = 0;   // single statements sent since the last sync
  bool sync_posted_ = false;  // their sync is due at the end of this turn
  std::deque<Sent> sent_;     // answered in this order
  // Requests whose statements have all been answered and whose sync has not
  // come yet: each learns at the sync how its segment ended.
  std::vector<Pending*> covered_;
  std::uint64_t warnings_seen_ = 0;  // conn_.warnings() at the last sync
  // The server answered that it takes no writes (a standby, or a primary
  // turned read-only): the connection is given up after the current sync.
  bool read_only_ = false;
  std::deque<Pending*> waiting_;   // for the connection to be ready
};

// Lesson-end writes of one loop, committed in groups: writes that arrive
// while the connections are busy wait and then go out together, as one
// transaction on one pipelined connection, so a burst costs PostgreSQL one
// commit (and one flush to disk) instead of one each. Each write is answered
// only after the commit of its group is durable. When one write of a group
// fails, the group rolls back and its writes run again one by one, so every
// write gets its own outcome.
class PgBatcher {
 public:
  PgBatcher(boost::asio::io_context& loop, PgTarget& target, const std::string& setup, int connections,
            std::size_t max_group);
  ~PgBatcher();
  PgBatcher(const PgBatcher&) = delete;
  PgBatcher& operator=(const PgBatcher&) = delete;

  void warm_up();
  // Runs the prepared statement `name` (one of a group); throws like
  // PgPipeline::prepared. `row` names the row the statement locks: a group
  // runs its statements in the order of their rows, so two groups always
  // lock shared rows in the same order and never deadlock.
  boost::asio::awaitable<PgResult> run(const char* name, std::vector<std::string> params, std::string row,
                                       Clock::time_point deadline);

 private:
  struct Job;
  struct Lane {
    std::unique_ptr<PgPipeline> pipeline;
    bool busy = false;
  };
  void dispatch();
  boost::asio::awaitable<void> send(Lane& lane, std::vector<Job*> group);

  boost::asio::io_context& loop_;
  std::size_t max_group_;
  std::vector<Lane> lanes_;
  std::deque<Job*> queue_;
  // Rows of the groups on the way. A write to one of them waits for the next
  // group: in a group of its own now it would wait for the lock anyway, and
  // hold up the whole group while it does.
  std::map<std::string, int> rows_in_flight_;
};

// A blocking connect with libpq's own timeout (used on helper threads and
// for the start-up work).
PGconn* connect_blocking(const std::string& conninfo, int timeout_seconds);

// The SQLSTATE of a write sent to a server that takes none (a standby).
inline constexpr const char* kReadOnlySqlState = "25006";

// Warnings about a connection string that names several hosts but would
// keep whichever answers first, a standby too (no target_session_attrs of
// read-write or primary). Empty when it is fine or cannot be parsed (the
// connect then says why).
std::vector<std::string> conninfo_warnings(const std::string& conninfo);

}  // namespace earwise::sync
