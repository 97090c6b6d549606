#pragma once
// The HTTP face of earwise-sync: sign-in exchange, sign-out and the four
// per-user JSON nodes.
//
//   POST /v1/signin              {"provider":"google"|"facebook","token":"..."}
//   POST /v1/signout             Authorization: Bearer <session token>
//   GET  /v1/data/<node>/<user>  Authorization: Bearer <session token>
//   PUT  /v1/data/<node>/<user>  Authorization: Bearer <session token>, body: a JSON object
//   GET  /healthz
#include <memory>

#include "config.hpp"

namespace earwise::sync {

class SyncServer {
 public:
  // Connects to the database and creates the schema; throws on failure.
  explicit SyncServer(Settings settings);
  ~SyncServer();
  SyncServer(const SyncServer&) = delete;
  SyncServer& operator=(const SyncServer&) = delete;

  // Binds the listening socket (port 0: any free port) and returns the port.
  int bind();
  // Serves until stop(); returns false when serving failed.
  bool serve();
  // Safe from any thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace earwise::sync
