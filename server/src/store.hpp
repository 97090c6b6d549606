#pragma once
// PostgreSQL storage: users, provider identities, sessions (only their
// SHA-256 hashes) and the JSON nodes, through a fixed pool of connections
// with prepared statements.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "providers.hpp"

#include <pqxx/connection>

namespace earwise::sync {

// The database could not be reached or did not answer in time; the request
// may be retried.
struct StoreUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct UserRecord {
  std::string user_id;
  std::string display_name;
  std::string photo_url;
};

enum class NodeRead { Refused, Empty, Found };

class Store {
 public:
  Store(std::string db_url, int pool_size);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Creates the tables when missing. Safe to run from several servers at once.
  void create_schema();

  // Warnings about settings under which an acknowledged write could be lost.
  std::vector<std::string> durability_warnings();

  // Finds or creates our user for the provider identity, refreshes the name
  // and photo, and stores a session under the token hash.
  UserRecord sign_in(const ProviderIdentity& identity, const std::string& token_hash,
                     std::chrono::seconds ttl);

  bool sign_out(const std::string& token_hash);

  // The session check and the data access are one statement, so a refusal and
  // an empty node cost the same and look the same from outside.
  NodeRead read_node(const std::string& token_hash, const std::string& user_id, const std::string& node,
                     std::string& body);
  bool write_node(const std::string& token_hash, const std::string& user_id, const std::string& node,
                  const std::string& body);

  bool healthy();

 private:
  template <class F>
  auto with_connection(F&& f);
  std::unique_ptr<pqxx::connection> connect();
  std::unique_ptr<pqxx::connection> acquire();
  void release(std::unique_ptr<pqxx::connection> c);

  std::string db_url_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<pqxx::connection>> idle_;
  int free_slots_;  // connections that may still be handed out
};

}  // namespace earwise::sync
