#include "host/web/web_cloud.h"

#include <emscripten.h>
#include <emscripten/eventloop.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "host/net/sync_protocol.h"
#include "platform/resources.h"
#include "platform/services.h"
#include "platform/utf8.h"

namespace earwise {

namespace {

using nlohmann::json;

// The JavaScript below is not C++: clang-format would break its operators.
// clang-format off
// The page's side of each call is in earwise-page.js; these hand it over.
EM_JS(void, PageFetch, (int id, const char* method, const char* url, const char* headers, const char* form,
                        const char* body, int timeoutMs, int maxBytes), {
  Module['earwiseFetch'](id, UTF8ToString(method), UTF8ToString(url), UTF8ToString(headers),
                         form ? UTF8ToString(form) : null, body ? UTF8ToString(body) : null, timeoutMs, maxBytes);
});
EM_JS(void, PageAuthorize, (int attempt, const char* url, const char* params, const char* verifier,
                            const char* pending), {
  Module['earwiseAuthorize'](attempt, UTF8ToString(url), UTF8ToString(params), UTF8ToString(verifier),
                             UTF8ToString(pending));
});
EM_JS(void, PageEndSignIn, (), { Module['earwiseEndSignIn'](); });
EM_JS(void, PageOpen, (const char* url), { Module['earwiseOpen'](UTF8ToString(url)); });
EM_JS(void, PageFetchPicture, (int id, const char* url, const char* path, int maxBytes, int maxSide), {
  Module['earwisePicture'](id, UTF8ToString(url), UTF8ToString(path), maxBytes, maxSide);
});
// 1 when the browser's URL parser reads `url` as https, or as plain http to
// this machine, without user info.
EM_JS(int, PageAcceptableUrl, (const char* text), {
  try {
    var url = new URL(UTF8ToString(text));
    if (url.username || url.password) return 0;
    if (url.protocol === 'https:') return 1;
    var host = url.hostname;
    // The parser writes an IPv4 host as four decimal numbers; a name has
    // some other part. (No backslash or dollar here: this text is C first.)
    var parts = host.split('.');
    var loopback = host === 'localhost' || host === '[::1]' ||
      (parts.length === 4 && parts[0] === '127' && parts.every(function(p) { return String(Number(p)) === p; }));
    return url.protocol === 'http:' && loopback ? 1 : 0;
  } catch (e) {
    return 0;
  }
});
EM_JS(int, PageSameOrigin, (const char* a, const char* b), {
  try {
    return new URL(UTF8ToString(a)).origin === new URL(UTF8ToString(b)).origin ? 1 : 0;
  } catch (e) {
    return 0;
  }
});
// clang-format on

// A profile picture is a few kilobytes; anything far larger is not one.
constexpr int kMaxPictureBytes = 1024 * 1024;
constexpr int kMaxPictureSide = 2048;
// A Retry-After longer than this is treated as this: the next save retries.
constexpr int kLongestBackoff = 300;

struct PageRequest {
  std::string method = "GET";
  std::string url;
  std::map<std::string, std::string> headers;
  // A form body (sent as application/x-www-form-urlencoded), or `body`.
  std::vector<std::pair<std::string, std::string>> form;
  std::optional<std::string> body;
  int timeoutMs = 5000;
  int maxBytes = 256 * 1024;
};

struct PageResponse {
  bool transferred = false;  // false: no answer (offline, refused by CORS, slow, too long)
  long status = 0;
  std::string body;
  std::optional<int> retryAfterSeconds;
  std::string error;
};

std::string RandomToken(size_t bytes) {
  std::string raw(bytes, '\0');
  if (getentropy(raw.data(), raw.size()) != 0) throw std::runtime_error("no random bytes");
  return net::Base64Url(raw);
}

// The same rule as the desktop's: https, or the sync server's own origin.
bool PictureUrlAllowed(const std::string& url, const std::string& serverUrl) {
  if (url.empty() || StripControlCharacters(url) != url || !WebAcceptableUrl(url)) return false;
  return url.rfind("https://", 0) == 0 || PageSameOrigin(url.c_str(), serverUrl.c_str()) == 1;
}

double NowMilliseconds() { return emscripten_get_now(); }

// The page needs no token endpoint: earwise-sync exchanges the code.
bool HasGoogle(const net::CloudSettings& s) { return !s.googleClientId.empty() && !s.googleAuthUrl.empty(); }

class PageDatabase;
class PageGoogle;

}  // namespace

bool WebAcceptableUrl(const std::string& url) {
  return !url.empty() && StripControlCharacters(url) == url && PageAcceptableUrl(url.c_str()) == 1;
}

// Everything of the page's cloud, and the one place the page's answers come
// back to. All of it runs on the page's one thread; what the app sees of an
// answer is posted to the scene's main-thread queue, as on the desktop.
struct WebCloud::Impl {
  explicit Impl(Options o) : options(std::move(o)), settings(options.settings) {}

  Options options;
  const net::CloudSettings& settings;
  MainThreadQueue* queue = nullptr;
  Resources* resources = nullptr;  // where fetched pictures are made known

  // The session with earwise-sync: in memory only, never stored or logged.
  std::optional<AuthUser> user;
  std::string token;

  void Post(std::function<void()> work) {
    if (queue) queue->Post(std::move(work));
  }

  // --- requests, timers and pictures by number ----------------------------------
  using FetchDone = std::function<void(const PageResponse&)>;
  std::map<int, FetchDone> fetches;
  std::map<int, std::function<void(int, int)>> pictures;
  std::map<int, std::function<void()>> timers;
  int lastId = 0;

  void Fetch(const PageRequest& request, FetchDone done) {
    const int id = ++lastId;
    fetches.emplace(id, std::move(done));
    json form = json::object();
    for (const auto& [name, value] : request.form) form[name] = value;
    const std::string formText = form.dump();
    const std::string headers = json(request.headers).dump();
    PageFetch(id, request.method.c_str(), request.url.c_str(), headers.c_str(),
              request.form.empty() ? nullptr : formText.c_str(), request.body ? request.body->c_str() : nullptr,
              request.timeoutMs, request.maxBytes);
  }

  void Answered(int id, const PageResponse& response) {
    auto it = fetches.find(id);
    if (it == fetches.end()) return;
    FetchDone done = std::move(it->second);
    fetches.erase(it);
    Post([done, response] { done(response); });
  }

  // Runs `work` (on the main-thread queue) after `ms`; the number stops it.
  int After(double ms, std::function<void()> work) {
    const int id = ++lastId;
    timers.emplace(id, std::move(work));
    emscripten_set_timeout(&Impl::TimerFired, std::max(0.0, ms), reinterpret_cast<void*>(static_cast<intptr_t>(id)));
    return id;
  }
  void Stop(int& timer) {
    timers.erase(timer);
    timer = 0;
  }
  static void TimerFired(void* data);

  // --- the sync server's calls -------------------------------------------------------
  PageRequest ServerRequest(const char* method, const std::string& url) const {
    PageRequest request;
    request.method = method;
    request.url = url;
    request.timeoutMs = static_cast<int>(settings.requestTimeout.count());
    return request;
  }

  void EndSessionAtServer(const std::string& session) {
    PageRequest request = ServerRequest("POST", settings.serverUrl + "/v1/signout");
    request.headers["Authorization"] = "Bearer " + session;
    request.maxBytes = 4096;
    Fetch(request, [](const PageResponse&) {});
  }

  std::unique_ptr<AuthService> auth;
  std::unique_ptr<CloudDatabase> database;
  std::unique_ptr<GoogleSignInClient> google;
  std::unique_ptr<FacebookLoginClient> facebook;
  std::unique_ptr<PictureFetcher> pictureFetcher;
  PageDatabase* pageDatabase = nullptr;
  PageGoogle* pageGoogle = nullptr;
  Cloud cloud;
  void FlushWrites();
  void SignInAnswer(int attempt, const std::string& answer);
  std::optional<std::string> resumed;  // a returned redirect, for the next Google sign-in

  // Google's answer to the latest attempt, for earwise-sync to exchange: a
  // "Web application" client must show its secret at the token endpoint,
  // which a page cannot keep, so the server holds it and makes the call.
  // Its code stands for the ID token until the server has it.
  struct CodeGrant {
    std::string code;
    std::string verifier;
    std::string nonce;
  };
  std::optional<CodeGrant> codeGrant;
};

namespace {

WebCloud::Impl* page = nullptr;  // the page's one cloud, for the page's answers

}  // namespace

void WebCloud::Impl::TimerFired(void* data) {
  if (!page) return;
  const int id = static_cast<int>(reinterpret_cast<intptr_t>(data));
  auto it = page->timers.find(id);
  if (it == page->timers.end()) return;
  auto work = std::move(it->second);
  page->timers.erase(it);
  page->Post(std::move(work));
}

namespace {

// --- earwise-sync as the authentication service ---------------------------------------

class PageAuth : public AuthService {
 public:
  explicit PageAuth(WebCloud::Impl& cloud) : cloud_(cloud) {}

  void SignInWithCredential(const Credential& credential, Completion done) override {
    const auto& grant = cloud_.codeGrant;
    const bool byCode = credential.provider == "google" && grant && grant->code == credential.token;
    PageRequest request =
        cloud_.ServerRequest("POST", cloud_.settings.serverUrl + (byCode ? "/v1/signin/code" : "/v1/signin"));
    request.headers["Content-Type"] = "application/json";
    if (byCode) {
      json body{{"provider", "google"},
                {"code", grant->code},
                {"code_verifier", grant->verifier},
                {"redirect_uri", cloud_.options.returnPage},
                {"nonce", grant->nonce}};
      if (!cloud_.options.deviceId.empty()) body["device"] = cloud_.options.deviceId;
      request.body = body.dump();
    } else {
      request.body = net::SignInBody(credential, cloud_.options.deviceId);
    }
    request.maxBytes = 64 * 1024;
    cloud_.Fetch(request, [this, done = std::move(done)](const PageResponse& r) {
      std::string session;
      AuthService::Result result = net::ReadSignInAnswer(r.transferred, r.status, r.body, r.error, session);
      if (result.outcome == SignInOutcome::Succeeded) {
        if (!PictureUrlAllowed(result.user.photoUrl, cloud_.settings.serverUrl)) result.user.photoUrl.clear();
        // The session it replaces ends at the server too.
        if (!cloud_.token.empty() && cloud_.token != session) cloud_.EndSessionAtServer(cloud_.token);
        cloud_.user = result.user;
        cloud_.token = session;
      }
      done(result);
    });
  }

  std::optional<AuthUser> CurrentUser() const override { return cloud_.user; }

  void SignOut() override {
    if (!cloud_.token.empty()) cloud_.EndSessionAtServer(cloud_.token);
    cloud_.user.reset();
    cloud_.token.clear();
    cloud_.codeGrant.reset();
  }

 private:
  WebCloud::Impl& cloud_;
};

// --- earwise-sync as the database --------------------------------------------------

// Reads go out at once; writes are kept until the server has taken them, so
// one made offline goes with the next save, or when the page is online
// again. A 503 with Retry-After holds every request back until then, and
// the held writes go by themselves when it has passed.
class PageDatabase : public CloudDatabase {
 public:
  explicit PageDatabase(WebCloud::Impl& cloud) : cloud_(cloud) {}

  bool SetAddress(const std::string& url) override {
    if (!WebAcceptableUrl(url)) return false;
    base_ = url;
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
    return true;
  }

  void Read(const std::string& path, ReadCompletion done) override {
    auto url = NodeUrl(path);
    if (!url) {
      cloud_.Post([done] { done(ReadOutcome::Failed, ""); });
      return;
    }
    PageRequest request = cloud_.ServerRequest("GET", *url);
    request.headers["Authorization"] = "Bearer " + cloud_.token;
    request.maxBytes = static_cast<int>(net::kMaxNodeBytes);
    auto send = [this, request, done] {
      cloud_.Fetch(request, [this, done](const PageResponse& r) {
        NoteBackoff(r);
        if (r.transferred && r.status == 200) done(ReadOutcome::Value, r.body);
        else if (r.transferred && r.status == 204) done(ReadOutcome::Nothing, "");
        else done(ReadOutcome::Failed, "");
      });
    };
    const double wait = BackoffLeft();
    if (wait <= 0) send();
    else if (wait <= static_cast<double>(cloud_.settings.requestTimeout.count())) cloud_.After(wait, send);
    else cloud_.Post([done] { done(ReadOutcome::Failed, ""); });
  }

  void Write(const std::string& path, const std::string& body) override {
    auto url = NodeUrl(path);
    if (!url) return;
    pending_[*url] = Pending{body, cloud_.token};
    Flush();
  }

  // Sends every held write, one after the other; one flush at a time.
  void Flush() {
    if (sending_) {
      again_ = true;
      return;
    }
    if (pending_.empty() || backoffTimer_) return;
    if (const double wait = BackoffLeft(); wait > 0) {
      backoffTimer_ = cloud_.After(wait, [this] {
        backoffTimer_ = 0;
        Flush();
      });
      return;
    }
    sending_ = true;
    std::vector<std::pair<std::string, Pending>> batch(pending_.begin(), pending_.end());
    SendFrom(std::move(batch), 0);
  }

 private:
  struct Pending {
    std::string body;
    std::string token;  // the session it was made in
  };

  void SendFrom(std::vector<std::pair<std::string, Pending>> batch, size_t next) {
    if (next == batch.size()) {
      FlushDone();
      return;
    }
    const auto& [url, write] = batch[next];
    PageRequest request = cloud_.ServerRequest("PUT", url);
    request.headers["Content-Type"] = "application/json";
    request.headers["Authorization"] = "Bearer " + write.token;
    request.body = write.body;
    request.maxBytes = 4096;
    cloud_.Fetch(request, [this, batch = std::move(batch), next](const PageResponse& r) mutable {
      NoteBackoff(r);
      const auto& [url, write] = batch[next];
      if (net::WriteSettled(r.transferred, r.status)) {
        auto it = pending_.find(url);
        if (it != pending_.end() && it->second.body == write.body) pending_.erase(it);
      }
      // Offline or refused for now: the rest would fare no better. They go
      // with the next save, when the page is online again, or after the
      // Retry-After.
      if (!r.transferred || r.status == 503) {
        FlushDone();
        return;
      }
      SendFrom(std::move(batch), next + 1);
    });
  }

  void FlushDone() {
    sending_ = false;
    if (BackoffLeft() > 0 || std::exchange(again_, false)) Flush();
  }

  void NoteBackoff(const PageResponse& r) {
    if (!r.transferred || r.status != 503) return;
    const int seconds = std::min(r.retryAfterSeconds.value_or(1), kLongestBackoff);
    notBefore_ = std::max(notBefore_, NowMilliseconds() + seconds * 1000.0);
  }
  double BackoffLeft() const { return notBefore_ - NowMilliseconds(); }

  std::optional<std::string> NodeUrl(const std::string& path) const {
    auto below = net::NodeUrlPath(path, cloud_.user, cloud_.token);
    if (!below || base_.empty()) return std::nullopt;
    return base_ + *below;
  }

  WebCloud::Impl& cloud_;
  std::string base_;
  std::map<std::string, Pending> pending_;  // by URL; the latest text of each node
  bool sending_ = false;
  bool again_ = false;
  int backoffTimer_ = 0;
  double notBefore_ = 0;
};

// --- Google ------------------------------------------------------------------------

// The authorization code with PKCE, as a browser app does it: the
// provider's page in a popup (or, where popups do not come back, as in an
// app on a phone's home screen, in the tab itself), its answer back at the
// site's signin.html, which hands it to the page. The state ties the answer
// to this attempt, the verifier the code, and the nonce the ID token that
// earwise-sync checks.
class PageGoogle : public GoogleSignInClient {
 public:
  explicit PageGoogle(WebCloud::Impl& cloud) : cloud_(cloud) {}

  void Configure(const std::string& webClientId) override {
    const auto& s = cloud_.settings;
    if (!HasGoogle(s) || !s.hasServer()) throw std::runtime_error("Google sign-in is not set up");
    if (!cloud_.options.secureContext) throw std::runtime_error("sign-in needs the page over https");
    clientId_ = webClientId.empty() ? s.googleClientId : webClientId;
  }

  // Nothing of an earlier sign-in is kept in a browser.
  void SignInSilently(Completion done) override {
    if (clientId_.empty()) throw std::runtime_error("not configured");
    cloud_.Post([done] { done({SignInOutcome::Failed, {}, {}}); });
  }

  void SignIn(Completion done) override {
    if (clientId_.empty()) throw std::runtime_error("not configured");
    // A new attempt replaces the one before.
    Finish(SignInOutcome::Cancelled);
    attempt_ = Attempt{++lastAttempt_, RandomToken(16), RandomToken(32), RandomToken(16), std::move(done), 0};
    if (auto returned = std::exchange(cloud_.resumed, std::nullopt)) {
      Resume(*returned);
      return;
    }
    const json params{
        {"response_type", "code"},   {"client_id", clientId_},   {"redirect_uri", cloud_.options.returnPage},
        {"scope", "openid profile"}, {"state", attempt_->state}, {"nonce", attempt_->nonce}};
    // What the attempt needs when the tab itself goes to the provider and
    // comes back as a new page.
    const json pending{{"state", attempt_->state}, {"verifier", attempt_->verifier}, {"nonce", attempt_->nonce}};
    PageAuthorize(attempt_->id, cloud_.settings.googleAuthUrl.c_str(), params.dump().c_str(),
                  attempt_->verifier.c_str(), pending.dump().c_str());
    attempt_->timer = cloud_.After(static_cast<double>(cloud_.settings.userTimeout.count()), [this, id = attempt_->id] {
      if (attempt_ && attempt_->id == id) Finish(SignInOutcome::Cancelled);
    });
  }

  void Cancel() override { Finish(SignInOutcome::Cancelled); }

  // The provider's answer, as signin.html read it: {"state", "code", "error"}.
  void Answer(int attempt, const std::string& text) {
    if (!attempt_ || attempt_->id != attempt) return;
    const json answer = json::parse(text, nullptr, false);
    const auto field = [&](const char* name) {
      return answer.is_object() && answer.contains(name) && answer[name].is_string() ? answer[name].get<std::string>()
                                                                                     : std::string();
    };
    // Only the answer to this attempt counts; any other is ignored and the
    // attempt goes on waiting.
    if (field("state") != attempt_->state) return;
    const std::string code = field("code");
    if (code.empty() || !net::PlainCode(code, 4096)) {
      // Turned down on the page or given up on; anything else failed.
      const std::string error = field("error");
      Finish(error.empty() || error == "access_denied" ? SignInOutcome::Cancelled : SignInOutcome::Failed);
      return;
    }
    Exchange(code);
  }

 private:
  struct Attempt {
    int id = 0;
    std::string state;
    std::string verifier;
    std::string nonce;
    Completion done;
    int timer = 0;
  };

  // A redirect in this tab came back: the attempt is the one that left.
  void Resume(const std::string& returned) {
    const json r = json::parse(returned, nullptr, false);
    const json* pending = r.is_object() && r.contains("pending") && r["pending"].is_object() ? &r["pending"] : nullptr;
    const auto text = [](const json* j, const char* name) {
      return j && j->contains(name) && (*j)[name].is_string() ? (*j)[name].get<std::string>() : std::string();
    };
    attempt_->state = text(pending, "state");
    attempt_->verifier = text(pending, "verifier");
    attempt_->nonce = text(pending, "nonce");
    if (attempt_->state.empty() || !net::PlainCode(attempt_->verifier, 128)) {
      Finish(SignInOutcome::Failed);
      return;
    }
    Answer(attempt_->id, r.contains("answer") ? r["answer"].dump() : "{}");
  }

  // The state matched: the code goes to earwise-sync with the verifier and
  // the nonce, as the credential of this sign-in.
  void Exchange(const std::string& code) {
    cloud_.codeGrant = WebCloud::Impl::CodeGrant{code, attempt_->verifier, attempt_->nonce};
    Finish(SignInOutcome::Succeeded, code);
  }

  void Finish(SignInOutcome outcome, const std::string& idToken = {}) {
    if (!attempt_) return;
    Attempt ended = std::move(*attempt_);
    attempt_.reset();
    cloud_.Stop(ended.timer);
    PageEndSignIn();
    Result result{outcome, idToken, outcome == SignInOutcome::Succeeded ? ended.nonce : std::string()};
    cloud_.Post([done = std::move(ended.done), result] { done(result); });
  }

  WebCloud::Impl& cloud_;
  std::string clientId_;
  std::optional<Attempt> attempt_;
  int lastAttempt_ = 0;
};

// --- Facebook --------------------------------------------------------------------

// Facebook's device login, as on the desktop: the app shows a short code,
// the user confirms it on Facebook's own page (opened in a new tab), and
// the app polls until the access token is there. It needs no redirect
// address and no secret in the page. The token is kept in memory only.
class PageFacebook : public FacebookLoginClient {
 public:
  explicit PageFacebook(WebCloud::Impl& cloud) : cloud_(cloud) {}

  void Init(InitCompletion onInit, HideHandler /*onHide*/) override {
    const auto& s = cloud_.settings;
    initialized_ = s.hasFacebook() && s.hasServer() && cloud_.options.secureContext;
    if (onInit) cloud_.Post(std::move(onInit));
  }
  bool IsInitialized() const override { return initialized_; }
  void ActivateApp() override {}
  void RefreshCurrentAccessToken() override {
    if (expiresAt_ != 0 && expiresAt_ <= NowMilliseconds()) token_.clear();
  }
  bool IsLoggedIn() const override { return !token_.empty() && (expiresAt_ == 0 || expiresAt_ > NowMilliseconds()); }
  std::string CurrentAccessToken() const override { return token_; }
  void SetPromptHandler(PromptHandler onPrompt) override { onPrompt_ = std::move(onPrompt); }

  void LogInWithReadPermissions(const std::vector<std::string>& permissions, LoginCompletion done) override {
    if (!initialized_) throw std::runtime_error("Facebook sign-in is not set up");
    End();
    std::string scope;
    for (const auto& p : permissions) scope += (scope.empty() ? "" : ",") + p;
    login_ = Login{++lastLogin_, std::move(done), {}, 0, 0, 0};
    PageRequest request =
        FormRequest(cloud_.settings.facebookDeviceUrl, {{"access_token", AppToken()}, {"scope", scope}});
    cloud_.Fetch(request, [this, id = login_->id](const PageResponse& r) {
      if (!login_ || login_->id != id) return;
      auto start = net::ReadDeviceLoginStart(r.transferred, r.status, r.body);
      if (!start || start->page.rfind("https://", 0) != 0 || !WebAcceptableUrl(start->page)) {
        End();
        return;
      }
      login_->start = *start;
      login_->interval = start->interval;
      login_->deadline = NowMilliseconds() + std::min<double>(start->expiresIn * 1000.0,
                                                              static_cast<double>(cloud_.settings.userTimeout.count()));
      Prompt(net::DeviceLoginPrompt(*start));
      PageOpen(start->page.c_str());
      PollLater();
    });
  }

  void CancelLogin() override { End(); }

 private:
  struct Login {
    int id = 0;
    LoginCompletion done;
    net::DeviceLoginStart start;
    int interval = 5;
    double deadline = 0;
    int timer = 0;
  };

  std::string AppToken() const { return cloud_.settings.facebookAppId + "|" + cloud_.settings.facebookClientToken; }

  PageRequest FormRequest(const std::string& url, std::vector<std::pair<std::string, std::string>> form) const {
    PageRequest request;
    request.method = "POST";
    request.url = url;
    request.form = std::move(form);
    request.timeoutMs = static_cast<int>(cloud_.settings.requestTimeout.count());
    return request;
  }

  void PollLater() {
    if (NowMilliseconds() >= login_->deadline) {
      End();
      return;
    }
    login_->timer = cloud_.After(login_->interval * 1000.0, [this, id = login_->id] {
      if (login_ && login_->id == id) Poll();
    });
  }

  void Poll() {
    login_->timer = 0;
    PageRequest request = FormRequest(cloud_.settings.facebookDeviceStatusUrl,
                                      {{"access_token", AppToken()}, {"code", login_->start.code}});
    cloud_.Fetch(request, [this, id = login_->id](const PageResponse& r) {
      if (!login_ || login_->id != id) return;
      if (!r.transferred) {
        End();
        return;
      }
      const net::DeviceLoginPoll answer = net::ReadDeviceLoginPoll(r.status, r.body);
      if (const auto* got = std::get_if<net::DeviceLoginToken>(&answer)) {
        token_ = got->value;
        expiresAt_ = got->lifetime > 0 ? NowMilliseconds() + got->lifetime * 1000.0 : 0;
        End();
        return;
      }
      const auto* wait = std::get_if<net::DeviceLoginWait>(&answer);
      if (!wait) {
        End();  // expired, refused or not understood
        return;
      }
      if (*wait == net::DeviceLoginWait::SlowDown) login_->interval = std::min(login_->interval + 5, 60);
      PollLater();
    });
  }

  // The login is over; IsLoggedIn says how.
  void End() {
    if (!login_) return;
    Login ended = std::move(*login_);
    login_.reset();
    cloud_.Stop(ended.timer);
    Prompt("");
    if (ended.done) cloud_.Post(std::move(ended.done));
  }

  void Prompt(const std::string& line) {
    if (onPrompt_)
      cloud_.Post([this, line] {
        if (onPrompt_) onPrompt_(line);
      });
  }

  WebCloud::Impl& cloud_;
  bool initialized_ = false;
  std::string token_;
  double expiresAt_ = 0;  // page milliseconds; 0: no end given
  PromptHandler onPrompt_;
  std::optional<Login> login_;
  int lastLogin_ = 0;
};

// --- the player's picture -----------------------------------------------------------

// Fetched and decoded by the browser (its own decoders, within a size), and
// written as a plain PNG where the views can find it.
class PagePictures : public PictureFetcher {
 public:
  explicit PagePictures(WebCloud::Impl& cloud) : cloud_(cloud) {}

  void Fetch(const std::string& url, Completion done) override {
    if (!PictureUrlAllowed(url, cloud_.settings.serverUrl)) {
      cloud_.Post([done] { done(std::nullopt); });
      return;
    }
    const int id = ++cloud_.lastId;
    const std::string name = "player-" + std::to_string(id);
    const auto file = cloud_.options.pictureDir / (name + ".png");
    cloud_.pictures.emplace(id, [this, name, file, done](int width, int height) {
      if (width <= 0 || height <= 0 || !cloud_.resources) {
        cloud_.Post([done] { done(std::nullopt); });
        return;
      }
      cloud_.resources->AddPicture("Fetched/" + name, file);
      FetchedPicture picture{"Fetched/" + name, width, height};
      cloud_.Post([done, picture] { done(picture); });
    });
    PageFetchPicture(id, url.c_str(), file.c_str(), kMaxPictureBytes, kMaxPictureSide);
  }

 private:
  WebCloud::Impl& cloud_;
};

}  // namespace

void WebCloud::Impl::FlushWrites() { pageDatabase->Flush(); }

void WebCloud::Impl::SignInAnswer(int attempt, const std::string& answer) { pageGoogle->Answer(attempt, answer); }

WebCloud::WebCloud(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& i = *impl_;
  const auto& s = i.settings;
  i.auth = std::make_unique<PageAuth>(i);
  auto database = std::make_unique<PageDatabase>(i);
  i.pageDatabase = database.get();
  i.database = std::move(database);
  auto google = std::make_unique<PageGoogle>(i);
  i.pageGoogle = google.get();
  i.google = std::move(google);
  i.facebook = std::make_unique<PageFacebook>(i);
  i.pictureFetcher = std::make_unique<PagePictures>(i);
  Cloud& c = i.cloud;
  c.google = i.google.get();
  c.facebook = i.facebook.get();
  c.auth = i.auth.get();
  c.database = i.database.get();
  c.pictures = i.pictureFetcher.get();
  c.webClientId = s.googleClientId;
  c.databaseUrl = s.serverUrl;
  c.attemptDeadline = std::chrono::duration<double>(s.attemptDeadline).count();
  c.available = s.hasServer() && (HasGoogle(s) || s.hasFacebook()) && i.options.secureContext;
  if (!s.hasServer()) c.unavailableReason = "No sync server is set up";
  else if (!HasGoogle(s) && !s.hasFacebook()) c.unavailableReason = "No sign-in provider is set up";
  else if (!i.options.secureContext) c.unavailableReason = "Sign-in needs the page over https";
  c.attachMainThread = [&i](MainThreadQueue* queue) { i.queue = queue; };
  page = impl_.get();
}

WebCloud::~WebCloud() {
  if (page == impl_.get()) page = nullptr;
}

Cloud* WebCloud::cloud() { return &impl_->cloud; }
void WebCloud::SetPictureResources(Resources* resources) { impl_->resources = resources; }
void WebCloud::Online() { impl_->FlushWrites(); }
void WebCloud::ResumeSignIn(const std::string& returned) { impl_->resumed = returned; }

}  // namespace earwise

extern "C" {

// The page's answer to a fetch: the status (0: no answer), the body, a
// Retry-After in seconds (below 0: none) and, without an answer, why.
EMSCRIPTEN_KEEPALIVE void earwise_fetch_done(int id, int status, const char* body, int length, int retryAfter,
                                             const char* error) {
  if (!earwise::page) return;
  earwise::PageResponse r;
  r.transferred = status > 0;
  r.status = status;
  if (body && length > 0) r.body.assign(body, static_cast<size_t>(length));
  if (retryAfter >= 0) r.retryAfterSeconds = retryAfter;
  if (error) r.error = error;
  earwise::page->Answered(id, r);
}

// What the provider sent back to signin.html for a sign-in attempt.
EMSCRIPTEN_KEEPALIVE void earwise_sign_in_answer(int attempt, const char* answer) {
  if (earwise::page && answer) earwise::page->SignInAnswer(attempt, answer);
}

// A picture the page fetched and wrote: its size, or 0 when it did not come.
EMSCRIPTEN_KEEPALIVE void earwise_picture_done(int id, int width, int height) {
  if (!earwise::page) return;
  auto it = earwise::page->pictures.find(id);
  if (it == earwise::page->pictures.end()) return;
  auto done = std::move(it->second);
  earwise::page->pictures.erase(it);
  done(width, height);
}
}
