#pragma once
// PostgreSQL storage: users, provider identities, sessions (only their
// SHA-256 hashes) and the JSON nodes. One Store per event loop, on a small
// pool of that loop's connections with prepared statements; every call is
// bounded by the database timeout as a whole (waiting for a connection,
// connecting, each statement and the one retry).
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "pg.hpp"
#include "providers.hpp"

namespace earwise::sync {

struct UserRecord {
  std::string user_id;
  std::string display_name;
  std::string photo_url;
};

enum class NodeRead { Refused, Empty, Found };

class Store {
 public:
  // pool_size connections, shared between the writes and the rest, plus
  // one for the reads.
  Store(boost::asio::io_context& loop, const std::string& db_url, int pool_size, boost::asio::thread_pool& connector,
        std::chrono::milliseconds timeout);

  // Finds or creates our user for the provider identity, refreshes the name
  // and photo, and stores a session under the token hash. A device that
  // signs in again (the same non-empty device hash) ends its earlier session
  // of that user; of the user's live sessions only the newest max_sessions
  // stay.
  boost::asio::awaitable<UserRecord> sign_in(const ProviderIdentity& identity, const std::string& token_hash,
                                             std::chrono::seconds ttl, const std::string& device_hash,
                                             int max_sessions);

  boost::asio::awaitable<bool> sign_out(const std::string& token_hash);

  // The session check and the data access are one statement, so a refusal and
  // an empty node cost the same and look the same from outside.
  boost::asio::awaitable<NodeRead> read_node(const std::string& token_hash, const std::string& user_id,
                                             const std::string& node, std::string& body);
  boost::asio::awaitable<bool> write_node(const std::string& token_hash, const std::string& user_id,
                                          const std::string& node, const std::string& body);

  boost::asio::awaitable<bool> healthy();

 private:
  template <class F>
  auto run(F f) -> decltype(f(std::declval<PgConnection&>(), Clock::time_point{}));
  template <class F>
  auto retry(F f) -> decltype(f(Clock::time_point{}));

  std::chrono::milliseconds timeout_;
  std::string setup_;
  PgTarget target_;    // shared by the three below
  PgPool pool_;        // sign-ins, sign-outs, health checks: one request per connection
  PgBatcher writes_;   // node writes, committed in groups
  PgPipeline reads_;   // node reads, many in flight on one connection
};

// Start-up work on a connection of its own, before serving. Safe to run from
// several servers at once. Throw when the database cannot be reached.
void create_schema(const std::string& db_url);
// Warnings about settings under which an acknowledged write could be lost,
// or every write would fail.
std::vector<std::string> durability_warnings(const std::string& db_url);

}  // namespace earwise::sync
