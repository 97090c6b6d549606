// The desktop's sign-in clients against what a hostile local process, a
// hostile provider or a broken keyring may do: the loopback listener under
// slow, greedy and forged clients, answers of every shape, rotated refresh
// tokens, and attempts given up on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/net/net_cloud.h"
#include "host/net/url.h"
#include "loopback_listener.h"
#include "net_internal.h"
#include "platform/services.h"

namespace earwise::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kProfile = "profile-a";

// A plain client socket to 127.0.0.1:port; -1 when it does not connect.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string ReadAll(int fd, std::chrono::milliseconds limit = 3s) {
  timeval wait{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

// The query value of `name` in a URL, decoded.
std::string Param(const std::string& url, const std::string& name) {
  const auto parts = ParseUrl(url);
  if (!parts) return "";
  for (const auto& [key, value] : QueryPairs(parts->query))
    if (key == name) return value;
  return "";
}

// A stand-in for the providers' endpoints; each answers what the test says.
class Provider {
 public:
  using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;
  Provider() {
    http_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) { Call("token", req, res); });
    http_.Post("/device/login",
               [this](const httplib::Request& req, httplib::Response& res) { Call("device", req, res); });
    http_.Post("/device/status",
               [this](const httplib::Request& req, httplib::Response& res) { Call("status", req, res); });
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    // A stop that comes before the listening starts is lost, so the stand-in
    // is in use only once it listens.
    while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Provider() {
    http_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void On(const std::string& what, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[what] = std::move(answer);
  }
  // The form fields of every call to `what`, oldest first.
  std::vector<httplib::Params> Calls(const std::string& what) {
    std::lock_guard lock(mutex_);
    return calls_[what];
  }

 private:
  void Call(const std::string& what, const httplib::Request& req, httplib::Response& res) {
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      calls_[what].push_back(req.params);
      answer = answers_[what];
    }
    if (answer) answer(req, res);
    else res.status = 500;
  }
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::vector<httplib::Params>> calls_;
};

void Json(httplib::Response& res, const json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

const char* kIdToken = "aaaa.bbbb.cccc";

class ClientTest : public ::testing::Test {
 protected:
  CloudSettings Settings() {
    CloudSettings s;
    s.serverUrl = "http://127.0.0.1:9";
    s.googleClientId = "client";
    s.googleAuthUrl = "https://accounts.test/auth";
    s.googleTokenUrl = provider_.base() + "/token";
    s.facebookAppId = "app";
    s.facebookClientToken = "client-token";
    s.facebookDeviceUrl = provider_.base() + "/device/login";
    s.facebookDeviceStatusUrl = provider_.base() + "/device/status";
    s.requestTimeout = 2000ms;
    s.userTimeout = 20s;
    return s;
  }
  std::unique_ptr<NetCloud> Make(CloudSettings settings, BrowserOpener open = {}) {
    NetCloud::Options options;
    options.settings = std::move(settings);
    options.keeper = keeper_;
    options.profileId = kProfile;
    options.openBrowser = open ? open : [](const std::string&) { return true; };
    auto net = std::make_unique<NetCloud>(options);
    AttachCloudTo(net->cloud(), &queue_);
    return net;
  }
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      queue_.RunPending();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }
  // A Google sign-in, silent or with the user, through to its outcome.
  std::optional<GoogleSignInClient::Result> Google(NetCloud& net, bool silent, std::chrono::milliseconds limit = 10s) {
    std::optional<GoogleSignInClient::Result> result;
    net.cloud()->google->Configure("client");
    auto done = [&](const GoogleSignInClient::Result& r) { result = r; };
    if (silent) net.cloud()->google->SignInSilently(done);
    else net.cloud()->google->SignIn(done);
    Pump([&] { return result.has_value(); }, limit);
    return result;
  }
  // An interactive Google sign-in waiting on the user, with the URL its
  // browser was given.
  struct Waiting {
    std::unique_ptr<NetCloud> net;
    std::shared_ptr<std::string> url = std::make_shared<std::string>();
    std::shared_ptr<std::optional<GoogleSignInClient::Result>> result =
        std::make_shared<std::optional<GoogleSignInClient::Result>>();
    int port() const { return ParseUrl(Param(*url, "redirect_uri"))->port; }
  };
  Waiting WaitForTheUser(CloudSettings settings) {
    Waiting w;
    auto mutex = std::make_shared<std::mutex>();
    w.net = Make(std::move(settings), [mutex, url = w.url](const std::string& u) {
      std::lock_guard lock(*mutex);
      *url = u;
      return true;
    });
    w.net->cloud()->google->Configure("client");
    w.net->cloud()->google->SignIn([result = w.result](const GoogleSignInClient::Result& r) { *result = r; });
    EXPECT_TRUE(Pump([&] {
      std::lock_guard lock(*mutex);
      return !w.url->empty();
    }));
    return w;
  }
  void TearDown() override { queue_.RunPending(); }

  Provider provider_;
  std::shared_ptr<MemorySecretKeeper> keeper_ = std::make_shared<MemorySecretKeeper>();
  MainThreadQueue queue_;
};

// ---- the listener ---------------------------------------------------------------------------

// A browser that fails to open stops the attempt before its listener has
// started serving: that stop must end it, every time, and quitting after
// it must not wait.
TEST_F(ClientTest, ABrowserThatFailsToOpenEndsEveryAttempt) {
  auto net = Make(Settings(), [](const std::string&) { return false; });
  for (int attempt = 0; attempt < 50; ++attempt) {
    auto result = Google(*net, false, 5s);
    ASSERT_TRUE(result) << "attempt " << attempt << " never ended";
    EXPECT_EQ(result->outcome, SignInOutcome::Failed);
  }
  const auto start = Clock::now();
  net.reset();
  EXPECT_LT(Clock::now() - start, 2s);

  LoopbackListener stopped([](const std::string&) { return LoopbackListener::Answer{}; });
  stopped.Stop();
  stopped.Start();
  EXPECT_LT(Connect(stopped.port()) >= 0 ? ReadAll(Connect(stopped.port()), 300ms).size() : 0u, 1u)
      << "a listener stopped before its start answered";
}

// Slow, greedy and idle clients of our own user neither hold the real
// answer back nor the attempt past its time, and quitting never waits on
// them.
TEST_F(ClientTest, SlowAndGreedyClientsHoldNeitherTheAnswerNorTheExit) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t wanted = 3300;
  if (files.rlim_cur < wanted && files.rlim_max >= wanted) {
    files.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  getrlimit(RLIMIT_NOFILE, &files);
  const int idle = files.rlim_cur >= wanted ? 3000 : static_cast<int>(files.rlim_cur) - 300;

  provider_.On("token", [](const httplib::Request&, httplib::Response& res) { Json(res, {{"id_token", kIdToken}}); });
  Waiting first = WaitForTheUser(Settings());
  ASSERT_FALSE(first.url->empty());
  const std::string url = *first.url;
  const int port = first.port();
  auto& net = first.net;
  auto& result = *first.result;

  std::vector<int> sockets;
  std::atomic<bool> stop{false};
  // Twenty that dribble a request a byte at a time.
  std::vector<std::thread> dribblers;
  for (int i = 0; i < 20; ++i) {
    dribblers.emplace_back([&, port] {
      const int fd = Connect(port);
      const std::string request = "GET /?state=" + std::string(100, 'x');
      for (size_t at = 0; fd >= 0 && at < request.size() && !stop; ++at) {
        if (!SendAll(fd, request.substr(at, 1))) break;
        std::this_thread::sleep_for(200ms);
      }
      if (fd >= 0) close(fd);
    });
  }
  // One that declares three gigabytes and sends as fast as it can: it is
  // cut off after its head, never buffered.
  size_t greedySent = 0;
  std::thread greedy([&, port] {
    const int fd = Connect(port);
    if (fd < 0) return;
    SendAll(fd, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3000000000\r\n\r\n");
    const std::string chunk(1 << 20, 'z');
    while (greedySent < (64u << 20) && SendAll(fd, chunk)) greedySent += chunk.size();
    close(fd);
  });
  // And thousands that connect and say nothing.
  for (int i = 0; i < idle; ++i)
    if (int fd = Connect(port); fd >= 0) sockets.push_back(fd);
  greedy.join();
  EXPECT_LT(greedySent, 64u << 20) << "a body was read on and on";

  // The real answer gets through them all.
  const auto sent = Clock::now();
  const int browser = Connect(port);
  ASSERT_GE(browser, 0);
  SendAll(browser, "GET /?code=good&state=" + UrlEncode(Param(url, "state")) + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(ReadAll(browser).find("HTTP/1.1 200"), std::string::npos);
  close(browser);
  ASSERT_TRUE(Pump([&] { return result.has_value(); }, 10s));
  EXPECT_LT(Clock::now() - sent, 10s);
  EXPECT_EQ(result->outcome, SignInOutcome::Succeeded);
  EXPECT_EQ(result->idToken, kIdToken);
  EXPECT_EQ(provider_.Calls("token").size(), 1u);

  // An attempt that gets no answer ends at its time, whatever is connected.
  CloudSettings quick = Settings();
  quick.userTimeout = 2s;
  Waiting second = WaitForTheUser(quick);
  const int secondPort = second.port();
  auto& timedOut = *second.result;
  for (int i = 0; i < 100; ++i)
    if (int fd = Connect(secondPort); fd >= 0) sockets.push_back(fd);
  EXPECT_TRUE(Pump([&] { return timedOut.has_value(); }, 6s)) << "the attempt outlived its time";
  if (timedOut) {
    EXPECT_EQ(timedOut->outcome, SignInOutcome::Cancelled);
  }

  // Quitting while a third attempt waits and the dribblers still dribble.
  auto third = Make(Settings());
  third->cloud()->google->Configure("client");
  third->cloud()->google->SignIn([](const GoogleSignInClient::Result&) {});
  std::this_thread::sleep_for(100ms);
  const auto quitting = Clock::now();
  third.reset();
  second.net.reset();
  net.reset();
  EXPECT_LT(Clock::now() - quitting, 3s) << "quitting waited on the listener";
  stop = true;
  for (auto& t : dribblers) t.join();
  for (int fd : sockets) close(fd);
}

// The first right answer is the one: a second with the same state (an
// attacker who read it from the browser's command line) changes nothing,
// and the listener is gone once the first has come.
TEST_F(ClientTest, TheFirstRightAnswerWinsAndTheListenerClosesAtOnce) {
  provider_.On("token", [](const httplib::Request&, httplib::Response& res) { Json(res, {{"id_token", kIdToken}}); });
  std::string secondAnswer = "none";
  auto net = Make(Settings(), [&](const std::string& url) {
    const int port = ParseUrl(Param(url, "redirect_uri"))->port;
    const std::string state = UrlEncode(Param(url, "state"));
    const int first = Connect(port);
    SendAll(first, "GET /?code=first&state=" + state + " HTTP/1.1\r\n\r\n");
    ReadAll(first);
    close(first);
    const int second = Connect(port);
    if (second >= 0) {
      SendAll(second, "GET /?code=second&state=" + state + " HTTP/1.1\r\n\r\n");
      secondAnswer = ReadAll(second, 1s);
      close(second);
    }
    return true;
  });
  auto result = Google(*net, false);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, SignInOutcome::Succeeded);
  ASSERT_EQ(provider_.Calls("token").size(), 1u);
  EXPECT_EQ(provider_.Calls("token")[0].find("code")->second, "first");
  EXPECT_EQ(secondAnswer.find("HTTP/1.1 200"), std::string::npos) << secondAnswer;
  EXPECT_FALSE(result->nonce.empty());
}

// A process of another user on this machine reads the state from the
// browser's command line and brings a code for its own account: it is
// turned away unread, and the user's own answer then signs in.
TEST_F(ClientTest, AnAnswerFromAnotherUsersProcessIsTurnedAway) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to connect as a second user (here uid " << geteuid() << ")";
  const passwd* nobody = getpwnam("nobody");
  const uid_t other = nobody ? nobody->pw_uid : 65534;
  const gid_t otherGroup = nobody ? nobody->pw_gid : 65534;
  provider_.On("token", [](const httplib::Request&, httplib::Response& res) { Json(res, {{"id_token", kIdToken}}); });
  int forgerStatus = -1;
  auto net = Make(Settings(), [&](const std::string& url) {
    const int port = ParseUrl(Param(url, "redirect_uri"))->port;
    const std::string state = UrlEncode(Param(url, "state"));
    // Made before the fork: the child only makes system calls.
    const std::string forged = "GET /?code=forged&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(otherGroup) != 0 || setuid(other) != 0) _exit(3);
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(port));
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
      [[maybe_unused]] ssize_t n = send(fd, forged.data(), forged.size(), MSG_NOSIGNAL);
      char reply[16];
      // An answer of any kind would mean it was heard.
      _exit(recv(fd, reply, sizeof reply, 0) > 0 ? 1 : 0);
    }
    waitpid(child, &forgerStatus, 0);
    const int own = Connect(port);
    SendAll(own, "GET /?code=own&state=" + state + " HTTP/1.1\r\n\r\n");
    ReadAll(own);
    close(own);
    return true;
  });
  auto result = Google(*net, false);
  ASSERT_TRUE(result);
  ASSERT_TRUE(WIFEXITED(forgerStatus)) << forgerStatus;
  EXPECT_EQ(WEXITSTATUS(forgerStatus), 0) << "the other user's process was answered";
  EXPECT_EQ(result->outcome, SignInOutcome::Succeeded);
  ASSERT_EQ(provider_.Calls("token").size(), 1u);
  EXPECT_EQ(provider_.Calls("token")[0].find("code")->second, "own");
}

// The owner of a loopback peer is read from the kernel's socket table.
TEST(LoopbackPeerTest, ThePeersOwnerIsOurUser) {
  std::atomic<int> refusedPeers{0};
  LoopbackListener listener([](const std::string&) { return LoopbackListener::Answer{200, "hi", false}; });
  listener.Start();
  const int fd = Connect(listener.port());
  ASSERT_GE(fd, 0);
  SendAll(fd, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_NE(ReadAll(fd).find("HTTP/1.1 200"), std::string::npos);
  close(fd);
  EXPECT_EQ(listener.refused(), 0);

  LoopbackListener strict(
      [](const std::string&) {
        return LoopbackListener::Answer{200, "hi", false};
      },
      {},
      [&](const sockaddr_in&, const sockaddr_in&) {
        ++refusedPeers;
        return false;
      });
  strict.Start();
  const int turned = Connect(strict.port());
  SendAll(turned, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(ReadAll(turned), "");
  close(turned);
  EXPECT_EQ(strict.refused(), 1);
  (void)refusedPeers;
}

// ---- what providers and the keyring may hold --------------------------------------------------

// Every outside text, whatever the type of a field, ends the attempt as a
// failed one: none of them may end the app.
TEST_F(ClientTest, HostileAnswersEndTheAttemptAndNeverTheApp) {
  struct Case {
    const char* name;
    int status;
    json body;
    SignInOutcome outcome;
  };
  const Case google[] = {
      {"an ID token that is a number", 200, {{"id_token", 5}}, SignInOutcome::Failed},
      {"an ID token that is an object", 200, {{"id_token", {{"a", 1}}}}, SignInOutcome::Failed},
      {"a refresh token that is a number",
       200,
       {{"id_token", kIdToken}, {"refresh_token", 7}},
       SignInOutcome::Succeeded},
      {"an error that is a number", 400, {{"error", 5}}, SignInOutcome::Failed},
      {"an array", 200, json::array({1, 2}), SignInOutcome::Failed},
  };
  keeper_->Store({kProfile, "google-refresh-token"}, "kept-refresh");
  for (const Case& c : google) {
    SCOPED_TRACE(c.name);
    provider_.On("token", [&](const httplib::Request&, httplib::Response& res) { Json(res, c.body, c.status); });
    auto net = Make(Settings());
    auto result = Google(*net, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, c.outcome);
    EXPECT_EQ(keeper_->Load({kProfile, "google-refresh-token"}), "kept-refresh");
  }

  // Facebook's device login, its start and its poll.
  struct Device {
    const char* name;
    json start;
    json status;  // null: the start must already fail
  };
  const std::string page = provider_.base() + "/device";
  const Device devices[] = {
      {"a code that is a number", {{"code", 5}, {"user_code", "AB12"}, {"verification_uri", page}}, nullptr},
      {"a page that is a list", {{"code", "c"}, {"user_code", "AB12"}, {"verification_uri", json::array()}}, nullptr},
      {"a lifetime that is text, then an access token that is a number",
       {{"code", "c"}, {"user_code", "AB12"}, {"verification_uri", page}, {"expires_in", "soon"}, {"interval", 1}},
       {{"access_token", 5}}},
      {"an error that is text",
       {{"code", "c"}, {"user_code", "AB12"}, {"verification_uri", page}, {"interval", 1}},
       {{"error", "x"}}},
      {"a subcode that is text",
       {{"code", "c"}, {"user_code", "AB12"}, {"verification_uri", page}, {"interval", 1}},
       {{"error", {{"error_subcode", "1349174"}}}}},
  };
  for (const Device& d : devices) {
    SCOPED_TRACE(d.name);
    provider_.On("device", [&](const httplib::Request&, httplib::Response& res) { Json(res, d.start); });
    provider_.On("status", [&](const httplib::Request&, httplib::Response& res) { Json(res, d.status, 400); });
    auto net = Make(Settings());
    FacebookLoginClient& facebook = *net->cloud()->facebook;
    bool initialized = false;
    facebook.Init([&] { initialized = true; }, [](bool) {});
    ASSERT_TRUE(Pump([&] { return initialized; }));
    bool done = false;
    facebook.LogInWithReadPermissions({"public_profile"}, [&] { done = true; });
    ASSERT_TRUE(Pump([&] { return done; }, 8s));
    EXPECT_FALSE(facebook.IsLoggedIn());
  }
}

// What the keyring holds was written by some program, maybe not by us: an
// entry of any shape is no token, and every start goes on.
TEST_F(ClientTest, AKeptTokenOfAnyShapeIsNoTokenAndNoCrash) {
  struct Case {
    const char* name;
    std::string kept;
    bool loggedIn;
  };
  const Case cases[] = {
      {"an expiry that is text", R"({"token":"abc","expires_at":"soon"})", false},
      {"a token that is a number", R"({"token":5})", false},
      {"an expiry past every number", R"({"token":"abc","expires_at":1e400})", false},
      {"not JSON", "abc", false},
      {"a good one", R"({"token":"abc","expires_at":0})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keeper_->Store({kProfile, "facebook-access-token"}, c.kept);
    auto net = Make(Settings());
    bool initialized = false;
    net->cloud()->facebook->Init([&] { initialized = true; }, [](bool) {});
    ASSERT_TRUE(Pump([&] { return initialized; }));
    EXPECT_EQ(net->cloud()->facebook->IsLoggedIn(), c.loggedIn);
  }
}

// A provider that rotates refresh tokens makes the one just used
// worthless; the new one is kept, so the start after next still signs in.
TEST_F(ClientTest, ARotatedRefreshTokenReplacesTheKeptOne) {
  std::mutex mutex;
  std::string current = "refresh-1";
  int issued = 1;
  provider_.On("token", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    if (req.get_param_value("refresh_token") != current) return Json(res, {{"error", "invalid_grant"}}, 400);
    current = "refresh-" + std::to_string(++issued);
    Json(res, {{"id_token", kIdToken}, {"refresh_token", current}});
  });
  keeper_->Store({kProfile, "google-refresh-token"}, "refresh-1");
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    auto net = Make(Settings());
    auto result = Google(*net, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, SignInOutcome::Succeeded);
    EXPECT_TRUE(result->nonce.empty()) << "a refreshed token carries no nonce of ours";
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(keeper_->Load({kProfile, "google-refresh-token"}), current);
}

// Tokens are kept under the profile: another profile of the same desktop
// user finds none of them, and a client without a profile keeps nothing.
TEST_F(ClientTest, KeptTokensBelongToTheirProfile) {
  provider_.On("token", [](const httplib::Request& req, httplib::Response& res) {
    Json(res, {{"id_token", req.get_param_value("refresh_token") == "alice" ? "alice.a.a" : "bob.b.b"}});
  });
  keeper_->Store({kProfile, "google-refresh-token"}, "alice");
  keeper_->Store({"profile-b", "google-refresh-token"}, "bob");
  auto net = Make(Settings());
  auto result = Google(*net, true);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->idToken, "alice.a.a");

  NetCloud::Options options;
  options.settings = Settings();
  options.keeper = keeper_;
  NetCloud unnamed(options);
  AttachCloudTo(unnamed.cloud(), &queue_);
  auto none = Google(unnamed, true);
  AttachCloudTo(unnamed.cloud(), nullptr);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->outcome, SignInOutcome::Failed) << "a client of no profile used a profile's token";
}

// ---- giving up ---------------------------------------------------------------------------------

// A second sign-in while the first waits on the user ends the first as
// cancelled, at once, and goes on by itself to its own answer: two
// attempts' threads and listeners overlap, and neither's answer reaches
// the other.
TEST_F(ClientTest, ANewAttemptEndsTheOneWaitingAndGoesOnByItself) {
  provider_.On("token", [](const httplib::Request&, httplib::Response& res) { Json(res, {{"id_token", kIdToken}}); });
  auto mutex = std::make_shared<std::mutex>();
  auto urls = std::make_shared<std::vector<std::string>>();
  auto net = Make(Settings(), [mutex, urls](const std::string& url) {
    std::lock_guard lock(*mutex);
    urls->push_back(url);
    return true;
  });
  auto opened = [&] {
    std::lock_guard lock(*mutex);
    return urls->size();
  };
  GoogleSignInClient& google = *net->cloud()->google;
  google.Configure("client");
  std::optional<GoogleSignInClient::Result> first, second;
  google.SignIn([&](const GoogleSignInClient::Result& r) { first = r; });
  ASSERT_TRUE(Pump([&] { return opened() == 1; }));
  google.SignIn([&](const GoogleSignInClient::Result& r) { second = r; });
  ASSERT_TRUE(Pump([&] { return first.has_value() && opened() == 2; }, 3s));
  EXPECT_EQ(first->outcome, SignInOutcome::Cancelled);
  EXPECT_FALSE(second.has_value());

  std::string url;
  {
    std::lock_guard lock(*mutex);
    url = (*urls)[1];
  }
  const int fd = Connect(ParseUrl(Param(url, "redirect_uri"))->port);
  ASSERT_GE(fd, 0);
  SendAll(fd, "GET /?code=second&state=" + UrlEncode(Param(url, "state")) + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(ReadAll(fd).rfind("HTTP/1.1 200", 0), 0u);
  close(fd);
  ASSERT_TRUE(Pump([&] { return second.has_value(); }));
  EXPECT_EQ(second->outcome, SignInOutcome::Succeeded);
  ASSERT_EQ(provider_.Calls("token").size(), 1u);
  EXPECT_EQ(provider_.Calls("token")[0].find("code")->second, "second");
}

// An interactive sign-in that waits on the user can be given up at once:
// Google's ends as cancelled, Facebook's device login without a user, and
// the device login never stops the app's time.
TEST_F(ClientTest, AWaitForTheUserCanBeCancelled) {
  provider_.On("device", [&](const httplib::Request&, httplib::Response& res) {
    Json(res, {{"code", "c"}, {"user_code", "AB12"}, {"verification_uri", provider_.base() + "/device"}});
  });
  provider_.On("status", [](const httplib::Request&, httplib::Response& res) {
    Json(res, {{"error", {{"error_subcode", 1349174}}}}, 400);
  });
  auto net = Make(Settings());
  std::optional<GoogleSignInClient::Result> google;
  net->cloud()->google->Configure("client");
  net->cloud()->google->SignIn([&](const GoogleSignInClient::Result& r) { google = r; });
  std::this_thread::sleep_for(200ms);
  auto cancelled = Clock::now();
  net->cloud()->google->Cancel();
  ASSERT_TRUE(Pump([&] { return google.has_value(); }, 3s));
  EXPECT_EQ(google->outcome, SignInOutcome::Cancelled);
  EXPECT_LT(Clock::now() - cancelled, 2s);

  FacebookLoginClient& facebook = *net->cloud()->facebook;
  bool initialized = false;
  std::vector<bool> shown;
  facebook.Init([&] { initialized = true; }, [&](bool s) { shown.push_back(s); });
  ASSERT_TRUE(Pump([&] { return initialized; }));
  std::string prompt;
  facebook.SetPromptHandler([&](const std::string& line) { prompt = line; });
  bool done = false;
  facebook.LogInWithReadPermissions({"public_profile"}, [&] { done = true; });
  ASSERT_TRUE(Pump([&] { return !prompt.empty(); }));
  EXPECT_EQ(prompt.rfind("Enter the code AB12", 0), 0u) << prompt;
  cancelled = Clock::now();
  facebook.CancelLogin();
  ASSERT_TRUE(Pump([&] { return done; }, 3s));
  EXPECT_LT(Clock::now() - cancelled, 2s);
  EXPECT_FALSE(facebook.IsLoggedIn());
  EXPECT_EQ(prompt, "");
  EXPECT_TRUE(shown.empty()) << "the device login stopped the app's time";
}

}  // namespace
}  // namespace earwise::net
