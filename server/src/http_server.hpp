#pragma once
// An event-driven HTTP/1.1 server on Boost.Beast: a few event loops, each on
// one thread, serve any number of connections. An open connection costs a
// socket and a small buffer, never a thread, so idle or slow clients cannot
// crowd out the others; every read and write has a deadline, and a request
// larger than the limits is refused before it is read.
//
// The number of open connections is capped below the process's file limit,
// so accepting never runs out of descriptors that the database connections
// and provider calls need: at the cap a new connection takes the place of
// the connection that has waited longest for (the rest of) a request, and is
// closed at once when every connection is busy with a request.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace earwise::sync {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

struct HttpLimits {
  std::size_t max_body_bytes = 64 * 1024 - 1;  // larger bodies are answered 413
  std::size_t max_header_bytes = 16 * 1024;    // larger headers are answered 431
  // A keep-alive connection may wait this long for its next request...
  std::chrono::milliseconds idle_timeout{5000};
  // ...which must then arrive whole within this time, however it trickles in.
  std::chrono::milliseconds request_timeout{10000};
  std::chrono::milliseconds write_timeout{10000};
  // Open connections at most. 0: the file limit less reserved_files, the
  // descriptors kept for everything else the process opens.
  std::size_t max_connections = 0;
  std::size_t reserved_files = 64;
};

// Raises the soft limit on open files to the hard one (where the hard one is
// unlimited, to the kernel's ceiling). Returns the soft limit before and after.
struct FileLimit {
  std::size_t before = 0;
  std::size_t now = 0;
};
FileLimit raise_file_limit();

// The head of an answer as HTTP/1.1 writes it: status line, the fields in
// their order, the blank line. The fields are the server's own (never a
// client's text), so nothing in them needs escaping.
void write_response_head(const HttpResponse& response, std::string& out);

class HttpServer {
 public:
  // Answers one request on the loop that read it.
  using Handler = std::function<boost::asio::awaitable<HttpResponse>(HttpRequest&, std::size_t loop)>;
  // The answer to a request refused before it reached the handler (400, 413, 431, 500).
  using ErrorPage = std::function<HttpResponse(unsigned status)>;

  HttpServer(std::size_t loops, HttpLimits limits, std::shared_ptr<boost::asio::ssl::context> tls, Handler handler,
             ErrorPage error_page);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::size_t loops() const { return loops_.size(); }
  boost::asio::io_context& loop(std::size_t i);
  // The cap on open connections in force.
  std::size_t max_connections() const { return max_connections_; }
  // Connections open now, on all loops.
  std::size_t open_connections() const { return open_.load(std::memory_order_relaxed); }

  // Binds the listening socket (port 0: any free port) and returns the port;
  // throws when the address is taken or cannot be used.
  int bind(const std::string& host, int port);
  // Runs the loops, one on this thread and the others on threads of their
  // own, until stop() and the connections have finished.
  void serve();
  // Stops accepting, closes idle connections and lets requests in flight
  // finish. Safe from any thread.
  void stop();

 private:
  struct Loop;
  struct Conn;
  boost::asio::awaitable<void> accept();
  Loop* loop_to_shed();
  boost::asio::awaitable<void> knock(std::chrono::milliseconds limit);
  boost::asio::awaitable<void> connection(boost::asio::ip::tcp::socket socket, Loop& loop, bool make_room);
  template <class Stream>
  boost::asio::awaitable<void> session(Stream& stream, Conn& self, Loop& loop);
  template <class Stream>
  boost::asio::awaitable<void> refuse(Stream& stream, Conn& self, unsigned status, unsigned version);
  void track(Loop& loop, Conn& c);
  void untrack(Loop& loop, Conn& c);
  void set_waiting(Loop& loop, Conn& c, bool idle);
  void set_busy(Loop& loop, Conn& c);
  static void close(Conn& c);
  bool shed_oldest(Loop& loop);
  void sweep(Loop& loop);

  HttpLimits limits_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  Handler handler_;
  ErrorPage error_page_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
  std::size_t max_connections_ = 0;
  std::chrono::milliseconds tick_{250};  // how often deadlines are checked
  std::atomic<std::size_t> open_{0};
  std::atomic<bool> shedding_{false};
  std::uint64_t knocks_ = 0;  // counts waits for a connection (the accepting loop only)  // a connection is being closed to give a descriptor back
};

}  // namespace earwise::sync
