// The HTTP layer on its own, with a handler that needs no database: what
// HTTP/1.1 says to refuse, the answers as written on the wire, and how the
// server keeps its connections below its cap and its file limit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "http_server.hpp"
#include "raw_connection.hpp"

namespace earwise::sync {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace std::chrono_literals;
using testing::RawConnection;
using testing::status_of;

// Answers 200 "ok"; a request with "X-Hold-Ms: N" is answered after N ms,
// so its connection stays busy with it that long.
asio::awaitable<HttpResponse> answer(HttpRequest& req, std::size_t) {
  const auto hold = req["X-Hold-Ms"];
  if (!hold.empty()) {
    asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::milliseconds(std::stoi(std::string(hold))));
    co_await wait.async_wait(asio::use_awaitable);
  }
  HttpResponse res{http::status::ok, 11};
  res.set(http::field::content_type, "text/plain");
  res.body() = "ok";
  co_return res;
}

HttpResponse error_page(unsigned status) {
  HttpResponse res{static_cast<http::status>(status), 11};
  res.body() = "refused";
  return res;
}

// A server on a free loopback port, on threads of its own, for one test.
class Served {
 public:
  explicit Served(HttpLimits limits, std::size_t loops = 2)
      : server_(loops, limits, nullptr, &answer, &error_page),
        port_(server_.bind("127.0.0.1", 0)),
        thread_([this] { server_.serve(); }) {}
  ~Served() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  HttpServer& server() { return server_; }
  // Waits until the server counts `n` open connections.
  bool wait_open(std::size_t n) {
    for (int i = 0; i < 400; ++i) {
      if (server_.open_connections() == n) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

 private:
  HttpServer server_;
  int port_;
  std::thread thread_;
};

const std::string kGet = "GET /x HTTP/1.1\r\nHost: x\r\n\r\n";
std::string held_get(int ms) { return "GET /x HTTP/1.1\r\nHost: x\r\nX-Hold-Ms: " + std::to_string(ms) + "\r\n\r\n"; }

TEST(SyncHttp, RefusesWhatHttp11Refuses) {
  Served served(HttpLimits{});
  const std::string tail = "Connection: close\r\n";
  const std::string body = "e\r\n{\"smuggled\":1}\r\n0\r\n\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"no Host", "GET /x HTTP/1.1\r\n" + tail + "\r\n", 400},
      {"two Hosts", "GET /x HTTP/1.1\r\nHost: a\r\nHost: b\r\n" + tail + "\r\n", 400},
      {"a Host with a space", "GET /x HTTP/1.1\r\nHost: a b\r\n" + tail + "\r\n", 400},
      {"a Host with a path", "GET /x HTTP/1.1\r\nHost: a/b\r\n" + tail + "\r\n", 400},
      {"a Host with user info", "GET /x HTTP/1.1\r\nHost: me@a\r\n" + tail + "\r\n", 400},
      {"gzip, then chunked", "PUT /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n" + tail + "\r\n" + body,
       400},
      {"chunked twice in a list", "PUT /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, chunked\r\n" + tail +
                                      "\r\n" + body,
       400},
      {"chunked on two lines", "PUT /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n" +
                                   tail + "\r\n" + body,
       400},
      // What HTTP/1.1 allows stays allowed.
      {"a Host with a port", "GET /x HTTP/1.1\r\nHost: sync.example:8443\r\n" + tail + "\r\n", 200},
      {"an IPv6 Host", "GET /x HTTP/1.1\r\nHost: [::1]:8443\r\n" + tail + "\r\n", 200},
      {"an empty Host", "GET /x HTTP/1.1\r\nHost:\r\n" + tail + "\r\n", 200},
      {"HTTP/1.0 without Host", "GET /x HTTP/1.0\r\n\r\n", 200},
      {"plain chunked", "PUT /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n" + tail + "\r\n" + body, 200},
      {"Chunked in capitals", "PUT /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: Chunked\r\n" + tail + "\r\n" + body, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(served.port());
    ASSERT_TRUE(conn.connected());
    conn.send(c.request);
    EXPECT_EQ(status_of(conn.read_all()), c.status);
  }
}

TEST(SyncHttp, WritesAnswersAsBeastsSerializerDoes) {
  auto make = [](unsigned status, unsigned version, bool keep_alive, std::string body,
                 std::vector<std::pair<http::field, std::string>> fields) {
    HttpResponse res{static_cast<http::status>(status), version};
    for (const auto& [name, value] : fields) res.set(name, value);
    res.body() = std::move(body);
    res.keep_alive(keep_alive);
    res.prepare_payload();
    return res;
  };
  const std::vector<HttpResponse> answers = {
      make(200, 11, true, R"({"z":1})", {{http::field::content_type, "application/json"}, {http::field::cache_control, "no-store"}}),
      make(204, 11, true, "", {}),
      make(401, 11, false, R"({"error":"not authorized"})", {{http::field::www_authenticate, "Bearer"}}),
      make(503, 11, true, "{}", {{http::field::retry_after, "1"}}),
      make(200, 10, true, "ok\n", {{http::field::content_type, "text/plain"}}),
      make(200, 10, false, "", {}),
      make(431, 11, false, "x", {}),
  };
  for (const auto& res : answers) {
    SCOPED_TRACE(res.result_int());
    std::ostringstream beast;
    beast << res;
    std::string ours;
    write_response_head(res, ours);
    EXPECT_EQ(ours + res.body(), beast.str());
  }
}

TEST(SyncHttp, AtTheCapANewConnectionTakesThePlaceOfTheLongestWaiting) {
  HttpLimits limits;
  limits.max_connections = 4;
  Served served(limits);
  // Four connections waiting for a request, one after another: the first
  // has sent half of its head, the others nothing yet.
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (std::size_t i = 0; i < 4; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(served.port()));
    if (i == 0) waiting[0]->send("GET /x HTTP/1.1\r\nHo");
    ASSERT_TRUE(served.wait_open(i + 1));
    std::this_thread::sleep_for(20ms);
  }
  std::vector<std::unique_ptr<RawConnection>> fresh;
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    fresh.push_back(std::make_unique<RawConnection>(served.port()));
    fresh.back()->send(kGet);
    EXPECT_EQ(status_of(fresh.back()->read_answer()), 200);
    EXPECT_TRUE(waiting[i]->closed_within(1s)) << "the longest waiting connection stays open";
    for (std::size_t j = i + 1; j < waiting.size(); ++j) {
      EXPECT_FALSE(waiting[j]->closed_within(50ms)) << "connection " << j << " was closed out of turn";
    }
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LE(served.server().open_connections(), 4u);
  // The ones left are served as ever.
  waiting[3]->send(kGet);
  EXPECT_EQ(status_of(waiting[3]->read_answer()), 200);
}

TEST(SyncHttp, AtTheCapWithEveryConnectionBusyANewOneIsClosedAtOnce) {
  HttpLimits limits;
  limits.max_connections = 2;
  Served served(limits);
  RawConnection a(served.port());
  RawConnection b(served.port());
  a.send(held_get(1500));
  b.send(held_get(1500));
  ASSERT_TRUE(served.wait_open(2));
  std::this_thread::sleep_for(100ms);
  const auto start = std::chrono::steady_clock::now();
  RawConnection over(served.port());
  over.send(kGet);
  EXPECT_TRUE(over.closed_within(500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // The requests in hand are answered all the same.
  EXPECT_EQ(status_of(a.read_answer()), 200);
  EXPECT_EQ(status_of(b.read_answer()), 200);
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Holds every free descriptor of this process until it is destroyed; one
// at a time can be given back.
class FileHog {
 public:
  FileHog() {
    for (;;) {
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      fds_.push_back(fd);
    }
  }
  ~FileHog() {
    for (const int fd : fds_) close(fd);
  }
  void give_back_one() {
    close(fds_.back());
    fds_.pop_back();
  }

 private:
  std::vector<int> fds_;
};

TEST(SyncHttp, OutOfDescriptorsTheServerMakesRoomAndOtherwiseWaitsWithoutSpinning) {
  // A small file limit, and a cap above it, so that accepting itself runs
  // out of descriptors.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit small = saved;
  small.rlim_cur = 160;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};
  HttpLimits limits;
  limits.max_connections = 10000;
  limits.idle_timeout = 30s;
  Served served(limits);
  auto a = std::make_unique<RawConnection>(served.port());
  // Every path once while descriptors are plenty: the sanitizers' runtime
  // needs one the first time it checks a type.
  for (const auto& request : {kGet, held_get(1)}) {
    a->send(request);
    ASSERT_EQ(status_of(a->read_answer()), 200);
  }
  std::this_thread::sleep_for(20ms);
  RawConnection b(served.port());
  ASSERT_TRUE(served.wait_open(2));

  auto hog = std::make_unique<FileHog>();
  // The kernel takes the new connection; the server has no descriptor for
  // it and closes the connection that has waited longest to make one.
  hog->give_back_one();
  auto start = std::chrono::steady_clock::now();
  RawConnection c(served.port());
  ASSERT_TRUE(c.connected());
  c.send(kGet);
  EXPECT_EQ(status_of(c.read_answer()), 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(a->closed_within(1s));
  EXPECT_FALSE(b.closed_within(50ms));

  // Now every connection is busy with a request: nothing can make room, and
  // the server waits for one to end, costing next to no CPU meanwhile.
  b.send(held_get(1500));
  c.send(held_get(1500));
  std::this_thread::sleep_for(100ms);
  a.reset();  // gives this process the descriptor for one more connection
  RawConnection d(served.port());
  ASSERT_TRUE(d.connected());
  start = std::chrono::steady_clock::now();
  d.send(kGet);
  const double cpu_before = cpu_seconds();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu_seconds() - cpu_before, 0.2) << "the server spins while out of descriptors";
  EXPECT_EQ(status_of(b.read_answer()), 200);
  EXPECT_EQ(status_of(c.read_answer()), 200);
  // Once the held requests are answered their connections wait again, and
  // the new one takes the place of the longest waiting.
  EXPECT_EQ(status_of(d.read_answer()), 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  hog.reset();
}

}  // namespace
}  // namespace earwise::sync
