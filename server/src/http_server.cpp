#include "http_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <array>
#include <list>
#include <optional>
#include <thread>
#include <type_traits>

#include "log.hpp"

namespace earwise::sync {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::ip::tcp;
using asio::use_awaitable;
using namespace std::chrono_literals;

struct HttpServer::Tracked {
  beast::tcp_stream* tcp;
  bool idle = false;
};

struct HttpServer::Loop {
  explicit Loop(std::size_t i) : index(i), context(1), guard(asio::make_work_guard(context)), force(context) {}
  std::size_t index;
  asio::io_context context;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::list<Tracked*> connections;
  bool stopping = false;
  asio::steady_timer force;  // ends connections that outlast a stop
};

namespace {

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

// Framing a proxy in front of us might read differently is refused, so no
// request can be smuggled past it: more than one Content-Length (even equal
// ones, or a list), and a Transfer-Encoding that is not plain chunked.
bool ambiguous_framing(const http::request_parser<http::string_body>& parser) {
  const auto& h = parser.get();
  const auto lengths = h.equal_range(http::field::content_length);
  int count = 0;
  for (auto it = lengths.first; it != lengths.second; ++it) {
    ++count;
    if (it->value().find(',') != beast::string_view::npos) return true;
  }
  if (count > 1) return true;
  if (h.find(http::field::transfer_encoding) != h.end() && !parser.chunked()) return true;
  return false;
}

}  // namespace

HttpServer::HttpServer(std::size_t loops, HttpLimits limits, std::shared_ptr<asio::ssl::context> tls,
                       Handler handler, ErrorPage error_page)
    : limits_(limits), tls_(std::move(tls)), handler_(std::move(handler)), error_page_(std::move(error_page)) {
  for (std::size_t i = 0; i < std::max<std::size_t>(1, loops); ++i) loops_.push_back(std::make_unique<Loop>(i));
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
      for (auto* c : loop.connections) {
        if (c->idle) c->tcp->cancel();
      }
      loop.guard.reset();
      if (!loop.connections.empty()) {
        loop.force.expires_after(limits_.request_timeout + limits_.write_timeout);
        loop.force.async_wait([&loop](const boost::system::error_code& ec) {
          if (!ec) {
            for (auto* c : loop.connections) c->tcp->cancel();
          }
        });
      }
    });
  }
}

void HttpServer::finished(Loop& loop) {
  if (loop.stopping && loop.connections.empty()) loop.force.cancel();
}

awaitable<void> HttpServer::accept() {
  std::size_t next = 0;
  for (;;) {
    Loop& target = *loops_[next];
    next = (next + 1) % loops_.size();
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor_->async_accept(target.context, asio::redirect_error(use_awaitable, ec));
    if (!acceptor_->is_open() || ec == asio::error::operation_aborted) co_return;
    if (ec) {
      // Out of descriptors or memory: wait a moment instead of spinning; the
      // connections already open go on being served.
      log_warning_throttled("cannot accept a connection: " + ec.message());
      asio::steady_timer pause(co_await asio::this_coro::executor, 50ms);
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    // Without this every small answer waits for the peer's delayed ACK.
    socket.set_option(tcp::no_delay(true), ec);
    asio::co_spawn(target.context, connection(std::move(socket), target), asio::detached);
  }
}

awaitable<void> HttpServer::connection(tcp::socket socket, Loop& loop) {
  boost::system::error_code ec;
  if (tls_) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls_);
    auto& tcp = beast::get_lowest_layer(stream);
    tcp.expires_after(limits_.request_timeout);
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;
    co_await session(stream, loop);
    tcp.expires_after(1s);
    co_await stream.async_shutdown(asio::redirect_error(use_awaitable, ec));
  } else {
    beast::tcp_stream stream(std::move(socket));
    co_await session(stream, loop);
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  }
}

template <class Stream>
awaitable<void> HttpServer::session(Stream& stream, Loop& loop) {
  auto& tcp = beast::get_lowest_layer(stream);
  Tracked self{&tcp};
  loop.connections.push_back(&self);
  struct Untrack {
    HttpServer* server;
    Loop& loop;
    Tracked* self;
    ~Untrack() {
      loop.connections.remove(self);
      server->finished(loop);
    }
  } untrack{this, loop, &self};

  beast::flat_buffer buffer;
  boost::system::error_code ec;
  for (;;) {
    if (buffer.size() == 0) {
      if (loop.stopping) co_return;
      // Waiting for the next request costs a socket and this buffer, nothing more.
      self.idle = true;
      tcp.expires_after(limits_.idle_timeout);
      const std::size_t n = co_await stream.async_read_some(buffer.prepare(4096), asio::redirect_error(use_awaitable, ec));
      self.idle = false;
      if (ec) co_return;
      buffer.commit(n);
    }
    // From its first byte the request must arrive whole within the deadline.
    tcp.expires_after(limits_.request_timeout);
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits_.max_header_bytes));
    parser.body_limit(limits_.max_body_bytes);
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return co_await refuse(stream, read_error_status(ec), 11);
    const unsigned version = parser.get().version();
    if (ambiguous_framing(parser)) co_return co_await refuse(stream, 400, version);
    if (version >= 11 && beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      http::response<http::empty_body> go_on{http::status::continue_, version};
      co_await http::async_write(stream, go_on, asio::redirect_error(use_awaitable, ec));
      if (ec) co_return;
    }
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return co_await refuse(stream, read_error_status(ec), version);
    tcp.expires_never();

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
    tcp.expires_after(limits_.write_timeout);
    co_await http::async_write(stream, response, asio::redirect_error(use_awaitable, ec));
    if (ec || !response.keep_alive()) co_return;
    // Keep the memory of an idle connection small after a large request.
    if (buffer.size() == 0 && buffer.capacity() > 8192) buffer.shrink_to_fit();
  }
}

template <class Stream>
awaitable<void> HttpServer::refuse(Stream& stream, unsigned status, unsigned version) {
  if (status == 0) co_return;
  auto& tcp = beast::get_lowest_layer(stream);
  HttpResponse response = error_page_(status);
  response.version(version);
  response.keep_alive(false);
  response.prepare_payload();
  boost::system::error_code ec;
  tcp.expires_after(limits_.write_timeout);
  co_await http::async_write(stream, response, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return;
  if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
    // The client may still be sending what we refused. Closing at once would
    // answer it with a reset that can destroy our answer before it is read;
    // so read and drop a bounded amount for a short while first.
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    std::array<char, 16 * 1024> sink;
    std::size_t dropped = 0;
    tcp.expires_after(2s);
    while (!ec && dropped < 1024 * 1024) {
      dropped += co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(use_awaitable, ec));
    }
  }
}

}  // namespace earwise::sync
