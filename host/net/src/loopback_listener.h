#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/thread_safety.h"

namespace earwise::net {

// The owner of the process at the other end of a TCP connection on
// loopback: the owner of the peer's socket, as /proc/net/tcp lists it.
// Nothing when it cannot be told (the peer has gone already, no /proc).
std::optional<uid_t> LoopbackPeerOwner(const sockaddr_in& local, const sockaddr_in& peer);

struct ListenerLimits {
  size_t maxConnections = 16;
  size_t maxRequestBytes = 8 * 1024;
  std::chrono::milliseconds connectionDeadline{5000};
};

// A small HTTP listener on 127.0.0.1 for the one answer a browser brings
// back from a sign-in page. Whatever else connects cannot hold it or the
// app: each connection has a deadline for its whole exchange, only so many
// are open at once (the oldest goes for a new one), a request head is
// bounded and a body is never read, and connections from processes of
// other users are closed unanswered. One thread serves them all, without
// blocking; Stop ends it at once, also before Start, and the destructor
// never waits on a client.
class LoopbackListener {
 public:
  using Limits = ListenerLimits;
  struct Answer {
    int status = 404;
    std::string body;  // HTML
    // The answer that was waited for: the listener stops taking
    // connections at once and ends once it is sent.
    bool last = false;
  };
  // Called on the listener's thread with a GET's target ("/?code=...").
  using Handler = std::function<Answer(const std::string& target)>;
  // Whether a peer may speak to us; by default, a process of our own user.
  using PeerCheck = std::function<bool(const sockaddr_in& local, const sockaddr_in& peer)>;

  // Binds a free port on 127.0.0.1; throws std::system_error when it cannot.
  explicit LoopbackListener(Handler handler, ListenerLimits limits = ListenerLimits(), PeerCheck check = {});
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  void Start();
  // From any thread, any number of times.
  void Stop();
  // Connections closed unanswered because their peer was not ours.
  int refused() const { return refused_.load(); }

 private:
  struct Connection;
  void Serve();

  // Set when made and only read after, on the serving thread too.
  Handler handler_;
  Limits limits_;
  PeerCheck check_;
  int wake_ = -1;
  int port_ = 0;
  sockaddr_in local_{};
  // The serving thread's from Start on (it closes the socket once the
  // answer waited for has come); the owner's before, and after the join.
  ThreadRole serving_;
  int listen_ EARWISE_GUARDED_BY(serving_) = -1;
  // What other threads tell the serving thread, or ask of it, without a
  // lock: Stop comes from any thread and must never wait on it.
  std::atomic<bool> stop_{false};
  std::atomic<int> refused_{0};
  // The owner's: Start and the destructor.
  std::thread thread_;
};

}  // namespace earwise::net
