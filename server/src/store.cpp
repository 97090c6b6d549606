#include "store.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <memory>

#include "crypto.hpp"
#include "log.hpp"

namespace earwise::sync {

namespace asio = boost::asio;
using asio::awaitable;

namespace {

// Plain `json`, not `jsonb`: the node must come back as the exact text the
// app wrote (jsonb reorders keys and drops whitespace). The primary key leads
// with the user ID so one user's four nodes sit together, and a sharded
// PostgreSQL-compatible engine can distribute the table by user ID.
// No foreign key on the nodes: the write statement already proves the user
// through the session, and a key check would lock the user row on every
// lesson-end write.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS earwise_users (
  user_id      text PRIMARY KEY,
  display_name text NOT NULL DEFAULT '',
  photo_url    text NOT NULL DEFAULT '',
  created_at   timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE IF NOT EXISTS earwise_identities (
  provider text NOT NULL,
  subject  text NOT NULL,
  user_id  text NOT NULL REFERENCES earwise_users ON DELETE CASCADE,
  PRIMARY KEY (provider, subject)
);
CREATE TABLE IF NOT EXISTS earwise_sessions (
  token_hash text PRIMARY KEY,
  user_id    text NOT NULL REFERENCES earwise_users ON DELETE CASCADE,
  expires_at timestamptz NOT NULL
);
CREATE INDEX IF NOT EXISTS earwise_sessions_by_user ON earwise_sessions (user_id);
ALTER TABLE earwise_sessions ADD COLUMN IF NOT EXISTS device_hash text;
CREATE TABLE IF NOT EXISTS earwise_nodes (
  user_id    text NOT NULL,
  node       text NOT NULL CHECK (node IN ('scoredata', 'profiledata', 'scorechorddata', 'profilechorddata')),
  body       json NOT NULL,
  updated_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (user_id, node)
);
)sql";

// Session settings and statements, sent once per connection in one round
// trip. A write is acknowledged only once its commit record is on disk (and
// on a synchronous standby when the cluster has one), whatever the cluster's
// default says; the database gives up on a statement when we would.
std::string connection_setup(std::chrono::milliseconds timeout) {
  return "SET synchronous_commit TO on;"
         "SET statement_timeout TO " + std::to_string(timeout.count()) + ";"
         "SET lock_timeout TO '5s';"
         "PREPARE read_node AS "
         "SELECT n.body::text FROM earwise_sessions s "
         "LEFT JOIN earwise_nodes n ON n.user_id = s.user_id AND n.node = $3 "
         "WHERE s.token_hash = $1 AND s.user_id = $2 AND s.expires_at > now();"
         // A node is replaced whole, so writing the same text twice is the
         // same as once: a write retried after its answer was lost (a
         // failover, a load balancer trying another server) changes nothing.
         // The stored text is compared and an unchanged node is left as it
         // is (no new row version; updated_at keeps the time the text last
         // changed). Nothing written means the session did not match or the
         // text was there already; session_matches tells which.
         "PREPARE write_node AS "
         "INSERT INTO earwise_nodes (user_id, node, body) "
         "SELECT s.user_id, $3, $4::json FROM earwise_sessions s "
         "WHERE s.token_hash = $1 AND s.user_id = $2 AND s.expires_at > now() "
         "ON CONFLICT (user_id, node) DO UPDATE SET body = EXCLUDED.body, updated_at = now() "
         "WHERE earwise_nodes.body::text IS DISTINCT FROM EXCLUDED.body::text;"
         "PREPARE session_matches AS "
         "SELECT 1 FROM earwise_sessions WHERE token_hash = $1 AND user_id = $2 AND expires_at > now();"
         "PREPARE find_identity AS "
         "SELECT user_id FROM earwise_identities WHERE provider = $1 AND subject = $2;"
         "PREPARE create_user AS "
         "INSERT INTO earwise_users (user_id, display_name, photo_url) VALUES ($1, $2, $3);"
         "PREPARE link_identity AS "
         "INSERT INTO earwise_identities (provider, subject, user_id) VALUES ($1, $2, $3) "
         "ON CONFLICT DO NOTHING;"
         "PREPARE update_user AS "
         "UPDATE earwise_users SET display_name = $2, photo_url = $3 WHERE user_id = $1;"
         "PREPARE purge_sessions AS "
         "DELETE FROM earwise_sessions WHERE user_id = $1 AND expires_at <= now();"
         "PREPARE end_device_session AS "
         "DELETE FROM earwise_sessions WHERE user_id = $1 AND device_hash = $2;"
         "PREPARE create_session AS "
         "INSERT INTO earwise_sessions (token_hash, user_id, expires_at, device_hash) "
         "VALUES ($1, $2, now() + make_interval(secs => $3), NULLIF($4, ''));"
         "PREPARE cap_sessions AS "
         "DELETE FROM earwise_sessions WHERE user_id = $1 AND token_hash IN "
         "(SELECT token_hash FROM earwise_sessions WHERE user_id = $1 "
         "ORDER BY expires_at DESC, token_hash OFFSET $2::int);"
         "PREPARE delete_session AS DELETE FROM earwise_sessions WHERE token_hash = $1;";
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Most connections write; sign-ins and the rest are rare in comparison.
int write_lanes(int pool_size) { return std::max(1, pool_size * 3 / 4); }
constexpr std::size_t kMaxWriteGroup = 64;

int connect_timeout(std::chrono::milliseconds timeout) { return static_cast<int>((timeout.count() + 999) / 1000); }

enum class Outcome { Retry, Unavailable, Rethrow };

// What to do about an error PostgreSQL answered with.
Outcome classify(const std::string& state, bool& connection_gone) {
  // Deadlock or serialization failure: the statement may simply run again.
  if (state == "40001" || state == "40P01") return Outcome::Retry;
  // A standby, or a primary turned read-only: the connection is dropped and
  // the next one finds the primary (target_session_attrs=read-write).
  if (state == kReadOnlySqlState) {
    connection_gone = true;
    return Outcome::Retry;
  }
  // The server is shutting down, crashed or restarted this backend.
  if (starts_with(state, "57P") || starts_with(state, "08")) {
    connection_gone = true;
    return Outcome::Retry;
  }
  // Statement or lock timeout, too many connections, out of resources.
  if (state == "57014" || state == "55P03" || starts_with(state, "53")) return Outcome::Unavailable;
  return Outcome::Rethrow;
}

struct BlockingConn {
  explicit BlockingConn(const std::string& url) : c(connect_blocking(url, 5)) {
    if (c == nullptr || PQstatus(c) != CONNECTION_OK) {
      // libpq's message names host and port, never the password.
      const std::string why = c != nullptr ? PQerrorMessage(c) : "out of memory";
      throw StoreUnavailable("cannot connect to the database: " + why);
    }
  }
  ~BlockingConn() { PQfinish(c); }
  std::unique_ptr<PGresult, decltype(&PQclear)> exec(const std::string& sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c, sql.c_str()), &PQclear);
    const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
      throw SqlError(state != nullptr ? state : "", "the database refused a start-up statement");
    }
    return r;
  }
  PGconn* c;
};

}  // namespace

Store::Store(asio::io_context& loop, const std::string& db_url, int pool_size, asio::thread_pool& connector,
             std::chrono::milliseconds timeout)
    : timeout_(timeout),
      setup_(connection_setup(timeout)),
      target_(db_url, connector, connect_timeout(timeout)),
      pool_(loop, target_, std::max(1, pool_size - write_lanes(pool_size))),
      writes_(loop, target_, setup_, write_lanes(pool_size), kMaxWriteGroup),
      reads_(loop, target_, setup_) {
  pool_.warm_up();
  writes_.warm_up();
  reads_.warm_up();
}

// Runs f on a pooled connection within one deadline. A connection that broke
// (the database restarted, or a network blip) is dropped and f runs once more
// on another; every statement here may safely run twice.
template <class F>
auto Store::run(F f) -> decltype(f(std::declval<PgConnection&>(), Clock::time_point{})) {
  const auto deadline = Clock::now() + timeout_;
  for (int attempt = 0;; ++attempt) {
    PgConnection* c = co_await pool_.acquire(deadline);
    Outcome outcome = Outcome::Rethrow;
    std::exception_ptr error;
    std::string why;
    bool gone = false;
    bool reusable = true;
    try {
      if (!c->set_up) {
        co_await c->query(setup_.c_str(), deadline);
        c->set_up = true;
      }
      auto result = co_await f(*c, deadline);
      pool_.release(c, true);
      co_return result;
    } catch (const ConnectionLost& e) {
      gone = !e.timed_out;
      reusable = false;
      outcome = e.timed_out ? Outcome::Unavailable : Outcome::Retry;
      why = e.what();
    } catch (const SqlError& e) {
      outcome = classify(e.sqlstate, gone);
      why = "the database refused the request for now (" + e.sqlstate + ")";
      if (outcome == Outcome::Rethrow) error = std::current_exception();
    } catch (...) {
      error = std::current_exception();
    }
    // A connection that timed out or broke is closed, as is one left inside
    // a transaction; the others go back to the pool.
    pool_.release(c, reusable && !gone);
    if (gone) pool_.close_idle();
    if (error) std::rethrow_exception(error);
    if (outcome == Outcome::Retry && attempt == 0 && Clock::now() < deadline) continue;
    throw StoreUnavailable(why);
  }
}

awaitable<UserRecord> Store::sign_in(const ProviderIdentity& identity, const std::string& token_hash,
                                     std::chrono::seconds ttl, const std::string& device_hash, int max_sessions) {
  co_return co_await run([&](PgConnection& c, Clock::time_point deadline) -> awaitable<UserRecord> {
    for (int attempt = 0; attempt < 3; ++attempt) {
      co_await c.query("BEGIN", deadline);
      UserRecord user;
      user.display_name = identity.name;
      user.photo_url = identity.picture;
      const auto found = co_await c.prepared("find_identity", deadline, identity.provider, identity.subject);
      if (found.rows() > 0) {
        user.user_id = found.text(0, 0);
        co_await c.prepared("update_user", deadline, user.user_id, user.display_name, user.photo_url);
      } else {
        user.user_id = base64url_encode(random_bytes(16));
        co_await c.prepared("create_user", deadline, user.user_id, user.display_name, user.photo_url);
        const auto linked =
            co_await c.prepared("link_identity", deadline, identity.provider, identity.subject, user.user_id);
        if (linked.affected_rows() == 0) {
          // A sign-in of the same person on another device won the race;
          // start over and take its user.
          co_await c.query("ROLLBACK", deadline);
          continue;
        }
      }
      co_await c.prepared("purge_sessions", deadline, user.user_id);
      if (!device_hash.empty()) co_await c.prepared("end_device_session", deadline, user.user_id, device_hash);
      co_await c.prepared("create_session", deadline, token_hash, user.user_id, std::to_string(ttl.count()),
                          device_hash);
      co_await c.prepared("cap_sessions", deadline, user.user_id, std::to_string(max_sessions));
      co_await c.query("COMMIT", deadline);
      co_return user;
    }
    throw StoreUnavailable("sign-in kept colliding with concurrent sign-ins");
  });
}

awaitable<bool> Store::sign_out(const std::string& token_hash) {
  co_return co_await run([&](PgConnection& c, Clock::time_point deadline) -> awaitable<bool> {
    const auto r = co_await c.prepared("delete_session", deadline, token_hash);
    co_return r.affected_rows() > 0;
  });
}

// Runs f (a statement on the read pipeline or in a write group) within one
// deadline, once more when the connection broke.
template <class F>
auto Store::retry(F f) -> decltype(f(Clock::time_point{})) {
  const auto deadline = Clock::now() + timeout_;
  for (int attempt = 0;; ++attempt) {
    Outcome outcome = Outcome::Rethrow;
    std::string why;
    try {
      co_return co_await f(deadline);
    } catch (const ConnectionLost& e) {
      outcome = e.timed_out ? Outcome::Unavailable : Outcome::Retry;
      why = e.what();
    } catch (const SqlError& e) {
      bool gone = false;
      outcome = classify(e.sqlstate, gone);
      if (outcome == Outcome::Rethrow) throw;
      why = "the database refused the request for now (" + e.sqlstate + ")";
    }
    if (outcome == Outcome::Retry && attempt == 0 && Clock::now() < deadline) continue;
    throw StoreUnavailable(why);
  }
}

awaitable<NodeRead> Store::read_node(const std::string& token_hash, const std::string& user_id,
                                     const std::string& node, std::string& body) {
  co_return co_await retry([&](Clock::time_point deadline) -> awaitable<NodeRead> {
    const auto r = co_await reads_.prepared("read_node", deadline, token_hash, user_id, node);
    if (r.rows() == 0) co_return NodeRead::Refused;
    if (r.is_null(0, 0)) co_return NodeRead::Empty;
    body = r.text(0, 0);
    co_return NodeRead::Found;
  });
}

awaitable<bool> Store::write_node(const std::string& token_hash, const std::string& user_id, const std::string& node,
                                  const std::string& body) {
  co_return co_await retry([&](Clock::time_point deadline) -> awaitable<bool> {
    // A group commits as one transaction; with synchronous_commit on each
    // write is answered only after that commit is durable.
    const auto r = co_await writes_.run("write_node", statement_params(token_hash, user_id, node, body),
                                        user_id + "/" + node, deadline);
    if (r.affected_rows() == 1) co_return true;
    // A refusal, or this very text stored already (a retry): the latter
    // is answered as stored.
    const auto session = co_await reads_.prepared("session_matches", deadline, token_hash, user_id);
    co_return session.rows() == 1;
  });
}

// Healthy means this process can write: its database is the writable
// primary, not a standby nor a primary turned read-only. Load balancers send
// requests only to processes that say so.
awaitable<bool> Store::healthy() {
  try {
    co_return co_await run([](PgConnection& c, Clock::time_point deadline) -> awaitable<bool> {
      const auto r =
          co_await c.query("SELECT pg_is_in_recovery() OR current_setting('transaction_read_only')::bool", deadline);
      // Dropped like a connection that failed a write: the one made next
      // looks for the primary again.
      if (r.rows() != 1 || r.text(0, 0) != "f") throw SqlError(kReadOnlySqlState, "the database takes no writes");
      co_return true;
    });
  } catch (const std::exception&) {
  }
  co_return false;
}

void create_schema(const std::string& db_url) {
  BlockingConn c(db_url);
  c.exec("BEGIN");
  // Several servers may start together; one creates, the others wait.
  c.exec("SELECT pg_advisory_xact_lock(7235906211)");
  c.exec(kSchema);
  c.exec("COMMIT");
}

std::vector<std::string> durability_warnings(const std::string& db_url) {
  std::vector<std::string> warnings = conninfo_warnings(db_url);
  BlockingConn c(db_url);
  for (const char* name : {"fsync", "full_page_writes"}) {
    const auto r = c.exec(std::string("SHOW ") + name);
    const std::string value = PQgetvalue(r.get(), 0, 0);
    if (value != "on") {
      warnings.push_back(std::string("PostgreSQL runs with ") + name + " = " + value +
                         ": acknowledged writes may be lost in a crash of the machine");
    }
  }
  return warnings;
}

}  // namespace earwise::sync
