#include "service.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/string.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "cors.hpp"
#include "crypto.hpp"
#include "http_fetch.hpp"
#include "http_server.hpp"
#include "log.hpp"
#include "nodes.hpp"
#include "providers.hpp"
#include "store.hpp"

namespace earwise::sync {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::awaitable;
using asio::use_awaitable;
using nlohmann::json;

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr std::size_t kSessionTokenBytes = 32;
// Provider calls block on the network; they run here, never on an event loop.
constexpr std::size_t kVerifierThreads = 8;
constexpr std::size_t kConnectorThreads = 2;
// Live sessions a user may hold at once, over all devices; signing in on
// one more ends the oldest.
constexpr int kMaxLiveSessions = 10;
// The optional fields of a sign-in: the app's nonce and its device ID.
constexpr std::size_t kMaxNonceBytes = 256;
constexpr std::size_t kMaxDeviceBytes = 128;

// The number 11 is Beast's encoding of HTTP/1.1. dump() throws when a string in the body is not
// valid UTF-8, and handle does not catch that exception type.
HttpResponse reply(unsigned status, const json& body) {
  HttpResponse res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, kJson);
  res.body() = body.dump();
  return res;
}

HttpResponse error(unsigned status, const char* message) { return reply(status, json{{"error", message}}); }

HttpResponse empty(unsigned status) { return HttpResponse{static_cast<http::status>(status), 11}; }

// Every refused data call gets this same answer, whether the token is
// missing, unknown, expired or someone else's, and whether or not the node
// holds anything.
HttpResponse refuse() {
  auto res = error(401, "not authorized");
  res.set(http::field::www_authenticate, "Bearer");
  return res;
}

HttpResponse unavailable() {
  auto res = error(503, "temporarily unavailable");
  res.set(http::field::retry_after, "1");
  return res;
}

// HttpServer gets this as a callback for failures outside the handlers, so those replies have the
// same JSON shape as the handlers' own. A status without a case keeps its number and only shares
// the generic text.
HttpResponse error_page(unsigned status) {
  switch (status) {
    case 404: return error(404, "not found");
    case 413: return error(413, "body too large");
    case 431: return error(431, "headers too large");
    case 500: return error(500, "internal error");
    default: return error(status, "bad request");
  }
}

bool is_session_token(std::string_view t) {
  return t.size() == (kSessionTokenBytes * 4 + 2) / 3 && is_base64url(t);
}

// The SHA-256 of the bearer token, or empty when there is no well-formed one.
// Only this hash reaches the database, so a leaked table grants no access.
std::string session_hash(const HttpRequest& req) {
  const auto header = req[http::field::authorization];
  // The scheme name is case-insensitive (RFC 9110); the token is not.
  constexpr std::string_view prefix = "bearer ";
  // A header of at most seven characters has no room for a token and is turned away before the
  // prefix is compared. Just one space is skipped: a second one would count as part of the token
  // and fail the check below.
  if (header.size() <= prefix.size() || !boost::beast::iequals(header.substr(0, prefix.size()), prefix)) return {};
  const std::string_view token(header.data() + prefix.size(), header.size() - prefix.size());
  if (!is_session_token(token)) return {};
  // The hash covers the token's text, not its decoded bytes. sign_in hashes the same text when it
  // stores the session, and the two must stay alike or no session would be found.
  return sha256_hex(token);
}

// A string field of the sign-in body that may be missing; false when it is
// there but not plain visible text of at most `longest` bytes.
bool optional_field(const json& in, const char* name, std::size_t longest, std::string& out) {
  const auto it = in.find(name);
  if (it == in.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return !out.empty() && out.size() <= longest &&
         std::all_of(out.begin(), out.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

struct SignInRequest {
  std::string provider;
  std::string token;
  // Both optional, for older apps: the nonce the app put in its
  // authorization request (an ID token must then carry it), and the ID of
  // the device, whose earlier session this sign-in replaces.
  std::string nonce;
  std::string device;
};

std::optional<SignInRequest> read_sign_in(const std::string& body) {
  // The same checks as a node body first, so no depth of nesting reaches the parser below.
  if (check_body(body) != BodyCheck::Ok) return std::nullopt;
  const json in = json::parse(body, nullptr, false);
  if (!in.is_object() || !in.contains("provider") || !in["provider"].is_string() || !in.contains("token") ||
      !in["token"].is_string()) {
    return std::nullopt;
  }
  SignInRequest request{in["provider"].get<std::string>(), in["token"].get<std::string>(), {}, {}};
  if (!optional_field(in, "nonce", kMaxNonceBytes, request.nonce) ||
      !optional_field(in, "device", kMaxDeviceBytes, request.device)) {
    return std::nullopt;
  }
  return request;
}

// The web app's authorization code, for earwise-sync to exchange.
struct CodeSignInRequest {
  std::string provider;
  std::string code;
  std::string code_verifier;
  std::string redirect_uri;
  std::string nonce;
  std::string device;
};

constexpr std::size_t kMaxCodeBytes = 4096;
constexpr std::size_t kMaxRedirectBytes = 2048;

// Every field but the device is required: the nonce binds the ID token to
// the page's attempt, and the verifier (43 to 128 characters, RFC 7636) the
// code.
std::optional<CodeSignInRequest> read_code_sign_in(const std::string& body) {
  if (check_body(body) != BodyCheck::Ok) return std::nullopt;
  const json in = json::parse(body, nullptr, false);
  if (!in.is_object() || !in.contains("provider") || !in["provider"].is_string()) return std::nullopt;
  CodeSignInRequest r;
  r.provider = in["provider"].get<std::string>();
  const auto required = [&](const char* name, std::size_t longest, std::string& out) {
    return in.contains(name) && optional_field(in, name, longest, out);
  };
  if (!required("code", kMaxCodeBytes, r.code) || !required("code_verifier", 128, r.code_verifier) ||
      r.code_verifier.size() < 43 || !required("redirect_uri", kMaxRedirectBytes, r.redirect_uri) ||
      !required("nonce", kMaxNonceBytes, r.nonce) || !optional_field(in, "device", kMaxDeviceBytes, r.device)) {
    return std::nullopt;
  }
  return r;
}

std::shared_ptr<asio::ssl::context> tls_context(const Settings& s) {
  // A null context is how HttpServer is told that TLS is not configured.
  if (!s.tls()) return nullptr;
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                   asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
  // The options above rule out only SSLv2 and SSLv3. Without this minimum, TLS 1.0 and 1.1 would
  // depend on the library's defaults.
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  // The key is read through the same checks as the config file: no symlink,
  // a regular file that only the service account can read.
  const std::string key = read_private_file(s.tls_key, "TLS key file");
  boost::system::error_code ec;
  ctx->use_certificate_chain_file(s.tls_cert, ec);
  // With the certificate loaded first, OpenSSL also reports an error here when the key does not
  // belong to it, so a mismatched pair stops start-up instead of failing in handshakes.
  if (!ec) ctx->use_private_key(asio::buffer(key), asio::ssl::context::pem, ec);
  if (ec) throw std::runtime_error("cannot load the TLS certificate or key");
  return ctx;
}

}  // namespace

struct SyncServer::Impl {
  explicit Impl(Settings s)
      : settings(std::move(s)), cors(settings.web_origins), connector(kConnectorThreads), verifier(kVerifierThreads) {}

  awaitable<HttpResponse> handle(HttpRequest& req, std::size_t loop);
  awaitable<HttpResponse> route(HttpRequest& req, std::string_view path, Store& store);
  awaitable<HttpResponse> sign_in(const HttpRequest& req, Store& store, bool by_code);
  awaitable<HttpResponse> sign_in_with_code(const HttpRequest& req, Store& store);
  awaitable<HttpResponse> start_session(const VerifyResult& verified, const std::string& device, Store& store);
  bool is_return_page(std::string_view uri) const;
  awaitable<HttpResponse> read(const HttpRequest& req, const std::string& node, const std::string& user, Store& store);
  awaitable<HttpResponse> write(const HttpRequest& req, const std::string& node, const std::string& user, Store& store);

  Settings settings;
  CorsPolicy cors;
  // Either verifier may stay null when its provider is not configured. After construction they are
  // only read, but several verifier threads can be inside verify() at the same time.
  std::unique_ptr<GoogleVerifier> google;
  std::unique_ptr<FacebookVerifier> facebook;
  asio::thread_pool connector;
  asio::thread_pool verifier;
  std::unique_ptr<HttpServer> http;
  // Indexed by loop number. Declared after http so that, if construction throws, the stores are
  // destroyed before the loops they refer to.
  std::vector<std::unique_ptr<Store>> stores;
};

awaitable<HttpResponse> SyncServer::Impl::handle(HttpRequest& req, std::size_t loop) {
  std::string decoded;
  const std::string_view path = request_path(req.target(), decoded);
  HttpResponse res;
  // A browser asks before it sends a page's request with a token.
  if (auto answer = cors.preflight(req)) {
    if (settings.access_log) log_info("OPTIONS " + std::string(path) + " " + std::to_string(answer->result_int()));
    co_return std::move(*answer);
  }
  try {
    res = co_await route(req, path, *stores[loop]);
  } catch (const StoreUnavailable& e) {
    log_warning_throttled(e.what());
    res = unavailable();
  } catch (const SqlError& e) {
    // The message may quote stored data; the SQLSTATE is enough to act on.
    log_error("database error " + e.sqlstate);
    res = error(500, "internal error");
  }
  cors.apply(req, res);
  if (settings.access_log) {
    log_info(std::string(req.method_string()) + " " + std::string(path) + " " + std::to_string(res.result_int()));
  }
  co_return res;
}

awaitable<HttpResponse> SyncServer::Impl::route(HttpRequest& req, std::string_view path, Store& store) {
  const auto method = req.method();
  if (path == "/healthz" && method == http::verb::get) {
    if (!co_await store.healthy()) co_return unavailable();
    HttpResponse res{http::status::ok, 11};
    res.set(http::field::content_type, "text/plain");
    res.body() = "ok\n";
    co_return res;
  }
  if ((path == "/v1/signin" || path == "/v1/signin/code") && method == http::verb::post) co_return co_await sign_in(req, store, path == "/v1/signin/code");
  if (path == "/v1/signout" && method == http::verb::post) {
    const auto hash = session_hash(req);
    if (hash.empty() || !co_await store.sign_out(hash)) co_return refuse();
    co_return empty(204);
  }
  std::string node;
  std::string user;
  if (data_path(path, node, user)) {
    if (method == http::verb::get) co_return co_await read(req, node, user, store);
    if (method == http::verb::put) co_return co_await write(req, node, user, store);
  }
  co_return error(404, "not found");
}

awaitable<HttpResponse> SyncServer::Impl::sign_in(const HttpRequest& req, Store& store, bool by_code) {
  // One place that awaits either sign-in keeps the router's frame small.
  if (by_code) co_return co_await sign_in_with_code(req, store);
  const auto request = read_sign_in(req.body());
  if (!request) co_return error(400, "expected {\"provider\": ..., \"token\": ...}");
  const std::string& provider = request->provider;
  if (!((provider == "google" && google) || (provider == "facebook" && facebook))) {
    co_return error(400, "unsupported provider");
  }
  // The check may wait on the provider's network: off the event loop.
  const VerifyResult verified = co_await asio::co_spawn(
      verifier,
      [&]() -> awaitable<VerifyResult> {
        co_return provider == "google" ? google->verify(request->token, request->nonce)
                                       : facebook->verify(request->token);
      },
      use_awaitable);
  co_return co_await start_session(verified, request->device, store);
}

// The page's own return address at one of the web app's origins, exactly:
// the provider sends the code only to the address it was asked for, and
// answers a code only with that same address.
bool SyncServer::Impl::is_return_page(std::string_view uri) const {
  return std::any_of(settings.web_origins.begin(), settings.web_origins.end(),
                     [&](const std::string& origin) { return uri == origin + "/signin.html"; });
}

awaitable<HttpResponse> SyncServer::Impl::sign_in_with_code(const HttpRequest& req, Store& store) {
  // Only the web app's own pages: the code exchange holds our client
  // secret, so no other site may have us spend it.
  if (!cors.allows(req[http::field::origin])) co_return error(403, "origin not allowed");
  const auto request = read_code_sign_in(req.body());
  if (!request) {
    co_return error(400,
                    "expected {\"provider\": \"google\", \"code\": ..., \"code_verifier\": ..., "
                    "\"redirect_uri\": ..., \"nonce\": ...}");
  }
  if (request->provider != "google" || !google || !google->exchanges_codes()) {
    co_return error(400, "unsupported provider");
  }
  if (!is_return_page(request->redirect_uri)) co_return error(400, "redirect_uri is not the web app's sign-in page");
  const VerifyResult verified = co_await asio::co_spawn(
      verifier,
      [&]() -> awaitable<VerifyResult> {
        co_return google->exchange_code(request->code, request->code_verifier, request->redirect_uri, request->nonce);
      },
      use_awaitable);
  co_return co_await start_session(verified, request->device, store);
}

awaitable<HttpResponse> SyncServer::Impl::start_session(const VerifyResult& verified, const std::string& device,
                                                        Store& store) {
  if (verified.status == VerifyStatus::Unavailable) {
    log_warning(verified.reason);
    co_return error(502, "sign-in provider unavailable");
  }
  if (verified.status == VerifyStatus::Refused) {
    log_info(verified.reason);
    co_return error(401, "credential refused");
  }
  const std::string session = base64url_encode(random_bytes(kSessionTokenBytes));
  // Only a hash of the device ID is kept, as of the session token.
  const std::string device_hash = device.empty() ? std::string() : sha256_hex("device:" + device);
  const auto user = co_await store.sign_in(verified.identity, sha256_hex(session), settings.session_ttl, device_hash,
                                           kMaxLiveSessions);
  auto res = reply(200, json{{"user_id", user.user_id},
                             {"display_name", user.display_name},
                             {"photo_url", user.photo_url},
                             {"session_token", session},
                             {"expires_in", settings.session_ttl.count()}});
  res.set(http::field::cache_control, "no-store");
  co_return res;
}

awaitable<HttpResponse> SyncServer::Impl::read(const HttpRequest& req, const std::string& node, const std::string& user,
                                               Store& store) {
  // The name is tested before the token, so an unknown node gives 404 even to a caller without a
  // session.
  if (!is_node_name(node)) co_return error(404, "no such node");
  const auto hash = session_hash(req);
  if (hash.empty() || !is_user_id(user)) co_return refuse();
  std::string body;
  // One query settles both access and content: no row means no live session for this user, a null
  // body means a valid session without stored data. body is filled only for Found.
  switch (co_await store.read_node(hash, user, node, body)) {
    case NodeRead::Refused: co_return refuse();
    case NodeRead::Empty: co_return empty(204);
    case NodeRead::Found: break;
  }
  HttpResponse res{http::status::ok, 11};
  res.set(http::field::content_type, kJson);
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(body);
  co_return res;
}

awaitable<HttpResponse> SyncServer::Impl::write(const HttpRequest& req, const std::string& node, const std::string& user,
                                                Store& store) {
  if (!is_node_name(node)) co_return error(404, "no such node");
  // The body is judged before the session, so a malformed one gets its 400 or 413 even when the
  // token is bad.
  switch (check_body(req.body())) {
    case BodyCheck::Ok: break;
    case BodyCheck::TooLarge: co_return error(413, "body too large");
    case BodyCheck::NotJson: co_return error(400, "body is not JSON");
    case BodyCheck::NotObject: co_return error(400, "body is not a JSON object");
    case BodyCheck::TooDeep: co_return error(400, "body is nested too deeply");
  }
  const auto hash = session_hash(req);
  if (hash.empty() || !is_user_id(user)) co_return refuse();
  bool stored = false;
  bool refused_by_database = false;
  try {
    stored = co_await store.write_node(hash, user, node, req.body());
  } catch (const SqlError& e) {
    // JSON that our parser took but PostgreSQL's json type does not.
    if (e.sqlstate.rfind("22", 0) != 0) throw;
    refused_by_database = true;
  }
  if (refused_by_database) co_return error(400, "body is not JSON");
  // The insert selects from the live session row, so without a match it writes nothing and reports
  // no affected row.
  if (!stored) co_return refuse();
  co_return empty(204);
}

SyncServer::SyncServer(Settings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {
  auto& s = impl_->settings;
  create_schema(s.db_url);
  for (const auto& w : durability_warnings(s.db_url)) log_warning(w);
  http_fetch_init();
  if (s.google) impl_->google = std::make_unique<GoogleVerifier>(*s.google, s.provider_ca_file, s.provider_timeout);
  if (s.facebook) {
    impl_->facebook = std::make_unique<FacebookVerifier>(*s.facebook, s.provider_ca_file, s.provider_timeout);
  }
  if (!impl_->google && !impl_->facebook) log_warning("no sign-in provider is configured: nobody can sign in");

  // Each loop has connections of its own, so a loop without one would have
  // nothing to serve with.
  const int loops = std::max(1, std::min(s.threads, s.db_pool));
  HttpLimits limits;
  limits.max_body_bytes = kMaxBodyBytes - 1;
  limits.idle_timeout = s.idle_timeout;
  limits.request_timeout = s.request_timeout;
  // Descriptors kept free of client connections: the database connections
  // (and one more each while one is made again), the provider calls and
  // their name lookups, the config and key files.
  limits.reserved_files = 64 + 2 * static_cast<std::size_t>(s.db_pool + loops) +
                          4 * (kVerifierThreads + kConnectorThreads);
  Impl* impl = impl_.get();
  impl_->http = std::make_unique<HttpServer>(
      static_cast<std::size_t>(loops), limits, tls_context(s),
      [impl](HttpRequest& req, std::size_t loop) { return impl->handle(req, loop); }, &error_page);
  log_info("at most " + std::to_string(impl_->http->max_connections()) + " connections open at once");
  for (int i = 0; i < loops; ++i) {
    const int share = s.db_pool / loops + (i < s.db_pool % loops ? 1 : 0);
    impl_->stores.push_back(std::make_unique<Store>(impl_->http->loop(static_cast<std::size_t>(i)), s.db_url, share,
                                                    impl_->connector, s.db_timeout));
  }
}

// Nothing here calls stop(), and clearing the stores under a running handler would leave it with a
// dangling reference, so serve() must have returned first. The joins wait for work in progress, so
// a slow provider check delays shutdown.
SyncServer::~SyncServer() {
  // Helper threads first: their results are posted to the loops, whose
  // stores and connections must still exist while they finish.
  impl_->connector.join();
  impl_->verifier.join();
  impl_->stores.clear();
  impl_->http.reset();
}

int SyncServer::bind() { return impl_->http->bind(impl_->settings.listen_host, impl_->settings.port); }

// Exceptions derived from std::exception are logged and reported as false, so the caller has only
// the result to check.
bool SyncServer::serve() {
  try {
    impl_->http->serve();
    return true;
  } catch (const std::exception& e) {
    log_error(std::string("serving failed: ") + e.what());
    return false;
  }
}

void SyncServer::stop() { impl_->http->stop(); }

}  // namespace earwise::sync
