/*
 * Runs one poll loop that takes each connection through accept, owner check, request head, handler
 * and answer to close. The constructor already binds and listens, so the port is known and clients
 * can queue before Start hands Serve to its thread. Serve keeps its connections in a local deque,
 * where an fd of -1 marks one that is finished; Stop ends the loop through stop_ and an eventfd.
 * The default owner check asks the kernel over netlink and falls back to /proc/net/tcp. The
 * destructor stops, joins and only then closes, because the loop uses both descriptors until it
 * returns.
 */
#include "loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <sstream>
#include <system_error>
#include <vector>

namespace earwise::net {

namespace {

using Clock = std::chrono::steady_clock;

// A handler may pick a status that is not listed: 302 goes out as "302 Error".
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Error";
  }
}

// Content-Length counts bytes, so an empty body gives 0. "Connection: close" holds because Serve
// answers one request per connection.
std::string Response(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

namespace {

// Asks the kernel for the one socket whose local end is `peer` and whose
// remote end is `local` (the sock_diag lookup that ss uses): true with its
// owner, or with nothing when there is no such socket; false when the
// question could not be asked here.
bool AskSockDiag(const sockaddr_in& local, const sockaddr_in& peer, std::optional<uid_t>& owner) {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  // The lookup runs on the serving thread, so a reply that never comes may hold up the other
  // connections for one second at most.
  timeval wait{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  // Any TCP state will do: the peer may already have begun to close its end.
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = peer.sin_port;
  message.request.id.idiag_dport = local.sin_port;
  message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  // No cookie is known for the socket, so the kernel is told to match on addresses and ports
  // alone.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) return false;
  alignas(nlmsghdr) char buffer[8192];
  const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  if (n < 0) return false;
  // The messages one after another, each checked to lie whole inside what
  // came (NLMSG_OK and NLMSG_NEXT mix signed and unsigned lengths).
  const size_t received = static_cast<size_t>(n);
  for (size_t at = 0; at + sizeof(nlmsghdr) <= received;) {
    auto* h = reinterpret_cast<nlmsghdr*>(buffer + at);
    if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > received - at) break;
    // Messages start on aligned offsets, so a length of 17 moves on by 20. This may step past the
    // end, which the loop condition catches.
    at += NLMSG_ALIGN(h->nlmsg_len);
    if (h->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
      // No such socket is an answer; anything else means we cannot ask.
      return error->error == -ENOENT;
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    // The owner is taken only from a socket with exactly these two ends. A reply about another
    // one, such as a socket merely listening on the peer's port, leaves it empty.
    if (found->id.idiag_src[0] == peer.sin_addr.s_addr && found->id.idiag_sport == peer.sin_port &&
        found->id.idiag_dst[0] == local.sin_addr.s_addr && found->id.idiag_dport == local.sin_port)
      owner = found->idiag_uid;
    return true;
  }
  return true;
}

// The same from /proc/net/tcp, where sock_diag is not there to ask.
std::optional<uid_t> ReadProcNetTcp(const sockaddr_in& local, const sockaddr_in& peer) {
  std::FILE* table = std::fopen("/proc/net/tcp", "re");
  if (!table) return std::nullopt;
  std::optional<uid_t> owner;
  char line[512];
  if (std::fgets(line, sizeof line, table)) {  // the heading
    while (std::fgets(line, sizeof line, table)) {
      unsigned fromAddress = 0, fromPort = 0, toAddress = 0, toPort = 0;
      unsigned long uid = 0;
      // sl local rem st tx:rx tr:when retransmits uid
      if (std::sscanf(line, " %*d: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %lu", &fromAddress, &fromPort, &toAddress,
                      &toPort, &uid) != 5)
        continue;
      if (fromAddress == peer.sin_addr.s_addr && fromPort == ntohs(peer.sin_port) &&
          toAddress == local.sin_addr.s_addr && toPort == ntohs(local.sin_port)) {
        owner = static_cast<uid_t>(uid);
        break;
      }
    }
  }
  std::fclose(table);
  return owner;
}

}  // namespace

std::optional<uid_t> LoopbackPeerOwner(const sockaddr_in& local, const sockaddr_in& peer) {
  // The peer's own socket is the one whose local end is the peer and whose
  // remote end is us; ours is its mirror and says nothing about the peer.
  std::optional<uid_t> owner;
  // An answer of "no such socket" is final and returns nothing; the table is read only when the
  // kernel could not be asked.
  if (AskSockDiag(local, peer, owner)) return owner;
  return ReadProcNetTcp(local, peer);
}

// Reads into `in` until the head is complete, then turns to `answering` once and sends `out` from
// offset `sent`.
struct LoopbackListener::Connection {
  int fd = -1;
  Clock::time_point deadline;
  std::string in;
  std::string out;
  size_t sent = 0;
  bool answering = false;
  bool last = false;
};

LoopbackListener::LoopbackListener(Handler handler, Limits limits, PeerCheck check)
    : handler_(std::move(handler)), limits_(limits), check_(std::move(check)) {
  if (!check_) {
    // An owner that cannot be told is an empty optional, which never equals a uid, so such a peer
    // is refused.
    check_ = [](const sockaddr_in& local, const sockaddr_in& peer) {
      return LoopbackPeerOwner(local, peer) == geteuid();
    };
  }
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  local_.sin_family = AF_INET;
  local_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local_;
  // Port 0 in the zeroed address lets the kernel choose one; getsockname writes it back into
  // local_, which the owner check later needs in full.
  if (bind(listen_, reinterpret_cast<sockaddr*>(&local_), sizeof local_) != 0 || listen(listen_, SOMAXCONN) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&local_), &length) != 0) {
    // close may change errno, so it is saved first. The destructor does not run for a constructor
    // that throws, hence the close by hand.
    const int error = errno;
    close(listen_);
    throw std::system_error(error, std::generic_category(), "listen on 127.0.0.1");
  }
  port_ = ntohs(local_.sin_port);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) {
    const int error = errno;
    close(listen_);
    throw std::system_error(error, std::generic_category(), "eventfd");
  }
}

LoopbackListener::~LoopbackListener() {
  Stop();
  if (thread_.joinable()) thread_.join();
  // Serve sets listen_ to -1 once it has closed it, so this closes it only when the thread never
  // ran.
  if (listen_ >= 0) close(listen_);
  close(wake_);
}

void LoopbackListener::Start() {
  // Assigning over a joinable thread would terminate the process, so a second Start does nothing.
  if (stop_ || thread_.joinable()) return;
  thread_ = std::thread([this] { Serve(); });
}

void LoopbackListener::Stop() {
  // The flag is set before the wake-up, so the woken loop sees it. Nothing reads the eventfd, so
  // it stays readable and a later poll returns at once too.
  stop_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

void LoopbackListener::Serve() {
  serving_.Assume();
  std::deque<Connection> connections;  // oldest first
  bool listening = true;
  auto finish = [&](Connection& c) {
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
  };
  while (!stop_) {
    std::vector<pollfd> polls;
    polls.push_back({wake_, POLLIN, 0});
    // poll skips a negative fd, which keeps slot 1 in place and the connections starting at slot
    // 2.
    polls.push_back({listening ? listen_ : -1, POLLIN, 0});
    auto soonest = Clock::time_point::max();
    for (const Connection& c : connections) {
      polls.push_back({c.fd, static_cast<short>(c.answering ? POLLOUT : POLLIN), 0});
      soonest = std::min(soonest, c.deadline);
    }
    int timeout = -1;
    if (soonest != Clock::time_point::max()) {
      // The cast rounds down, so one is added to keep poll from waking just before the deadline
      // and spinning: 4999.6 ms left waits 5000. A deadline already past is clamped to 0.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count() + 1;
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    if (poll(polls.data(), polls.size(), timeout) < 0 && errno != EINTR) break;
    if (stop_) break;

    // Answer what has come in, then let go of what has had its time.
    const auto now = Clock::now();
    // Slot i + 2 matches connection i only while the deque is unchanged, so finished connections
    // are just marked here and erased after the loop.
    for (size_t i = 0; i < connections.size(); ++i) {
      Connection& c = connections[i];
      const short events = polls[i + 2].revents;
      if (events == 0) continue;
      // A connection earlier in this same round may have got the last answer; the handler is not
      // called again after that.
      if (!c.answering && !listening) {
        finish(c);
        continue;
      }
      if (!c.answering) {
        char buffer[2048];
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          finish(c);
          continue;
        }
        if (n > 0) c.in.append(buffer, static_cast<size_t>(n));
        size_t end = c.in.find("\r\n\r\n");
        if (end == std::string::npos) end = c.in.find("\n\n");
        // With the default limit, 8191 bytes without a blank line wait for more, and 8192 are
        // answered with 431.
        if (end == std::string::npos && c.in.size() < limits_.maxRequestBytes) continue;
        Answer answer;
        if (end == std::string::npos || end > limits_.maxRequestBytes) {
          answer = {431, "", false};
        } else {
          // Only the first line counts: "GET /?code=x HTTP/1.1" gives the method GET and the
          // target "/?code=x".
          std::istringstream head(c.in.substr(0, c.in.find('\n')));
          std::string method, target;
          head >> method >> target;
          if (method != "GET") answer = {405, "", false};
          else if (target.empty() || target[0] != '/') answer = {400, "", false};
          else answer = handler_(target);
        }
        c.in.clear();
        c.out = Response(answer.status, answer.body);
        c.answering = true;
        c.last = answer.last;
        if (c.last && listening) {
          // The answer that was waited for: nobody else is heard, and later
          // connections are refused.
          listening = false;
          close(listen_);
          listen_ = -1;
        }
      }
      // Not an else: a fresh answer is tried at once, and whatever the socket does not take waits
      // for POLLOUT.
      if (c.answering) {
        // Without MSG_NOSIGNAL, a client that has hung up would raise SIGPIPE, which by default
        // ends the process.
        const ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) c.sent += static_cast<size_t>(n);
        if (c.sent == c.out.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) finish(c);
      }
    }
    // The deadline is set at accept and never extended, so a client sending a byte at a time gains
    // nothing.
    for (Connection& c : connections)
      if (c.fd >= 0 && now >= c.deadline) finish(c);
    if (!listening) {
      for (Connection& c : connections)
        if (!c.last) finish(c);
    }
    std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
    // The loop ends here once the last answer is sent, has failed or has run out of time.
    if (!listening && connections.empty()) break;

    if (listening && (polls[1].revents & POLLIN)) {
      // A bounded batch per round, so a flood of connections cannot keep
      // the ones already open from being served.
      for (int batch = 0; batch < 64; ++batch) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listen_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        // The peer's address is known only after accept, so a stranger is accepted first and then
        // closed, before it can push out an open connection.
        if (!check_(local_, peer)) {
          ++refused_;
          close(fd);
          continue;
        }
        if (connections.size() >= limits_.maxConnections) {
          finish(connections.front());
          connections.pop_front();
        }
        Connection c;
        c.fd = fd;
        c.deadline = Clock::now() + limits_.connectionDeadline;
        connections.push_back(std::move(c));
      }
    }
  }
  // Reached by Stop or a failed poll as well, so connections may still be open here.
  for (Connection& c : connections) finish(c);
  if (listen_ >= 0) close(listen_);
  listen_ = -1;
}

}  // namespace earwise::net
