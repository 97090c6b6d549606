#include "service.hpp"

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cctype>

#include <nlohmann/json.hpp>
#include <pqxx/except>

#include "crypto.hpp"
#include "log.hpp"
#include "nodes.hpp"
#include "providers.hpp"
#include "store.hpp"

namespace earwise::sync {

using nlohmann::json;

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr std::size_t kSessionTokenBytes = 32;

void reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), kJson);
}

void error(httplib::Response& res, int status, const char* message) {
  reply(res, status, json{{"error", message}});
}

// Every refused data call gets this same answer, whether the token is
// missing, unknown, expired or someone else's, and whether or not the node
// holds anything.
void refuse(httplib::Response& res) {
  res.set_header("WWW-Authenticate", "Bearer");
  error(res, 401, "not authorized");
}

void unavailable(httplib::Response& res) {
  res.set_header("Retry-After", "1");
  error(res, 503, "temporarily unavailable");
}

bool is_session_token(const std::string& t) {
  return t.size() == (kSessionTokenBytes * 4 + 2) / 3 && base64url_decode(t).has_value();
}

// The SHA-256 of the bearer token, or empty when there is no well-formed one.
// Only this hash reaches the database, so a leaked table grants no access.
std::string session_hash(const httplib::Request& req) {
  const auto header = req.get_header_value("Authorization");
  // The scheme name is case-insensitive (RFC 9110); the token is not.
  constexpr std::string_view prefix = "bearer ";
  if (header.size() <= prefix.size()) return {};
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != prefix[i]) return {};
  }
  const std::string token = header.substr(prefix.size());
  if (!is_session_token(token)) return {};
  return sha256_hex(token);
}

}  // namespace

SyncServer::SyncServer(Settings settings) : settings_(std::move(settings)) {
  store_ = std::make_unique<Store>(settings_.db_url, settings_.db_pool);
  store_->create_schema();
  for (const auto& w : store_->durability_warnings()) log_warning(w);
  if (settings_.google) google_ = std::make_unique<GoogleVerifier>(*settings_.google, settings_.provider_ca_file);
  if (settings_.facebook) {
    facebook_ = std::make_unique<FacebookVerifier>(*settings_.facebook, settings_.provider_ca_file);
  }
  if (!google_ && !facebook_) log_warning("no sign-in provider is configured: nobody can sign in");

  if (settings_.tls()) {
    auto tls = std::make_unique<httplib::SSLServer>(settings_.tls_cert.c_str(), settings_.tls_key.c_str());
    if (!tls->is_valid()) throw std::runtime_error("cannot load the TLS certificate or key");
    SSL_CTX_set_min_proto_version(tls->ssl_context(), TLS1_2_VERSION);
    http_ = std::move(tls);
  } else {
    http_ = std::make_unique<httplib::Server>();
  }
  // Without this every small answer waits for the peer's delayed ACK (~40 ms).
  http_->set_tcp_nodelay(true);
  const auto threads = static_cast<std::size_t>(settings_.threads);
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // SO_REUSEADDR so a restart binds at once despite connections in
  // TIME_WAIT; not cpp-httplib's default SO_REUSEPORT, under which a second
  // server on the same port would start silently and split the traffic.
  http_->set_socket_options([this](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd_ = sock;
  });
  http_->set_payload_max_length(kMaxBodyBytes);
  http_->set_keep_alive_max_count(100000);
  http_->set_keep_alive_timeout(5);
  http_->set_read_timeout(10);
  http_->set_write_timeout(10);
  add_routes();
}

SyncServer::~SyncServer() = default;

int SyncServer::bind() {
  int port = settings_.port;
  if (port == 0) {
    port = http_->bind_to_any_port(settings_.listen_host);
  } else if (!http_->bind_to_port(settings_.listen_host, port)) {
    port = -1;
  }
  if (port <= 0) {
    throw std::runtime_error("cannot listen on " + settings_.listen_host + ":" + std::to_string(settings_.port));
  }
  // cpp-httplib listens with a backlog of 5: a burst of new connections (a
  // load balancer opening its pool) would lose handshakes and wait for
  // 200 ms+ retransmits. Listening again only enlarges the queue.
  if (listen_fd_ >= 0) ::listen(listen_fd_, SOMAXCONN);
  return port;
}

bool SyncServer::serve() { return http_->listen_after_bind(); }

void SyncServer::stop() { http_->stop(); }

void SyncServer::add_routes() {
  auto& http = *http_;

  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const StoreUnavailable& e) {
      log_warning_throttled(e.what());
      unavailable(res);
    } catch (const pqxx::sql_error& e) {
      // The message may quote stored data; the SQLSTATE is enough to act on.
      log_error("database error " + e.sqlstate());
      error(res, 500, "internal error");
    } catch (const std::exception& e) {
      log_error(std::string("internal error: ") + e.what());
      error(res, 500, "internal error");
    } catch (...) {
      log_error("internal error");
      error(res, 500, "internal error");
    }
  });
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      if (res.status == 404) error(res, 404, "not found");
      else if (res.status == 413) error(res, 413, "body too large");
    }
  });
  if (settings_.access_log) {
    http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      log_info(req.method + " " + req.path + " " + std::to_string(res.status));
    });
  }

  http.Get("/healthz", [this](const httplib::Request&, httplib::Response& res) {
    if (store_->healthy()) {
      res.set_content("ok\n", "text/plain");
    } else {
      unavailable(res);
    }
  });

  http.Post("/v1/signin", [this](const httplib::Request& req, httplib::Response& res) {
    const json in = json::parse(req.body, nullptr, false);
    if (!in.is_object() || !in.contains("provider") || !in["provider"].is_string() || !in.contains("token") ||
        !in["token"].is_string()) {
      return error(res, 400, "expected {\"provider\": ..., \"token\": ...}");
    }
    const auto provider = in["provider"].get<std::string>();
    const auto token = in["token"].get<std::string>();
    VerifyResult verified;
    if (provider == "google" && google_) {
      verified = google_->verify(token);
    } else if (provider == "facebook" && facebook_) {
      verified = facebook_->verify(token);
    } else {
      return error(res, 400, "unsupported provider");
    }
    if (verified.status == VerifyStatus::Unavailable) {
      log_warning(verified.reason);
      return error(res, 502, "sign-in provider unavailable");
    }
    if (verified.status == VerifyStatus::Refused) {
      log_info(verified.reason);
      return error(res, 401, "credential refused");
    }
    const std::string session = base64url_encode(random_bytes(kSessionTokenBytes));
    const auto user = store_->sign_in(verified.identity, sha256_hex(session), settings_.session_ttl);
    res.set_header("Cache-Control", "no-store");
    reply(res, 200,
          json{{"user_id", user.user_id},
               {"display_name", user.display_name},
               {"photo_url", user.photo_url},
               {"session_token", session},
               {"expires_in", settings_.session_ttl.count()}});
  });

  http.Post("/v1/signout", [this](const httplib::Request& req, httplib::Response& res) {
    const auto hash = session_hash(req);
    if (hash.empty() || !store_->sign_out(hash)) return refuse(res);
    res.status = 204;
  });

  static const char* kDataPath = R"(/v1/data/([^/]+)/([^/]+))";

  http.Get(kDataPath, [this](const httplib::Request& req, httplib::Response& res) {
    const std::string node = req.matches[1];
    const std::string user = req.matches[2];
    if (!is_node_name(node)) return error(res, 404, "no such node");
    const auto hash = session_hash(req);
    if (hash.empty() || !is_user_id(user)) return refuse(res);
    std::string body;
    switch (store_->read_node(hash, user, node, body)) {
      case NodeRead::Refused: return refuse(res);
      case NodeRead::Empty: res.status = 204; return;
      case NodeRead::Found:
        res.set_header("Cache-Control", "no-store");
        res.set_content(body, kJson);
        return;
    }
  });

  http.Put(kDataPath, [this](const httplib::Request& req, httplib::Response& res) {
    const std::string node = req.matches[1];
    const std::string user = req.matches[2];
    if (!is_node_name(node)) return error(res, 404, "no such node");
    switch (check_body(req.body)) {
      case BodyCheck::Ok: break;
      case BodyCheck::TooLarge: return error(res, 413, "body too large");
      case BodyCheck::NotJson: return error(res, 400, "body is not JSON");
      case BodyCheck::NotObject: return error(res, 400, "body is not a JSON object");
    }
    const auto hash = session_hash(req);
    if (hash.empty() || !is_user_id(user)) return refuse(res);
    try {
      if (!store_->write_node(hash, user, node, req.body)) return refuse(res);
    } catch (const pqxx::data_exception&) {
      // JSON that our parser took but PostgreSQL's json type does not.
      return error(res, 400, "body is not JSON");
    }
    res.status = 204;
  });
}

}  // namespace earwise::sync
