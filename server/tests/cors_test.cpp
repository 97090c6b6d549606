// Which pages may call the server from a browser: the origins of the
// setting, each as a browser writes it, and the headers of preflights and
// answers.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config.hpp"
#include "cors.hpp"

namespace earwise::sync {
namespace {

namespace http = boost::beast::http;

// The tests follow a web origin from the setting's text to the response headers a browser acts on.
// web_origin turns one configured entry into the form browsers send, load_settings does so for a
// comma-separated list, and CorsPolicy compares a request's Origin header with the resulting
// strings. The policy has two entry points, preflight, which may return a whole answer, and apply,
// which adds headers to a response that already exists. The cases are tables, and an empty
// expected string stands for a refusal or an absent header.
TEST(WebOrigins, AreWrittenAsBrowsersSendThem) {
  struct Case {
    const char* setting;
    const char* origin;  // empty: refused
  };
  const Case cases[] = {
      {"https://earwise.example.org", "https://earwise.example.org"},
      {"https://Earwise.Example.ORG:443", "https://earwise.example.org"},
      {"https://earwise.example.org:8443", "https://earwise.example.org:8443"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://localhost", "http://localhost"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      // Plain http only to this machine, and nothing that is not one origin.
      {"http://earwise.example.org", ""},
      {"*", ""},
      {"null", ""},
      {"https://earwise.example.org/", ""},
      {"https://earwise.example.org/app", ""},
      {"https://earwise.example.org?x=1", ""},
      {"https://user@earwise.example.org", ""},
      {"earwise.example.org", ""},
      {"file:///tmp/index.html", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    std::string origin;
    try {
      // Assigned only when web_origin returns. A throw leaves origin empty, which is what the
      // refused entries expect below.
      origin = web_origin(c.setting, "EARWISE_SYNC_WEB_ORIGINS");
    } catch (const ConfigError& e) {
      // The message has to contain the setting's name, passed as the second argument, so that
      // whoever reads the error knows which variable to correct.
      EXPECT_NE(std::string(e.what()).find("EARWISE_SYNC_WEB_ORIGINS"), std::string::npos) << e.what();
    }
    EXPECT_EQ(origin, c.origin);
  }
}

TEST(WebOrigins, ComeFromTheSettingAsAList) {
  const std::map<std::string, std::string> env = {
      {"EARWISE_SYNC_DB_URL", "postgresql://svc@db.internal/earwise"},
      {"EARWISE_SYNC_WEB_ORIGINS", "https://earwise.example.org, http://127.0.0.1:8080"}};
  // A missing name gives nullopt rather than an empty string, so an unset variable stays distinct
  // from one set to nothing.
  const Lookup lookup = [&](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  // The space after the comma must not end up in the second origin, and the order of the setting
  // is kept.
  EXPECT_EQ(load_settings(lookup, "").web_origins,
            (std::vector<std::string>{"https://earwise.example.org", "http://127.0.0.1:8080"}));
  auto none = env;
  // Only this entry is removed from the copy, so the database URL is still there and the two loads
  // differ in nothing else.
  none.erase("EARWISE_SYNC_WEB_ORIGINS");
  const Lookup without = [&](const std::string& name) -> std::optional<std::string> {
    auto it = none.find(name);
    return it == none.end() ? std::nullopt : std::optional(it->second);
  };
  EXPECT_TRUE(load_settings(without, "").web_origins.empty());
}

// The map holds one value per field, so a request built here cannot repeat a header. Fields left
// out of the map are not sent.
HttpRequest request(http::verb method, const std::map<http::field, std::string>& headers) {
  HttpRequest req{method, "/v1/data/scoredata/u-1", 11};
  for (const auto& [field, value] : headers) req.set(field, value);
  return req;
}

// Beast returns an empty string for a field that is not present, so comparing with "" checks that
// a header was not set.
std::string header(const HttpResponse& res, http::field field) { return std::string(res[field]); }

TEST(CorsPolicy, AnswersPreflightsOfTheConfiguredOriginsOnly) {
  const CorsPolicy cors({"https://earwise.example.org"});
  struct Case {
    const char* name;
    std::map<http::field, std::string> headers;
    bool allowed;
  };
  const std::string page = "https://earwise.example.org";
  const Case cases[] = {
      {"a write with a token",
       {{http::field::origin, page},
        {http::field::access_control_request_method, "PUT"},
        {http::field::access_control_request_headers, "authorization,content-type"}},
       true},
      {"a sign-in",
       {{http::field::origin, page},
        {http::field::access_control_request_method, "POST"},
        {http::field::access_control_request_headers, "Content-Type"}},
       true},
      {"a read, no headers named", {{http::field::origin, page}, {http::field::access_control_request_method, "GET"}},
       true},
      {"another origin",
       {{http::field::origin, "https://evil.example"}, {http::field::access_control_request_method, "GET"}},
       false},
      {"the origin's other port",
       {{http::field::origin, "https://earwise.example.org:8443"}, {http::field::access_control_request_method, "GET"}},
       false},
      {"a sandboxed page", {{http::field::origin, "null"}, {http::field::access_control_request_method, "GET"}}, false},
      {"a method the app never uses",
       {{http::field::origin, page}, {http::field::access_control_request_method, "DELETE"}},
       false},
      {"a header the app never sends",
       {{http::field::origin, page},
        {http::field::access_control_request_method, "GET"},
        {http::field::access_control_request_headers, "authorization, x-admin"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = cors.preflight(request(http::verb::options, c.headers));
    // A refusal is still an answer: a disallowed preflight gives a 403 response, not an empty
    // optional. This is an ASSERT because the lines below dereference it.
    ASSERT_TRUE(answer.has_value());
    // Expected on refusals too, because the answer depends on Origin and a shared cache must not
    // hand one origin's answer to another.
    EXPECT_EQ(header(*answer, http::field::vary), "Origin");
    EXPECT_EQ(header(*answer, http::field::access_control_allow_credentials), "");
    if (c.allowed) {
      EXPECT_EQ(answer->result(), http::status::no_content);
      EXPECT_EQ(header(*answer, http::field::access_control_allow_origin), page);
      // Compared as exact text, so reordering the list or changing its spacing in the policy fails
      // here.
      EXPECT_EQ(header(*answer, http::field::access_control_allow_methods), "GET, PUT, POST");
      EXPECT_EQ(header(*answer, http::field::access_control_allow_headers), "Authorization, Content-Type");
    } else {
      EXPECT_EQ(answer->result(), http::status::forbidden);
      // Without this header the browser does not go on to send the real request.
      EXPECT_EQ(header(*answer, http::field::access_control_allow_origin), "");
      EXPECT_EQ(header(*answer, http::field::access_control_allow_methods), "");
    }
  }
  // Not preflights: the server's own routes answer them.
  EXPECT_FALSE(cors.preflight(request(http::verb::options, {{http::field::origin, page}})));
  // Carries an Origin, but GET is never a preflight. The OPTIONS request above lacks
  // Access-Control-Request-Method, the other thing that marks one.
  EXPECT_FALSE(cors.preflight(request(http::verb::get, {{http::field::origin, page}})));
  EXPECT_FALSE(CorsPolicy{}.preflight(request(http::verb::options, {{http::field::access_control_request_method, "GET"}})));
}

TEST(CorsPolicy, NamesAnAllowedPageInTheAnswerAndNoOtherEver) {
  const CorsPolicy cors({"https://earwise.example.org", "http://127.0.0.1:8080"});
  struct Case {
    const char* origin;
    const char* allowed;
  };
  const Case cases[] = {{"https://earwise.example.org", "https://earwise.example.org"},
                        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
                        {"https://evil.example", ""},
                        {"*", ""},
                        {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    std::map<http::field, std::string> headers;
    // The empty case leaves the header out altogether, like a client that is not a browser page,
    // instead of sending it empty.
    if (*c.origin) headers[http::field::origin] = c.origin;
    HttpResponse res{http::status::ok, 11};
    cors.apply(request(http::verb::get, headers), res);
    EXPECT_EQ(header(res, http::field::access_control_allow_origin), c.allowed);
    // Scripts on another origin cannot read Retry-After unless it is exposed, and it is exposed
    // only to an allowed page.
    EXPECT_EQ(header(res, http::field::access_control_expose_headers), *c.allowed ? "Retry-After" : "");
    // Set even when the origin is refused or absent, since the same URL would answer an allowed
    // page differently.
    EXPECT_EQ(header(res, http::field::vary), "Origin");
    EXPECT_EQ(header(res, http::field::access_control_allow_credentials), "");
  }
  // Without web origins the answers are as they always were.
  HttpResponse plain{http::status::ok, 11};
  // A default-constructed policy has no origins and adds nothing, not even Vary, although this
  // request names an origin.
  CorsPolicy{}.apply(request(http::verb::get, {{http::field::origin, "https://earwise.example.org"}}), plain);
  EXPECT_EQ(header(plain, http::field::access_control_allow_origin), "");
  EXPECT_EQ(header(plain, http::field::vary), "");
}

}  // namespace
}  // namespace earwise::sync
