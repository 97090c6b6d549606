#include "pg.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace earwise::sync {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;

namespace {
constexpr const char* kUnconfirmed =
    "the database warned while committing: the write may not be on the synchronous standby";
}  // namespace

// libpq gives an empty string for commands that have no row count; those report 0, as does an
// object holding no result.
long long PgResult::affected_rows() const {
  if (!r_) return 0;
  const char* n = PQcmdTuples(r_.get());
  return n == nullptr || *n == '\0' ? 0 : std::atoll(n);
}

void PgTarget::connect_failed() {
  pause_ = pause_ == std::chrono::milliseconds{0} ? kFirstPause : std::min(pause_ * 2, kLongestPause);
  retry_at_ = Clock::now() + pause_;
}

PgConnection::PgConnection(asio::io_context& loop) : loop_(loop), socket_(loop), deadline_(loop) {}

PgConnection::~PgConnection() { close(); }

void PgConnection::adopt(PGconn* conn) {
  close();
  conn_ = conn;
  PQsetnonblocking(conn_, 1);
  // Notices are not logged (they may quote data); warnings are counted.
  PQsetNoticeReceiver(conn_, &PgConnection::on_notice, this);
  socket_.assign(PQsocket(conn_));
  set_up = false;
}

void PgConnection::close() {
  if (conn_ == nullptr) return;
  // A deadline handler that is already queued still runs after cancel(); the new number makes it
  // return without touching the socket.
  ++op_;
  deadline_.cancel();
  // libpq owns the descriptor: take it back from asio before libpq closes it.
  socket_.release();
  PQfinish(conn_);
  conn_ = nullptr;
  set_up = false;
}

void PgConnection::on_notice(void* self, const PGresult* notice) {
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity != nullptr && std::strcmp(severity, "WARNING") == 0) ++static_cast<PgConnection*>(self)->warnings_;
}

// False inside a transaction block or while results are outstanding, so release() does not pass
// such a connection on.
bool PgConnection::idle() const { return conn_ != nullptr && PQtransactionStatus(conn_) == PQTRANS_IDLE; }

// Sets the deadline for one operation. When it passes, cancelling the socket wakes wait() with an
// error, and timed_out_ tells lost() the reason. The number ties the handler to its operation, so
// a late one cannot cancel the next.
void PgConnection::arm(Clock::time_point deadline) {
  timed_out_ = false;
  const auto op = ++op_;
  deadline_.expires_at(deadline);
  deadline_.async_wait([this, op](const boost::system::error_code& ec) {
    if (ec || op != op_) return;
    timed_out_ = true;
    socket_.cancel();
  });
}

// Always throws, so callers need no return after it. It does not close the connection; that is
// left to whoever holds it.
void PgConnection::lost(const char* what) {
  const bool timed_out = timed_out_;
  std::string message = timed_out ? "the database did not answer in time" : std::string("lost the database connection (") + what + ")";
  throw ConnectionLost(message, timed_out);
}

// Waits for the socket to be ready but moves no bytes, since libpq does its own reading and
// writing.
awaitable<void> PgConnection::wait(bool for_write) {
  boost::system::error_code ec;
  co_await socket_.async_wait(for_write ? asio::posix::stream_descriptor::wait_write
                                        : asio::posix::stream_descriptor::wait_read,
                              asio::redirect_error(use_awaitable, ec));
  // The flag is tested too: if the deadline fires when the wait has already completed, there is
  // nothing left to cancel and ec stays clear.
  if (timed_out_ || ec) lost("wait");
}

awaitable<PgResult> PgConnection::query(const char* sql, Clock::time_point deadline) {
  if (conn_ == nullptr) lost("not connected");
  arm(deadline);
  if (PQsendQuery(conn_, sql) == 0) lost("send");
  co_return co_await results();
}

awaitable<PgResult> PgConnection::run_prepared(const char* name, std::vector<std::string> params,
                                               Clock::time_point deadline) {
  if (conn_ == nullptr) lost("not connected");
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) {
    // Parameters go out as C strings without lengths, so "ca\0rol" would arrive as "ca". Refusing
    // it before anything is sent leaves the connection usable.
    if (p.find('\0') != std::string::npos) throw std::invalid_argument("a statement parameter holds a NUL byte");
    values.push_back(p.c_str());
  }
  arm(deadline);
  if (PQsendQueryPrepared(conn_, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0) == 0) {
    lost("send");
  }
  co_return co_await results();
}

awaitable<PgResult> PgConnection::results() {
  const auto warnings_before = warnings_;
  for (;;) {
    const int flushed = PQflush(conn_);
    if (flushed == 0) break;
    if (flushed < 0) lost("write");
    co_await wait(true);
  }
  PgResult kept;
  bool have = false;
  bool failed = false;
  std::string state;
  std::string message;
  for (;;) {
    while (PQisBusy(conn_) != 0) {
      co_await wait(false);
      if (PQconsumeInput(conn_) == 0) lost("read");
    }
    PGresult* r = PQgetResult(conn_);
    if (r == nullptr) break;
    if (PQresultStatus(r) == PGRES_FATAL_ERROR) {
      if (!failed) {
        failed = true;
        const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        state = s != nullptr ? s : "";
        message = PQresultErrorMessage(r);
      }
      PQclear(r);
    } else if (!have) {
      kept = PgResult(r);
      have = true;
    } else {
      PQclear(r);
    }
  }
  ++op_;
  deadline_.cancel();
  if (failed) {
    // Errors made by libpq itself (no SQLSTATE) mean the connection is gone.
    if (state.empty() || PQstatus(conn_) == CONNECTION_BAD) lost("closed by the server");
    throw SqlError(state, message);
  }
  if (warnings_ != warnings_before) throw StoreUnavailable(kUnconfirmed);
  co_return kept;
}

// Blocks until connected, refused or timed out, so it must not run on a loop. The caller owns the
// result and has to test its status, as a failed attempt also yields an object.
PGconn* connect_blocking(const std::string& conninfo, int timeout_seconds) {
  // Our timeout comes first so that one given in the URL wins.
  const std::string timeout = std::to_string(std::max(2, timeout_seconds));
  const char* keys[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {timeout.c_str(), conninfo.c_str(), nullptr};
  // The last argument lets libpq read the dbname value as a whole connection string or URL.
  return PQconnectdbParams(keys, values, 1);
}

std::vector<std::string> conninfo_warnings(const std::string& conninfo) {
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(conninfo.c_str(), nullptr),
                                                                      &PQconninfoFree);
  if (!options) return {};
  std::string hosts;
  std::string addresses;
  std::string attrs;
  for (auto* o = options.get(); o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    const std::string key = o->keyword;
    if (key == "host") hosts = o->val;
    if (key == "hostaddr") addresses = o->val;
    if (key == "target_session_attrs") attrs = o->val;
  }
  const bool several = hosts.find(',') != std::string::npos || addresses.find(',') != std::string::npos;
  if (!several || attrs == "read-write" || attrs == "primary") return {};
  return {"EARWISE_SYNC_DB_URL names several hosts without target_session_attrs=read-write: the server may "
          "connect to a standby, where every write fails"};
}

PgPool::PgPool(asio::io_context& loop, PgTarget& target, int size)
    : loop_(loop), target_(target), slots_(static_cast<std::size_t>(std::max(1, size))) {
  for (auto& s : slots_) s.conn = std::make_unique<PgConnection>(loop_);
}

PgPool::~PgPool() {
  for (auto* w : waiters_) w->timer.cancel();
}

awaitable<PgConnection*> PgPool::acquire(Clock::time_point deadline) {
  for (auto& s : slots_) {
    if (!s.busy && !s.connecting && s.conn->open()) {
      s.busy = true;
      co_return s.conn.get();
    }
  }
  // A connect failed a moment ago and no connection is on its way: answer
  // now (the next request after the pause tries again).
  if (!target_.may_connect() &&
      std::none_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.busy || s.connecting; })) {
    throw StoreUnavailable("cannot connect to the database");
  }
  Waiter w{asio::steady_timer(loop_)};
  w.timer.expires_at(deadline);
  waiters_.push_back(&w);
  connect_for_waiters();
  boost::system::error_code ec;
  // Cancelling a timer before the wait starts does not end the wait, so an
  // answer given already is not waited for.
  if (w.conn == nullptr && !w.failed) co_await w.timer.async_wait(asio::redirect_error(use_awaitable, ec));
  if (w.conn != nullptr) co_return w.conn;
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), &w), waiters_.end());
  if (w.failed) throw StoreUnavailable("cannot connect to the database");
  throw StoreUnavailable("no database connection became free in time");
}

void PgPool::warm_up() {
  for (auto& s : slots_) {
    if (!s.busy && !s.connecting && !s.conn->open()) connect(s);
  }
}

// Gives a connection back. One that is not reusable, or is still in a transaction, is closed, and
// a new one is opened only if requests are waiting. Otherwise the longest waiter gets it.
void PgPool::release(PgConnection* c, bool reusable) {
  auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.conn.get() == c; });
  if (it == slots_.end()) return;
  if (!reusable || !c->idle()) c->close();
  it->busy = false;
  if (c->open()) {
    hand_over(*it);
  } else {
    connect_for_waiters();
  }
}

void PgPool::close_idle() {
  for (auto& s : slots_) {
    if (!s.busy && !s.connecting) s.conn->close();
  }
}

void PgPool::hand_over(Slot& slot) {
  if (waiters_.empty()) return;
  Waiter* w = waiters_.front();
  waiters_.pop_front();
  // Marked busy now, not when the waiter resumes, so an acquire() running in between cannot take
  // the same slot.
  slot.busy = true;
  w->conn = slot.conn.get();
  w->timer.cancel();
}

void PgPool::connect_for_waiters() {
  std::size_t connecting = 0;
  bool busy = false;
  for (const auto& s : slots_) {
    connecting += s.connecting ? 1 : 0;
    busy = busy || s.busy;
  }
  if (!target_.may_connect()) {
    // The database refused a moment ago. A busy connection may still come
    // free; with none, say so now rather than at each waiter's deadline.
    if (connecting == 0 && !busy) fail_waiters();
    return;
  }
  for (auto& s : slots_) {
    if (connecting >= waiters_.size()) return;
    if (!s.busy && !s.connecting && !s.conn->open()) {
      connect(s);
      ++connecting;
    }
  }
}

namespace {
struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using ConnHandle = std::unique_ptr<PGconn, ConnDeleter>;
}  // namespace

void PgPool::connect(Slot& slot) {
  slot.connecting = true;
  asio::post(target_.connector(), [this, &slot, info = target_.conninfo(), timeout = target_.connect_timeout()] {
    ConnHandle conn(connect_blocking(info, timeout));
    asio::post(loop_, [this, &slot, conn = std::move(conn)]() mutable { connected(slot, conn.release()); });
  });
}

void PgPool::connected(Slot& slot, PGconn* conn) {
  slot.connecting = false;
  if (conn != nullptr && PQstatus(conn) == CONNECTION_OK) {
    target_.connect_succeeded();
    slot.conn->adopt(conn);
    hand_over(slot);
    return;
  }
  if (conn != nullptr) PQfinish(conn);
  target_.connect_failed();
  // The database refused or is unreachable: say so now rather than at
  // each waiter's deadline.
  fail_waiters();
}

void PgPool::fail_waiters() {
  for (auto* w : waiters_) {
    w->failed = true;
    w->timer.cancel();
  }
  waiters_.clear();
}

}  // namespace earwise::sync

namespace earwise::sync {

struct PgPipeline::Pending {
  explicit Pending(asio::io_context& loop) : timer(loop) {}
  asio::steady_timer timer;  // its deadline; cancelled to wake the request
  std::vector<StatementOutcome> outcomes;
  std::vector<bool> have_result;
  bool done = false;
  bool ready = false;   // waiting_: the connection is up
  bool lost = false;    // the connection broke or was given up
  bool timed_out = false;
  bool unconfirmed = false;  // a warning came with its commit
};

PgPipeline::PgPipeline(asio::io_context& loop, PgTarget& target, std::string setup)
    : loop_(loop), target_(target), setup_(std::move(setup)), conn_(loop) {}

PgPipeline::~PgPipeline() { conn_.close(); }

void PgPipeline::connect() {
  state_ = State::Connecting;
  const auto generation = ++generation_;
  asio::post(target_.connector(), [this, generation, info = target_.conninfo(), timeout = target_.connect_timeout()] {
    ConnHandle conn(connect_blocking(info, timeout));
    asio::post(loop_, [this, generation, conn = std::move(conn)]() mutable {
      if (generation != generation_) return;
      if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
        target_.connect_failed();
        state_ = State::Down;
        wake_waiters(false);
        return;
      }
      conn_.adopt(conn.release());
      warnings_seen_ = conn_.warnings();
      read_only_ = false;
      asio::co_spawn(loop_, set_up(generation), asio::detached);
    });
  });
}

awaitable<void> PgPipeline::set_up(std::uint64_t generation) {
  bool ok = false;
  try {
    co_await conn_.query(setup_.c_str(), Clock::now() + std::chrono::seconds(std::max(2, target_.connect_timeout())));
    ok = generation == generation_ && PQenterPipelineMode(conn_.conn_) == 1;
  } catch (const std::exception&) {
  }
  if (generation != generation_) co_return;
  if (!ok) {
    target_.connect_failed();
    conn_.close();
    state_ = State::Down;
    wake_waiters(false);
    co_return;
  }
  target_.connect_succeeded();
  state_ = State::Ready;
  wake_waiters(true);
}

void PgPipeline::wake_waiters(bool ready) {
  for (auto* w : waiting_) {
    w->ready = ready;
    w->lost = !ready;
    w->timer.cancel();
  }
  waiting_.clear();
}

void PgPipeline::abandon(bool timed_out) {
  ++generation_;
  reading_ = false;
  flushing_ = false;
  open_statements_ = 0;
  conn_.close();
  state_ = State::Down;
  auto give_up = [timed_out](Pending* p) {
    if (p == nullptr || p->lost) return;
    p->lost = true;
    p->timed_out = timed_out;
    p->timer.cancel();
  };
  for (auto* p : covered_) give_up(p);
  for (const auto& e : sent_) give_up(e.owner);
  covered_.clear();
  sent_.clear();
  if (waiting_.empty()) return;
  if (target_.may_connect()) {
    connect();
  } else {
    wake_waiters(false);
  }
}

awaitable<void> PgPipeline::ready(Pending& me) {
  if (state_ == State::Ready) co_return;
  // A connect failed a moment ago: answer now, the next request after the
  // pause tries again.
  if (state_ == State::Down && !target_.may_connect()) throw StoreUnavailable("cannot connect to the database");
  boost::system::error_code ec;
  waiting_.push_back(&me);
  if (state_ == State::Down) connect();
  // Cancelling a timer before the wait starts does not end the wait, so an
  // answer given already is not waited for.
  if (!me.ready && !me.lost) co_await me.timer.async_wait(asio::redirect_error(use_awaitable, ec));
  if (!me.ready) {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), &me), waiting_.end());
    if (me.lost) throw StoreUnavailable("cannot connect to the database");
    throw StoreUnavailable("no database connection became ready in time");
  }
  me.ready = false;
  if (state_ != State::Ready) throw ConnectionLost("lost the database connection (reconnecting)", false);
}

// Waits for the answer to what `me` sent; throws when the connection broke,
// the deadline passed first or the segment's commit came with a warning.
awaitable<void> PgPipeline::answered(Pending& me) {
  boost::system::error_code ec;
  // The connection may have been given up already (a failed sync or flush).
  if (!me.done && !me.lost) co_await me.timer.async_wait(asio::redirect_error(use_awaitable, ec));
  if (!me.done && !me.lost) {
    // Past the deadline with no answer: the database hangs. Everything sent
    // on this connection waits behind this statement, so give it all up.
    abandon(true);
  }
  if (me.lost) {
    throw ConnectionLost(me.timed_out ? "the database did not answer in time" : "lost the database connection",
                         me.timed_out);
  }
  if (me.unconfirmed) throw StoreUnavailable(kUnconfirmed);
}

void PgPipeline::close_segment() {
  if (open_statements_ == 0) return;
  open_statements_ = 0;
  // libpq flushes here (as far as the socket takes it).
  if (PQpipelineSync(conn_.conn_) == 0) {
    abandon(false);
    return;
  }
  sent_.push_back(Sent{nullptr, 0, true});
  after_send();
}

void PgPipeline::after_send() {
  if (!reading_) {
    reading_ = true;
    asio::co_spawn(loop_, read_results(generation_), asio::detached);
  }
  if (PQisnonblocking(conn_.conn_) && !flushing_) {
    const int flushed = PQflush(conn_.conn_);
    if (flushed < 0) {
      abandon(false);
    } else if (flushed == 1) {
      flushing_ = true;
      asio::co_spawn(loop_, flush_out(generation_), asio::detached);
    }
  }
}

awaitable<void> PgPipeline::flush_out(std::uint64_t generation) {
  // What the socket did not take at once goes out as it drains; the reader
  // waits for answers meanwhile.
  for (;;) {
    boost::system::error_code ec;
    co_await conn_.socket_.async_wait(asio::posix::stream_descriptor::wait_write, asio::redirect_error(use_awaitable, ec));
    if (generation != generation_) co_return;
    const int flushed = ec ? -1 : PQflush(conn_.conn_);
    if (flushed < 0) {
      abandon(false);
      co_return;
    }
    if (flushed == 0) break;
  }
  flushing_ = false;
}

awaitable<PgResult> PgPipeline::run(const char* name, std::vector<std::string> params, Clock::time_point deadline) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) {
    if (p.find('\0') != std::string::npos) throw std::invalid_argument("a statement parameter holds a NUL byte");
    values.push_back(p.c_str());
  }
  Pending me(loop_);
  me.outcomes.resize(1);
  me.have_result.assign(1, false);
  me.timer.expires_at(deadline);
  co_await ready(me);
  if (PQsendQueryPrepared(conn_.conn_, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0) == 0) {
    abandon(false);
    throw ConnectionLost("lost the database connection (send)", false);
  }
  sent_.push_back(Sent{&me, 0, false});
  // The statements of this turn of the loop share one sync: PostgreSQL
  // flushes its answers once per sync, and we wake once for all of them.
  if (++open_statements_ >= kMaxSegment) {
    close_segment();
  } else if (!sync_posted_) {
    sync_posted_ = true;
    // No generation check: a connection given up meanwhile left no open
    // statements, and statements sent on the next one need this sync.
    asio::post(loop_, [this] {
      sync_posted_ = false;
      close_segment();
    });
  }
  co_await answered(me);
  auto& o = me.outcomes.front();
  if (o.aborted) {
    // Another statement of its segment failed, and the rest of the segment
    // was not run: this one again, on its own.
    std::vector<std::vector<std::string>> one;
    one.push_back(std::move(params));
    auto alone = co_await batch(name, std::move(one), deadline);
    o = std::move(alone.front());
  }
  if (o.failed) {
    if (o.sqlstate.empty()) throw ConnectionLost("lost the database connection (closed by the server)", false);
    throw SqlError(o.sqlstate, o.message);
  }
  co_return std::move(o.result);
}

awaitable<std::vector<StatementOutcome>> PgPipeline::batch(const char* name,
                                                          std::vector<std::vector<std::string>> params,
                                                          Clock::time_point deadline) {
  std::vector<std::vector<const char*>> values(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    for (const auto& p : params[i]) {
      if (p.find('\0') != std::string::npos) throw std::invalid_argument("a statement parameter holds a NUL byte");
      values[i].push_back(p.c_str());
    }
  }
  Pending me(loop_);
  me.outcomes.resize(params.size());
  me.have_result.assign(params.size(), false);
  me.timer.expires_at(deadline);
  co_await ready(me);
  // A batch is a transaction of its own: statements sent before it are
  // closed off first.
  close_segment();
  if (state_ != State::Ready) throw ConnectionLost("lost the database connection (send)", false);
  bool sent = true;
  for (std::size_t i = 0; i < values.size() && sent; ++i) {
    auto& v = values[i];
    sent = PQsendQueryPrepared(conn_.conn_, name, static_cast<int>(v.size()), v.data(), nullptr, nullptr, 0) == 1;
    if (sent) sent_.push_back(Sent{&me, i, false});
  }
  if (!sent || PQpipelineSync(conn_.conn_) == 0) {
    abandon(false);
    throw ConnectionLost("lost the database connection (send)", false);
  }
  // Answered at the sync, once the transaction has committed.
  sent_.push_back(Sent{&me, 0, true});
  after_send();
  co_await answered(me);
  co_return std::move(me.outcomes);
}

awaitable<void> PgPipeline::read_results(std::uint64_t generation) {
  PGconn* c = conn_.conn_;
  // Statements of one request follow each other (a batch), so the request
  // is listed once.
  auto cover = [this](Pending* p) {
    if (p != nullptr && (covered_.empty() || covered_.back() != p)) covered_.push_back(p);
  };
  while (generation == generation_ && !sent_.empty()) {
    boost::system::error_code ec;
    co_await conn_.socket_.async_wait(asio::posix::stream_descriptor::wait_read, asio::redirect_error(use_awaitable, ec));
    if (generation != generation_) co_return;
    if (ec || PQconsumeInput(c) == 0) {
      abandon(false);
      co_return;
    }
    int nulls = 0;
    while (!sent_.empty() && PQisBusy(c) == 0) {
      PGresult* r = PQgetResult(c);
      const Sent front = sent_.front();
      if (r == nullptr) {
        if (front.sync) {
          // Between the last statement and its sync; the sync comes next.
          if (++nulls == 2) break;
          continue;
        }
        // The end of the front statement's results; its request is
        // answered at the sync, with the rest of the segment.
        nulls = 0;
        sent_.pop_front();
        cover(front.owner);
        continue;
      }
      nulls = 0;
      const auto status = PQresultStatus(r);
      if (status == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        if (!front.sync) {
          abandon(false);  // out of step with the connection: start over
          co_return;
        }
        sent_.pop_front();
        cover(front.owner);
        // A warning is parsed before the sync that follows it, so the
        // warnings since the last sync came with this segment, and its
        // commit may not be on the synchronous standby: every request of
        // the segment learns so.
        const bool warned = conn_.warnings() != warnings_seen_;
        warnings_seen_ = conn_.warnings();
        for (auto* p : covered_) {
          p->unconfirmed = warned;
          p->done = true;
          p->timer.cancel();
        }
        covered_.clear();
        if (read_only_) {
          // This server takes no writes: the next connection finds the
          // primary (the statements already sent run again there).
          abandon(false);
          co_return;
        }
        continue;
      }
      if (front.sync) {
        PQclear(r);
        abandon(false);
        co_return;
      }
      auto& outcome = front.owner->outcomes[front.index];
      if (status == PGRES_FATAL_ERROR) {
        if (!outcome.failed) {
          outcome.failed = true;
          const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
          outcome.sqlstate = state != nullptr ? state : "";
          outcome.message = PQresultErrorMessage(r);
          read_only_ = read_only_ || outcome.sqlstate == kReadOnlySqlState;
        }
        PQclear(r);
      } else if (status == PGRES_PIPELINE_ABORTED) {
        outcome.aborted = true;
        PQclear(r);
      } else if (!front.owner->have_result[front.index]) {
        outcome.result = PgResult(r);
        front.owner->have_result[front.index] = true;
      } else {
        PQclear(r);
      }
    }
    if (PQstatus(c) == CONNECTION_BAD) {
      abandon(false);
      co_return;
    }
  }
  if (generation == generation_) reading_ = false;
}

// One queued write, kept in the frame of run(). The name is only pointed to, so it must outlive
// the job; dispatch() uses row to keep writes to the same row off different lanes.
struct PgBatcher::Job {
  Job(asio::io_context& loop, const char* n, std::vector<std::string> p, std::string r, Clock::time_point d)
      : name(n), params(std::move(p)), row(std::move(r)), deadline(d), timer(loop) {}
  const char* name;
  std::vector<std::string> params;
  std::string row;
  Clock::time_point deadline;
  asio::steady_timer timer;  // cancelled when the job is done
  bool in_flight = false;
  bool done = false;
  StatementOutcome outcome;
  std::exception_ptr error;
};

PgBatcher::PgBatcher(asio::io_context& loop, PgTarget& target, const std::string& setup, int connections,
                     std::size_t max_group)
    : loop_(loop), max_group_(std::max<std::size_t>(1, max_group)), lanes_(static_cast<std::size_t>(std::max(1, connections))) {
  for (auto& lane : lanes_) lane.pipeline = std::make_unique<PgPipeline>(loop, target, setup);
}

PgBatcher::~PgBatcher() {
  for (auto* j : queue_) j->timer.cancel();
}

void PgBatcher::warm_up() {
  for (auto& lane : lanes_) lane.pipeline->warm_up();
}

awaitable<PgResult> PgBatcher::run(const char* name, std::vector<std::string> params, std::string row,
                                   Clock::time_point deadline) {
  Job job(loop_, name, std::move(params), std::move(row), deadline);
  job.timer.expires_at(deadline);
  queue_.push_back(&job);
  dispatch();
  boost::system::error_code ec;
  // The group may be done already: a lane whose connection is down (and
  // may not be made again yet) fails at once, before this wait would begin,
  // and a timer cancelled before its wait does not end the wait.
  if (!job.done) co_await job.timer.async_wait(asio::redirect_error(use_awaitable, ec));
  while (job.in_flight && !job.done) {
    // Its group is on the way; that group's own deadline is no later than
    // this job's, so the answer (or the giving up) comes right away.
    job.timer.expires_at(Clock::time_point::max());
    co_await job.timer.async_wait(asio::redirect_error(use_awaitable, ec));
  }
  if (!job.done) {
    queue_.erase(std::remove(queue_.begin(), queue_.end(), &job), queue_.end());
    throw StoreUnavailable("no database connection became free in time");
  }
  if (job.error) std::rethrow_exception(job.error);
  if (job.outcome.failed) {
    if (job.outcome.sqlstate.empty()) throw ConnectionLost("lost the database connection (closed by the server)", false);
    throw SqlError(job.outcome.sqlstate, job.outcome.message);
  }
  co_return std::move(job.outcome.result);
}

// Gives each free lane a group of jobs that run the same statement. The oldest job that can go
// sets the statement. With queue A(row 1), B(row 2), A(row 3) and room for two, the first lane
// takes both As and the next lane B.
void PgBatcher::dispatch() {
  for (auto& lane : lanes_) {
    if (lane.busy) continue;
    std::vector<Job*> group;
    for (auto it = queue_.begin(); it != queue_.end() && group.size() < max_group_;) {
      Job* j = *it;
      // A row in flight on another lane has to finish first, or two transactions would write it at
      // once.
      if (rows_in_flight_.contains(j->row) || (!group.empty() && std::strcmp(group.front()->name, j->name) != 0)) {
        ++it;
        continue;
      }
      group.push_back(j);
      it = queue_.erase(it);
    }
    // What is left waits for rows in flight, so another lane would find nothing either.
    if (group.empty()) return;
    // Row locks taken in one fixed order keep concurrent groups from deadlocking. The sort is
    // stable because one group can hold two writes to the same row, which must stay in queue
    // order.
    std::stable_sort(group.begin(), group.end(), [](const Job* a, const Job* b) { return a->row < b->row; });
    for (auto* j : group) {
      j->in_flight = true;
      // A count and not a flag, as the same row can occur twice in a group.
      ++rows_in_flight_[j->row];
    }
    lane.busy = true;
    asio::co_spawn(loop_, send(lane, std::move(group)), asio::detached);
  }
}

// Sends a group as one batch, answers its jobs, then frees the lane and looks for more work.
awaitable<void> PgBatcher::send(Lane& lane, std::vector<Job*> group) {
  auto finish = [](Job* j) {
    j->done = true;
    j->timer.cancel();
  };
  Clock::time_point deadline = Clock::time_point::max();
  std::vector<std::vector<std::string>> params;
  // Jobs are gone once answered; their rows are needed after that.
  std::vector<std::string> rows;
  for (auto* j : group) rows.push_back(j->row);
  for (auto* j : group) {
    // The earliest deadline counts for the group: jobs due at 5 s and 8 s are sent with 5 s.
    deadline = std::min(deadline, j->deadline);
    // Copied, not moved, as a retry below needs the parameters again.
    params.push_back(j->params);
  }
  std::vector<StatementOutcome> outcomes;
  std::exception_ptr error;
  try {
    outcomes = co_await lane.pipeline->batch(group.front()->name, std::move(params), deadline);
  } catch (...) {
    error = std::current_exception();
  }
  const bool any_failed =
      !error && std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.failed || o.aborted; });
  // When the batch itself threw, the jobs share that error and are not tried again, since the
  // writes may have gone through.
  if (error || !any_failed) {
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (error) group[i]->error = error;
      else group[i]->outcome = std::move(outcomes[i]);
      finish(group[i]);
    }
  } else {
    // The group rolled back as a whole: each write again on its own, so
    // only the one at fault fails.
    for (auto* j : group) {
      try {
        std::vector<std::vector<std::string>> one{j->params};
        // One at a time, each under its own deadline. An SQL error comes back in the outcome and
        // is thrown by run().
        auto alone = co_await lane.pipeline->batch(j->name, std::move(one), j->deadline);
        j->outcome = std::move(alone.front());
      } catch (...) {
        j->error = std::current_exception();
      }
      finish(j);
    }
  }
  // Rows are released only after the whole group is over, retries included; at zero the entry goes
  // and waiting writes to that row can be picked.
  for (const auto& row : rows) {
    if (auto it = rows_in_flight_.find(row); it != rows_in_flight_.end() && --it->second == 0) rows_in_flight_.erase(it);
  }
  lane.busy = false;
  // Jobs that queued up meanwhile have nobody else to send them if no new run() comes.
  dispatch();
}

}  // namespace earwise::sync
