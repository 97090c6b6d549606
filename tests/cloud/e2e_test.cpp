// Sign-in and sync end to end: the app on the headless host with its real
// clients (libcurl, the loopback listener), the real earwise-sync on a
// throwaway PostgreSQL cluster, and a local provider whose RSA key is made
// at start. A scripted browser follows the authorization URL as a user
// would. Frames run in step with the wall clock, because the network does.
//
// Run through server/scripts/pg-cluster.sh (EARWISE_TEST_DB_URL) with
// EARWISE_SYNC_BINARY naming the server.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <string>
#include <thread>

#include "cloud/fire_base_manager.h"
#include "core/data_manager.h"
#include "host/headless/headless_host.h"
#include "host/net/cloud_module.h"
#include "host/net/net_cloud.h"
#include "net_internal.h"
#include "platform/json.h"
#include "screens/home/intro_manager.h"
#include "screens/home/main_manager.h"
#include "start_scene.h"
#include "test_provider.hpp"

namespace earwise {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using sync::testing::FacebookUser;
using sync::testing::TestProvider;
using State = MainManager::MainState;

// getenv returns null for a variable that is not set, and a std::string must not be built from
// null. Callers therefore cannot tell an unset variable from an empty one.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Binds to port 0, which makes the kernel pick an unused port, reads the choice back with
// getsockname and closes the socket, leaving the number for the child server to bind. The port
// comes back in network byte order, hence ntohs.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Polls every 20 ms on the steady clock, which a change of the system time does not move. The last
// call to done after the deadline catches a condition that came true during the final sleep.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// A 1 × 1 PNG, the player's picture.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
    "\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xdf\xc0\xf0"
    "\x1f\x00\x06\x80\x02\x7f\x10\x4c\x1b\xe1\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

// The providers' pages and endpoints beside the shared test provider: a
// Google-style authorization page and token endpoint with PKCE, Facebook's
// device login, and a picture host. Who signs in, or whether the user turns
// the page down, is set by the test before the browser goes there.
class OAuthProvider {
 public:
  OAuthProvider() {
    http_.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const std::string redirect = req.get_param_value("redirect_uri");
      const std::string state = req.get_param_value("state");
      if (req.get_param_value("code_challenge_method") != "S256" || redirect.rfind("http://127.0.0.1:", 0) != 0) {
        res.status = 400;
        return;
      }
      if (cancel) {
        res.set_redirect(redirect + "/?error=access_denied&state=" + state);
        return;
      }
      const std::string code = "code-" + std::to_string(++counter_);
      codes_[code] = {user, req.get_param_value("code_challenge"), redirect, req.get_param_value("nonce")};
      res.set_redirect(redirect + "/?code=" + code + "&state=" + state);
    });
    http_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      std::string sub;
      std::string nonce;
      if (req.get_param_value("grant_type") == "authorization_code") {
        auto it = codes_.find(req.get_param_value("code"));
        if (it == codes_.end() || it->second.redirect != req.get_param_value("redirect_uri") ||
            net::Base64Url(net::Sha256(req.get_param_value("code_verifier"))) != it->second.challenge) {
          res.status = 400;
          res.set_content(R"({"error":"invalid_grant"})", "application/json");
          return;
        }
        sub = it->second.sub;
        nonce = it->second.nonce;
        codes_.erase(it);
      } else {
        auto it = refresh_.find(req.get_param_value("refresh_token"));
        if (it == refresh_.end()) {
          res.status = 400;
          res.set_content(R"({"error":"invalid_grant"})", "application/json");
          return;
        }
        sub = it->second;
        ++refreshes;
      }
      auto claims = provider->google_claims(sub);
      // As Google does: the nonce of the authorization request, not of a refresh.
      if (!nonce.empty()) claims["nonce"] = nonce;
      claims["name"] = names[sub];
      claims["picture"] = pictureBase + "/pictures/" + sub + ".png";
      const std::string refreshToken = "refresh-" + sub + "-" + std::to_string(++counter_);
      refresh_[refreshToken] = sub;
      res.set_content(json{{"id_token", provider->google_token(claims)}, {"refresh_token", refreshToken}}.dump(),
                      "application/json");
    });
    http_.Post("/device/login", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      deviceCode_ = "device-" + std::to_string(++counter_);
      res.set_content(json{{"code", deviceCode_},
                           {"user_code", "AB12CD"},
                           {"verification_uri", base() + "/device"},
                           {"expires_in", 60},
                           {"interval", 1}}
                          .dump(),
                      "application/json");
    });
    http_.Get("/device", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (req.get_param_value("user_code") == "AB12CD") confirmed_ = true;
      res.set_content("ok", "text/plain");
    });
    http_.Post("/device/login_status", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (!confirmed_ || req.get_param_value("code") != deviceCode_) {
        res.status = 400;
        res.set_content(R"({"error":{"error_subcode":1349174}})", "application/json");
        return;
      }
      const std::string token = "fb-access-" + std::to_string(++counter_);
      provider->add_facebook_user(token, FacebookUser{"fb-" + user, TestProvider::kFacebookAppId, true, 0, names[user],
                                                      pictureBase + "/pictures/" + user + ".png"});
      res.set_content(json{{"access_token", token}, {"expires_in", 5184000}}.dump(), "application/json");
    });
    http_.Get(R"(/pictures/.*)",
              [](const httplib::Request&, httplib::Response& res) { res.set_content(kPng, "image/png"); });
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    WaitFor([&] { return http_.is_running(); }, 5s);
  }
  ~OAuthProvider() {
    http_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  TestProvider* provider = nullptr;
  // Where the players' pictures are said to be.
  std::string pictureBase;
  std::string user = "alice";
  std::map<std::string, std::string> names;
  bool cancel = false;
  // Atomic because the server's threads raise it while the test thread reads it without the mutex.
  std::atomic<int> refreshes{0};

 private:
  struct Code {
    std::string sub, challenge, redirect, nonce;
  };
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int counter_ = 0;
  std::map<std::string, Code> codes_;
  std::map<std::string, std::string> refresh_;
  std::string deviceCode_;
  bool confirmed_ = false;
};

// The user's browser, scripted: it goes to the page and follows where the
// provider sends it, which ends at the app's loopback listener.
class ScriptedBrowser {
 public:
  bool Open(const std::string& url) {
    ++opened;
    std::string next = url;
    // A normal sign-in takes two requests: the authorization page redirects to the app's listener,
    // and an answer there that is not a redirect leaves next empty and ends the loop. The limit of
    // three stops a redirect circle.
    for (int hop = 0; hop < 3 && !next.empty(); ++hop) {
      auto [origin, path] = Split(next);
      httplib::Client client(origin);
      client.set_connection_timeout(3);
      client.set_read_timeout(5);
      auto res = client.Get(path.c_str());
      if (!res) return true;  // the page did not load; the app times out
      next = res->status / 100 == 3 ? res->get_header_value("Location") : "";
    }
    return true;
  }
  std::atomic<int> opened{0};

 private:
  static std::pair<std::string, std::string> Split(const std::string& url) {
    size_t slash = url.find('/', url.find("://") + 3);
    if (slash == std::string::npos) return {url, "/"};
    return {url.substr(0, slash), url.substr(slash)};
  }
};

// earwise-sync as a child process, so that it can be stopped for real,
// behind a front door on the address the app is given that also serves the
// players' pictures: the app fetches plain-http pictures only from the
// sync server's own origin, and tests have no TLS.
class SyncServer {
 public:
  SyncServer(const TestProvider& provider) : port_(FreePort()) {
    front_.Get(R"(/pictures/.*)",
               [](const httplib::Request&, httplib::Response& res) { res.set_content(kPng, "image/png"); });
    auto forward = [this](const httplib::Request& req, httplib::Response& res) {
      httplib::Client back("127.0.0.1", port_);
      back.set_connection_timeout(5);
      back.set_read_timeout(10);
      httplib::Headers headers;
      for (const char* name : {"Authorization", "Content-Type"})
        if (req.has_header(name)) headers.emplace(name, req.get_header_value(name));
      const std::string type = req.get_header_value("Content-Type");
      httplib::Result r = req.method == "GET"   ? back.Get(req.path.c_str(), headers)
                          : req.method == "PUT" ? back.Put(req.path.c_str(), headers, req.body, type.c_str())
                                                : back.Post(req.path.c_str(), headers, req.body, type.c_str());
      if (!r) {
        res.status = 502;
        return;
      }
      res.status = r->status;
      res.body = r->body;
      for (const char* name : {"Content-Type", "Retry-After"})
        if (r->has_header(name)) res.set_header(name, r->get_header_value(name));
    };
    front_.Get(R"(/(v1|healthz).*)", forward);
    front_.Put(R"(/v1/.*)", forward);
    front_.Post(R"(/v1/.*)", forward);
    frontPort_ = front_.bind_to_any_port("127.0.0.1");
    frontThread_ = std::thread([this] { front_.listen_after_bind(); });
    // A stop that comes before the listening starts is lost, so the stand-in
    // is in use only once it listens.
    while (!front_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto g = provider.google_settings();
    const auto f = provider.facebook_settings();
    vars_ = {"EARWISE_SYNC_DB_URL=" + Env("EARWISE_TEST_DB_URL"),
             "EARWISE_SYNC_LISTEN=127.0.0.1",
             "EARWISE_SYNC_PORT=" + std::to_string(port_),
             "EARWISE_SYNC_THREADS=8",
             "EARWISE_SYNC_DB_POOL=4",
             "EARWISE_SYNC_GOOGLE_CLIENT_IDS=" + g.client_ids[0],
             "EARWISE_SYNC_GOOGLE_ISSUERS=" + g.issuers[0],
             "EARWISE_SYNC_GOOGLE_JWKS_URL=" + g.jwks_url,
             "EARWISE_SYNC_FACEBOOK_APP_ID=" + f.app_id,
             "EARWISE_SYNC_FACEBOOK_APP_SECRET=" + f.app_secret,
             "EARWISE_SYNC_FACEBOOK_DEBUG_TOKEN_URL=" + f.debug_token_url,
             "EARWISE_SYNC_FACEBOOK_PROFILE_URL=" + f.profile_url,
             "PATH=" + Env("PATH")};
    Start();
  }
  ~SyncServer() {
    Stop();
    front_.stop();
    frontThread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(frontPort_); }

  void Start() {
    std::vector<char*> envp;
    // These pointers refer to the strings in vars_, so that list must not change before execve has
    // copied them. The array has to end in a null pointer.
    for (auto& v : vars_) envp.push_back(v.data());
    envp.push_back(nullptr);
    // Fetched before the fork. This process has other threads, and after a fork in such a process
    // the child may make only async-signal-safe calls until it execs; execve and _exit are among
    // them.
    const std::string binary = Env("EARWISE_SYNC_BINARY");
    pid_ = fork();
    if (pid_ == 0) {
      char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
      execve(binary.c_str(), argv, envp.data());
      // Reached only if execve failed. _exit skips the exit handlers and buffers copied from the
      // test process; the parent notices because the health check below never succeeds.
      _exit(127);
    }
    // A fatal assertion needs a function that returns void, so this cannot stand in the
    // constructor. On failure it leaves Start, not the test that made the server.
    ASSERT_TRUE(WaitFor(
        [&] {
          httplib::Client c("127.0.0.1", port_);
          c.set_connection_timeout(1);
          auto res = c.Get("/healthz");
          // While the child is still starting the connection is refused and res is empty, so it
          // must be tested before its status is read.
          return res && res->status == 200;
        },
        30s))
        << "earwise-sync did not come up";
  }
  void Stop() {
    // Makes a second Stop harmless, as when a test stops the server and the destructor follows. It
    // also matters for -1, because kill with -1 would signal every process this user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Asks politely and gives the child 10 seconds, then kills it. waitpid is both the test for
    // its end and what clears the finished child from the process table.
    if (!WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  int port_;
  std::vector<std::string> vars_;
  pid_t pid_ = -1;
  httplib::Server front_;
  int frontPort_ = 0;
  std::thread frontThread_;
};

// One profile of a computer: its own store, the app on it, and a secret
// keeper (the desktop user's, which several profiles may share).
class Device {
 public:
  Device(net::CloudSettings settings, ScriptedBrowser& browser, const std::filesystem::path& pictures,
         std::shared_ptr<net::MemorySecretKeeper> keeper = nullptr, std::string profile = "profile-1")
      : keeper_(keeper ? std::move(keeper) : std::make_shared<net::MemorySecretKeeper>()) {
    net::NetCloud::Options options;
    const bool server = settings.hasServer();
    options.settings = std::move(settings);
    options.keeper = keeper_;
    options.profileId = std::move(profile);
    options.openBrowser = [&browser](const std::string& url) { return browser.Open(url); };
    options.pictureDir = pictures;
    // Through the module, as the app loads it.
    cloud_ = std::make_unique<net::CloudModule>(EARWISE_NET_MODULE_DIR, options, false);
    if (server && !cloud_->loaded()) throw std::runtime_error("the sign-in module: " + cloud_->problem());
    HeadlessHost::Options hostOptions;
    hostOptions.cloud = cloud_->cloud();
    host_ = std::make_unique<HeadlessHost>(hostOptions);
    cloud_->SetPictureResources(&host_->resources());
    RegisterAppComponents(host_->registry());
  }
  ~Device() { host_.reset(); }

  // The app closes; the computer keeps its store and its keyring. (Two apps
  // cannot run at once in one process: their controllers are singletons.)
  void Stop() { host_->Restart(); }

  void Start() {
    // The first start uses the host as built, keeping what a test put in the store beforehand.
    // Later ones close the running app first, while the store and the keeper stay.
    if (started_) host_->Restart();
    started_ = true;
    BuildStartScene(host_->scene());
    host_->Step();
  }
  // Frames in step with the wall clock until `done`, for at most `limit`.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      host_->Step();
      // 1000 / 60 is integer division, so the pause is 16 ms. Without a real pause the frames
      // would race ahead of the network threads, and game-time waits would end before an answer
      // could arrive.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 / 60));
    }
    return done();
  }
  bool LeftIntro(std::chrono::milliseconds limit) {
    return RunUntil(
        [&] {
          auto home = MainManager::Instance();
          // No home controller yet counts as not having left, so this can be polled right after a
          // start.
          return home && home->state != State::Intro;
        },
        limit);
  }
  bool SignedIn() {
    FireBaseManager* login = FireBaseManager::instance.get();
    // Both sides must agree: the sign-in client has a user and the app's data has taken it over.
    // The null check comes first because the client may not exist yet.
    return login && login->HasCurrentUser() && data().IsSignedIn();
  }
  bool Logged(const std::string& line) {
    for (const auto& l : host_->log().lines)
      if (l == line) return true;
    return false;
  }
  // For log lines whose end varies, such as an error text or a user id.
  bool LoggedStarting(const std::string& start) {
    for (const auto& l : host_->log().lines)
      if (l.rfind(start, 0) == 0) return true;
    return false;
  }
  DataManager& data() { return *DataManager::instance; }
  HeadlessHost& host() { return *host_; }
  const std::shared_ptr<net::MemorySecretKeeper>& keeper() const { return keeper_; }

 private:
  std::shared_ptr<net::MemorySecretKeeper> keeper_;
  std::unique_ptr<net::CloudModule> cloud_;
  // Declared last and so destroyed first among these members, before the cloud it points to.
  std::unique_ptr<HeadlessHost> host_;
  bool started_ = false;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    oauth_.provider = &provider_;
    // One user per test: the cluster outlives the tests.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The hash of the test's name, taken modulo a million, gives an id such as user-123456, so
    // records one test leaves in the database are not read by the next.
    oauth_.user = "user-" + std::to_string(std::hash<std::string>{}(name) % 1000000);
    oauth_.names[oauth_.user] = "Alice";
    // The process id keeps test processes that run side by side out of each other's folder.
    pictures_ = std::filesystem::temp_directory_path() / ("earwise-e2e-" + std::to_string(getpid()));
  }
  void TearDown() override {
    std::error_code error;
    // The overload with an error code does not throw, so a failed removal cannot fail a test that
    // otherwise passed.
    std::filesystem::remove_all(pictures_, error);
  }

  net::CloudSettings Settings(const std::string& server) {
    // The players' pictures are served beside the sync server (its front door).
    oauth_.pictureBase = server;
    net::CloudSettings s;
    s.serverUrl = server;
    s.googleClientId = TestProvider::kClientId;
    s.googleAuthUrl = oauth_.base() + "/authorize";
    s.googleTokenUrl = oauth_.base() + "/token";
    s.facebookAppId = TestProvider::kFacebookAppId;
    s.facebookClientToken = "client-token";
    s.facebookDeviceUrl = oauth_.base() + "/device/login";
    s.facebookDeviceStatusUrl = oauth_.base() + "/device/login_status";
    s.requestTimeout = 2000ms;
    s.userTimeout = 10s;
    return s;
  }
  std::unique_ptr<Device> MakeDevice(const std::string& server) {
    return std::make_unique<Device>(Settings(server), browser_, pictures_);
  }
  // Live sessions of a user, straight from PostgreSQL.
  int Sessions(const std::string& user) {
    pqxx::connection c(Env("EARWISE_TEST_DB_URL"));
    pqxx::nontransaction q(c);
    return q
        .exec_params("SELECT count(*) FROM earwise_sessions WHERE user_id::text = $1 AND expires_at > now()",
                     user)[0][0]
        .as<int>();
  }

  // First start, the carousel's Google button, and the sign-in through.
  void SignInWithGoogle(Device& device) {
    // The scene must exist before its button can be pressed. A failed assertion here returns from
    // this helper only; the test that called it goes on.
    device.Start();
    device.host().Press("GoogleLoginButton");
    ASSERT_TRUE(device.RunUntil([&] { return device.SignedIn(); }, 15s)) << "never signed in";
    // The reads come back and the intro goes two seconds later.
    ASSERT_TRUE(device.LeftIntro(10s));
  }

  // The text of a node, straight from PostgreSQL.
  std::optional<std::string> Node(const std::string& user, const std::string& node) {
    // A new connection without a transaction block for each call, so repeated polling sees what
    // the server has committed since. Reading the body as text allows comparison with the store's
    // string, character for character.
    pqxx::connection c(Env("EARWISE_TEST_DB_URL"));
    pqxx::nontransaction q(c);
    auto rows =
        q.exec_params("SELECT body::text FROM earwise_nodes WHERE user_id::text = $1 AND node = $2", user, node);
    if (rows.empty()) return std::nullopt;
    return rows[0][0].as<std::string>();
  }
  bool NodeBecomes(const std::string& user, const std::string& node, const std::string& text) {
    // A node that does not exist yet is an empty optional, which never equals a string, so polling
    // simply goes on until the row appears.
    return WaitFor([&] { return Node(user, node) == text; }, 10s);
  }

  // Declared before oauth_, whose handlers use it through a pointer. Destruction runs in reverse,
  // so the serving thread has been joined before this goes away.
  TestProvider provider_;
  OAuthProvider oauth_;
  ScriptedBrowser browser_;
  std::filesystem::path pictures_;
};

// A record with three stars for each of the first days. Finished(2) has score[0] and score[1] at
// 3, a starAmount of 6 and currentUnlock at 2.
ScoreData Finished(int days) {
  ScoreData s;
  for (int d = 0; d < days; ++d) s.score[d] = 3;
  s.starAmount = 3 * days;
  s.currentUnlock = days;
  return s;
}

TEST_F(EndToEnd, ASecondDeviceGetsTheFirstDevicesProgress) {
  SyncServer server(provider_);
  auto a = MakeDevice(server.url());
  SignInWithGoogle(*a);
  const std::string user = a->data().playerData.ID;
  EXPECT_EQ(a->data().playerData.DisplayName, "Alice");
  EXPECT_TRUE(a->LoggedStarting("User signed in successfully: Alice (" + user + " "));
  // The picture arrived and is the one the statistics screen will show.
  EXPECT_TRUE(a->RunUntil([&] { return !a->data().playerImage.empty(); }, 5s));

  // Device A finishes three lessons; each save goes up.
  for (int day = 0; day < 3; ++day) a->data().UpdateScore(day, 3);
  a->data().profileData.allPlayed[0] = 30;
  a->data().profileData.rightPlayed[0] = 27;
  // The two counts above were written straight into the record, so this call is what puts them in
  // the store and sends them up.
  a->data().SaveData();
  const std::string score = a->host().store().GetString(kScoreKey);
  // Waiting for both rows before stopping makes sure that device B cannot sign in ahead of A's
  // writes.
  ASSERT_TRUE(NodeBecomes(user, "scoredata", score));
  ASSERT_TRUE(NodeBecomes(user, "profiledata", a->host().store().GetString(kProfileKey)));
  // Copies, because the app on device A is closed before B's records are compared with them.
  const ScoreData aScore = a->data().scoreData;
  const ProfileData aProfile = a->data().profileData;
  a->Stop();

  auto b = MakeDevice(server.url());
  SignInWithGoogle(*b);
  EXPECT_EQ(b->data().playerData.ID, user);
  EXPECT_EQ(b->data().scoreData, aScore);
  EXPECT_EQ(b->data().profileData, aProfile);
  EXPECT_EQ(b->host().store().GetString(kScoreKey), score) << "the cloud's text, as it was written";
}

TEST_F(EndToEnd, ADeviceFurtherAheadKeepsItsRecordAndWritesItUp) {
  SyncServer server(provider_);
  auto a = MakeDevice(server.url());
  SignInWithGoogle(*a);
  const std::string user = a->data().playerData.ID;
  a->data().UpdateScore(0, 2);
  a->data().SaveData();
  ASSERT_TRUE(NodeBecomes(user, "scoredata", a->host().store().GetString(kScoreKey)));
  a->Stop();

  auto b = MakeDevice(server.url());
  // Put in the store before the app starts, as if this computer had been used without signing in.
  // Its 15 stars over five lessons stand against the single two-star lesson in the cloud, so the
  // local record must win and replace the cloud's row.
  b->host().store().SetString(kScoreKey, EncodeRecord(Finished(5)));
  ProfileData asked;
  asked.allPlayed[0] = 40;
  b->host().store().SetString(kProfileKey, EncodeRecord(asked));
  SignInWithGoogle(*b);
  EXPECT_EQ(b->data().scoreData, Finished(5));
  EXPECT_TRUE(NodeBecomes(user, "scoredata", EncodeRecord(Finished(5))));
  EXPECT_TRUE(NodeBecomes(user, "profiledata", EncodeRecord(asked)));
}

TEST_F(EndToEnd, TurningThePageDownCancelsTheSignIn) {
  SyncServer server(provider_);
  oauth_.cancel = true;
  auto a = MakeDevice(server.url());
  a->Start();
  a->host().Press("GoogleLoginButton");
  ASSERT_TRUE(a->RunUntil([&] { return a->Logged("User cancelled login"); }, 10s));
  // The mark of an earlier sign-in must be missing, or the next start would take this device for
  // one that had signed in.
  EXPECT_FALSE(a->host().store().HasKey("FireBaseToken"));
  EXPECT_FALSE(a->SignedIn());
  EXPECT_TRUE(a->LeftIntro(5s));
}

TEST_F(EndToEnd, FacebookSignsInThroughTheDeviceLogin) {
  SyncServer server(provider_);
  oauth_.names[oauth_.user] = "Bob";
  auto a = MakeDevice(server.url());
  a->Start();
  // The intro's Init of the Facebook client comes first.
  a->RunUntil([] { return false; }, 200ms);
  a->host().Press("FacebookLoginButton");
  // The user reads the code off the app's sign-in card and types it on
  // the provider's page.
  std::string code;
  ASSERT_TRUE(a->RunUntil(
      [&] {
        View* notice = a->host().TryGet("SignInNotice");
        const std::string text = notice && notice->label ? notice->label->text : "";
        const std::string marker = "Enter the code ";
        const size_t at = text.find(marker);
        if (at == std::string::npos) return false;
        code = text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
        return true;
      },
      5s));
  // The provider's page is a browser window beside the app, not over it:
  // the app's time runs on while the user confirms the code.
  EXPECT_EQ(a->host().scene().clock().timeScale, 1.0);
  httplib::Client page(oauth_.base());
  ASSERT_TRUE(page.Get(("/device?user_code=" + code).c_str()));
  ASSERT_TRUE(a->RunUntil([&] { return a->SignedIn(); }, 15s));
  EXPECT_EQ(a->data().playerData.DisplayName, "Bob");
  EXPECT_EQ(a->host().scene().clock().timeScale, 1.0);
}

TEST_F(EndToEnd, ALaterStartRestoresTheSignInSilently) {
  SyncServer server(provider_);
  auto a = MakeDevice(server.url());
  SignInWithGoogle(*a);
  const int opened = browser_.opened;
  a->data().UpdateScore(0, 1);
  a->data().SaveData();

  a->Start();  // the same computer, started again
  ASSERT_TRUE(a->RunUntil([&] { return a->SignedIn(); }, 10s));
  EXPECT_EQ(browser_.opened, opened) << "no page for a silent sign-in";
  EXPECT_GE(oauth_.refreshes, 1);
  EXPECT_TRUE(a->LeftIntro(10s));
  EXPECT_EQ(a->data().scoreData.score[0], 1);

  // Each start signs in anew; the device keeps one live session.
  const std::string user = a->data().playerData.ID;
  for (int start = 0; start < 3; ++start) {
    a->Start();
    // Left once the restore and its reads are over.
    ASSERT_TRUE(a->LeftIntro(10s));
    ASSERT_TRUE(a->SignedIn());
  }
  EXPECT_EQ(Sessions(user), 1) << "every start left a session of its own";
}

// Two profiles of one desktop user share its keyring: each signs in to an
// account of its own, and each restores as its own, never as the other.
TEST_F(EndToEnd, TwoProfilesOfOneDesktopUserStayTheirOwnAccounts) {
  SyncServer server(provider_);
  auto keyring = std::make_shared<net::MemorySecretKeeper>();
  const std::string alice = oauth_.user;
  const std::string bob = alice + "-bob";
  oauth_.names[bob] = "Bob";
  Device a(Settings(server.url()), browser_, pictures_, keyring, "profile-alice");
  SignInWithGoogle(a);
  const std::string aliceId = a.data().playerData.ID;
  a.Stop();
  oauth_.user = bob;
  Device b(Settings(server.url()), browser_, pictures_, keyring, "profile-bob");
  SignInWithGoogle(b);
  const std::string bobId = b.data().playerData.ID;
  ASSERT_NE(aliceId, bobId);
  b.Stop();

  a.Start();
  ASSERT_TRUE(a.LeftIntro(10s));
  ASSERT_TRUE(a.SignedIn());
  EXPECT_EQ(a.data().playerData.ID, aliceId) << "Alice's profile restored as Bob";
  EXPECT_EQ(a.data().playerData.DisplayName, "Alice");
  a.data().UpdateScore(0, 3);
  a.data().SaveData();
  EXPECT_TRUE(NodeBecomes(aliceId, "scoredata", a.host().store().GetString(kScoreKey)));
  EXPECT_FALSE(Node(bobId, "scoredata").has_value()) << "Alice's record went into Bob's nodes";
  a.Stop();

  b.Start();
  ASSERT_TRUE(b.LeftIntro(10s));
  ASSERT_TRUE(b.SignedIn());
  EXPECT_EQ(b.data().playerData.ID, bobId);
}

// The server goes away between two starts: the loading view still ends
// soon after the attempt fails, and nothing local is lost.
TEST_F(EndToEnd, AServerThatIsDownOrNeverAnswersStillEndsTheLoadingView) {
  auto server = std::make_unique<SyncServer>(provider_);
  auto a = MakeDevice(server->url());
  SignInWithGoogle(*a);
  a->data().UpdateScore(0, 3);
  a->data().SaveData();
  const std::string score = a->host().store().GetString(kScoreKey);
  // The provider stays up, so the failure expected below comes from the sync server's part of the
  // sign-in.
  server->Stop();

  a->Start();
  EXPECT_TRUE(a->LeftIntro(8s)) << "the loading view waited for a server that is down";
  EXPECT_TRUE(a->LoggedStarting("ERROR SignInWithCredentialAsync encountered an error: "));
  // Compares the stored text itself, so that a failed sign-in cannot have rewritten the record
  // unnoticed.
  EXPECT_EQ(a->host().store().GetString(kScoreKey), score);
  EXPECT_EQ(a->data().scoreData.score[0], 3);
}

// A listener that takes connections and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Nothing ever calls accept: the kernel completes the connections and queues them. A client
    // therefore connects, sends its request and waits, which tests the timeout, unlike a closed
    // port that refuses at once.
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(EndToEnd, AMarkedProfileLeavesTheLoadingViewWithNoServerOrASilentOne) {
  SilentServer silent;
  for (const std::string& server : {std::string(), silent.url()}) {
    SCOPED_TRACE(server.empty() ? "no server configured" : "a server that never answers");
    // Made inside the loop so that the first app is gone before the second starts, as the
    // controllers are singletons.
    auto a = MakeDevice(server);
    a->host().store().SetString("FireBaseToken", "signed-in");
    a->host().store().SetString("LoginVersion", "4.0");
    a->host().store().SetInt("hadPlayedIntro", 1);
    a->host().store().SetString(kScoreKey, EncodeRecord(Finished(2)));
    a->Start();
    EXPECT_TRUE(a->LeftIntro(8s));
    EXPECT_EQ(a->data().scoreData, Finished(2));
  }
}

// The provider refreshes the sign-in silently, then the sync server takes
// the credential and never answers: each request alone may wait far longer,
// but the restore as a whole ends at its deadline and the intro goes after
// its own two seconds.
TEST_F(EndToEnd, ARestoreEndsAtItsDeadlineWhateverEachRequestMayWait) {
  SilentServer silent;
  // Lives outside the block below, so the refresh token outlasts the first device and its server
  // and can be given to the second.
  std::shared_ptr<net::MemorySecretKeeper> keeper;
  {
    SyncServer server(provider_);
    auto first = MakeDevice(server.url());
    SignInWithGoogle(*first);
    keeper = first->keeper();
  }
  net::CloudSettings settings = Settings(silent.url());
  // With 60 seconds for a request and 2 for the whole attempt, only the overall deadline can end
  // the restore within the time allowed below.
  settings.requestTimeout = 60s;
  settings.attemptDeadline = 2s;
  Device a(settings, browser_, pictures_, keeper);
  // The keeper is carried over but the store is new, so the marks of an earlier sign-in are set by
  // hand.
  a.host().store().SetString("FireBaseToken", "signed-in");
  a.host().store().SetString("LoginVersion", "4.0");
  a.host().store().SetInt("hadPlayedIntro", 1);
  a.host().store().SetString(kScoreKey, EncodeRecord(Finished(2)));
  const int refreshes = oauth_.refreshes;
  a.Start();
  // Seven seconds: 2 for the deadline, 2 for the intro's own delay and 3 to spare, far below the
  // 60 a single request may take.
  EXPECT_TRUE(a.LeftIntro(2s + 2s + 3s)) << "the restore outlived its deadline";
  EXPECT_GT(oauth_.refreshes, refreshes) << "the provider's part was not reached";
  EXPECT_TRUE(a.Logged("ERROR SignInWithCredentialAsync encountered an error: no answer in time from the sync server"));
  EXPECT_EQ(a.data().scoreData, Finished(2));
}

// A sync server that answers, but with things no server of ours says.
TEST_F(EndToEnd, AHostileServerReplyCrashesNothingAndKeepsTheRecords) {
  // Another local service, which a picture address must never reach.
  struct Bystander {
    Bystander() {
      http.Get(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
        ++calls;
        res.set_content(kPng, "image/png");
      });
      port_ = http.bind_to_any_port("127.0.0.1");
      thread = std::thread([this] { http.listen_after_bind(); });
      // A stop that comes before the listening starts is lost, so the stand-in
      // is in use only once it listens.
      while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Bystander() {
      http.stop();
      thread.join();
    }
    int port() const { return port_; }
    httplib::Server http;
    int port_ = 0;
    std::thread thread;
    std::atomic<int> calls{0};
  } bystander;
  struct Case {
    const char* name;
    int signinStatus;
    std::string signinBody;
    std::string nodeBody;
  };
  const std::string good =
      R"({"user_id":"u-1","display_name":"Eve","photo_url":"","session_token":"s","expires_in":60})";
  const Case cases[] = {
      {"garbage sign-in", 200, "<html>", ""},
      {"sign-in with a header in its token", 200,
       R"({"user_id":"u-1","display_name":"Eve","photo_url":"","session_token":"s\r\nX-Evil: 1"})", ""},
      {"sign-in naming another path", 200, R"({"user_id":"../../etc","session_token":"s"})", ""},
      {"huge sign-in", 200, std::string(300000, ' ') + good, ""},
      {"good sign-in, garbage nodes", 200, good, "{\"score\":\"lots\"}"},
      {"good sign-in, huge nodes", 200, good, "{\"a\":\"" + std::string(100000, 'x') + "\"}"},
      {"a 500", 500, good, ""},
      // Whatever else listens on this machine is no picture host.
      {"a picture on another local port", 200,
       R"({"user_id":"u-1","display_name":"Eve","photo_url":"http://127.0.0.1:)" + std::to_string(bystander.port()) +
           R"(/admin","session_token":"s"})",
       ""},
      {"a name that forges a log line", 200,
       R"({"user_id":"u-1","display_name":"Eve\nERROR forged","photo_url":"","session_token":"s"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Server hostile;
    std::atomic<int> writes{0};
    hostile.Post("/v1/signin", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.signinStatus;
      res.set_content(c.signinBody, "application/json");
    });
    hostile.Get(R"(/v1/data/.*)", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(c.nodeBody, "application/json");
    });
    hostile.Put(R"(/v1/data/.*)", [&](const httplib::Request&, httplib::Response& res) {
      ++writes;
      res.status = 204;
    });
    int port = hostile.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { hostile.listen_after_bind(); });
    // A stop that comes before the listening starts is lost, so the stand-in
    // is in use only once it listens.
    while (!hostile.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto a = MakeDevice("http://127.0.0.1:" + std::to_string(port));
    a->host().store().SetString(kScoreKey, EncodeRecord(Finished(4)));
    a->Start();
    a->host().Press("GoogleLoginButton");
    EXPECT_TRUE(a->LeftIntro(12s));
    EXPECT_EQ(a->data().scoreData, Finished(4));
    EXPECT_EQ(a->host().store().GetString(kScoreKey), EncodeRecord(Finished(4)));
    for (const auto& line : a->host().log().lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    a->RunUntil([] { return false; }, 300ms);
    EXPECT_EQ(bystander.calls, 0) << "a local service was called for a picture";
    a.reset();
    hostile.stop();
    serving.join();
  }
}

}  // namespace
}  // namespace earwise
