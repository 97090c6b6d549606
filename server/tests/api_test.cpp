// The server's HTTP interface against a real PostgreSQL (started by
// scripts/pg-cluster.sh, which passes EARWISE_TEST_DB_URL) and the local test
// provider.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "crypto.hpp"
#include "nodes.hpp"
#include "service.hpp"
#include "store.hpp"
#include "raw_connection.hpp"
#include "test_provider.hpp"

namespace earwise::sync {
namespace {

using nlohmann::json;
using testing::FacebookUser;
using testing::TestKey;
using testing::TestProvider;
using testing::RawConnection;
using testing::status_of;

// An empty result stands for "not configured": the suites start nothing without a URL and
// SyncApi::SetUp skips the test. The null check is needed because building a std::string from a
// null pointer is undefined.
std::string db_url() {
  const char* url = std::getenv("EARWISE_TEST_DB_URL");
  return url ? url : "";
}

// Nine random bytes encode to exactly 12 base64url characters (72 bits at 6 each). No test here
// deletes its users, so subjects must stay distinct across tests and across runs on the same
// database; a reused subject would find the earlier user and its sessions and upset the counts.
std::string unique(const std::string& prefix) { return prefix + "-" + base64url_encode(random_bytes(9)); }

using namespace std::chrono_literals;

// The resident memory of this process (the server runs in it).
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line reads like "VmRSS:     51234 kB". Skipping the six characters of the label leaves a
    // number that atol parses, passing over the blanks before it and stopping at the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Settings of a server of a test's own, signing in with the test's provider;
// it looks a new key ID up at once (no wait between key-set fetches).
Settings own_settings(const TestProvider& provider, int pool, int threads) {
  Settings s;
  s.port = 0;
  s.db_url = db_url();
  s.db_pool = pool;
  s.threads = threads;
  s.google = provider.google_settings();
  // The suite's server keeps the provider's own interval instead, since
  // SigningKeysAreFetchedOnceAndCached depends on an unknown key ID not causing a fetch. The
  // rotation and slow-fetch tests need the opposite, so they build their settings here.
  s.google->min_refetch = std::chrono::milliseconds(0);
  return s;
}

// A server of its own for a test, stopped and joined when the test ends.
class OwnServer {
 public:
  // By the time the constructor returns the socket is bound and listening, so a test may connect
  // at once, even if the serving thread has not been scheduled yet.
  explicit OwnServer(const Settings& s) : server_(s), port_(server_.bind()), thread_([this] { server_.serve(); }) {}
  // The order matters: serve() runs until stop(), so joining first would never return, and
  // destroying a std::thread that is still joinable ends the process. The server object itself is
  // destroyed after this body, when no thread uses it any more.
  ~OwnServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  // Each call makes a new client, so a temporary one closes its connection at the end of the
  // statement that used it. The timeouts are in seconds and turn a hung server into an empty
  // Result rather than a stuck test.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    return c;
  }
  httplib::Result sign_in(const std::string& token) const {
    return client().Post("/v1/signin", json{{"provider", "google"}, {"token", token}}.dump(), "application/json");
  }

 private:
  // Members are initialized in this order, whatever the constructor's list says: the port comes
  // from binding the server, and the thread must start last because it calls serve() on a server
  // that is already bound.
  SyncServer server_;
  int port_;
  std::thread thread_;
};

// What a sign-in answered. Both fields are empty when the sign-in failed, so a test that goes on
// regardless sends a request without a usable user or token.
struct Session {
  std::string user_id;
  std::string token;
};

// Runs one provider and one server for the whole suite. GoogleTest builds a new fixture object for
// every test, so what they share has to be static. State therefore carries over from test to test,
// including the server's cached signing keys and the provider's fetch count; a test that needs
// other settings or disturbs the provider starts its own.
class SyncApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Nothing is started without a database. server_ then stays null, which is how
    // TearDownTestSuite knows there is nothing to stop.
    if (db_url().empty()) return;
    provider_ = new TestProvider();
    Settings s;
    s.listen_host = "127.0.0.1";
    s.port = 0;
    s.db_url = db_url();
    s.db_pool = 4;
    s.threads = 8;
    s.google = provider_->google_settings();
    s.facebook = provider_->facebook_settings();
    server_ = new SyncServer(s);
    port_ = server_->bind();
    // The lambda needs no capture because server_ is static. bind() has already returned the port
    // by now, so tests can connect without waiting for this thread.
    thread_ = new std::thread([] { server_->serve(); });
  }
  static void TearDownTestSuite() {
    if (server_ == nullptr) return;
    // Stop, join, then delete: the serving thread uses the server until serve() returns. The
    // provider goes last because the server may call it while it is still handling requests.
    server_->stop();
    thread_->join();
    delete thread_;
    delete server_;
    delete provider_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (db_url().empty()) GTEST_SKIP() << "EARWISE_TEST_DB_URL is not set: run through scripts/pg-cluster.sh";
  }

  static httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    return c;
  }
  static httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

  // Hands back the answer unchecked, for tests that expect a refusal. A Result without a response
  // (connection failed or timed out) converts to false, which is why callers test it before they
  // read the status.
  static httplib::Result sign_in_raw(const std::string& provider, const std::string& token) {
    return client().Post("/v1/signin", json{{"provider", provider}, {"token", token}}.dump(), "application/json");
  }
  static Session sign_in_google(const std::string& subject) {
    auto res = sign_in_raw("google", provider_->google_token(provider_->google_claims(subject)));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and works only in void
    // functions. The failure is recorded here and the caller gets an empty Session.
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    if (!res || res->status != 200) return {};
    const auto body = json::parse(res->body);
    return {body["user_id"], body["session_token"]};
  }
  static std::string path(const std::string& node, const std::string& user) { return "/v1/data/" + node + "/" + user; }
  // An empty user means the session's own user; a non-empty one puts another user's ID into the
  // path while the token stays the same.
  static httplib::Result get(const std::string& node, const Session& s, const std::string& user = "") {
    return client().Get(path(node, user.empty() ? s.user_id : user).c_str(), bearer(s.token));
  }
  static httplib::Result put(const std::string& node, const Session& s, const std::string& body,
                             const std::string& user = "") {
    return client().Put(path(node, user.empty() ? s.user_id : user).c_str(), bearer(s.token), body,
                        "application/json");
  }

  static TestProvider* provider_;
  static SyncServer* server_;
  static std::thread* thread_;
  static int port_;
};

TestProvider* SyncApi::provider_ = nullptr;
SyncServer* SyncApi::server_ = nullptr;
std::thread* SyncApi::thread_ = nullptr;
int SyncApi::port_ = 0;

// Each case takes valid claims and changes one thing, so the expected 401 can be put down to that
// one check. The "valid" case shows that the unchanged claims pass.
TEST_F(SyncApi, GoogleSignInChecksEveryPartOfTheToken) {
  const TestKey forger;
  struct Case {
    const char* name;
    std::function<std::string(json claims)> token;
    int status;
  };
  const std::vector<Case> cases = {
      {"valid", [](json c) { return provider_->google_token(c); }, 200},
      {"expired", [](json c) { c["exp"] = c["iat"].get<long long>() - 3600; return provider_->google_token(c); }, 401},
      {"wrong audience", [](json c) { c["aud"] = "someone-elses-client"; return provider_->google_token(c); }, 401},
      {"wrong issuer", [](json c) { c["iss"] = "https://evil.test"; return provider_->google_token(c); }, 401},
      {"forged signature",
       [&](json c) {
         // The header names the provider's real key ID, so the server finds a key and has to
         // reject the token on its signature. With an unknown ID the refusal would come from the
         // key lookup and prove nothing about signatures.
         return testing::make_jwt(forger, json{{"alg", "RS256"}, {"kid", TestProvider::kKeyId}}, c);
       },
       401},
      {"not a token", [](json) { return std::string("hello"); }, 401},
  };
  for (const auto& c : cases) {
    auto res = sign_in_raw("google", c.token(provider_->google_claims(unique("g"))));
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name << ": " << res->body;
    if (c.status != 200) {
      // A refusal must not carry a session under any status, so the body is searched as text
      // instead of being parsed as an expected shape.
      EXPECT_EQ(res->body.find("session_token"), std::string::npos) << c.name;
    }
  }
}

TEST_F(SyncApi, SigningKeysAreFetchedOnceAndCached) {
  for (int i = 0; i < 5; ++i) sign_in_google(unique("cached"));
  // A token naming a key that does not exist must not make us fetch again
  // right away, or forged tokens could turn us against the provider.
  auto res = sign_in_raw("google", testing::make_jwt(provider_->key(), json{{"alg", "RS256"}, {"kid", "nope"}},
                                                     provider_->google_claims(unique("kid"))));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  // The count covers everything asked of the suite's provider since it started, whichever tests
  // ran before. A SyncApi test that makes the server fetch keys again must use its own
  // TestProvider, as the rotation and slow-fetch tests do.
  EXPECT_EQ(provider_->jwks_fetches(), 1);
}

TEST_F(SyncApi, SignInAnswersAStableUserAndAFreshSession) {
  const auto subject = unique("stable");
  auto claims = provider_->google_claims(subject);
  auto first = sign_in_raw("google", provider_->google_token(claims));
  // The subject stays the same and only the profile changes. In Store::sign_in the first call goes
  // through create_user and link_identity, while the second finds the identity and goes through
  // update_user, so the ID must stay and the name and photo must follow.
  claims["name"] = "Renamed";
  claims["picture"] = "https://photos.test/new.png";
  auto second = sign_in_raw("google", provider_->google_token(claims));
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->status, 200);
  ASSERT_EQ(second->status, 200);
  const auto a = json::parse(first->body);
  const auto b = json::parse(second->body);
  EXPECT_TRUE(is_user_id(a["user_id"].get<std::string>()));
  EXPECT_EQ(a["user_id"], b["user_id"]);
  EXPECT_EQ(a["display_name"], "Test User " + subject);
  EXPECT_EQ(b["display_name"], "Renamed");
  EXPECT_EQ(b["photo_url"], "https://photos.test/new.png");
  EXPECT_NE(a["session_token"], b["session_token"]);
  EXPECT_EQ(first->get_header_value("Cache-Control"), "no-store");

  // The scheme name is case-insensitive.
  auto lower = client().Get(path("scoredata", a["user_id"]).c_str(),
                            {{"Authorization", "bearer " + a["session_token"].get<std::string>()}});
  ASSERT_TRUE(lower);
  // 204 means that the session was accepted and the node was never written; a session that does
  // not match gets 401. Reading an unwritten node is thus a cheap probe for a live session, used
  // by several tests below.
  EXPECT_EQ(lower->status, 204);

  // Both sessions work; another subject is another user.
  for (const auto& s : {a, b}) {
    auto res = get("scoredata", Session{s["user_id"], s["session_token"]});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
  }
  EXPECT_NE(sign_in_google(unique("other")).user_id, a["user_id"].get<std::string>());
}

// A device that signs in again ends its own earlier session (the app keeps
// its session in memory only, so the server is the one to end it), other
// devices keep theirs, and no user holds more than ten live sessions.
TEST_F(SyncApi, ADeviceSigningInAgainEndsItsEarlierSessionAndSessionsAreCapped) {
  const auto subject = unique("devices");
  auto sign_in_on = [&](const std::string& device) {
    json body{{"provider", "google"}, {"token", provider_->google_token(provider_->google_claims(subject))}};
    // With an empty device the field is left out altogether; sending "" would be malformed, as the
    // end of this test checks.
    if (!device.empty()) body["device"] = device;
    auto res = client().Post("/v1/signin", body.dump(), "application/json");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    // Without an answer an empty object is parsed instead, so value() falls back to empty strings
    // and the test reports failures rather than throwing.
    const auto answer = json::parse(res ? res->body : "{}");
    return Session{answer.value("user_id", ""), answer.value("session_token", "")};
  };
  auto live = [&](const Session& s) {
    auto res = get("scoredata", s);
    return res && res->status == 204;
  };
  // Counts the rows directly, expired ones included, because the HTTP interface has no way to list
  // sessions. Each call opens its own connection and sees what the server has committed.
  auto count = [&](const std::string& user) {
    pqxx::connection c(db_url());
    pqxx::nontransaction n(c);
    return n.exec_params("SELECT count(*) FROM earwise_sessions WHERE user_id = $1", user)[0][0].as<int>();
  };

  const auto laptop = sign_in_on("device-laptop-1");
  const auto phone = sign_in_on("device-phone-1");
  const auto laptopAgain = sign_in_on("device-laptop-1");
  // The third sign-in runs end_device_session for the same user and device hash before
  // create_session, all in one transaction. The first laptop row is gone once the new one exists,
  // and the phone's row has another hash and is not touched.
  EXPECT_FALSE(live(laptop)) << "the laptop's earlier session still works";
  EXPECT_TRUE(live(laptopAgain));
  EXPECT_TRUE(live(phone)) << "another device's session ended";
  for (int start = 0; start < 7; ++start) sign_in_on("device-laptop-1");
  // Each of the seven starts deletes one laptop session and adds one, so one laptop session and
  // the phone's remain.
  EXPECT_EQ(count(laptop.user_id), 2) << "seven starts of one device left more than one session";

  // An older app sends no device: each sign-in is a session of its own, up
  // to the cap, and the oldest go first.
  std::vector<Session> old;
  for (int i = 0; i < 12; ++i) old.push_back(sign_in_on(""));
  // Two sessions plus twelve make fourteen, but cap_sessions runs in every sign-in and keeps the
  // ten that expire last. With equal lifetimes that means the newest: the laptop, the phone,
  // old[0] and old[1] are dropped, and old[2] to old[11] stay.
  EXPECT_EQ(count(laptop.user_id), 10);
  EXPECT_FALSE(live(old[0]));
  EXPECT_TRUE(live(old.back()));

  // The device ID is kept only as a hash.
  pqxx::connection c(db_url());
  pqxx::nontransaction n(c);
  EXPECT_EQ(n.exec_params("SELECT count(*) FROM earwise_sessions WHERE device_hash LIKE '%laptop%'")[0][0].as<int>(), 0);

  // A device field that is no plain text is a malformed request.
  for (const json& device : {json(5), json(""), json("a b"), json(std::string(200, 'd'))}) {
    // The token is fresh and valid each time, so the device field is the only thing left to object
    // to. The four values are a number, an empty text, one with a space and one of 200 characters.
    json body{{"provider", "google"}, {"token", provider_->google_token(provider_->google_claims(subject))},
              {"device", device}};
    auto res = client().Post("/v1/signin", body.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << device.dump();
  }
}

// The app sends the nonce of its authorization request with the ID token.
TEST_F(SyncApi, AnIdTokenMustCarryTheNonceTheAppSent) {
  auto claims = provider_->google_claims(unique("nonce"));
  claims["nonce"] = "attempt-1";
  // One token serves all the cases, so only the nonce in the request differs between them. It can
  // be presented more than once because, unlike an authorization code, an ID token is not used up
  // by a sign-in.
  const auto token = provider_->google_token(claims);
  struct Case {
    const char* name;
    json nonce;  // null: none sent
    int status;
  } cases[] = {
      {"the attempt's own", "attempt-1", 200},
      {"another attempt's", "attempt-2", 401},
      {"none sent, as by an older app or after a refresh", nullptr, 200},
      {"not text", json::array({"attempt-1"}), 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json body{{"provider", "google"}, {"token", token}};
    // JSON null in the table stands for leaving the field out; it is never sent as a null value.
    if (!c.nonce.is_null()) body["nonce"] = c.nonce;
    auto res = client().Post("/v1/signin", body.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
  }
  // The reverse of the cases above: here the token has no nonce claim and the request has one.
  // Accepting it would let a token from a different flow pass as the answer to this attempt.
  auto without = provider_->google_claims(unique("nonce"));
  auto res = client().Post("/v1/signin",
                           json{{"provider", "google"}, {"token", provider_->google_token(without)}, {"nonce", "n"}}.dump(),
                           "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401) << "a token without a nonce when the app sent one";
}

TEST_F(SyncApi, SessionsAreStoredOnlyAsHashes) {
  const auto s = sign_in_google(unique("hash"));
  pqxx::connection c(db_url());
  pqxx::nontransaction n(c);
  const auto rows = n.exec_params("SELECT token_hash FROM earwise_sessions WHERE user_id = $1", s.user_id);
  // Exactly one row, because the subject is new and signed in once. The hash is taken over the
  // token's text as the client holds it; the test that ages a session finds its row with the same
  // sha256_hex call.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].as<std::string>(), sha256_hex(s.token));
  const auto clear = n.exec_params("SELECT count(*) FROM earwise_sessions WHERE token_hash = $1", s.token);
  EXPECT_EQ(clear[0][0].as<int>(), 0);
}

TEST_F(SyncApi, FacebookSignInUsesTheTokenCheck) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  struct Case {
    const char* name;
    FacebookUser user;
    int status;
  };
  const std::vector<Case> cases = {
      {"valid", {"", TestProvider::kFacebookAppId, true, now + 3600, "Fay", "https://fb.test/fay.jpg"}, 200},
      {"valid without end date", {"", TestProvider::kFacebookAppId, true, 0, "Fay", ""}, 200},
      {"not valid", {"", TestProvider::kFacebookAppId, false, now + 3600, "Fay", ""}, 401},
      {"another app", {"", "999", true, now + 3600, "Fay", ""}, 401},
      {"expired", {"", TestProvider::kFacebookAppId, true, now - 10, "Fay", ""}, 401},
  };
  // Each case is copied because the user ID is filled in here, a new one per case, while the table
  // stays const. A shared ID would tie the cases to one stored user.
  for (auto c : cases) {
    const auto token = unique("fbtoken");
    c.user.user_id = unique("fbuser");
    // The token means nothing until it is registered here: the provider's token check answers from
    // this record. The token after the loop is never registered and so must get 401.
    provider_->add_facebook_user(token, c.user);
    auto res = sign_in_raw("facebook", token);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name << ": " << res->body;
    if (c.status == 200) {
      const auto body = json::parse(res->body);
      EXPECT_EQ(body["display_name"], c.user.name) << c.name;
      EXPECT_EQ(body["photo_url"], c.user.picture) << c.name;
      // The same Facebook user signs in to the same user of ours.
      auto again = sign_in_raw("facebook", token);
      ASSERT_TRUE(again);
      EXPECT_EQ(json::parse(again->body)["user_id"], body["user_id"]) << c.name;
    }
  }
  auto unknown = sign_in_raw("facebook", unique("never-issued"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 401);
}

TEST_F(SyncApi, MalformedSignInRequests) {
  for (const std::string body : {"", "[]", R"({"provider":"google"})", R"({"provider":"google","token":5})",
                                 R"({"provider":"myspace","token":"x"})"}) {
    auto res = client().Post("/v1/signin", body, "application/json");
    ASSERT_TRUE(res);
    // The statuses are kept apart throughout: 400 for a request that is wrong in form, 401 for a
    // credential that was checked and refused, and 502 when the provider could not give a usable
    // answer. A client can tell from them whether a retry makes sense.
    EXPECT_EQ(res->status, 400) << body;
  }
}

// The web app's sign-in: earwise-sync exchanges the page's authorization
// code at the provider's token endpoint, with the client secret the page
// cannot hold.
class SyncCodeSignIn : public SyncApi {
 protected:
  static constexpr const char* kOrigin = "https://app.test";
  static constexpr const char* kReturnPage = "https://app.test/signin.html";
  // PKCE asks for 43 to 128 characters and this has 55. The cases below use "short", refused for
  // its form with 400, and 43 times 'v', which is well formed and fails only at the provider.
  static constexpr const char* kVerifier = "a-verifier-of-the-pkce-kind-at-least-43-characters-long";

  // No suite server: one that is still making its connections while a
  // test's server creates the schema may make that fail.
  static void SetUpTestSuite() {
    // This hides the base class's function, so GoogleTest runs it instead and the suite has only a
    // provider. provider_ is the static member inherited from SyncApi.
    if (!db_url().empty()) provider_ = new TestProvider();
  }
  static void TearDownTestSuite() {
    delete provider_;
    provider_ = nullptr;
  }
  // Started on first use, so the test without a client secret, which never calls this, runs only
  // the server it configures itself. Two origins are allowed so that one case can name a return
  // page that the server accepts but the code was not issued for.
  OwnServer& server() {
    if (!server_) {
      Settings s = own_settings(*provider_, 2, 2);
      s.web_origins = {kOrigin, "https://other.test"};
      server_ = std::make_unique<OwnServer>(s);
    }
    return *server_;
  }
  void TearDown() override {
    // The provider outlives the test, so a fixed answer left in place would reach the next one;
    // status 0 takes it away. The server is per test and is stopped here, well before the suite
    // deletes the provider it talks to.
    provider_->set_token_answer(0, "");
    server_.reset();
  }

  // A fresh code the provider issued for the return page, and the body that sends it.
  json code_for(const std::string& subject, const std::string& nonce = "nonce-1") {
    const std::string code = unique("code");
    // The provider ties the code to the subject, nonce, return page and verifier, and the returned
    // body repeats those that the page sends. A test that then changes a field of the body creates
    // a mismatch with what was registered.
    provider_->add_google_code(code, {subject, nonce, kReturnPage, kVerifier});
    return json{{"provider", "google"}, {"code", code},   {"code_verifier", kVerifier},
                {"redirect_uri", kReturnPage}, {"nonce", nonce}, {"device", "browser-1"}};
  }
  httplib::Result post(const json& body, const std::string& origin = kOrigin) {
    httplib::Headers headers;
    // An empty origin sends no Origin header at all, which is the "no Origin" case, not a header
    // with an empty value.
    if (!origin.empty()) headers.emplace("Origin", origin);
    return server().client().Post("/v1/signin/code", headers, body.dump(), "application/json");
  }

  std::unique_ptr<OwnServer> server_;
};

TEST_F(SyncCodeSignIn, TheServerExchangesTheCodeAndSignsInAsWithAnIdToken) {
  const std::string subject = unique("web");
  const auto body = code_for(subject);
  auto res = post(body);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  // A browser hands the answer to the page only if this header admits the page's origin, so
  // without it the sign-in would succeed on the server and still fail in the app.
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), kOrigin);
  const auto answer = json::parse(res->body);
  EXPECT_EQ(answer["display_name"], "Test User " + subject);
  // The same user as an ID token of the same account signs in as.
  auto direct = server().sign_in(provider_->google_token(provider_->google_claims(subject)));
  ASSERT_TRUE(direct && direct->status == 200);
  EXPECT_EQ(json::parse(direct->body)["user_id"], answer["user_id"]);
  // The session works for the data calls.
  auto read = server().client().Get("/v1/data/profiledata/" + answer["user_id"].get<std::string>(),
                                    {{"Authorization", "Bearer " + answer["session_token"].get<std::string>()}});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 204);
  // A code is good once.
  auto again = post(body);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 401) << again->body;
}

TEST_F(SyncCodeSignIn, RefusesEverythingButTheAppsOwnPagesAndGoodCodes) {
  const std::string secret = provider_->google_secret();
  // A marker planted in the provider's answers. The server reads those answers, so finding the
  // marker in a response would show that provider text is passed through to the page.
  const std::string provider_words = "provider-private-detail";
  auto other_aud = provider_->google_claims("aud");
  other_aud["aud"] = "someone-else";
  // The nonce matches the one code_for sends, so this ID token is wrong in its audience alone.
  other_aud["nonce"] = "nonce-1";
  struct Case {
    const char* name;
    std::function<void(json&)> change;  // of a good request
    std::string origin;
    int token_status;  // a fixed answer of the token endpoint, or 0
    std::string token_body;
    int status;
    bool reaches_provider;
  };
  const auto drop = [](const char* field) { return [field](json& b) { b.erase(field); }; };
  // The returned lambdas copy the value, since they run long after this call. The field name is
  // kept as a pointer, which works because the callers pass string literals.
  const auto set = [](const char* field, json value) { return [field, value](json& b) { b[field] = value; }; };
  const std::vector<Case> cases = {
      {"no Origin", nullptr, "", 0, "", 403, false},
      {"another site's page", nullptr, "https://evil.test", 0, "", 403, false},
      {"a return page at another site", set("redirect_uri", "https://evil.test/signin.html"), kOrigin, 0, "", 400, false},
      {"another page of the app", set("redirect_uri", "https://app.test/index.html"), kOrigin, 0, "", 400, false},
      {"the return page with a query", set("redirect_uri", "https://app.test/signin.html?x=1"), kOrigin, 0, "", 400,
       false},
      {"the return page of the other origin", set("redirect_uri", "https://other.test/signin.html"), kOrigin, 0, "",
       401, true},
      {"an unknown provider", set("provider", "myspace"), kOrigin, 0, "", 400, false},
      {"Facebook", set("provider", "facebook"), kOrigin, 0, "", 400, false},
      {"no code", drop("code"), kOrigin, 0, "", 400, false},
      {"no verifier", drop("code_verifier"), kOrigin, 0, "", 400, false},
      {"a verifier too short", set("code_verifier", "short"), kOrigin, 0, "", 400, false},
      {"no return page", drop("redirect_uri"), kOrigin, 0, "", 400, false},
      {"no nonce", drop("nonce"), kOrigin, 0, "", 400, false},
      {"a nonce not text", set("nonce", 5), kOrigin, 0, "", 400, false},
      {"a code with a space", set("code", "a b"), kOrigin, 0, "", 400, false},
      {"a code the provider never issued", set("code", "forged"), kOrigin, 0, "", 401, true},
      {"another verifier", set("code_verifier", std::string(43, 'v')), kOrigin, 0, "", 401, true},
      {"another attempt's nonce", set("nonce", "nonce-2"), kOrigin, 0, "", 401, true},
      {"the provider refuses", nullptr, kOrigin, 400, R"({"error":"invalid_grant","detail":")" + provider_words + "\"}",
       401, true},
      {"the provider fails", nullptr, kOrigin, 500, provider_words, 502, true},
      {"an answer without an ID token", nullptr, kOrigin, 200, R"({"access_token":")" + provider_words + "\"}", 502,
       true},
      {"an answer that is not JSON", nullptr, kOrigin, 200, provider_words, 502, true},
      {"an ID token that is not one", nullptr, kOrigin, 200, R"({"id_token":")" + provider_words + "\"}", 401, true},
      {"an ID token for another client", nullptr, kOrigin, 200,
       json{{"id_token", provider_->google_token(other_aud)}}.dump(), 401, true},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    provider_->set_token_answer(c.token_status, c.token_body);
    json body = code_for(unique("refused"));
    if (c.change) c.change(body);
    // The counter runs for the whole suite, so each case compares it with its value just before
    // the request. Any increase means that the token endpoint was asked.
    const int calls = provider_->token_calls();
    auto res = post(body, c.origin);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_EQ(provider_->token_calls() > calls, c.reaches_provider);
    // Parsing with exceptions off gives a discarded value for text that is not JSON, and
    // contains() is then false. A bad body fails this check instead of throwing out of the test.
    EXPECT_TRUE(json::parse(res->body, nullptr, false).contains("error")) << res->body;
    EXPECT_EQ(res->body.find(secret), std::string::npos);
    EXPECT_EQ(res->body.find(provider_words), std::string::npos) << "the provider's answer echoed";
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find(secret), std::string::npos) << "the client secret in the log";
}

TEST_F(SyncCodeSignIn, WithoutAClientSecretNoCodeIsExchanged) {
  Settings s = own_settings(*provider_, 2, 2);
  s.web_origins = {kOrigin};
  // Everything else is left as in the working setup, so the missing secret alone must stop the
  // exchange. The unchanged call count shows that the code was not sent to the provider and used
  // up.
  s.google->client_secret.clear();
  OwnServer plain(s);
  const int calls = provider_->token_calls();
  auto res = plain.client().Post("/v1/signin/code", {{"Origin", kOrigin}}, code_for(unique("plain")).dump(),
                                 "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(provider_->token_calls(), calls);
}

TEST_F(SyncApi, OwnNodesKeepTheExactText) {
  const auto s = sign_in_google(unique("writer"));
  // Key order, spacing, number spelling and escapes must all survive.
  const std::vector<std::string> texts = {
      R"({"z":1,"a":2})",
      "{\n  \"currentUnlock\" : 5,\t\"scores\": [3, 2, 0 ],\n  \"ratio\": 1.50e0 }\n",
      R"({"name":"C\u266f and D♭","empty":{},"list":[]})",
      R"({"dup":1,"dup":2})",
  };
  for (const auto node : kNodeNames) {
    const std::string n(node);
    auto empty = get(n, s);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 204) << n;
    // The first text inserts the row and the others take the ON CONFLICT update, since each
    // differs from the one before. Anything that parsed and printed the body again would show up
    // here: {"dup":1,"dup":2} would typically come back with a single key, and the tabs and line
    // breaks would be lost.
    for (const auto& text : texts) {
      auto w = put(n, s, text);
      ASSERT_TRUE(w);
      ASSERT_EQ(w->status, 204) << n << ": " << w->body;
      auto r = get(n, s);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200) << n;
      EXPECT_EQ(r->body, text) << n;
    }
  }
  // The nodes are separate: the last write of each is what it holds.
  ASSERT_EQ(put("scoredata", s, R"({"only":"score"})")->status, 204);
  EXPECT_EQ(get("profiledata", s)->body, texts.back());
  EXPECT_EQ(get("scoredata", s)->body, R"({"only":"score"})");
}

TEST_F(SyncApi, EveryAttemptOnAnotherUsersNodeIsRefusedAlike) {
  const auto owner = sign_in_google(unique("owner"));
  const auto intruder = sign_in_google(unique("intruder"));
  ASSERT_EQ(put("scoredata", owner, R"({"secret":true})")->status, 204);
  auto expired = sign_in_google(unique("expired"));
  {
    pqxx::connection c(db_url());
    pqxx::nontransaction n(c);
    // The row is aged, not deleted, so this case exercises the expires_at > now() condition.
    // Deletion is covered by the signed-out session.
    n.exec_params("UPDATE earwise_sessions SET expires_at = now() - interval '1 second' WHERE token_hash = $1",
                  sha256_hex(expired.token));
  }
  auto signed_out = sign_in_google(unique("signedout"));
  ASSERT_EQ(client().Post("/v1/signout", bearer(signed_out.token), "", "text/plain")->status, 204);

  struct Who {
    const char* name;
    std::string token;
    std::string user;  // the path's user
  };
  const std::vector<Who> attempts = {
      {"another user's session", intruder.token, owner.user_id},
      {"no session", "", owner.user_id},
      {"garbage session", "not-a-token", owner.user_id},
      {"well-formed unknown session", base64url_encode(random_bytes(32)), owner.user_id},
      {"expired session", expired.token, expired.user_id},
      {"signed-out session", signed_out.token, signed_out.user_id},
      {"session of the owner, path of nobody", owner.token, base64url_encode(random_bytes(16))},
      {"malformed user ID", owner.token, "x" + owner.user_id},
  };
  // The first answer becomes the model for the rest. Eight attempts on two nodes, each with a read
  // and a write, give 32 answers that must agree in status and body, so a caller cannot learn
  // whether the user, the session or the data exists.
  std::optional<std::pair<int, std::string>> first_answer;
  for (const auto& a : attempts) {
    // "scoredata" holds a value for the owner, "profiledata" does not: the
    // answers must not tell them apart.
    for (const char* node : {"scoredata", "profiledata"}) {
      Session s{a.user, a.token};
      auto headers = a.token.empty() ? httplib::Headers{} : bearer(a.token);
      auto r = client().Get(path(node, a.user).c_str(), headers);
      auto w = client().Put(path(node, a.user).c_str(), headers, R"({"overwritten":true})", "application/json");
      ASSERT_TRUE(r && w) << a.name;
      for (const auto* res : {&r.value(), &w.value()}) {
        const std::pair<int, std::string> answer{res->status, res->body};
        if (!first_answer) first_answer = answer;
        EXPECT_EQ(answer, *first_answer) << a.name << " on " << node;
      }
    }
  }
  ASSERT_TRUE(first_answer);
  // Agreement alone would also hold if every request failed in some other way, so the shared
  // status is pinned as well.
  EXPECT_EQ(first_answer->first, 401);
  // Nothing changed for the owner, and the intruder still has only its own.
  EXPECT_EQ(get("scoredata", owner)->body, R"({"secret":true})");
  // The refused writes were aimed at this empty node too. One that got through would have inserted
  // a row and turned this 204 into a 200.
  EXPECT_EQ(get("profiledata", owner)->status, 204);
  EXPECT_EQ(get("scoredata", intruder)->status, 204);
}

// A write whose answer was lost (a failover, a load balancer trying another
// server) may come again: the same text again is answered as stored and
// leaves the row as it was, and the same text under a session that does not
// match is still refused.
TEST_F(SyncApi, AWriteSentAgainIsAnsweredAsStoredAndChangesNothing) {
  const auto owner = sign_in_google(unique("resent"));
  const auto intruder = sign_in_google(unique("resent-intruder"));
  const std::string text = R"({"currentUnlock":7,"starAmount":21})";
  ASSERT_EQ(put("scoredata", owner, text)->status, 204);
  pqxx::connection c(db_url());
  pqxx::nontransaction n(c);
  // The row version (its ctid and xmin) and its time.
  auto row = [&] {
    const auto r = n.exec_params(
        "SELECT ctid::text || '/' || xmin::text || '/' || updated_at::text FROM earwise_nodes "
        "WHERE user_id = $1 AND node = 'scoredata'",
        owner.user_id);
    return r.empty() ? std::string() : r[0][0].as<std::string>();
  };
  const auto first = row();
  ASSERT_FALSE(first.empty());
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    // The update's WHERE clause skips equal text, so write_node affects no row. Store::write_node
    // then asks session_matches, finds the session and still reports success.
    EXPECT_EQ(put("scoredata", owner, text)->status, 204);
    EXPECT_EQ(row(), first);
  }
  auto refused = client().Put(path("scoredata", owner.user_id).c_str(), bearer(intruder.token), text, "application/json");
  ASSERT_TRUE(refused);
  // Here too no row is written, but session_matches finds nothing for this token and user, so the
  // equal text does not turn a refusal into a success.
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(put("scoredata", owner, R"({"currentUnlock":8,"starAmount":24})")->status, 204);
  EXPECT_NE(row(), first);
  EXPECT_EQ(get("scoredata", owner)->body, R"({"currentUnlock":8,"starAmount":24})");
}

TEST_F(SyncApi, RefusesBadBodiesAndUnknownNodes) {
  const auto s = sign_in_google(unique("bodies"));
  ASSERT_EQ(put("profiledata", s, R"({"kept":1})")->status, 204);
  // Spaces are legal inside a JSON object, so padding with them sets the size without making the
  // text invalid. The last entry below is 1 + (kMaxBodyBytes - 2) + 1 bytes, exactly
  // kMaxBodyBytes, and is already refused. In the entry with \xc3\x28, the first byte opens a
  // two-byte UTF-8 character and the second cannot continue it.
  const std::string big(kMaxBodyBytes, ' ');
  const std::vector<std::pair<std::string, int>> bodies = {
      {"", 400},
      {"not json", 400},
      {"{\"a\":", 400},
      {"[1,2]", 400},
      {"\"text\"", 400},
      {"null", 400},
      {"{} trailing", 400},
      {"{\"a\":\"\xc3\x28\"}", 400},
      {"{\"a\":\"" + big + "\"}", 413},
      {"{" + big.substr(0, kMaxBodyBytes - 2) + "}", 413},
  };
  for (const auto& [body, status] : bodies) {
    auto res = put("profiledata", s, body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, status) << body.substr(0, 30) << " (" << body.size() << " bytes)";
  }
  // One byte less than the smallest refused size: 1 + (kMaxBodyBytes - 3) + 1 is kMaxBodyBytes -
  // 1. Together the two cases fix the limit on both sides.
  const std::string largest = "{" + big.substr(0, kMaxBodyBytes - 3) + "}";
  EXPECT_EQ(put("profiledata", s, largest)->status, 204);
  EXPECT_EQ(get("profiledata", s)->body, largest);

  // The valid session rules out a 401, so these show that node names are matched exactly, with
  // case and without prefixes.
  for (const std::string node : {"playerdata", "ScoreData", "scoredata2", "scores"}) {
    auto r = get(node, s);
    auto w = put(node, s, "{}");
    ASSERT_TRUE(r && w);
    EXPECT_EQ(r->status, 404) << node;
    EXPECT_EQ(w->status, 404) << node;
  }
  auto no_user = client().Get("/v1/data/scoredata", bearer(s.token));
  ASSERT_TRUE(no_user);
  EXPECT_EQ(no_user->status, 404);
}

TEST_F(SyncApi, ServesHttpsWhenGivenACertificate) {
  const auto dir = std::filesystem::temp_directory_path() / unique("earwise-tls");
  std::filesystem::create_directories(dir);
  const auto cert = (dir / "cert.pem").string();
  const auto key = (dir / "key.pem").string();
  // The certificate is self-signed, so the client can use the same file as its certificate
  // authority below and keep verification switched on.
  provider_->key().write_self_signed(key, cert);
  Settings s;
  s.port = 0;
  s.db_url = db_url();
  s.db_pool = 1;
  s.threads = 2;
  s.tls_cert = cert;
  s.tls_key = key;
  SyncServer tls(s);
  const int port = tls.bind();
  std::thread serving([&] { tls.serve(); });

  httplib::SSLClient secure("127.0.0.1", port);
  secure.set_ca_cert_path(cert.c_str());
  secure.enable_server_certificate_verification(true);
  secure.set_connection_timeout(5);
  secure.set_read_timeout(5);
  auto res = secure.Get("/healthz");
  httplib::Client plain("127.0.0.1", port);
  plain.set_connection_timeout(2);
  plain.set_read_timeout(2);
  auto refused = plain.Get("/healthz");
  // Stopping, joining and removing the files come before any ASSERT. A failed ASSERT returns from
  // the test at once, and destroying a thread that has not been joined would end the whole test
  // process.
  tls.stop();
  serving.join();
  std::filesystem::remove_all(dir);

  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  // Plain HTTP on the TLS port may end without any answer or with an error answer; only a normal
  // 200 would be wrong.
  EXPECT_FALSE(refused && refused->status == 200);
}

TEST_F(SyncApi, AnUnreachableProviderIsNotARefusal) {
  // A port nobody listens on: bind one, then let it go.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // getsockname reads this as the size of the buffer and fills in the port that the kernel chose
  // for port 0. The port arrives in network byte order, hence ntohs below.
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  const int closed = ntohs(addr.sin_port);
  const std::string gone = "http://127.0.0.1:" + std::to_string(closed);
  Settings s;
  s.port = 0;
  s.db_url = db_url();
  s.db_pool = 1;
  s.threads = 2;
  s.google = GoogleSettings{{TestProvider::kClientId}, {TestProvider::kIssuer}, gone + "/jwks.json"};
  s.facebook = FacebookSettings{TestProvider::kFacebookAppId, "secret", gone + "/debug_token", gone + "/me"};
  SyncServer cut_off(s);
  const int port = cut_off.bind();
  std::thread serving([&] { cut_off.serve(); });
  auto ask = [&](const std::string& provider, const std::string& token) {
    // A client of its own per call, closed before the server stops, so
    // stopping does not wait for an idle keep-alive connection.
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10);
    return c.Post("/v1/signin", json{{"provider", provider}, {"token", token}}.dump(), "application/json");
  };
  // This token is correctly signed and current, so nothing about it justifies a refusal; the
  // server merely has no keys to check it with.
  auto google = ask("google", provider_->google_token(provider_->google_claims("x")));
  auto facebook = ask("facebook", "abc");
  cut_off.stop();
  serving.join();
  ASSERT_TRUE(google && facebook);
  EXPECT_EQ(google->status, 502);
  EXPECT_EQ(facebook->status, 502);
}

TEST_F(SyncApi, ASecondServerCannotTakeTheSamePort) {
  Settings s;
  s.port = port_;
  s.db_url = db_url();
  s.db_pool = 1;
  s.threads = 1;
  // Constructing the server already connects to the database and may throw, so it stands outside
  // EXPECT_THROW. Only bind() is expected to fail.
  SyncServer second(s);
  EXPECT_THROW(second.bind(), std::runtime_error);
}

TEST_F(SyncApi, ControlCharactersInTheSubjectNeverMergeIdentities) {
  const auto base = unique("ca");
  const auto plain = sign_in_google(base);
  ASSERT_FALSE(plain.user_id.empty());
  // The explicit lengths are needed because a string built from a plain literal ends at the first
  // NUL and would be empty. The same cut further on is the danger tested here: base + "\0rol"
  // shortened at the NUL is base itself, which belongs to another user.
  for (const std::string& suffix : {std::string("\0rol", 4), std::string("\0xyz", 4), std::string("\0", 1),
                                   std::string("\n"), std::string("\x1b[0m")}) {
    auto res = sign_in_raw("google", provider_->google_token(provider_->google_claims(base + suffix)));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401) << ::testing::PrintToString(suffix);
    EXPECT_EQ(res->body.find(plain.user_id), std::string::npos);
  }
  // The subject itself still signs in as the same user.
  EXPECT_EQ(sign_in_google(base).user_id, plain.user_id);
}

TEST_F(SyncApi, DeeplyNestedBodiesAreRefusedAndChangeNothing) {
  const auto s = sign_in_google(unique("deep"));
  ASSERT_EQ(put("scoredata", s, R"({"kept":true})")->status, 204);
  for (const std::size_t depth : {kMaxJsonDepth + 1, std::size_t{30000}}) {
    // The enclosing object counts as one level, so depth - 1 arrays go inside it: for 30000 that
    // is 29999 brackets each way. The first depth is the smallest that must be refused; the second
    // would strain a parser that recurses without a limit.
    std::string body = std::string(depth - 1, '[') + std::string(depth - 1, ']');
    body = "{\"a\":" + body + "}";
    auto res = put("scoredata", s, body);
    ASSERT_TRUE(res) << depth;
    EXPECT_EQ(res->status, 400) << depth;
    // Sign-in gets the same body, so both routes that accept JSON are held to the depth limit,
    // including the one that needs no session.
    auto signin = client().Post("/v1/signin", body, "application/json");
    ASSERT_TRUE(signin);
    EXPECT_EQ(signin->status, 400) << depth;
  }
  EXPECT_EQ(get("scoredata", s)->body, R"({"kept":true})");
}

TEST_F(SyncApi, AmbiguousFramingIsRefused) {
  const auto s = sign_in_google(unique("framing"));
  ASSERT_EQ(put("scoredata", s, R"({"kept":true})")->status, 204);
  const std::string head = "PUT " + path("scoredata", s.user_id) + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                           s.token + "\r\nContent-Type: application/json\r\n";
  // The text is 14 bytes long, which is the "e" (hexadecimal) written as the chunk size in the
  // chunked requests. Changing the body means changing those sizes too.
  const std::string body = R"({"smuggled":1})";
  const std::string n = std::to_string(body.size());
  const std::vector<std::pair<const char*, std::string>> requests = {
      {"two equal lengths", head + "Content-Length: " + n + "\r\nContent-Length: " + n + "\r\n\r\n" + body},
      {"two lengths", head + "Content-Length: " + n + "\r\nContent-Length: 2\r\n\r\n" + body},
      {"a list of lengths", head + "Content-Length: " + n + ", " + n + "\r\n\r\n" + body},
      {"length and chunked",
       head + "Content-Length: " + n + "\r\nTransfer-Encoding: chunked\r\n\r\ne\r\n" + body + "\r\n0\r\n\r\n"},
      {"an unknown coding", head + "Transfer-Encoding: gzip\r\n\r\n" + body},
      {"an unknown coding before chunked",
       head + "Transfer-Encoding: gzip, chunked\r\n\r\ne\r\n" + body + "\r\n0\r\n\r\n"},
      {"no Host", "PUT " + path("scoredata", s.user_id) + " HTTP/1.1\r\nAuthorization: Bearer " + s.token +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + n + "\r\n\r\n" + body},
  };
  for (const auto& [name, request] : requests) {
    // The requests are written byte for byte on a raw socket, since an HTTP client library would
    // set its own framing headers. Each gets a new connection, so leftover bytes of one cannot be
    // read as part of the next.
    RawConnection c(port_);
    ASSERT_TRUE(c.connected());
    c.send(request);
    EXPECT_EQ(status_of(c.read_all()), 400) << name;
  }
  EXPECT_EQ(get("scoredata", s)->body, R"({"kept":true})");
  // One length, or plain chunked, still works.
  RawConnection chunked(port_);
  chunked.send(head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\ne\r\n" + body + "\r\n0\r\n\r\n");
  EXPECT_EQ(status_of(chunked.read_all()), 204);
  EXPECT_EQ(get("scoredata", s)->body, body);
}

TEST_F(SyncApi, OversizedRequestsAreRefusedBeforeTheyAreRead) {
  // No request here carries a session, and yet 413 is expected rather than 401: the size must be
  // judged first.
  const std::string target = path("scoredata", base64url_encode(random_bytes(16)));
  struct Case {
    const char* name;
    std::string head;
    std::string filler;  // sent again and again after the head
    int status;          // when the answer can be read before the reset
  };
  // The chunk size is hexadecimal: 10000 is 65536 bytes, the same as the 0x10000 spaces that
  // follow. A loop that reached 1 GB would send 16384 of these.
  const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  const std::vector<Case> cases = {
      {"1 GB chunked body", "PUT " + target + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", chunk, 413},
      {"1 GB declared body", "PUT " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1073741824\r\n\r\n",
       std::string(0x10000, ' '), 413},
      {"endless header", "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Pad: ", std::string(0x10000, 'a'), 431},
  };
  const long before = resident_kib();
  for (const auto& c : cases) {
    // Four at once, as an attacker would.
    std::vector<std::future<std::pair<std::size_t, std::string>>> uploads;
    for (int i = 0; i < 4; ++i) {
      // Capturing by reference works because every future is collected before the loop moves on to
      // the next case, so c outlives the uploads.
      uploads.push_back(std::async(std::launch::async, [&] {
        RawConnection conn(port_);
        std::size_t sent = 0;
        if (conn.send(c.head)) {
          while (sent < (std::size_t{1} << 30) && conn.send(c.filler)) sent += c.filler.size();
        }
        return std::pair{sent, conn.read_all()};
      }));
    }
    for (auto& u : uploads) {
      const auto [sent, answer] = u.get();
      // This counts what the local socket accepted, which includes data still waiting in the
      // kernel's buffers. The bound of 64 MiB leaves ample room for that and is still far below
      // the 1 GB offered.
      EXPECT_LT(sent, std::size_t{64} << 20) << c.name << ": the server kept reading";
      // The answer may be lost: closing a connection with unread data can send a reset, and that
      // can discard a response the client has not read yet.
      if (!answer.empty()) {
        EXPECT_EQ(status_of(answer), c.status) << c.name;
      }
    }
  }
  // The sizes are in KiB, so the bound is 200 MiB against twelve uploads that offered 1 GB each.
  // The clients live in the same process and their buffers count as well.
  EXPECT_LT(resident_kib() - before, 200 * 1024) << "memory grew with the refused requests";
  // A declared length over the limit is answered before any of the body.
  RawConnection declared(port_);
  declared.send("PUT " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1073741824\r\n\r\n");
  EXPECT_EQ(status_of(declared.read_all()), 413);
}

TEST_F(SyncApi, SlowAndIdleClientsDoNotHoldOthersUp) {
  TestProvider provider;
  Settings s = own_settings(provider, 2, 2);
  // The trickling clients send a byte every 100 ms and so never look idle for a second; only the
  // request deadline can end them. The silent ones have to fall to the idle timeout.
  s.idle_timeout = 1s;
  s.request_timeout = 2s;
  OwnServer server(s);

  // Clients that connect and say nothing, and clients that send their
  // request a byte at a time, far more of them than the server has threads.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<RawConnection>(server.port()));
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 64; ++i) slow.push_back(std::make_unique<RawConnection>(server.port()));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    // The request is 143 bytes, so at 100 ms each it would take over 14 seconds to complete, far
    // beyond the deadline of 2 seconds.
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(100, 'a') + "\r\n\r\n";
    for (std::size_t i = 0; i < request.size() && !done; ++i) {
      for (auto& c : slow) c->send(request.substr(i, 1));
      std::this_thread::sleep_for(100ms);
    }
  });

  // Meanwhile a normal client is answered at once, for every kind of call.
  std::this_thread::sleep_for(200ms);
  httplib::Client c = server.client();
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto health = c.Get("/healthz");
    auto signin = server.sign_in(provider.google_token(provider.google_claims(unique("busy"))));
    ASSERT_TRUE(health && signin);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(signin->status, 200);
    // With 364 stalled connections and two threads, a server that gave each connection a thread
    // could not answer at all until some of them timed out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
  // The slow ones are cut off once the request deadline has passed, the idle
  // ones after the idle timeout.
  int slow_closed = 0;
  for (auto& conn : slow) slow_closed += conn->closed_by_server() ? 1 : 0;
  int idle_closed = 0;
  for (auto& conn : idle) idle_closed += conn->closed_by_server() ? 1 : 0;
  // Set only after the counts, so the trickle keeps going while the server decides to close. It
  // also lets the join return soon instead of after the full 14 seconds.
  done = true;
  trickle.join();
  EXPECT_EQ(slow_closed, 64);
  EXPECT_EQ(idle_closed, 300);
}

TEST_F(SyncApi, KeyRotationDuringAProviderOutageIsNotARefusal) {
  TestProvider provider;
  OwnServer server(own_settings(provider, 1, 1));
  auto sign_in = [&](const std::string& token) { return server.sign_in(token); };
  // This first sign-in makes the server fetch the key set. The later "known" token depends on that
  // cached copy while the provider is down.
  auto first = sign_in(provider.google_token(provider.google_claims(unique("rot"))));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);

  provider.set_jwks_down(true);
  // Signed with a key we have not seen while the key set cannot be fetched:
  // worth a retry, not "refused".
  auto rotated = sign_in(provider.rotated_google_token(provider.google_claims(unique("rot"))));
  ASSERT_TRUE(rotated);
  EXPECT_EQ(rotated->status, 502) << rotated->body;
  // Tokens signed with the keys we have still sign in.
  auto known = sign_in(provider.google_token(provider.google_claims(unique("rot"))));
  ASSERT_TRUE(known);
  EXPECT_EQ(known->status, 200);

  provider.set_jwks_down(false);
  provider.rotate();
  std::this_thread::sleep_for(1100ms);
  auto after = sign_in(provider.rotated_google_token(provider.google_claims(unique("rot"))));
  ASSERT_TRUE(after);
  // The same kind of token that got 502 during the outage now signs in, so the failed fetch was
  // not remembered as a verdict on its key ID.
  EXPECT_EQ(after->status, 200);
}

TEST_F(SyncApi, ASlowKeyFetchHoldsUpNoOtherSignIn) {
  TestProvider provider;
  // With a single thread, a key fetch that blocked would stall every other request, which is what
  // this test would notice.
  OwnServer server(own_settings(provider, 2, 1));
  auto sign_in = [&](const std::string& token) { return server.sign_in(token); };
  ASSERT_EQ(sign_in(provider.google_token(provider.google_claims(unique("slow"))))->status, 200);
  provider.set_jwks_delay(2s);
  auto forged = std::async(std::launch::async, [&] {
    return sign_in(testing::make_jwt(provider.key(), json{{"alg", "RS256"}, {"kid", "forged"}},
                                     provider.google_claims(unique("slow"))));
  });
  while (provider.jwks_fetches() < 2) std::this_thread::sleep_for(5ms);
  // By now the provider has counted a second fetch, the first being the sign-in above. The good
  // token's key is cached, so its answer must not wait for the fetch with its 2 second delay.
  const auto start = std::chrono::steady_clock::now();
  auto good = sign_in(provider.google_token(provider.google_claims(unique("slow"))));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 200);
  auto refused = forged.get();
  ASSERT_TRUE(refused);
  // The fetch did succeed, only late, and the key set does not contain this ID. That makes it a
  // real refusal, unlike the 502 when keys cannot be fetched.
  EXPECT_EQ(refused->status, 401);
}

TEST_F(SyncApi, AWriteThatFailsInAGroupFailsAlone) {
  namespace asio = boost::asio;
  asio::io_context loop;
  asio::thread_pool connector(1);
  // Two connections: one for sign-ins, one write lane, so writes that
  // arrive together go out as one group.
  Store store(loop, db_url(), 2, connector, std::chrono::seconds(5));
  // Drives one coroutine to its end on this thread. run() returns once the loop has no work left
  // and leaves it stopped, so restart() is needed before each further run. An exception from the
  // coroutine comes out of get().
  auto run = [&](auto&& coroutine) {
    auto result = asio::co_spawn(loop, std::move(coroutine), asio::use_future);
    loop.restart();
    loop.run();
    return result.get();
  };
  // The store's calls take their arguments by reference, so they live here.
  const std::string token_hash = sha256_hex(unique("group-token"));
  const ProviderIdentity identity{"google", unique("group"), "G", ""};
  const auto user = run(store.sign_in(identity, token_hash, std::chrono::hours(1), "", 10));

  // The node name is checked by PostgreSQL too: a bad one makes its write,
  // and so its whole group, fail.
  std::vector<std::string> nodes = {"scoredata", "profiledata", "nonsense", "scorechorddata", "profilechorddata"};
  std::vector<std::string> bodies;
  // All the bodies are built before any write is spawned: the coroutines hold references to these
  // strings, and growing the vector later would move them.
  for (std::size_t i = 0; i < nodes.size(); ++i) bodies.push_back(R"({"i":)" + std::to_string(i) + "}");
  std::vector<std::future<bool>> writes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Spawning from outside the loop only queues the coroutine. None runs before loop.run() below,
    // so all five writes reach the single lane together, well under the 64 that a group may hold.
    writes.push_back(asio::co_spawn(loop, store.write_node(token_hash, user.user_id, nodes[i], bodies[i]), asio::use_future));
  }
  loop.restart();
  loop.run();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i] == "nonsense") {
      // A broken CHECK constraint is neither a passing fault nor an overload, so classify()
      // chooses Rethrow and the caller sees the SqlError itself, not StoreUnavailable.
      EXPECT_THROW(writes[i].get(), SqlError);
    } else {
      EXPECT_TRUE(writes[i].get()) << nodes[i];
    }
  }
  pqxx::connection c(db_url());
  pqxx::nontransaction n(c);
  const auto rows = n.exec_params("SELECT node, body::text FROM earwise_nodes WHERE user_id = $1 ORDER BY node", user.user_id);
  std::map<std::string, std::string> stored;
  for (const auto& row : rows) stored[row[0].as<std::string>()] = row[1].as<std::string>();
  // The size is checked before the lookups because stored[...] adds an empty entry for a name that
  // is missing.
  EXPECT_EQ(stored.size(), 4u);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i] != "nonsense") {
      EXPECT_EQ(stored[nodes[i]], bodies[i]);
    }
  }
}

TEST_F(SyncApi, HealthCheckReachesTheDatabase) {
  // Sent without an Authorization header, so a load balancer can ask without holding a session.
  auto res = client().Get("/healthz");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "ok\n");
}

}  // namespace
}  // namespace earwise::sync
