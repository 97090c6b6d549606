#include "store.hpp"

#include <pqxx/pqxx>

#include "crypto.hpp"
#include "log.hpp"
#include "nodes.hpp"

namespace earwise::sync {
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
CREATE TABLE IF NOT EXISTS earwise_nodes (
  user_id    text NOT NULL,
  node       text NOT NULL CHECK (node IN ('scoredata', 'profiledata', 'scorechorddata', 'profilechorddata')),
  body       json NOT NULL,
  updated_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (user_id, node)
);
)sql";

void prepare_statements(pqxx::connection& c) {
  c.prepare("read_node",
            "SELECT n.body::text FROM earwise_sessions s "
            "LEFT JOIN earwise_nodes n ON n.user_id = s.user_id AND n.node = $3 "
            "WHERE s.token_hash = $1 AND s.user_id = $2 AND s.expires_at > now()");
  c.prepare("write_node",
            "INSERT INTO earwise_nodes (user_id, node, body) "
            "SELECT s.user_id, $3, $4::json FROM earwise_sessions s "
            "WHERE s.token_hash = $1 AND s.user_id = $2 AND s.expires_at > now() "
            "ON CONFLICT (user_id, node) DO UPDATE SET body = EXCLUDED.body, updated_at = now()");
  c.prepare("find_identity",
            "SELECT user_id FROM earwise_identities WHERE provider = $1 AND subject = $2");
  c.prepare("create_user",
            "INSERT INTO earwise_users (user_id, display_name, photo_url) VALUES ($1, $2, $3)");
  c.prepare("link_identity",
            "INSERT INTO earwise_identities (provider, subject, user_id) VALUES ($1, $2, $3) "
            "ON CONFLICT DO NOTHING");
  c.prepare("update_user",
            "UPDATE earwise_users SET display_name = $2, photo_url = $3 WHERE user_id = $1");
  c.prepare("purge_sessions",
            "DELETE FROM earwise_sessions WHERE user_id = $1 AND expires_at <= now()");
  c.prepare("create_session",
            "INSERT INTO earwise_sessions (token_hash, user_id, expires_at) "
            "VALUES ($1, $2, now() + make_interval(secs => $3))");
  c.prepare("delete_session", "DELETE FROM earwise_sessions WHERE token_hash = $1");
}

}  // namespace

Store::Store(std::string db_url, int pool_size) : db_url_(std::move(db_url)), free_slots_(pool_size) {}

Store::~Store() = default;

std::unique_ptr<pqxx::connection> Store::connect() {
  auto c = std::make_unique<pqxx::connection>(db_url_);
  {
    pqxx::nontransaction n(*c);
    // Acknowledge a write only once its commit record is on disk (and on a
    // synchronous standby when the cluster has one), whatever the cluster's
    // default says. A request never waits on the database for ever.
    n.exec("SET synchronous_commit TO on");
    n.exec("SET statement_timeout TO '10s'");
    n.exec("SET lock_timeout TO '5s'");
  }
  prepare_statements(*c);
  return c;
}

std::unique_ptr<pqxx::connection> Store::acquire() {
  std::unique_lock lock(mutex_);
  if (!available_.wait_for(lock, std::chrono::seconds(5), [&] { return !idle_.empty() || free_slots_ > 0; })) {
    throw StoreUnavailable("no database connection became free");
  }
  if (!idle_.empty()) {
    auto c = std::move(idle_.back());
    idle_.pop_back();
    return c;
  }
  --free_slots_;
  lock.unlock();
  try {
    return connect();
  } catch (...) {
    {
      std::lock_guard relock(mutex_);
      ++free_slots_;
    }
    available_.notify_one();
    throw;
  }
}

void Store::release(std::unique_ptr<pqxx::connection> c) {
  {
    std::lock_guard lock(mutex_);
    if (c && c->is_open()) {
      idle_.push_back(std::move(c));
    } else {
      ++free_slots_;
    }
  }
  available_.notify_one();
}

// Runs f on a pooled connection. A connection that broke (the database
// restarted, or a network blip) is dropped and f runs once more on a fresh
// one; every statement here may safely run twice.
template <class F>
auto Store::with_connection(F&& f) {
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<pqxx::connection> c;
    try {
      c = acquire();
    } catch (const pqxx::broken_connection&) {
      if (attempt == 0) continue;
      throw StoreUnavailable("cannot connect to the database");
    }
    try {
      auto result = f(*c);
      release(std::move(c));
      return result;
    } catch (const pqxx::broken_connection&) {
      c.reset();
      release(nullptr);
      if (attempt == 0) continue;
      throw StoreUnavailable("lost the database connection");
    } catch (const pqxx::transaction_rollback&) {
      // Deadlock, serialization failure, or a statement whose outcome was
      // lost with its connection: run it again.
      c.reset();
      release(nullptr);
      if (attempt == 0) continue;
      throw StoreUnavailable("the database kept rolling the request back");
    } catch (const pqxx::in_doubt_error&) {
      c.reset();
      release(nullptr);
      throw StoreUnavailable("the database connection broke during a commit");
    } catch (const pqxx::sql_error& e) {
      // Timeouts, a server shutting down, recovery in progress: all transient.
      const std::string state = e.sqlstate();
      release(std::move(c));
      if (state == "57014" || state == "55P03" || state.rfind("57P", 0) == 0 || state.rfind("08", 0) == 0) {
        throw StoreUnavailable("the database refused the request for now (" + state + ")");
      }
      throw;
    } catch (...) {
      release(std::move(c));
      throw;
    }
  }
}

void Store::create_schema() {
  with_connection([](pqxx::connection& c) {
    pqxx::work w(c);
    // Several servers may start together; one creates, the others wait.
    w.exec("SELECT pg_advisory_xact_lock(7235906211)");
    w.exec(kSchema);
    w.commit();
    return 0;
  });
}

std::vector<std::string> Store::durability_warnings() {
  return with_connection([](pqxx::connection& c) {
    std::vector<std::string> warnings;
    pqxx::nontransaction n(c);
    for (const char* name : {"fsync", "full_page_writes"}) {
      const auto value = n.exec(std::string("SHOW ") + name)[0][0].as<std::string>();
      if (value != "on") {
        warnings.push_back(std::string("PostgreSQL runs with ") + name + " = " + value +
                           ": acknowledged writes may be lost in a crash of the machine");
      }
    }
    return warnings;
  });
}

UserRecord Store::sign_in(const ProviderIdentity& identity, const std::string& token_hash,
                          std::chrono::seconds ttl) {
  return with_connection([&](pqxx::connection& c) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      pqxx::work w(c);
      UserRecord user{"", identity.name, identity.picture};
      auto found = w.exec_prepared("find_identity", identity.provider, identity.subject);
      if (!found.empty()) {
        user.user_id = found[0][0].as<std::string>();
        w.exec_prepared("update_user", user.user_id, user.display_name, user.photo_url);
      } else {
        user.user_id = base64url_encode(random_bytes(16));
        w.exec_prepared("create_user", user.user_id, user.display_name, user.photo_url);
        if (w.exec_prepared("link_identity", identity.provider, identity.subject, user.user_id)
                .affected_rows() == 0) {
          // A sign-in of the same person on another device won the race;
          // start over and take its user.
          w.abort();
          continue;
        }
      }
      w.exec_prepared("purge_sessions", user.user_id);
      w.exec_prepared("create_session", token_hash, user.user_id, static_cast<double>(ttl.count()));
      w.commit();
      return user;
    }
    throw StoreUnavailable("sign-in kept colliding with concurrent sign-ins");
  });
}

bool Store::sign_out(const std::string& token_hash) {
  return with_connection([&](pqxx::connection& c) {
    pqxx::nontransaction n(c);
    return n.exec_prepared("delete_session", token_hash).affected_rows() > 0;
  });
}

NodeRead Store::read_node(const std::string& token_hash, const std::string& user_id, const std::string& node,
                          std::string& body) {
  return with_connection([&](pqxx::connection& c) {
    pqxx::nontransaction n(c);
    const auto r = n.exec_prepared("read_node", token_hash, user_id, node);
    if (r.empty()) return NodeRead::Refused;
    if (r[0][0].is_null()) return NodeRead::Empty;
    body = r[0][0].as<std::string>();
    return NodeRead::Found;
  });
}

bool Store::write_node(const std::string& token_hash, const std::string& user_id, const std::string& node,
                       const std::string& body) {
  return with_connection([&](pqxx::connection& c) {
    // One autocommitted statement: with synchronous_commit on it returns only
    // after its commit is durable.
    pqxx::nontransaction n(c);
    return n.exec_prepared("write_node", token_hash, user_id, node, body).affected_rows() == 1;
  });
}

bool Store::healthy() {
  try {
    return with_connection([](pqxx::connection& c) {
      pqxx::nontransaction n(c);
      n.exec("SELECT 1");
      return true;
    });
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace earwise::sync
