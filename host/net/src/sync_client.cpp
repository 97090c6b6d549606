// earwise-sync as the authentication service and the database.
#include <array>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>

#include "host/net/sync_protocol.h"
#include "host/net/url.h"
#include "json_fields.h"
#include "net_internal.h"
#include "platform/utf8.h"

namespace earwise::net {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// A Retry-After longer than this is treated as this: the next save retries.
constexpr int kLongestBackoff = 300;

}  // namespace

// What an answer to POST /v1/signin means. Anything unexpected is a failed
// sign-in; nothing in it reaches the app unchecked: the name is shown and
// logged, so it loses its control characters, and the picture comes only
// over https, or from the sync server itself.
AuthService::Result ReadSignIn(const HttpResponse& r, const std::string& serverUrl, std::string& token) {
  AuthService::Result result = ReadSignInAnswer(r.transferred, r.status, r.body, r.error, token);
  if (result.outcome == SignInOutcome::Succeeded && !PictureUrlAllowed(result.user.photoUrl, serverUrl))
    result.user.photoUrl.clear();
  return result;
}

bool PictureUrlAllowed(const std::string& url, const std::string& serverUrl) {
  if (url.empty() || StripControlCharacters(url) != url) return false;
  const auto parts = ParseUrl(url);
  if (!parts || parts->hasUserInfo) return false;
  return parts->scheme == "https" || SameOrigin(url, serverUrl);
}

namespace {

class SyncAuth : public AuthService {
 public:
  SyncAuth(const CloudSettings& settings, HttpWorker& worker, std::shared_ptr<Poster> poster,
           std::shared_ptr<SyncSession> session, std::string deviceId)
      : settings_(settings), worker_(worker), poster_(std::move(poster)), session_(std::move(session)),
        deviceId_(std::move(deviceId)) {}

  void SignInWithCredential(const Credential& credential, Completion done) override {
    HttpRequest request;
    request.method = "POST";
    request.url = settings_.serverUrl + "/v1/signin";
    request.headers = {"Content-Type: application/json"};
    request.body = SignInBody(credential, deviceId_);
    request.timeout = settings_.requestTimeout;
    request.maxBytes = 64 * 1024;
    worker_.Submit(std::move(request), [this, done = std::move(done)](const HttpResponse& r) {
      std::string token;
      AuthService::Result result = ReadSignIn(r, settings_.serverUrl, token);
      poster_->Post([this, done, result, token] {
        session_->mainThread.Assume();
        if (result.outcome == SignInOutcome::Succeeded) {
          // The session it replaces ends at the server too.
          if (!session_->token.empty() && session_->token != token) EndAtServer(session_->token);
          session_->user = result.user;
          session_->token = token;
        }
        done(result);
      });
    });
  }

  std::optional<AuthUser> CurrentUser() const override {
    session_->mainThread.Assume();
    return session_->user;
  }

  void SignOut() override {
    session_->mainThread.Assume();
    if (!session_->token.empty()) EndAtServer(session_->token);
    session_->user.reset();
    session_->token.clear();
  }

 private:
  void EndAtServer(const std::string& token) {
    HttpRequest request;
    request.method = "POST";
    request.url = settings_.serverUrl + "/v1/signout";
    request.headers = {"Authorization: Bearer " + token};
    request.timeout = settings_.requestTimeout;
    request.maxBytes = 4096;
    worker_.Submit(std::move(request), [](const HttpResponse&) {});
  }

  CloudSettings settings_;
  HttpWorker& worker_;
  std::shared_ptr<Poster> poster_;
  std::shared_ptr<SyncSession> session_;
  std::string deviceId_;
};

// The database client. Reads go out at once; writes are kept until the
// server has taken them, so one that failed (offline, server down) goes
// again with the next save. A 503 with Retry-After holds every request back
// until then, and the held writes go by themselves when it has passed.
class SyncDatabase : public CloudDatabase {
 public:
  SyncDatabase(const CloudSettings& settings, HttpWorker& worker, std::shared_ptr<Poster> poster,
               std::shared_ptr<SyncSession> session)
      : settings_(settings), worker_(worker), poster_(std::move(poster)), session_(std::move(session)),
        state_(std::make_shared<State>()) {}

  bool SetAddress(const std::string& url) override {
    if (!AcceptableUrl(url)) return false;
    MutexLock lock(state_->mutex);
    state_->base = url;
    while (!state_->base.empty() && state_->base.back() == '/') state_->base.pop_back();
    return true;
  }

  void Read(const std::string& path, ReadCompletion done) override {
    auto url = NodeUrl(path);
    if (!url) {
      poster_->Post([done] { done(ReadOutcome::Failed, ""); });
      return;
    }
    HttpRequest request = Request("GET", *url);
    request.maxBytes = kMaxNodeBytes;
    auto state = state_;
    auto poster = poster_;
    auto send = [this, request, state, poster, done] {
      worker_.Submit(request, [state, poster, done](const HttpResponse& r) {
        NoteBackoff(*state, r);
        ReadOutcome outcome = ReadOutcome::Failed;
        std::string body;
        if (r.transferred && r.status == 200) {
          outcome = ReadOutcome::Value;
          body = r.body;
        } else if (r.transferred && r.status == 204) {
          outcome = ReadOutcome::Nothing;
        }
        poster->Post([done, outcome, body] { done(outcome, body); });
      });
    };
    auto wait = BackoffLeft();
    if (wait <= std::chrono::seconds(0)) {
      send();
    } else if (wait <= settings_.requestTimeout) {
      worker_.RunAt(Clock::now() + wait, send);
    } else {
      poster_->Post([done] { done(ReadOutcome::Failed, ""); });
    }
  }

  void Write(const std::string& path, const std::string& body) override {
    auto url = NodeUrl(path);
    if (!url) return;
    session_->mainThread.Assume();
    {
      MutexLock lock(state_->mutex);
      state_->pending[*url] = Pending{body, session_->token};
    }
    Flush(BackoffLeft());
  }

 private:
  struct Pending {
    std::string body;
    std::string token;
  };
  // Shared by the main thread (addresses, new writes, reads' backoff) and
  // the worker (sending, answers); kept alive by the worker's jobs.
  struct State {
    Mutex mutex;
    std::string base EARWISE_GUARDED_BY(mutex);
    // By URL; the latest text of each node.
    std::map<std::string, Pending> pending EARWISE_GUARDED_BY(mutex);
    bool flushQueued EARWISE_GUARDED_BY(mutex) = false;
    Clock::time_point notBefore EARWISE_GUARDED_BY(mutex){};
  };

  static void NoteBackoff(State& state, const HttpResponse& r) EARWISE_EXCLUDES(state.mutex) {
    if (!r.transferred || r.status != 503) return;
    int seconds = std::min(r.retryAfterSeconds.value_or(1), kLongestBackoff);
    MutexLock lock(state.mutex);
    state.notBefore = std::max(state.notBefore, Clock::now() + std::chrono::seconds(seconds));
  }

  std::chrono::milliseconds BackoffLeft() const EARWISE_EXCLUDES(state_->mutex) {
    MutexLock lock(state_->mutex);
    return std::chrono::duration_cast<std::chrono::milliseconds>(state_->notBefore - Clock::now());
  }

  // One flush at a time sends every held write; failures stay held.
  void Flush(std::chrono::milliseconds wait) EARWISE_EXCLUDES(state_->mutex) {
    {
      MutexLock lock(state_->mutex);
      if (state_->flushQueued) return;
      state_->flushQueued = true;
    }
    auto job = [this, state = state_] { SendPending(state); };
    if (wait > std::chrono::milliseconds(0)) worker_.RunAt(Clock::now() + wait, job);
    else worker_.Run(job);
  }

  // On the worker.
  void SendPending(const std::shared_ptr<State>& state) EARWISE_EXCLUDES(state->mutex) {
    std::map<std::string, Pending> batch;
    {
      MutexLock lock(state->mutex);
      state->flushQueued = false;
      batch = state->pending;
    }
    // Still inside a Retry-After: go again once it has passed.
    if (auto wait = BackoffLeft(); wait > std::chrono::milliseconds(0)) {
      Flush(wait);
      return;
    }
    bool refusedForNow = false;
    for (const auto& [url, write] : batch) {
      if (worker_.stopping()) return;
      HttpRequest request;
      request.method = "PUT";
      request.url = url;
      request.headers = {"Content-Type: application/json", "Authorization: Bearer " + write.token};
      request.body = write.body;
      request.timeout = settings_.requestTimeout;
      request.maxBytes = 4096;
      HttpResponse r = Perform(request, [this] { return worker_.stopping(); });
      NoteBackoff(*state, r);
      // Taken, or refused for good (session gone, a body the server will
      // never take), where sending again would not help.
      const bool done = WriteSettled(r.transferred, r.status);
      MutexLock lock(state->mutex);
      if (done) {
        auto it = state->pending.find(url);
        if (it != state->pending.end() && it->second.body == write.body) state->pending.erase(it);
      }
      if (r.transferred && r.status == 503) {
        refusedForNow = true;
        break;
      }
    }
    // Other failures wait for the next save; a 503 says when to come back.
    if (refusedForNow) Flush(std::max(BackoffLeft(), std::chrono::milliseconds(1)));
  }

  HttpRequest Request(const char* method, const std::string& url) const {
    session_->mainThread.Assume();
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = {"Authorization: Bearer " + session_->token};
    request.timeout = settings_.requestTimeout;
    return request;
  }

  // "node/user" to the node's URL, for one of the four nodes of the user
  // signed in now; anything else is refused here.
  std::optional<std::string> NodeUrl(const std::string& path) const EARWISE_EXCLUDES(state_->mutex) {
    session_->mainThread.Assume();
    auto below = NodeUrlPath(path, session_->user, session_->token);
    if (!below) return std::nullopt;
    MutexLock lock(state_->mutex);
    if (state_->base.empty()) return std::nullopt;
    return state_->base + *below;
  }

  CloudSettings settings_;
  HttpWorker& worker_;
  std::shared_ptr<Poster> poster_;
  std::shared_ptr<SyncSession> session_;
  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<AuthService> MakeSyncAuth(const CloudSettings& settings, HttpWorker& worker,
                                          std::shared_ptr<Poster> poster, std::shared_ptr<SyncSession> session,
                                          std::string deviceId) {
  return std::make_unique<SyncAuth>(settings, worker, std::move(poster), std::move(session), std::move(deviceId));
}

std::unique_ptr<CloudDatabase> MakeSyncDatabase(const CloudSettings& settings, HttpWorker& worker,
                                                std::shared_ptr<Poster> poster, std::shared_ptr<SyncSession> session) {
  return std::make_unique<SyncDatabase>(settings, worker, std::move(poster), std::move(session));
}

}  // namespace earwise::net
