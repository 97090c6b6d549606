// The desktop's sign-in and sync clients against stand-ins on loopback:
// the settings, the session, how the database client treats failed
// writes, a 503 with Retry-After, and paths it must never send, and which
// pictures the picture fetch lets through.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/net/cloud_module.h"
#include "host/net/net_cloud.h"
#include "host/net/settings.h"
#include "host/net/url.h"
#include "net_internal.h"
#include "platform/resources.h"
#include "platform/services.h"

namespace earwise::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(CloudSettingsTest, FileAndEnvironmentWithEveryMistakeNamed) {
  auto file = std::filesystem::temp_directory_path() / ("earwise-cloud-" + std::to_string(::getpid()) + ".conf");
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // empty: loads
  };
  const Case cases[] = {
      {"a good file", "# sync\nEARWISE_SYNC_URL = https://sync.example.org/\nEARWISE_GOOGLE_CLIENT_ID = abc\n", ""},
      {"an unknown name", "EARWISE_SYNC_URL = https://a.example\nEARWISE_SYNC_URI = x\n",
       ":2: unknown setting EARWISE_SYNC_URI"},
      {"no equals sign", "EARWISE_SYNC_URL https://a.example\n", ":1: expected NAME = value"},
      {"plain http to another machine", "EARWISE_SYNC_URL = http://sync.example.org\n", "must be an https address"},
      {"plain http to a name that only starts like loopback", "EARWISE_SYNC_URL = http://127.0.0.1.example.org\n",
       "must be an https address"},
      {"plain http to a name that only starts like an IPv6 loopback", "EARWISE_SYNC_URL = http://[::1].evil.example/\n",
       "must be an https address"},
      {"loopback as the user part of another host", "EARWISE_SYNC_URL = http://127.0.0.1@evil.example/\n",
       "must be an https address"},
      {"a file URL", "EARWISE_GOOGLE_TOKEN_URL = file:///etc/passwd\n", "must be an https address"},
      {"a bad timeout", "EARWISE_NET_TIMEOUT_MS = soon\n", "needs a number of milliseconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file) << c.text;
    // The file is read by the app; its addresses are checked by the module,
    // with the URL parser its requests go through.
    if (*c.error) {
      try {
        CheckCloudSettings(LoadCloudSettings(file));
        ADD_FAILURE() << "loaded";
      } catch (const SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    } else {
      CloudSettings s = LoadCloudSettings(file);
      EXPECT_NO_THROW(CheckCloudSettings(s));
      EXPECT_EQ(s.serverUrl, "https://sync.example.org");
      EXPECT_EQ(s.googleClientId, "abc");
    }
  }
  std::ofstream(file) << "EARWISE_SYNC_URL = https://file.example\n";
  setenv("EARWISE_SYNC_URL", "http://127.0.0.1:9", 1);
  EXPECT_EQ(LoadCloudSettings(file).serverUrl, "http://127.0.0.1:9") << "the environment wins";
  unsetenv("EARWISE_SYNC_URL");
  EXPECT_FALSE(LoadCloudSettings(std::nullopt).hasServer()) << "nothing is built in";
  std::filesystem::remove(file);
}

// Every address the app checks is read by libcurl's URL parser, which is
// the one that then makes the request.
TEST(UrlTest, AddressesAreReadAsLibcurlReadsThem) {
  struct Case {
    const char* url;
    bool acceptable;
  };
  const Case cases[] = {
      {"https://sync.example.org:8443/v1", true},
      {"http://127.0.0.1:9/x", true},
      {"http://127.9.9.9/", true},
      {"http://[::1]:8080/", true},
      {"http://localhost/", true},
      {"http://[::1].evil.example/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://127.0.0.1@evil.example/", false},
      {"https://user:secret@sync.example.org/", false},
      {"http://sync.example.org/", false},
      {"ftp://127.0.0.1/", false},
      {"https://", false},
      {"https://sync.example.org/a b", false},
      {"https://sync.example.org/\r\nX: y", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceptableUrl(c.url), c.acceptable) << c.url;
  EXPECT_TRUE(SameOrigin("http://127.0.0.1:9/pictures/a.png", "http://127.0.0.1:9"));
  EXPECT_FALSE(SameOrigin("http://127.0.0.1:10/a.png", "http://127.0.0.1:9"));
  EXPECT_FALSE(SameOrigin("https://127.0.0.1:9/a.png", "http://127.0.0.1:9"));
  EXPECT_FALSE(SameOrigin("http://localhost:9/a.png", "http://127.0.0.1:9"));
  EXPECT_EQ(UrlEncode("a b&c=d/\xC3\xA9~-._"), "a%20b%26c%3Dd%2F%C3%A9~-._");
  EXPECT_EQ(
      QueryPairs("code=4%2F0A+b&state=x&&flag&e="),
      (std::vector<std::pair<std::string, std::string>>{{"code", "4/0A b"}, {"state", "x"}, {"flag", ""}, {"e", ""}}));
}

// A stand-in sync server that records what it was sent.
class StandIn {
 public:
  struct Call {
    std::string method, path, body, authorization;
    Clock::time_point at;
  };
  StandIn() {
    http_.Post("/v1/signin", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      const int n = ++signIns_;
      res.set_content(R"({"user_id":"u1","display_name":"Ann","photo_url":"","session_token":"sess-)" +
                          std::to_string(n) + R"(","expires_in":60})",
                      "application/json");
    });
    http_.Post("/v1/signout", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      res.status = 204;
    });
    http_.Put(R"(/v1/data/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      std::lock_guard lock(mutex_);
      if (!putAnswers.empty()) {
        auto [status, retryAfter] = putAnswers.front();
        putAnswers.erase(putAnswers.begin());
        res.status = status;
        if (retryAfter >= 0) res.set_header("Retry-After", std::to_string(retryAfter));
        return;
      }
      res.status = 204;
    });
    http_.Get(R"(/v1/data/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      res.status = 204;
    });
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    // A stop that comes before the listening starts is lost, so the stand-in
    // is in use only once it listens.
    while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StandIn() {
    http_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<Call> puts() {
    std::vector<Call> out;
    for (auto& c : calls())
      if (c.method == "PUT") out.push_back(c);
    return out;
  }
  // Answers for the next PUTs: status and Retry-After (-1: none).
  std::vector<std::pair<int, int>> putAnswers;

 private:
  void Note(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    calls_.push_back({req.method, req.path, req.body, req.get_header_value("Authorization"), Clock::now()});
  }
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Call> calls_;
  std::atomic<int> signIns_{0};
};

class SyncClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CloudSettings s;
    s.serverUrl = standIn_.url();
    s.requestTimeout = 2000ms;
    NetCloud::Options options;
    options.settings = s;
    options.profileId = "profile-1";
    net_ = std::make_unique<NetCloud>(options);
    AttachCloudTo(net_->cloud(), &queue_);
  }
  void TearDown() override {
    AttachCloudTo(net_->cloud(), nullptr);
    net_.reset();
  }
  Cloud& cloud() { return *net_->cloud(); }
  // Runs the main-thread queue until `done`, for at most `limit`.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      queue_.RunPending();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }
  void SignIn() {
    bool finished = false;
    cloud().auth->SignInWithCredential({"google", "id-token", ""}, [&](const AuthService::Result& r) {
      EXPECT_EQ(r.outcome, SignInOutcome::Succeeded);
      finished = true;
    });
    ASSERT_TRUE(Pump([&] { return finished; }));
    ASSERT_TRUE(cloud().database->SetAddress(cloud().databaseUrl));
  }

  StandIn standIn_;
  MainThreadQueue queue_;
  std::unique_ptr<NetCloud> net_;
};

// One permitted write is mixed with five that must be dropped, so the single PUT that arrives also
// shows that the client was sending at the time.
TEST_F(SyncClientTest, TheSessionTokenGoesOnlyInTheHeaderOfTheUsersOwnNodes) {
  SignIn();
  EXPECT_EQ(cloud().auth->CurrentUser()->userId, "u1");
  cloud().database->Write("scoredata/u1", R"({"a":1})");
  // Never sent: another user, a node that is not ours, a path that climbs.
  for (const char* path : {"scoredata/u2", "secrets/u1", "scoredata/../u1", "scoredata/u1/x", "scoredata"})
    cloud().database->Write(path, "{}");
  ASSERT_TRUE(Pump([&] { return standIn_.puts().size() >= 1; }));
  // Absence cannot be waited for, so this leaves time for a forbidden write to turn up late; they
  // were queued after the permitted one.
  std::this_thread::sleep_for(200ms);
  auto puts = standIn_.puts();
  // ASSERT rather than EXPECT, since puts[0] below would be out of range on an empty list.
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].path, "/v1/data/scoredata/u1");
  EXPECT_EQ(puts[0].authorization, "Bearer sess-1");
  EXPECT_EQ(puts[0].body, R"({"a":1})");
  // Goes through all calls, so the body of the sign-in request is covered as well as that of the
  // write.
  for (const auto& call : standIn_.calls()) EXPECT_EQ(call.body.find("sess-1"), std::string::npos);
}

// The sign-in names this device (a hash of the profile, never the profile
// itself) and brings the attempt's nonce; a session replaced by a newer
// one, or signed out of, ends at the server too.
TEST_F(SyncClientTest, ASignInNamesTheDeviceAndEndsTheSessionItReplaces) {
  std::vector<std::string> bodies;
  for (const char* nonce : {"nonce-1", ""}) {
    bool finished = false;
    cloud().auth->SignInWithCredential({"google", "id-token", nonce}, [&](const AuthService::Result& r) {
      EXPECT_EQ(r.outcome, SignInOutcome::Succeeded);
      finished = true;
    });
    ASSERT_TRUE(Pump([&] { return finished; }));
  }
  auto calls = [&](const std::string& path) {
    std::vector<StandIn::Call> out;
    for (auto& c : standIn_.calls())
      if (c.path == path) out.push_back(c);
    return out;
  };
  const auto signIns = calls("/v1/signin");
  ASSERT_EQ(signIns.size(), 2u);
  const auto first = nlohmann::json::parse(signIns[0].body);
  const auto second = nlohmann::json::parse(signIns[1].body);
  EXPECT_EQ(first.value("nonce", ""), "nonce-1");
  EXPECT_FALSE(second.contains("nonce"));
  EXPECT_FALSE(first.value("device", "").empty());
  EXPECT_EQ(first["device"], second["device"]) << "the device's name changed between sign-ins";
  EXPECT_EQ(first.dump().find("profile-1"), std::string::npos) << "the profile's ID went to the server";
  ASSERT_TRUE(Pump([&] { return calls("/v1/signout").size() == 1; }));
  EXPECT_EQ(calls("/v1/signout")[0].authorization, "Bearer sess-1");

  cloud().auth->SignOut();
  EXPECT_FALSE(cloud().auth->CurrentUser());
  ASSERT_TRUE(Pump([&] { return calls("/v1/signout").size() == 2; }));
  EXPECT_EQ(calls("/v1/signout")[1].authorization, "Bearer sess-2");
}

// What the sync server says about the user reaches the app only checked: a
// name without control characters, a picture address over https or from
// the server itself, and anything of another shape as a failed sign-in.
TEST(SignInAnswerTest, TheServersStringsAreCheckedBeforeTheAppSeesThem) {
  const std::string server = "http://127.0.0.1:8000";
  struct Case {
    const char* name;
    nlohmann::json answer;
    bool signsIn;
    const char* displayName;
    const char* photoUrl;
  };
  const nlohmann::json base = {{"user_id", "u-1"}, {"session_token", "s"}};
  auto with = [&](nlohmann::json extra) {
    nlohmann::json out = base;
    out.update(extra);
    return out;
  };
  const Case cases[] = {
      {"a plain answer", with({{"display_name", "Ann"}, {"photo_url", "https://p.test/a.png"}}), true, "Ann",
       "https://p.test/a.png"},
      {"a newline and an escape in the name", with({{"display_name", "Eve\nERROR x\u001b[2J\u0085\u2028"}}), true,
       "EveERROR x[2J", ""},
      {"a picture on another local port", with({{"photo_url", "http://127.0.0.1:631/admin"}}), true, "", ""},
      {"a picture from the sync server itself", with({{"photo_url", server + "/pictures/a.png"}}), true, "",
       "http://127.0.0.1:8000/pictures/a.png"},
      {"a picture of a look-alike host", with({{"photo_url", "http://[::1].evil.example/a.png"}}), true, "", ""},
      {"a picture with a newline", with({{"photo_url", "https://p.test/a\nb.png"}}), true, "", ""},
      {"a picture over ftp", with({{"photo_url", "ftp://p.test/a.png"}}), true, "", ""},
      {"a user ID that is a number", {{"user_id", 5}, {"session_token", "s"}}, false, "", ""},
      {"a name that is a number", with({{"display_name", 5}}), true, "", ""},
      {"a token with a space", {{"user_id", "u-1"}, {"session_token", "a b"}}, false, "", ""},
      {"an array", nlohmann::json::array({1}), false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse r;
    r.transferred = true;
    r.status = 200;
    r.body = c.answer.dump();
    std::string token;
    const auto result = ReadSignIn(r, server, token);
    EXPECT_EQ(result.outcome == SignInOutcome::Succeeded, c.signsIn);
    if (c.signsIn) {
      EXPECT_EQ(result.user.displayName, c.displayName);
      EXPECT_EQ(result.user.photoUrl, c.photoUrl);
    } else {
      EXPECT_EQ(token, "");
    }
  }
}

// A plain 500 gives no time to retry at, so the failed text waits until another write gives the
// client a reason to send.
TEST_F(SyncClientTest, AFailedWriteGoesAgainWithTheNextSave) {
  SignIn();
  standIn_.putAnswers = {{500, -1}};
  cloud().database->Write("scoredata/u1", R"({"v":1})");
  ASSERT_TRUE(Pump([&] { return standIn_.puts().size() == 1; }));
  std::this_thread::sleep_for(100ms);
  cloud().database->Write("profiledata/u1", R"({"p":1})");
  // Three PUTs: the refused one, the new node, and the refused text again. The comparison below
  // also fixes the order, with the new save ahead of the repeated one.
  ASSERT_TRUE(Pump([&] { return standIn_.puts().size() == 3; }));
  std::vector<std::string> paths;
  for (auto& p : standIn_.puts()) paths.push_back(p.path + " " + p.body);
  EXPECT_EQ(paths, (std::vector<std::string>{"/v1/data/scoredata/u1 {\"v\":1}", "/v1/data/profiledata/u1 {\"p\":1}",
                                             "/v1/data/scoredata/u1 {\"v\":1}"}));
}

TEST_F(SyncClientTest, A503WithRetryAfterHoldsTheWritesBackAndThenSendsThem) {
  SignIn();
  // One refusal asking for a wait of one second; the PUT after it finds the list empty and gets
  // 204.
  standIn_.putAnswers = {{503, 1}};
  cloud().database->Write("scoredata/u1", R"({"v":1})");
  ASSERT_TRUE(Pump([&] { return standIn_.puts().size() == 1; }));
  // The arrival time of the refused PUT, slightly before the client can have read Retry-After, so
  // a correct wait measured from here cannot come out shorter than the real one.
  const auto refused = standIn_.puts()[0].at;
  cloud().database->Write("scoredata/u1", R"({"v":2})");  // a save during the wait
  ASSERT_TRUE(Pump([&] { return standIn_.puts().size() == 2; }, 5s)) << "the held write never went";
  auto puts = standIn_.puts();
  // The 950 ms leaves 50 ms of slack below the full second for timing differences.
  EXPECT_GE(puts[1].at - refused, 950ms) << "sent before Retry-After had passed";
  EXPECT_EQ(puts[1].body, R"({"v":2})") << "only the latest text of a node goes";
  // Time for a stray third PUT to show up, such as the replaced {"v":1} being sent after all.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(standIn_.puts().size(), 2u);
}

// The address is set but nobody has signed in. A read must still complete, as Failed, so that its
// caller is not left waiting, while a write ends without a request.
TEST_F(SyncClientTest, NoSessionMeansNoRequests) {
  cloud().database->SetAddress(standIn_.url());
  bool read = false;
  cloud().database->Read("scoredata/u1", [&](CloudDatabase::ReadOutcome outcome, const std::string&) {
    EXPECT_EQ(outcome, CloudDatabase::ReadOutcome::Failed);
    read = true;
  });
  cloud().database->Write("scoredata/u1", "{}");
  ASSERT_TRUE(Pump([&] { return read; }));
  EXPECT_TRUE(standIn_.calls().empty());
}

// The worker every request and retry of the sync client runs on: work due
// now never waits behind work set for later (nor behind work it adds
// itself), a timed job given while the worker waits for a later one still
// runs first, none runs before its time, and the worker goes at once,
// dropping what is not due.
TEST(HttpWorkerTest, TimedWorkRunsInTimeOrderAndWorkDueNowGoesFirst) {
  std::mutex mutex;
  std::vector<std::pair<std::string, Clock::duration>> ran;
  std::atomic<int> count{0};
  const auto start = Clock::now();
  auto note = [&](const std::string& name) {
    return [&, name] {
      std::lock_guard lock(mutex);
      ran.emplace_back(name, Clock::now() - start);
      ++count;
    };
  };
  {
    HttpWorker worker;
    worker.RunAt(start + 1h, note("not due"));
    worker.RunAt(start + 150ms, note("later"));
    // Most likely waiting for "later" by now.
    std::this_thread::sleep_for(20ms);
    worker.RunAt(start + 60ms, note("sooner"));
    worker.Run([&] {
      note("now")();
      worker.Run(note("added by now"));
    });
    const auto deadline = Clock::now() + 10s;
    while (count < 4 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  }
  EXPECT_LT(Clock::now() - start, 5s) << "the worker waited for work that was not due";
  std::lock_guard lock(mutex);
  std::vector<std::string> order;
  for (const auto& [name, at] : ran) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"now", "added by now", "sooner", "later"}));
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_GE(ran[2].second, 60ms);
  EXPECT_GE(ran[3].second, 150ms);
}

}  // namespace
}  // namespace earwise::net

namespace earwise::net {
namespace {

// The query value of `name` in a URL, undecoded (ours are plain).
std::string Param(const std::string& url, const std::string& name) {
  // The equals sign belongs to the search, so "code_challenge" does not stop at
  // "code_challenge_method=". The match is not tied to the start of a parameter, so a name that
  // ends another name could be found inside it.
  size_t at = url.find(name + "=");
  if (at == std::string::npos) return "";
  size_t end = url.find('&', at);
  return url.substr(at + name.size() + 1, end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
}

std::string Decoded(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the percent sign; a shorter tail is copied as it stands. "%3A"
    // becomes ":" and i skips the two digits. Digits that are not hexadecimal make stoi throw.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The loopback listener takes only the answer to its own attempt: a caller
// with another state is turned away and the attempt goes on; the provider's
// refusal ends it as cancelled; a garbage token answer ends it as failed.
TEST(LoopbackGoogleTest, OnlyTheAnswerWithThisAttemptsStateCounts) {
  httplib::Server tokens;
  tokens.Post("/token", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id_token":"not a token"})", "application/json");
  });
  const int port = tokens.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { tokens.listen_after_bind(); });
  // A stop that comes before the listening starts is lost, so the stand-in
  // is in use only once it listens.
  while (!tokens.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  struct Case {
    const char* name;
    std::string answer;  // the query the provider sends back, after the state
    SignInOutcome outcome;
  };
  const Case cases[] = {{"turned down on the page", "error=access_denied", SignInOutcome::Cancelled},
                        {"a code, but a garbage ID token", "code=abc", SignInOutcome::Failed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int strangers = -1;
    CloudSettings s;
    s.serverUrl = "http://127.0.0.1:9";
    s.googleClientId = "client";
    s.googleAuthUrl = "https://accounts.example/auth";
    s.googleTokenUrl = "http://127.0.0.1:" + std::to_string(port) + "/token";
    s.userTimeout = 10s;
    NetCloud::Options options;
    options.settings = s;
    options.openBrowser = [&](const std::string& url) {
      EXPECT_EQ(Param(url, "code_challenge_method"), "S256");
      EXPECT_FALSE(Param(url, "code_challenge").empty());
      const std::string redirect = Decoded(Param(url, "redirect_uri"));
      EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;
      httplib::Client listener(redirect);
      auto stranger = listener.Get("/?code=stolen&state=guessed");
      strangers = stranger ? stranger->status : 0;
      listener.Get(("/?" + c.answer + "&state=" + Param(url, "state")).c_str());
      return true;
    };
    NetCloud net(options);
    MainThreadQueue queue;
    AttachCloudTo(net.cloud(), &queue);
    std::optional<SignInOutcome> outcome;
    net.cloud()->google->Configure("client");
    net.cloud()->google->SignIn([&](const GoogleSignInClient::Result& r) { outcome = r.outcome; });
    auto deadline = Clock::now() + 8s;
    while (!outcome && Clock::now() < deadline) {
      queue.RunPending();
      std::this_thread::sleep_for(5ms);
    }
    AttachCloudTo(net.cloud(), nullptr);
    EXPECT_EQ(strangers, 400);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, c.outcome);
  }
  tokens.stop();
  serving.join();
}

}  // namespace
}  // namespace earwise::net

namespace earwise::net {
namespace {

// Takes ints because values above 0x7F would be a narrowing error in a braced list of signed
// chars. Appending one at a time also keeps zero bytes, where a C string would end.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// A 1 × 1 PNG.
const std::string kTinyPng =
    Bytes({0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
           0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
           0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xdf, 0xc0, 0xf0, 0x1f, 0x00, 0x06, 0x80, 0x02, 0x7f,
           0x10, 0x4c, 0x1b, 0xe1, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82});

// The CRC-32 of PNG chunks.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// The tiny PNG claiming to be `width` × `height` (its header's checksum
// made to fit): the header is all a decoder needs to allocate the whole
// picture.
std::string PngClaiming(uint32_t width, uint32_t height) {
  std::string png = kTinyPng;
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  const uint32_t crc = Crc32(png.substr(12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

// A JPEG frame header (SOF0, one component) of `width` x `height`, and the
// start of its scan, where a decoder's header ends.
std::string JpegFrame(uint32_t width, uint32_t height) {
  return Bytes({0xFF, 0xC0, 0x00, 0x0B, 0x08, static_cast<int>(height >> 8), static_cast<int>(height & 0xFF),
                static_cast<int>(width >> 8), static_cast<int>(width & 0xFF), 0x01, 0x01, 0x11, 0x00}) +
         Bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
}

// The size a picture declares is read as its decoder reads it, and only
// PNG and JPEG are pictures here: every other decoder is more code that
// outside bytes could reach, and the size check of each had its own holes.
TEST(PictureSizeTest, TheHeaderSaysHowLargeAPictureIsBeforeItIsDecoded) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::pair<uint32_t, uint32_t>> size;
  };
  const std::string riff = "RIFF" + Bytes({0, 0, 0, 0}) + "WEBP";
  // After an RST marker, which has no length, a reader that takes one
  // skips the real frame (20000 x 20000) and finds a small one further on.
  std::string rst = Bytes({0xFF, 0xD8, 0xFF, 0xD0}) + JpegFrame(20000, 20000).substr(0, 13);
  rst += std::string(0xFFC0 + 4 - rst.size(), '\0') + JpegFrame(1, 1);
  const Case cases[] = {
      {"png", PngClaiming(640, 480), std::pair<uint32_t, uint32_t>{640, 480}},
      {"png cut short", kTinyPng.substr(0, 20), std::nullopt},
      {"jpeg: an APP0 segment, then the frame",
       Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46}) + JpegFrame(512, 256),
       std::pair<uint32_t, uint32_t>{512, 256}},
      {"jpeg without a frame", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46}), std::nullopt},
      {"jpeg with a zero length", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xC0}), std::nullopt},
      // A GIF's screen is 1 x 1, its one frame 65535 x 65535.
      {"gif",
       "GIF89a" + Bytes({1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 2, 0x44, 1, 0, 0x3B}),
       std::nullopt},
      {"webp", riff + "VP8X" + Bytes({10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), std::nullopt},
      {"text", "<html>not a picture</html>", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto size = DeclaredPictureSize(c.bytes);
    ASSERT_EQ(size.has_value(), c.size.has_value());
    if (size) {
      EXPECT_EQ(std::make_pair(size->width, size->height), *c.size);
    }
  }
  SCOPED_TRACE("an RST marker before the frame");
  const auto size = DeclaredPictureSize(rst);
  EXPECT_TRUE(!size || (size->width == 20000 && size->height == 20000)) << size->width << " x " << size->height;
}

// A picture host on loopback, serving one answer for /me.png and counting
// what it was asked.
class PictureHost {
 public:
  PictureHost(int status, std::string body) {
    http_.Get("/me.png", [this, status, body](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.status = status;
      res.set_content(body, "image/png");
    });
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    // A stop that comes before the listening starts is lost, so the stand-in
    // is in use only once it listens.
    while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PictureHost() {
    http_.stop();
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::atomic<int> requests{0};

 private:
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
};

// Fetches `url` with a NetCloud whose sync server is `server`.
std::optional<FetchedPicture> FetchPicture(const std::string& url, const std::string& server,
                                           const std::filesystem::path& folder) {
  Resources resources(folder);
  NetCloud::Options options;
  options.settings.serverUrl = server;
  options.resources = &resources;
  options.pictureDir = folder;
  NetCloud net(options);
  MainThreadQueue queue;
  AttachCloudTo(net.cloud(), &queue);
  bool done = false;
  std::optional<FetchedPicture> picture;
  net.cloud()->pictures->Fetch(url, [&](std::optional<FetchedPicture> p) {
    picture = std::move(p);
    done = true;
  });
  const auto deadline = Clock::now() + 8s;
  while (!done && Clock::now() < deadline) {
    queue.RunPending();
    std::this_thread::sleep_for(5ms);
  }
  AttachCloudTo(net.cloud(), nullptr);
  EXPECT_TRUE(done);
  return picture;
}

// What a picture host answers decides whether a picture arrives; a small
// file that declares a huge picture is refused before it is decoded, and
// only PNG and JPEG are decoded at all.
TEST(PictureFetchTest, OnlyASmallRealPictureArrives) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool arrives;
  };
  const Case cases[] = {
      {"a real picture", 200, kTinyPng, true},
      {"a bomb", 200, PngClaiming(100000, 100000), false},
      {"too wide", 200, PngClaiming(3000, 1), false},
      {"a page", 200, "<html>no</html>", false},
      {"a GIF", 200, "GIF89a" + Bytes({1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B}),
       false},
      {"a PNG cut short", 200, kTinyPng.substr(0, 50), false},
      {"not found", 404, kTinyPng, false},
  };
  const auto folder = std::filesystem::temp_directory_path() / ("earwise-pictures-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureHost host(c.status, c.body);
    // Plain http only from the sync server's own origin (as here).
    auto picture = FetchPicture(host.origin() + "/me.png", host.origin(), folder);
    EXPECT_EQ(picture.has_value(), c.arrives);
    if (picture) {
      EXPECT_EQ(picture->width, 1);
      EXPECT_EQ(picture->height, 1);
      // What the views read is our own PNG, not the host's bytes.
      std::ifstream written(folder / (picture->picture.substr(picture->picture.find('/') + 1) + ".png"),
                            std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
      EXPECT_EQ(bytes.substr(0, 8), kTinyPng.substr(0, 8));
      EXPECT_TRUE(DeclaredPictureSize(bytes).has_value());
    }
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

// A picture address from the sync server is fetched over https, or from
// the server's own origin; never from another port of this machine, where
// some other local service listens.
TEST(PictureFetchTest, PicturesComeOnlyOverHttpsOrFromTheSyncServer) {
  const auto folder = std::filesystem::temp_directory_path() / ("earwise-pictures-" + std::to_string(::getpid()));
  PictureHost local(200, kTinyPng);
  const std::string server = "http://127.0.0.1:9";
  for (const std::string& url :
       std::vector<std::string>{local.origin() + "/me.png", "http://localhost:" + local.origin().substr(17) + "/me.png",
                                "file:///etc/passwd", "http://127.0.0.1@" + local.origin().substr(7) + "/me.png"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(FetchPicture(url, server, folder).has_value());
  }
  EXPECT_EQ(local.requests, 0) << "a local service was called";
  EXPECT_TRUE(FetchPicture(local.origin() + "/me.png", local.origin(), folder).has_value());
  EXPECT_EQ(local.requests, 1);
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

// A picture that takes too long to decode is given up on: the fetch ends
// without one, the URL is not asked for again in this run, and the client
// goes at once although the decode still runs.
TEST(PictureFetchTest, ADecodeThatNeverEndsHoldsUpNeitherTheFetchNorTheExit) {
  const auto folder = std::filesystem::temp_directory_path() / ("earwise-pictures-slow-" + std::to_string(::getpid()));
  PictureHost host(200, kTinyPng);
  auto release = std::make_shared<std::atomic<bool>>(false);
  const auto start = Clock::now();
  {
    CloudSettings settings;
    settings.serverUrl = host.origin();
    auto poster = std::make_shared<Poster>();
    MainThreadQueue queue;
    poster->Attach(&queue);
    HttpWorker worker;
    auto fetcher = MakePictureFetcher(settings, worker, poster, std::make_shared<PictureTarget>(), folder,
                                      [release](const std::string&, const PictureBudget& budget) {
                                        // A decoder caught in a loop that only a cancel would end.
                                        while (!release->load()) std::this_thread::sleep_for(10ms);
                                        (void)budget;
                                        return std::optional<DecodedPicture>();
                                      });
    int answers = 0;
    bool arrived = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
      fetcher->Fetch(host.origin() + "/me.png", [&](std::optional<FetchedPicture> p) {
        ++answers;
        arrived = arrived || p.has_value();
      });
      const auto deadline = Clock::now() + 10s;
      while (answers <= attempt && Clock::now() < deadline) {
        queue.RunPending();
        std::this_thread::sleep_for(5ms);
      }
    }
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(arrived);
    EXPECT_EQ(host.requests, 1) << "the picture that failed was fetched again";
    poster->Attach(nullptr);
  }
  EXPECT_LT(Clock::now() - start, 8s);
  release->store(true);
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

// The whole picture path, decode included, stays within its memory budget
// whatever a file declares or holds.
TEST(PictureDecodeTest, DecodingStaysWithinItsBudget) {
  PictureBudget small;
  small.memoryBytes = 64 * 1024;
  EXPECT_TRUE(DecodePicture(kTinyPng, small).has_value());
  small.memoryBytes = 16;
  EXPECT_FALSE(DecodePicture(kTinyPng, small).has_value()) << "decoded with less memory than it needs";
  std::atomic<bool> cancelled{true};
  PictureBudget stopped;
  stopped.cancelled = &cancelled;
  EXPECT_FALSE(DecodePicture(kTinyPng, stopped).has_value()) << "a cancelled decode went on";
  EXPECT_FALSE(DecodePicture(PngClaiming(2049, 1)).has_value());
}

}  // namespace
}  // namespace earwise::net

namespace earwise::net {
namespace {

// The app loads its sign-in clients only when a server is set up, and a
// module that is missing or broken leaves sign-in off with a reason, never
// a failed start.
TEST(CloudModuleTest, LoadedOnlyWithAServerAndNeverAFailedStart) {
  const std::filesystem::path built = EARWISE_NET_MODULE_DIR;
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "earwise-cloud-module-test";
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch / "empty");
  std::filesystem::create_directories(scratch / "broken");
  std::ofstream(scratch / "broken" / kCloudModuleName) << "not a library";
  std::filesystem::create_directories(scratch / "installed" / "bin");
  const std::filesystem::path modules = scratch / "installed" / "lib" / "earwise" / "modules";
  std::filesystem::create_directories(modules);
  std::filesystem::copy_file(built / kCloudModuleName, modules / kCloudModuleName);

  CloudSettings withServer;
  withServer.serverUrl = "http://127.0.0.1:9";
  withServer.googleClientId = "client";
  withServer.googleAuthUrl = "http://127.0.0.1:9/auth";
  withServer.googleTokenUrl = "http://127.0.0.1:9/token";
  struct Case {
    const char* what;
    std::filesystem::path dir;
    bool server;
    bool loaded;
    const char* reason;   // when not loaded
    const char* problem;  // a part of it, when a server is set up
  } cases[] = {
      {"no server: nothing loaded", built, false, false, "No sync server is set up", ""},
      {"beside the program (a build)", built, true, true, nullptr, ""},
      {"in ../lib/earwise/modules (an install)", scratch / "installed" / "bin", true, true, nullptr, ""},
      {"missing", scratch / "empty", true, false, "Sign-in is not installed", "no earwise-net.so"},
      {"not a library", scratch / "broken", true, false, "Sign-in is not installed", "earwise-net.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetCloud::Options options;
    if (c.server) options.settings = withServer;
    CloudModule module(c.dir, options, false);
    EXPECT_EQ(module.loaded(), c.loaded) << module.problem();
    ASSERT_NE(module.cloud(), nullptr);
    if (c.loaded) {
      EXPECT_TRUE(module.cloud()->available);
      EXPECT_NE(module.cloud()->google, nullptr);
      EXPECT_EQ(module.problem(), "");
    } else {
      EXPECT_FALSE(module.cloud()->available);
      EXPECT_EQ(module.cloud()->unavailableReason, c.reason);
      EXPECT_NE(module.problem().find(c.problem), std::string::npos) << module.problem();
      EXPECT_EQ(module.cloud()->google, nullptr);
    }
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace earwise::net
