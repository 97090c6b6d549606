// Checks of the pieces that need no database: ID token verification, key set
// parsing, body checks and settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "config.hpp"
#include "crypto.hpp"
#include "http_fetch.hpp"
#include "jwt.hpp"
#include "log.hpp"
#include "nodes.hpp"
#include "pg.hpp"
#include "providers.hpp"
#include "test_provider.hpp"

namespace earwise::sync {
namespace {

using nlohmann::json;
using testing::TestKey;
using testing::make_jwt;

const TestKey& signing_key() {
  static const TestKey key;
  return key;
}
const TestKey& other_key() {
  static const TestKey key;
  return key;
}

constexpr long long kNow = 1'900'000'000;

json valid_claims() {
  return json{{"iss", "https://issuer.test"}, {"aud", "client-a"}, {"sub", "user-1"},
              {"iat", kNow - 10},           {"exp", kNow + 3600}, {"name", "Ann"},
              {"picture", "https://p.test/a.png"}};
}
json valid_header() { return json{{"alg", "RS256"}, {"kid", "k1"}, {"typ", "JWT"}}; }

std::string sign(const json& header, const json& claims) { return make_jwt(signing_key(), header, claims); }

// Replaces the payload of a signed token, keeping its signature.
std::string with_payload(const std::string& token, const json& claims) {
  const auto a = token.find('.');
  const auto b = token.rfind('.');
  return token.substr(0, a + 1) + base64url_encode(claims.dump()) + token.substr(b);
}

JwtResult verify(const std::string& token, const std::string& nonce = {}) {
  static const PublicKey key = parse_jwks(json{{"keys", {signing_key().jwk("k1")}}}.dump()).at("k1");
  JwtRules rules{{"https://issuer.test", "issuer.test"}, {"client-a", "client-b"}, std::chrono::seconds(60)};
  return verify_id_token(
      token, [&](const std::string& kid) { return kid == "k1" ? key : nullptr; }, rules,
      std::chrono::system_clock::time_point(std::chrono::seconds(kNow)), nonce);
}

struct TokenCase {
  const char* name;
  std::function<std::string()> token;
  JwtError expected;
  std::string nonce = {};  // what the app sent with the token
};

TEST(SyncIdToken, VerificationCases) {
  auto claims_with = [](const char* key, json value) {
    auto c = valid_claims();
    if (value.is_null()) c.erase(key);
    else c[key] = std::move(value);
    return c;
  };
  const std::vector<TokenCase> cases = {
      {"valid", [] { return sign(valid_header(), valid_claims()); }, JwtError::None},
      {"second accepted issuer", [&] { return sign(valid_header(), claims_with("iss", "issuer.test")); }, JwtError::None},
      {"audience list naming us, azp ours",
       [&] {
         auto c = claims_with("aud", json::array({"x", "client-b"}));
         c["azp"] = "client-b";
         return sign(valid_header(), c);
       },
       JwtError::None},
      {"audience list of one naming us", [&] { return sign(valid_header(), claims_with("aud", json::array({"client-a"}))); }, JwtError::None},
      {"audience list naming us, no azp",
       [&] { return sign(valid_header(), claims_with("aud", json::array({"x", "client-b"}))); },
       JwtError::WrongAuthorizedParty},
      {"audience list naming us, azp someone else's",
       [&] {
         auto c = claims_with("aud", json::array({"x", "client-b"}));
         c["azp"] = "x";
         return sign(valid_header(), c);
       },
       JwtError::WrongAuthorizedParty},
      {"audience list with a number", [&] { return sign(valid_header(), claims_with("aud", json::array({"client-a", 7}))); }, JwtError::WrongAudience},
      {"crit header",
       [] { return sign(json{{"alg", "RS256"}, {"kid", "k1"}, {"crit", {"exp"}}, {"exp", 1}}, valid_claims()); },
       JwtError::CriticalHeader},
      {"NUL in subject", [&] { return sign(valid_header(), claims_with("sub", std::string("user\0-1", 7))); }, JwtError::ControlCharacters},
      {"newline in subject", [&] { return sign(valid_header(), claims_with("sub", "user\n1")); }, JwtError::ControlCharacters},
      {"C1 control in subject", [&] { return sign(valid_header(), claims_with("sub", "user\u00851")); }, JwtError::ControlCharacters},
      {"escape in name", [&] { return sign(valid_header(), claims_with("name", "Ann\u001b[2J")); }, JwtError::ControlCharacters},
      {"DEL in picture", [&] { return sign(valid_header(), claims_with("picture", "https://p.test/\x7f")); }, JwtError::ControlCharacters},
      {"non-ASCII subject", [&] { return sign(valid_header(), claims_with("sub", "jos\u00e9")); }, JwtError::None},
      {"expired within clock leeway", [&] { return sign(valid_header(), claims_with("exp", kNow - 30)); }, JwtError::None},
      {"expired", [&] { return sign(valid_header(), claims_with("exp", kNow - 61)); }, JwtError::Expired},
      {"no expiry", [&] { return sign(valid_header(), claims_with("exp", nullptr)); }, JwtError::Expired},
      {"expiry as text", [&] { return sign(valid_header(), claims_with("exp", std::to_string(kNow + 100))); }, JwtError::Expired},
      {"issued in the future", [&] { return sign(valid_header(), claims_with("iat", kNow + 600)); }, JwtError::NotYetValid},
      {"not valid before later", [&] { return sign(valid_header(), claims_with("nbf", kNow + 600)); }, JwtError::NotYetValid},
      {"wrong audience", [&] { return sign(valid_header(), claims_with("aud", "client-z")); }, JwtError::WrongAudience},
      {"audience list without us", [&] { return sign(valid_header(), claims_with("aud", json::array({"x", "y"}))); }, JwtError::WrongAudience},
      {"no audience", [&] { return sign(valid_header(), claims_with("aud", nullptr)); }, JwtError::WrongAudience},
      {"wrong issuer", [&] { return sign(valid_header(), claims_with("iss", "https://evil.test")); }, JwtError::WrongIssuer},
      {"no subject", [&] { return sign(valid_header(), claims_with("sub", nullptr)); }, JwtError::NoSubject},
      {"forged with another key", [] { return make_jwt(other_key(), valid_header(), valid_claims()); }, JwtError::BadSignature},
      {"payload swapped after signing",
       [&] { return with_payload(sign(valid_header(), valid_claims()), claims_with("sub", "user-2")); },
       JwtError::BadSignature},
      {"signature altered",
       [] { auto t = sign(valid_header(), valid_claims()); auto& ch = t[t.size() - 10]; ch = ch == 'A' ? 'B' : 'A'; return t; },
       JwtError::BadSignature},
      {"unknown key id", [] { return sign(json{{"alg", "RS256"}, {"kid", "k9"}}, valid_claims()); }, JwtError::UnknownKey},
      {"no key id", [] { return sign(json{{"alg", "RS256"}}, valid_claims()); }, JwtError::UnknownKey},
      {"alg none",
       [] { return base64url_encode(R"({"alg":"none","kid":"k1"})") + "." + base64url_encode(valid_claims().dump()) + "."; },
       JwtError::UnsupportedAlgorithm},
      {"alg HS256", [] { return sign(json{{"alg", "HS256"}, {"kid", "k1"}}, valid_claims()); }, JwtError::UnsupportedAlgorithm},
      {"two parts", [] { auto t = sign(valid_header(), valid_claims()); return t.substr(0, t.rfind('.')); }, JwtError::Malformed},
      {"four parts", [] { return sign(valid_header(), valid_claims()) + ".x"; }, JwtError::Malformed},
      {"padded base64", [] { auto t = sign(valid_header(), valid_claims()); return t.insert(t.find('.'), "="); }, JwtError::Malformed},
      {"header not JSON", [] { return base64url_encode("alg") + "." + base64url_encode("{}") + ".AAAA"; }, JwtError::Malformed},
      {"empty", [] { return std::string(); }, JwtError::Malformed},
      // The party it was issued to is checked wherever it is named.
      {"one audience, azp ours", [&] { return sign(valid_header(), claims_with("azp", "client-b")); }, JwtError::None},
      {"one audience, azp someone else's", [&] { return sign(valid_header(), claims_with("azp", "other-app")); },
       JwtError::WrongAuthorizedParty},
      {"one audience, azp a number", [&] { return sign(valid_header(), claims_with("azp", 7)); },
       JwtError::WrongAuthorizedParty},
      // No provider issues tokens for longer than a day, nor are they kept.
      {"issued two years ago, expiring soon",
       [&] {
         auto c = claims_with("iat", kNow - 2 * 365 * 86400);
         return sign(valid_header(), c);
       },
       JwtError::TooLongLived},
      {"expiring in the year 33658", [&] { return sign(valid_header(), claims_with("exp", 1'000'000'000'000LL)); },
       JwtError::TooLongLived},
      {"expiring in the year 33658 without iat",
       [&] {
         auto c = claims_with("exp", 1'000'000'000'000LL);
         c.erase("iat");
         return sign(valid_header(), c);
       },
       JwtError::TooLongLived},
      {"valid for two days", [&] { return sign(valid_header(), claims_with("exp", kNow - 10 + 2 * 86400)); },
       JwtError::TooLongLived},
      {"expiry past every number", [&] { return sign(valid_header(), claims_with("exp", 1e300)); }, JwtError::TooLongLived},
      {"issued 23 hours ago, valid for 24", [&] {
         auto c = claims_with("iat", kNow - 23 * 3600);
         c["exp"] = kNow + 3600;
         return sign(valid_header(), c);
       },
       JwtError::None},
      // The app sends the nonce of its attempt with the token.
      {"the attempt's nonce", [&] { return sign(valid_header(), claims_with("nonce", "n-123")); }, JwtError::None, "n-123"},
      {"another attempt's nonce", [&] { return sign(valid_header(), claims_with("nonce", "n-999")); }, JwtError::WrongNonce,
       "n-123"},
      {"no nonce in the token", [&] { return sign(valid_header(), valid_claims()); }, JwtError::WrongNonce, "n-123"},
      {"a nonce that is a number", [&] { return sign(valid_header(), claims_with("nonce", 123)); }, JwtError::WrongNonce,
       "123"},
      {"a nonce the app did not send (a refreshed token)",
       [&] { return sign(valid_header(), claims_with("nonce", "n-123")); }, JwtError::None},
  };
  for (const auto& c : cases) {
    const auto result = verify(c.token(), c.nonce);
    EXPECT_EQ(result.error, c.expected) << c.name << ": got " << describe(result.error);
  }
}

TEST(SyncIdToken, ValidTokenGivesSubjectNameAndPicture) {
  const auto result = verify(sign(valid_header(), valid_claims()));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.claims.subject, "user-1");
  EXPECT_EQ(result.claims.name, "Ann");
  EXPECT_EQ(result.claims.picture, "https://p.test/a.png");
}

TEST(SyncKeySet, KeepsOnlyUsableRsaSigningKeys) {
  const TestKey small(1024);
  auto without = [](json jwk, const char* field) { jwk.erase(field); return jwk; };
  auto with = [](json jwk, const char* field, const char* value) { jwk[field] = value; return jwk; };
  const json keys = {
      signing_key().jwk("good"),
      without(signing_key().jwk("no-use"), "use"),
      with(signing_key().jwk("enc"), "use", "enc"),
      with(signing_key().jwk("hs"), "alg", "HS256"),
      with(signing_key().jwk("ec"), "kty", "EC"),
      without(signing_key().jwk("x"), "kid"),
      with(signing_key().jwk("bad-n"), "n", "***"),
      small.jwk("small"),
      with(signing_key().jwk("e3"), "e", "Aw"),
      with(signing_key().jwk("e1"), "e", "AQ"),
      with(signing_key().jwk("e-big"), "e", "AQABAA"),
      "not an object",
  };
  const auto parsed = parse_jwks(json{{"keys", keys}}.dump());
  std::vector<std::string> kids;
  for (const auto& [kid, key] : parsed) kids.push_back(kid);
  EXPECT_EQ(kids, (std::vector<std::string>{"good", "no-use"}));
  EXPECT_TRUE(parse_jwks("not json").empty());
  EXPECT_TRUE(parse_jwks(R"({"keys": 3})").empty());
}

TEST(SyncBase64Url, RoundTripsAndRefusesNonCanonicalText) {
  for (std::string bytes : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\x00\x01"}) {
    const auto encoded = base64url_encode(bytes);
    EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(base64url_decode(encoded), bytes);
    EXPECT_TRUE(is_base64url(encoded)) << encoded;
  }
  EXPECT_EQ(base64url_decode("Zm9vYg"), "foob");
  for (const char* bad : {"Zm9vYh", "Zm9vY", "Zm9v+g", "Zm9v/g", "Zm9vYg==", "Zm9 vYg", "Zm9vYmF"}) {
    EXPECT_FALSE(base64url_decode(bad).has_value()) << bad;
  }
  // The check without decoding agrees with the decoder, session tokens included.
  for (const std::string& text : std::vector<std::string>{"", "Zm9vYg", "Zm9vYh", "Zm9vY", "Zm9v+g", "Zm9vYmE", "Zm9vYmF", "Zm9vYmE_", "_-_-",
                                 base64url_encode(random_bytes(32)), base64url_encode(random_bytes(32)) + "A"}) {
    EXPECT_EQ(is_base64url(text), base64url_decode(text).has_value()) << text;
  }
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// An object nested depth levels deep: {"a":{"a":...{}...}}.
std::string nested(std::size_t depth) {
  std::string text;
  for (std::size_t i = 1; i < depth; ++i) text += "{\"a\":";
  return text + "{}" + std::string(depth - 1, '}');
}

TEST(SyncBody, AcceptsOnlyJsonObjectsUnderTheLimit) {
  const std::string filler(kMaxBodyBytes, 'a');
  auto object_of_size = [&](std::size_t size) { return "{\"a\":\"" + filler.substr(0, size - 8) + "\"}"; };
  const std::vector<std::pair<std::string, BodyCheck>> cases = {
      {"{}", BodyCheck::Ok},
      {" \n{\"a\": [1, 2.50, {\"b\": null}]}\n ", BodyCheck::Ok},
      {"{\"note\": \"C\\u266f\"}", BodyCheck::Ok},
      {object_of_size(kMaxBodyBytes - 1), BodyCheck::Ok},
      {object_of_size(kMaxBodyBytes), BodyCheck::TooLarge},
      {"", BodyCheck::NotJson},
      {"{", BodyCheck::NotJson},
      {"{} {}", BodyCheck::NotJson},
      {"{\"a\": 1,}", BodyCheck::NotJson},
      {"{'a': 1}", BodyCheck::NotJson},
      {"{\"a\": \"\xff\"}", BodyCheck::NotJson},
      {"{\"a\": \"\\ud800\"}", BodyCheck::NotJson},
      {"[]", BodyCheck::NotObject},
      {"\"text\"", BodyCheck::NotObject},
      {"12", BodyCheck::NotObject},
      {"null", BodyCheck::NotObject},
      {nested(kMaxJsonDepth), BodyCheck::Ok},
      {nested(kMaxJsonDepth + 1), BodyCheck::TooDeep},
      {nested(10000), BodyCheck::TooDeep},
      {"{\"a\":" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') + "}", BodyCheck::TooDeep},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(check_body(body), expected) << body.substr(0, 40) << " (" << body.size() << " bytes)";
  }
}

TEST(SyncNames, NodesAndUserIds) {
  for (const char* n : {"scoredata", "profiledata", "scorechorddata", "profilechorddata"}) EXPECT_TRUE(is_node_name(n));
  for (const char* n : {"", "ScoreData", "scoredata2", "playerdata", "..", "scoredata/"}) EXPECT_FALSE(is_node_name(n)) << n;
  EXPECT_TRUE(is_user_id(base64url_encode(random_bytes(16))));
  for (const char* id : {"", "short", "aaaaaaaaaaaaaaaaaaaaa.", "aaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaa%2Faaaaaaaaa"}) {
    EXPECT_FALSE(is_user_id(id)) << id;
  }
}

TEST(SyncLog, EscapesWhatCouldForgeOrHideLines) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GET /v1/data/scoredata/x 204", "GET /v1/data/scoredata/x 204"},
      {"GET /a\n2030-01-01T00:00:00Z earwise-sync info: forged 200", "GET /a\\x0a2030-01-01T00:00:00Z earwise-sync info: forged 200"},
      {"GET /\r\x1b[2K\x7f", "GET /\\x0d\\x1b[2K\\x7f"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"back\\x0a", "back\\\\x0a"},
      {"C\u266f stays", "C\u266f stays"},
  };
  for (const auto& [raw, logged] : cases) EXPECT_EQ(escape_for_log(raw), logged);
}

// Outgoing calls and the key cache, against the local test provider -----

// A port that accepts connections (the kernel completes them) and never answers.
class SilentPort {
 public:
  SilentPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST(SyncFetch, EveryCallIsBoundedInTimeAndSize) {
  testing::TestProvider provider;
  auto url = [](const std::string& text) { return parse_provider_url(text, "test"); };
  const auto keys = http_get(url(provider.base_url() + "/jwks.json"), "", "", std::chrono::seconds(5));
  EXPECT_TRUE(keys.reached);
  EXPECT_EQ(keys.status, 200);
  EXPECT_EQ(keys.cache_control, "public, max-age=3600");
  EXPECT_FALSE(parse_jwks(keys.body).empty());

  EXPECT_FALSE(http_get(url(provider.base_url() + "/huge"), "", "", std::chrono::seconds(5)).reached);

  const SilentPort silent;
  const auto start = std::chrono::steady_clock::now();
  const auto hung = http_get(url("http://127.0.0.1:" + std::to_string(silent.port()) + "/jwks.json"), "", "",
                             std::chrono::milliseconds(500));
  EXPECT_FALSE(hung.reached);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

class SyncKeyCache : public ::testing::Test {
 protected:
  JwksCache cache(std::chrono::milliseconds min_refetch) {
    return JwksCache(parse_provider_url(provider_.base_url() + "/jwks.json", "test"), "", min_refetch,
                     std::chrono::seconds(5));
  }
  testing::TestProvider provider_;
};

TEST_F(SyncKeyCache, ARotationDuringAnOutageIsNotARefusal) {
  auto keys = cache(std::chrono::milliseconds(0));
  ASSERT_EQ(keys.find(testing::TestProvider::kKeyId).status, KeyStatus::Found);
  provider_.set_jwks_down(true);
  // The new key cannot be looked up: the provider is out, the token may be good.
  EXPECT_EQ(keys.find(testing::TestProvider::kRotatedKeyId).status, KeyStatus::Unavailable);
  EXPECT_EQ(keys.find(testing::TestProvider::kRotatedKeyId).status, KeyStatus::Unavailable);
  // The keys we have still serve.
  EXPECT_EQ(keys.find(testing::TestProvider::kKeyId).status, KeyStatus::Found);
  provider_.set_jwks_down(false);
  provider_.rotate();
  // After an outage the provider is asked again at most once a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const auto found = keys.find(testing::TestProvider::kRotatedKeyId);
  EXPECT_EQ(found.status, KeyStatus::Found);
  EXPECT_TRUE(found.key);
}

TEST_F(SyncKeyCache, AnUnknownKeyRightAfterAFetchIsRefusedWithoutFetching) {
  auto keys = cache(std::chrono::seconds(10));
  ASSERT_EQ(keys.find(testing::TestProvider::kKeyId).status, KeyStatus::Found);
  EXPECT_EQ(keys.find("forged").status, KeyStatus::Unknown);
  EXPECT_EQ(provider_.jwks_fetches(), 1);
}

TEST_F(SyncKeyCache, AFetchHoldsNoLookupOfAKnownKey) {
  auto keys = cache(std::chrono::milliseconds(0));
  ASSERT_EQ(keys.find(testing::TestProvider::kKeyId).status, KeyStatus::Found);
  provider_.set_jwks_delay(std::chrono::milliseconds(1500));
  // A forged key ID makes one caller fetch again, slowly...
  std::thread forged([&] { EXPECT_EQ(keys.find("forged").status, KeyStatus::Unknown); });
  while (provider_.jwks_fetches() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // ...while the others go on with the key they know.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keys.find(testing::TestProvider::kKeyId).status, KeyStatus::Found);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  forged.join();
}

// Settings --------------------------------------------------------------

using Env = std::map<std::string, std::string>;

Lookup lookup(const Env& env) {
  return [env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

Env minimal_env() {
  return {{"EARWISE_SYNC_DB_URL", "postgresql://svc:db-password-123@db.internal/earwise"}};
}

std::string config_error(const Env& env, const std::string& file = "") {
  try {
    load_settings(lookup(env), file);
  } catch (const ConfigError& e) {
    return e.what();
  }
  return "";
}

TEST(SyncSettings, RefusesUnsafeOrIncompleteSettings) {
  struct Case {
    const char* name;
    Env extra;
    const char* message_part;
  };
  const std::vector<Case> cases = {
      {"plain HTTP on a public address", {{"EARWISE_SYNC_LISTEN", "0.0.0.0"}}, "loopback"},
      {"certificate without key", {{"EARWISE_SYNC_TLS_CERT", "/c.pem"}}, "together"},
      {"Google without key set",
       {{"EARWISE_SYNC_GOOGLE_CLIENT_IDS", "a"}, {"EARWISE_SYNC_GOOGLE_ISSUERS", "https://i"}},
       "EARWISE_SYNC_GOOGLE_JWKS_URL"},
      {"Google key set over plain HTTP",
       {{"EARWISE_SYNC_GOOGLE_CLIENT_IDS", "a"},
        {"EARWISE_SYNC_GOOGLE_ISSUERS", "https://i"},
        {"EARWISE_SYNC_GOOGLE_JWKS_URL", "http://keys.example.com/certs"}},
       "https"},
      {"Facebook without secret",
       {{"EARWISE_SYNC_FACEBOOK_APP_ID", "1"},
        {"EARWISE_SYNC_FACEBOOK_DEBUG_TOKEN_URL", "https://g.test/debug_token"},
        {"EARWISE_SYNC_FACEBOOK_PROFILE_URL", "https://g.test/me"}},
       "EARWISE_SYNC_FACEBOOK_APP_SECRET"},
      {"port out of range", {{"EARWISE_SYNC_PORT", "70000"}}, "EARWISE_SYNC_PORT"},
      {"pool not a number", {{"EARWISE_SYNC_DB_POOL", "many"}}, "EARWISE_SYNC_DB_POOL"},
  };
  for (const auto& c : cases) {
    Env env = minimal_env();
    env["EARWISE_SYNC_FACEBOOK_APP_SECRET"] = "";
    env.insert(c.extra.begin(), c.extra.end());
    const auto message = config_error(env);
    EXPECT_NE(message.find(c.message_part), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.find("db-password-123"), std::string::npos) << c.name;
  }
  EXPECT_NE(config_error({}).find("EARWISE_SYNC_DB_URL"), std::string::npos);
}

// Provider addresses are read by libcurl's own URL parser, the one that
// makes the requests.
TEST(SyncSettings, ProviderUrlsAreReadAsLibcurlReadsThem) {
  struct Case {
    const char* text;
    const char* origin;  // empty: refused
    const char* target;
  };
  const Case cases[] = {
      {"https://www.googleapis.com/oauth2/v3/certs", "https://www.googleapis.com:443", "/oauth2/v3/certs"},
      {"https://graph.example/debug_token?x=1", "https://graph.example:443", "/debug_token?x=1"},
      {"http://127.0.0.1:8080/jwks.json", "http://127.0.0.1:8080", "/jwks.json"},
      {"http://[::1]:9/k", "http://[::1]:9", "/k"},
      {"http://localhost", "http://localhost:80", "/"},
      {"http://[::1].evil.example/", "", ""},
      {"http://127.0.0.1.evil.example/", "", ""},
      {"http://keys.example.com/certs", "", ""},
      {"https://user:pass@keys.example/certs", "", ""},
      {"http://127.0.0.1@evil.example/", "", ""},
      {"ftp://keys.example/certs", "", ""},
      {"https://", "", ""},
      {"keys.example/certs", "", ""},
      {"https://keys.example:99999/", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const Url url = parse_provider_url(c.text, "TEST_URL");
      EXPECT_EQ(url.origin(), c.origin);
      EXPECT_EQ(url.target, c.target);
    } catch (const ConfigError& e) {
      EXPECT_STREQ(c.origin, "") << e.what();
      EXPECT_NE(std::string(e.what()).find("TEST_URL"), std::string::npos);
    }
  }
  EXPECT_EQ(url_encode("a b&c=d/é~-._"), "a%20b%26c%3Dd%2F%C3%A9~-._");
  EXPECT_EQ(url_encode(std::string("\0x", 2)), "%00x");
}

TEST(SyncSettings, LoopbackAndTlsAddresses) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) {
    Env env = minimal_env();
    env["EARWISE_SYNC_LISTEN"] = host;
    EXPECT_EQ(config_error(env), "") << host;
  }
  for (const char* host : {"0.0.0.0", "10.0.0.1", "::", "128.0.0.1", "example.com"}) EXPECT_FALSE(is_loopback_host(host)) << host;
  Env tls = minimal_env();
  tls["EARWISE_SYNC_LISTEN"] = "0.0.0.0";
  tls["EARWISE_SYNC_TLS_CERT"] = "/etc/earwise/cert.pem";
  tls["EARWISE_SYNC_TLS_KEY"] = "/etc/earwise/key.pem";
  EXPECT_TRUE(load_settings(lookup(tls), "").tls());
}

// A URL naming the members of a replicated cluster must keep only the
// writable one; libpq would otherwise settle for whichever answers first.
TEST(SyncSettings, SeveralDatabaseHostsNeedTheWritableOne) {
  const struct {
    const char* url;
    bool warned;
  } cases[] = {
      {"postgresql://u@db.internal/earwise", false},
      {"postgresql://u@a:5432,b:5432/earwise?target_session_attrs=read-write", false},
      {"postgresql://u@a,b/earwise?target_session_attrs=primary", false},
      {"postgresql://u@a:5432,b:5432/earwise", true},
      {"postgresql://u@a,b/earwise?target_session_attrs=any", true},
      {"host=a,b dbname=earwise", true},
      {"hostaddr=10.0.0.1,10.0.0.2 dbname=earwise target_session_attrs=read-write", false},
      {"not a connection string", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto warnings = conninfo_warnings(c.url);
    EXPECT_EQ(!warnings.empty(), c.warned);
    // The warning names the setting, never its value (it may hold a password).
    for (const auto& w : warnings) EXPECT_EQ(w.find("postgresql://"), std::string::npos);
  }
}

class SyncConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("earwise-config-" + std::to_string(getpid()) + "-" + base64url_encode(random_bytes(6)));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& text, mode_t mode, const std::string& name = "sync.conf") {
    const auto path = (dir_ / name).string();
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(SyncConfigFile, ReadsSettingsAndTheEnvironmentWins) {
  const auto path = write(
      "# earwise-sync\n"
      "EARWISE_SYNC_DB_URL = postgresql://from-file/db\n"
      "EARWISE_SYNC_FACEBOOK_APP_ID = 42\n"
      "EARWISE_SYNC_FACEBOOK_APP_SECRET = s3cret\n"
      "EARWISE_SYNC_FACEBOOK_DEBUG_TOKEN_URL = https://graph.test/debug_token\n"
      "EARWISE_SYNC_FACEBOOK_PROFILE_URL = https://graph.test/me\n"
      "EARWISE_SYNC_THREADS = 12\n",
      0600);
  const auto s = load_settings(lookup({{"EARWISE_SYNC_THREADS", "20"}}), path);
  EXPECT_EQ(s.db_url, "postgresql://from-file/db");
  EXPECT_EQ(s.threads, 20);
  ASSERT_TRUE(s.facebook.has_value());
  EXPECT_EQ(s.facebook->app_secret, "s3cret");
  EXPECT_FALSE(s.google.has_value());
}

TEST_F(SyncConfigFile, RefusesFilesOthersCanReadAndUnknownNames) {
  for (mode_t mode : {0640, 0604, 0660}) {
    const auto message = config_error({}, write("EARWISE_SYNC_DB_URL = x\n", mode));
    EXPECT_NE(message.find("chmod 600"), std::string::npos) << std::oct << mode;
  }
  EXPECT_NE(config_error({}, write("EARWISE_SYNC_DB_ULR = x\n", 0600)).find("unknown setting"), std::string::npos);
  EXPECT_NE(config_error({}, write("just words\n", 0600)).find("line 1"), std::string::npos);
  EXPECT_NE(config_error({}, (dir_ / "missing.conf").string()).find("missing.conf"), std::string::npos);
}

TEST_F(SyncConfigFile, TheGoogleClientSecretComesFromItsSettingOrAPrivateFile) {
  Env google = minimal_env();
  google["EARWISE_SYNC_GOOGLE_CLIENT_IDS"] = "web-client, ios-client";
  google["EARWISE_SYNC_GOOGLE_ISSUERS"] = "https://accounts.google.com";
  google["EARWISE_SYNC_GOOGLE_JWKS_URL"] = "https://www.googleapis.com/oauth2/v3/certs";

  const auto plain = load_settings(lookup(google), "");
  ASSERT_TRUE(plain.google.has_value());
  EXPECT_FALSE(plain.google->exchanges_codes()) << "no secret: no code exchange";
  EXPECT_EQ(plain.google->token_url, "https://oauth2.googleapis.com/token");
  EXPECT_EQ(plain.google->web_client_id, "web-client");

  const std::string secret = "GOCSPX-file-secret-42";
  Env from_file = google;
  from_file["EARWISE_SYNC_GOOGLE_CLIENT_SECRET_FILE"] = write(secret + "\n", 0600, "secret");
  from_file["EARWISE_SYNC_GOOGLE_WEB_CLIENT_ID"] = "ios-client";
  from_file["EARWISE_SYNC_GOOGLE_TOKEN_URL"] = "http://127.0.0.1:9/token";
  const auto s = load_settings(lookup(from_file), "");
  EXPECT_EQ(s.google->client_secret, secret);
  EXPECT_EQ(s.google->web_client_id, "ios-client");
  EXPECT_EQ(s.google->token_url, "http://127.0.0.1:9/token");

  struct Case {
    const char* name;
    Env change;
    const char* message_part;
  };
  const std::vector<Case> cases = {
      {"both forms", {{"EARWISE_SYNC_GOOGLE_CLIENT_SECRET", secret}}, "not both"},
      {"a file others can read", {{"EARWISE_SYNC_GOOGLE_CLIENT_SECRET_FILE", write(secret, 0644, "open-secret")}}, "chmod 600"},
      {"a client not accepted", {{"EARWISE_SYNC_GOOGLE_WEB_CLIENT_ID", "other"}}, "one of"},
      {"a token endpoint over plain HTTP", {{"EARWISE_SYNC_GOOGLE_TOKEN_URL", "http://oauth.test/token"}}, "https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env = from_file;
    for (const auto& [name, value] : c.change) env[name] = value;
    const auto message = config_error(env);
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    EXPECT_EQ(message.find(secret), std::string::npos) << "the secret in an error";
  }
  Env without_google = minimal_env();
  without_google["EARWISE_SYNC_GOOGLE_CLIENT_SECRET"] = secret;
  EXPECT_NE(config_error(without_google).find("needs Google sign-in"), std::string::npos);
}

TEST_F(SyncConfigFile, SecretsAreReadOnlyFromPrivateRegularFiles) {
  const auto good = write("EARWISE_SYNC_DB_URL = x\n", 0600);
  const auto link = (dir_ / "link.conf").string();
  std::filesystem::create_symlink(good, link);
  const auto fifo = (dir_ / "fifo.conf").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto dir = (dir_ / "sub").string();
  std::filesystem::create_directory(dir);
  const auto key = (dir_ / "key.pem").string();
  std::ofstream(key) << "-----BEGIN PRIVATE KEY-----\n";
  chmod(key.c_str(), 0644);
  struct Case {
    std::string path;
    const char* message_part;
  };
  const std::vector<Case> cases = {
      {link, "symbolic link"},
      {fifo, "not a regular file"},  // and the start does not hang on it
      {dir, "not a regular file"},
      {key, "chmod 600"},
  };
  for (const auto& c : cases) {
    std::string message;
    try {
      read_private_file(c.path, "TLS key file");
    } catch (const ConfigError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message_part), std::string::npos) << c.path << ": " << message;
  }
  EXPECT_NE(config_error({}, link).find("symbolic link"), std::string::npos);
  EXPECT_EQ(read_private_file(good, "config file"), "EARWISE_SYNC_DB_URL = x\n");
}

}  // namespace
}  // namespace earwise::sync
