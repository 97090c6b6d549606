#include "http_server.hpp"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/intrusive/list.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>
#include <type_traits>

#include "log.hpp"

namespace earwise::sync {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace bi = boost::intrusive;
using asio::awaitable;
using asio::ip::tcp;
using asio::use_awaitable;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One open connection, as its loop keeps track of it.
struct HttpServer::Conn {
  bi::list_member_hook<> all_hook;
  bi::list_member_hook<> waiting_hook;
  tcp::socket* socket = nullptr;
  // When the sweep closes the connection (max: no deadline).
  Clock::time_point deadline = Clock::time_point::max();
  Clock::time_point since;  // when it began to wait for a request
  bool idle = false;        // waiting for the first byte of a request
  bool waiting = false;     // not busy with a request: may make room for a new connection
};

struct HttpServer::Loop {
  explicit Loop(std::size_t i)
      : index(i), context(1), guard(asio::make_work_guard(context)), force(context), sweeper(context) {}
  using AllList = bi::list<Conn, bi::member_hook<Conn, bi::list_member_hook<>, &Conn::all_hook>>;
  using WaitingList = bi::list<Conn, bi::member_hook<Conn, bi::list_member_hook<>, &Conn::waiting_hook>>;
  std::size_t index;
  asio::io_context context;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  AllList all;
  // Connections not busy with a request, longest waiting first.
  WaitingList waiting;
  // When the first of `waiting` began to wait (max: none waits), for the
  // accepting loop to choose where to make room.
  std::atomic<Clock::rep> oldest{std::numeric_limits<Clock::rep>::max()};
  bool stopping = false;
  bool sweeping = false;
  asio::steady_timer force;    // ends connections that outlast a stop
  asio::steady_timer sweeper;  // closes connections past their deadline
};

namespace {

// Connections taken from the listening socket before the loop serves the
// others again: enough that a burst of new clients is let in quickly, few
// enough that the clients already connected do not wait for it.
constexpr int kAcceptsPerTurn = 32;

// The status for a request that could not be read, or 0 to close silently
// (the peer went away, timed out, or sent nothing).
unsigned read_error_status(const boost::system::error_code& ec) {
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return 431;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return 0;
  // Anything else the parser found wrong is a malformed request; socket
  // errors and timeouts end the connection without an answer.
  if (ec.category() == make_error_code(http::error::bad_method).category()) return 400;
  return 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// uri-host [ ":" port ]: letters, digits, the unreserved and sub-delimiter
// marks, percent escapes, and the brackets and colons of an IPv6 literal.
bool valid_host(std::string_view host) {
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("-._~!$&'()*+,;=%:[]").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A request HTTP/1.1 tells us to refuse, or whose framing a proxy in front of
// us might read differently, so no request can be smuggled past it: more than
// one Content-Length (even equal ones, or a list); a Transfer-Encoding that
// is not plain chunked (we decode no other coding, and "gzip, chunked" would
// hand the handler compressed bytes); an HTTP/1.1 request without exactly
// one Host, or with a Host that is no host name.
bool malformed_head(const http::request_parser<http::string_body>& parser) {
  const auto& h = parser.get();
  const auto lengths = h.equal_range(http::field::content_length);
  int count = 0;
  for (auto it = lengths.first; it != lengths.second; ++it) {
    ++count;
    if (it->value().find(',') != beast::string_view::npos) return true;
  }
  if (count > 1) return true;
  const auto codings = h.equal_range(http::field::transfer_encoding);
  count = 0;
  for (auto it = codings.first; it != codings.second; ++it) {
    ++count;
    if (!beast::iequals(trim(it->value()), "chunked")) return true;
  }
  if (count > 1 || (count == 1 && !parser.chunked())) return true;
  const auto hosts = h.equal_range(http::field::host);
  count = 0;
  for (auto it = hosts.first; it != hosts.second; ++it) {
    ++count;
    if (!valid_host(trim(it->value()))) return true;
  }
  if (count > 1 || (count == 0 && h.version() >= 11)) return true;
  return false;
}

bool connection_waiting(int listening) {
  pollfd p{listening, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

std::size_t kernel_file_ceiling() {
  std::ifstream in("/proc/sys/fs/nr_open");
  std::size_t n = 0;
  if (in >> n && n > 0) return n;
  return 1024 * 1024;
}

}  // namespace

FileLimit raise_file_limit() {
  FileLimit result;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return result;
  result.before = result.now = static_cast<std::size_t>(limit.rlim_cur);
  rlim_t wanted = limit.rlim_max;
  if (wanted == RLIM_INFINITY) wanted = static_cast<rlim_t>(kernel_file_ceiling());
  if (wanted > limit.rlim_cur) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) result.now = static_cast<std::size_t>(wanted);
  }
  return result;
}

void write_response_head(const HttpResponse& response, std::string& out) {
  out.clear();
  out += response.version() == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  const unsigned status = response.result_int();
  out += static_cast<char>('0' + status / 100 % 10);
  out += static_cast<char>('0' + status / 10 % 10);
  out += static_cast<char>('0' + status % 10);
  out += ' ';
  out += response.reason();
  out += "\r\n";
  for (const auto& field : response) {
    out += field.name_string();
    out += ": ";
    out += field.value();
    out += "\r\n";
  }
  out += "\r\n";
}

HttpServer::HttpServer(std::size_t loops, HttpLimits limits, std::shared_ptr<asio::ssl::context> tls,
                       Handler handler, ErrorPage error_page)
    : limits_(limits), tls_(std::move(tls)), handler_(std::move(handler)), error_page_(std::move(error_page)) {
  for (std::size_t i = 0; i < std::max<std::size_t>(1, loops); ++i) loops_.push_back(std::make_unique<Loop>(i));
  max_connections_ = limits_.max_connections;
  if (max_connections_ == 0) {
    rlimit limit{};
    std::size_t files = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      files = static_cast<std::size_t>(limit.rlim_cur);
    } else if (limit.rlim_cur == RLIM_INFINITY) {
      files = kernel_file_ceiling();
    }
    // Each loop holds a few descriptors of its own (its poller, its wake-up,
    // its timers) besides what the caller reserved.
    const std::size_t reserved = limits_.reserved_files + 4 * loops_.size() + 8;
    max_connections_ = files > 2 * reserved ? files - reserved : std::max<std::size_t>(1, files / 2);
  }
  // Deadlines are checked a few times per shortest timeout: a connection is
  // closed at most that much later than its deadline.
  const auto shortest = std::min({limits_.idle_timeout, limits_.request_timeout, limits_.write_timeout});
  tick_ = std::clamp<std::chrono::milliseconds>(shortest / 8, 10ms, 250ms);
}

HttpServer::~HttpServer() {
  acceptor_.reset();
  loops_.clear();
}

asio::io_context& HttpServer::loop(std::size_t i) { return loops_.at(i)->context; }

int HttpServer::bind(const std::string& host, int port) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
  if (ec) throw std::runtime_error("cannot listen on " + host + ": not an IP address");
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto acceptor = std::make_unique<tcp::acceptor>(loops_[0]->context);
  acceptor->open(endpoint.protocol(), ec);
  // SO_REUSEADDR so a restart binds at once despite connections in
  // TIME_WAIT; never SO_REUSEPORT, under which a second server on the same
  // port would start silently and split the traffic.
  if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  // Connections after the first of a turn are taken without waiting.
  if (!ec) acceptor->non_blocking(true, ec);
  if (ec) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
  const int bound = acceptor->local_endpoint().port();
  acceptor_ = std::move(acceptor);
  return bound;
}

void HttpServer::serve() {
  if (!acceptor_) throw std::runtime_error("serve() before bind()");
  asio::co_spawn(loops_[0]->context, accept(), asio::detached);
  auto run = [](Loop& loop) {
    try {
      loop.context.run();
    } catch (const std::exception& e) {
      log_error(std::string("event loop failed: ") + e.what());
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < loops_.size(); ++i) threads.emplace_back([&, i] { run(*loops_[i]); });
  run(*loops_[0]);
  for (auto& t : threads) t.join();
}

void HttpServer::stop() {
  for (auto& l : loops_) {
    Loop& loop = *l;
    asio::post(loop.context, [this, &loop] {
      if (loop.stopping) return;
      loop.stopping = true;
      if (loop.index == 0 && acceptor_) {
        boost::system::error_code ignored;
        acceptor_->close(ignored);
      }
      for (auto& c : loop.all) {
        boost::system::error_code ignored;
        if (c.idle) c.socket->cancel(ignored);
      }
      loop.guard.reset();
      if (loop.all.empty()) loop.sweeper.cancel();
      if (!loop.all.empty()) {
        loop.force.expires_after(limits_.request_timeout + limits_.write_timeout);
        loop.force.async_wait([&loop](const boost::system::error_code& ec) {
          if (ec) return;
          for (auto& c : loop.all) close(c);
        });
      }
    });
  }
}

void HttpServer::track(Loop& loop, Conn& c) {
  loop.all.push_back(c);
  if (!loop.sweeping) {
    loop.sweeping = true;
    sweep(loop);
  }
}

void HttpServer::untrack(Loop& loop, Conn& c) {
  set_busy(loop, c);
  loop.all.erase(loop.all.iterator_to(c));
  open_.fetch_sub(1, std::memory_order_relaxed);
  if (loop.stopping && loop.all.empty()) {
    loop.force.cancel();
    loop.sweeper.cancel();
  }
}

void HttpServer::set_waiting(Loop& loop, Conn& c, bool idle) {
  c.idle = idle;
  if (c.waiting) return;
  c.waiting = true;
  c.since = Clock::now();
  loop.waiting.push_back(c);
  if (loop.waiting.size() == 1) loop.oldest.store(c.since.time_since_epoch().count(), std::memory_order_relaxed);
}

void HttpServer::set_busy(Loop& loop, Conn& c) {
  c.idle = false;
  if (!c.waiting) return;
  c.waiting = false;
  const bool first = &loop.waiting.front() == &c;
  loop.waiting.erase(loop.waiting.iterator_to(c));
  if (first) {
    loop.oldest.store(loop.waiting.empty() ? std::numeric_limits<Clock::rep>::max()
                                           : loop.waiting.front().since.time_since_epoch().count(),
                      std::memory_order_relaxed);
  }
}

void HttpServer::close(Conn& c) {
  // Closing the socket ends whatever the connection waits for at once and
  // gives its descriptor back now, not when the coroutine has unwound.
  boost::system::error_code ignored;
  c.socket->close(ignored);
  c.deadline = Clock::time_point::max();
}

// Closes the connection of this loop that has waited longest for a request;
// false when every one is busy with a request.
bool HttpServer::shed_oldest(Loop& loop) {
  if (loop.waiting.empty()) return false;
  Conn& oldest = loop.waiting.front();
  set_busy(loop, oldest);  // on its way out: not to be chosen again
  close(oldest);
  return true;
}

void HttpServer::sweep(Loop& loop) {
  loop.sweeper.expires_after(tick_);
  loop.sweeper.async_wait([this, &loop](const boost::system::error_code& ec) {
    if (ec || loop.all.empty()) {
      loop.sweeping = false;
      return;
    }
    const auto now = Clock::now();
    for (auto& c : loop.all) {
      if (c.deadline <= now) close(c);
    }
    sweep(loop);
  });
}

// The loop of the connection that has waited longest for a request, whose
// place a new connection can take; null when every connection is busy.
HttpServer::Loop* HttpServer::loop_to_shed() {
  Loop* best = nullptr;
  auto oldest = std::numeric_limits<Clock::rep>::max();
  for (auto& l : loops_) {
    const auto since = l->oldest.load(std::memory_order_relaxed);
    if (since < oldest) {
      oldest = since;
      best = l.get();
    }
  }
  return best;
}

awaitable<void> HttpServer::accept() {
  std::size_t next = 0;
  auto pause = 0ms;
  for (;;) {
    bool failed = false;
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
      Loop* home = loops_[next].get();
      boost::system::error_code ec;
      tcp::socket socket(home->context);
      if (i == 0) {
        // Waits for the next connection; taken at once when one is there.
        socket = co_await acceptor_->async_accept(home->context, asio::redirect_error(use_awaitable, ec));
      } else {
        socket = acceptor_->accept(home->context, ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) break;
      }
      if (!acceptor_->is_open()) co_return;
      if (ec == asio::error::operation_aborted) break;
      // Without a free descriptor accept() fails at once whether or not a
      // connection waits: only a waiting one is worth making room for, and
      // until one comes there is nothing to do.
      if (ec && !connection_waiting(acceptor_->native_handle())) {
        if (i > 0) break;
        co_await knock(100ms);
        break;
      }
      if (ec) {
        // Out of descriptors or memory. Make room where a connection only
        // waits and try again soon; otherwise wait, longer each time, for
        // connections to end, instead of spinning: the connections already
        // open go on being served meanwhile.
        failed = true;
        log_warning_throttled("cannot accept a connection: " + ec.message());
        if (shedding_.load()) {
          pause = 1ms;  // the room asked for is on its way
        } else if (Loop* l = loop_to_shed()) {
          shedding_ = true;
          asio::post(l->context, [this, l] {
            shed_oldest(*l);
            shedding_ = false;
          });
          pause = 1ms;
        } else {
          pause = std::clamp<std::chrono::milliseconds>(pause * 2, 10ms, 500ms);
        }
        break;
      }
      pause = 0ms;
      next = (next + 1) % loops_.size();
      const bool at_cap = open_.load(std::memory_order_relaxed) >= max_connections_;
      Loop* l = at_cap ? loop_to_shed() : home;
      if (l == nullptr) {
        socket.close(ec);
        log_warning_throttled("at the limit of " + std::to_string(max_connections_) +
                              " open connections, every one busy with a request: closed a new one at once");
        continue;
      }
      if (l != home) {
        // Room is made on the loop of the connection that waited longest:
        // the socket moves there.
        const auto protocol = acceptor_->local_endpoint().protocol();
        const auto fd = socket.release(ec);
        if (ec) continue;
        tcp::socket moved(l->context);
        moved.assign(protocol, fd, ec);
        if (ec) {
          ::close(fd);
          continue;
        }
        socket = std::move(moved);
        home = l;
      }
      open_.fetch_add(1, std::memory_order_relaxed);
      // Without this every small answer waits for the peer's delayed ACK.
      socket.set_option(tcp::no_delay(true), ec);
      asio::co_spawn(home->context, connection(std::move(socket), *home, at_cap), asio::detached);
    }
    if (failed) {
      asio::steady_timer wait(co_await asio::this_coro::executor, pause);
      boost::system::error_code ec;
      co_await wait.async_wait(asio::redirect_error(use_awaitable, ec));
    } else {
      // Let the connections of this loop have their turn.
      co_await asio::post(co_await asio::this_coro::executor, use_awaitable);
    }
  }
}

// Waits until a connection knocks, for at most `limit` (while out of
// descriptors async_accept would fail at once instead of waiting).
awaitable<void> HttpServer::knock(std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // The timer may have fired just as a connection knocked: then it must not
  // cancel the accept that follows.
  const auto knock = ++knocks_;
  timer.async_wait([this, knock](const boost::system::error_code& ec) {
    boost::system::error_code ignored;
    if (!ec && knock == knocks_ && acceptor_->is_open()) acceptor_->cancel(ignored);
  });
  boost::system::error_code ec;
  co_await acceptor_->async_wait(tcp::acceptor::wait_read, asio::redirect_error(use_awaitable, ec));
  ++knocks_;
  timer.cancel();
}

awaitable<void> HttpServer::connection(tcp::socket socket, Loop& loop, bool make_room) {
  Conn self;
  struct Untrack {
    HttpServer* server;
    Loop& loop;
    Conn& self;
    ~Untrack() { server->untrack(loop, self); }
  };
  boost::system::error_code ec;
  if (make_room) {
    if (!shed_oldest(loop)) {
      // Every connection here got busy since the choice was made.
      open_.fetch_sub(1, std::memory_order_relaxed);
      socket.close(ec);
      co_return;
    }
    log_warning_throttled("at the limit of " + std::to_string(max_connections_) +
                          " open connections: closed the one that had waited longest for a request");
  }
  if (tls_) {
    beast::ssl_stream<tcp::socket> stream(std::move(socket), *tls_);
    self.socket = &stream.next_layer();
    track(loop, self);
    Untrack untrack{this, loop, self};
    set_waiting(loop, self, false);
    self.deadline = Clock::now() + limits_.request_timeout;
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;
    co_await session(stream, self, loop);
    set_busy(loop, self);
    self.deadline = Clock::now() + 1s;
    co_await stream.async_shutdown(asio::redirect_error(use_awaitable, ec));
  } else {
    self.socket = &socket;
    track(loop, self);
    Untrack untrack{this, loop, self};
    co_await session(socket, self, loop);
    socket.shutdown(tcp::socket::shutdown_send, ec);
  }
}

template <class Stream>
awaitable<void> HttpServer::session(Stream& stream, Conn& self, Loop& loop) {
  beast::flat_buffer buffer;
  std::string head;
  boost::system::error_code ec;
  for (;;) {
    set_waiting(loop, self, buffer.size() == 0);
    if (buffer.size() == 0) {
      if (loop.stopping) co_return;
      // Waiting for the next request costs a socket and this buffer, nothing more.
      self.deadline = Clock::now() + limits_.idle_timeout;
      const std::size_t n = co_await stream.async_read_some(buffer.prepare(4096), asio::redirect_error(use_awaitable, ec));
      if (ec) co_return;
      buffer.commit(n);
      self.idle = false;
    }
    // From its first byte the request must arrive whole within the deadline.
    self.deadline = Clock::now() + limits_.request_timeout;
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits_.max_header_bytes));
    parser.body_limit(limits_.max_body_bytes);
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return co_await refuse(stream, self, read_error_status(ec), 11);
    const unsigned version = parser.get().version();
    if (malformed_head(parser)) co_return co_await refuse(stream, self, 400, version);
    if (version >= 11 && beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
      co_await asio::async_write(stream, asio::buffer(go_on), asio::redirect_error(use_awaitable, ec));
      if (ec) co_return;
    }
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return co_await refuse(stream, self, read_error_status(ec), version);
    set_busy(loop, self);
    self.deadline = Clock::time_point::max();

    HttpRequest request = parser.release();
    HttpResponse response;
    bool failed = false;
    try {
      response = co_await handler_(request, loop.index);
    } catch (const std::exception& e) {
      log_error(std::string("internal error: ") + e.what());
      failed = true;
    }
    if (failed) response = error_page_(500);
    response.version(version);
    response.keep_alive(request.keep_alive() && !loop.stopping);
    response.prepare_payload();
    write_response_head(response, head);
    self.deadline = Clock::now() + limits_.write_timeout;
    const std::array<asio::const_buffer, 2> answer{asio::buffer(head), asio::buffer(response.body())};
    co_await asio::async_write(stream, answer, asio::redirect_error(use_awaitable, ec));
    if (ec || !response.keep_alive()) co_return;
    // Keep the memory of an idle connection small after a large request.
    if (buffer.size() == 0 && buffer.capacity() > 8192) buffer.shrink_to_fit();
    if (head.capacity() > 4096) head = std::string();
    if (buffer.size() > 0) {
      // The client sent its next request already: the others get their turn
      // first, so one connection's stream of requests cannot hold up the loop.
      co_await asio::post(co_await asio::this_coro::executor, use_awaitable);
    }
  }
}

template <class Stream>
awaitable<void> HttpServer::refuse(Stream& stream, Conn& self, unsigned status, unsigned version) {
  if (status == 0) co_return;
  HttpResponse response = error_page_(status);
  response.version(version);
  response.keep_alive(false);
  response.prepare_payload();
  std::string head;
  write_response_head(response, head);
  boost::system::error_code ec;
  self.deadline = Clock::now() + limits_.write_timeout;
  const std::array<asio::const_buffer, 2> answer{asio::buffer(head), asio::buffer(response.body())};
  co_await asio::async_write(stream, answer, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return;
  if constexpr (std::is_same_v<Stream, tcp::socket>) {
    // The client may still be sending what we refused. Closing at once would
    // answer it with a reset that can destroy our answer before it is read;
    // so read and drop a bounded amount for a short while first.
    stream.shutdown(tcp::socket::shutdown_send, ec);
    std::array<char, 16 * 1024> sink;
    std::size_t dropped = 0;
    self.deadline = Clock::now() + 2s;
    while (!ec && dropped < 1024 * 1024) {
      dropped += co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(use_awaitable, ec));
    }
  }
}

}  // namespace earwise::sync
