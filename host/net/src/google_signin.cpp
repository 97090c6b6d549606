// Google on a desktop, the way native apps are meant to do it: the system
// browser shows Google's own page, the answer comes back to a one-off
// listener on 127.0.0.1, PKCE binds it to this attempt and the state check
// to this app, and the ID token goes to earwise-sync with the attempt's
// nonce. A refresh token is kept in the secret keeper, under this profile,
// for the silent sign-in of later starts.
//
// The authorization URL (state, challenge, nonce) is on the browser's
// command line, which every local user can read. So the listener takes the
// first right answer only, and only from a process of our own user: a
// process of another user that sends a code for its own account with our
// state is turned away before it is read.
#include "host/net/sync_protocol.h"
#include "host/net/url.h"
#include "json_fields.h"
#include "loopback_listener.h"
#include "net_internal.h"

namespace earwise::net {

namespace {

using nlohmann::json;
constexpr const char* kRefreshAccount = "google-refresh-token";

const char* kReturnPage =
    "<!doctype html><meta charset=utf-8><title>Earwise</title>"
    "<body style=\"font-family:sans-serif;text-align:center;margin-top:20%\">"
    "<h1>%s</h1><p>You can close this tab and go back to Earwise.</p>";

// Puts the headline in by replacing the two characters "%s" rather than by printf-style
// formatting, which would trip over the "20%" in the page's style. The headline goes in unescaped,
// so callers pass fixed text.
std::string Page(const char* headline) {
  std::string page = kReturnPage;
  page.replace(page.find("%s"), 2, headline);
  return page;
}

// A refresh token goes into a form field and the keeper: visible ASCII.
bool PlainRefreshToken(const std::string& token) { return PlainCode(token, 4096); }

// What the browser brought back to the listener.
struct Redirect {
  std::optional<std::string> code;
  std::optional<std::string> error;
};

// Written on the listener's thread, read on the attempt's.
struct Answered {
  Mutex mutex;
  Redirect redirect EARWISE_GUARDED_BY(mutex);
};

class LoopbackGoogle : public GoogleSignInClient {
 public:
  LoopbackGoogle(const CloudSettings& settings, std::shared_ptr<Poster> poster, std::shared_ptr<SecretKeeper> keeper,
                 std::string profile, BrowserOpener openBrowser)
      : settings_(settings), poster_(std::move(poster)),
        keeper_(std::move(keeper)), refreshName_{std::move(profile), kRefreshAccount},
        openBrowser_(std::move(openBrowser)) {}

  void Configure(const std::string& webClientId) override {
    mainThread_.Assume();
    if (!settings_.hasGoogle() || !settings_.hasServer()) throw std::runtime_error("Google sign-in is not set up");
    clientId_ = webClientId.empty() ? settings_.googleClientId : webClientId;
  }

  void SignInSilently(Completion done) override {
    mainThread_.Assume();
    if (clientId_.empty()) throw std::runtime_error("not configured");
    flows_.Start(
        [this, done, id = clientId_](Flows::Flow& flow) { Report(done, Guard([&] { return Refresh(flow, id); })); });
  }

  void SignIn(Completion done) override {
    mainThread_.Assume();
    if (clientId_.empty()) throw std::runtime_error("not configured");
    flows_.Start([this, done, id = clientId_](Flows::Flow& flow) {
      Report(done, Guard([&] { return Interactive(flow, id); }));
    });
  }

  void Cancel() override { flows_.CancelAll(); }

 private:
  void Report(const Completion& done, Result result) {
    poster_->Post([done, result] { done(result); });
  }

  // Whatever an answer holds, the attempt ends as a failed one.
  template <class F>
  static Result Guard(F attempt) {
    try {
      return attempt();
    } catch (const std::exception&) {
      return {SignInOutcome::Failed, {}, {}};
    }
  }

  bool Keeps() const { return keeper_ && !refreshName_.profile.empty(); }

  // Both flows run on their own thread with the client ID they started with.
  Result Refresh(Flows::Flow& flow, const std::string& clientId) {
    auto refresh = Keeps() ? keeper_->Load(refreshName_) : std::nullopt;
    // Nothing kept (no secret service here): the silent sign-in fails.
    if (!refresh || !PlainRefreshToken(*refresh)) return {SignInOutcome::Failed, {}, {}};
    std::vector<std::pair<std::string, std::string>> form = {
        {"grant_type", "refresh_token"}, {"refresh_token", *refresh}, {"client_id", clientId}};
    if (!settings_.googleClientSecret.empty()) form.emplace_back("client_secret", settings_.googleClientSecret);
    HttpResponse r = TokenRequest(form, flow);
    if (r.transferred && r.status == 400) {
      json answer = json::parse(r.body, nullptr, false);
      if (JsonText(answer, "error", 256) == "invalid_grant") keeper_->Forget(refreshName_);
    }
    // A provider that rotates refresh tokens has made the one just used
    // worthless: the new one must replace it.
    return IdTokenFrom(r, {});
  }

  Result Interactive(Flows::Flow& flow, const std::string& clientId) {
    const std::string verifier = RandomToken(32);
    const std::string state = RandomToken(16);
    const std::string nonce = RandomToken(16);

    Answered answered;
    LoopbackListener listener([&](const std::string& target) -> LoopbackListener::Answer {
      const size_t query = target.find('?');
      if (target.substr(0, query) != "/") return {404, "", false};
      std::optional<std::string> sentState, code, error;
      for (const auto& [name, value] : QueryPairs(query == std::string::npos ? "" : target.substr(query + 1))) {
        if (name == "state") sentState = value;
        else if (name == "code") code = value;
        else if (name == "error") error = value;
      }
      // Only the answer to this attempt counts; any other caller is turned
      // away and the attempt goes on waiting.
      if (sentState != state) return {400, Page("This sign-in link is not from Earwise"), false};
      MutexLock lock(answered.mutex);
      Redirect& redirect = answered.redirect;
      // The first right answer is the one: a later one changes nothing.
      if (redirect.code || redirect.error) return {400, Page("This sign-in is over"), true};
      if (code) redirect.code = code;
      else redirect.error = error.value_or("no code");
      flow.Wake();
      return {200, Page(code ? "You're signed in" : "Sign-in cancelled"), true};
    });
    const std::string redirectUri = "http://127.0.0.1:" + std::to_string(listener.port());
    listener.Start();

    const std::string url = settings_.googleAuthUrl +
                            (settings_.googleAuthUrl.find('?') == std::string::npos ? "?" : "&") +
                            FormBody({{"response_type", "code"},
                                      {"client_id", clientId},
                                      {"redirect_uri", redirectUri},
                                      {"scope", "openid profile"},
                                      {"code_challenge", Base64Url(Sha256(verifier))},
                                      {"code_challenge_method", "S256"},
                                      {"state", state},
                                      {"nonce", nonce},
                                      {"access_type", "offline"}});
    const bool opened = openBrowser_ && openBrowser_(url);
    const auto deadline = std::chrono::steady_clock::now() + settings_.userTimeout;
    Redirect redirect;
    while (opened && !redirect.code && !redirect.error && std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!flow.Sleep(std::min(left, std::chrono::milliseconds(250)))) break;
      MutexLock lock(answered.mutex);
      redirect = answered.redirect;
    }
    listener.Stop();
    {
      // An answer that came with the cancel or the deadline still counts;
      // taken out here, so that the token request below holds no lock the
      // listener's thread may want.
      MutexLock lock(answered.mutex);
      redirect = answered.redirect;
    }

    if (!opened) return {SignInOutcome::Failed, {}, {}};
    if (!redirect.code) {
      // Turned down on the page, given up on, or replaced by a new attempt.
      bool refused = redirect.error && *redirect.error != "access_denied";
      return {refused ? SignInOutcome::Failed : SignInOutcome::Cancelled, {}, {}};
    }
    std::vector<std::pair<std::string, std::string>> form = {{"grant_type", "authorization_code"},
                                                             {"code", *redirect.code},
                                                             {"code_verifier", verifier},
                                                             {"client_id", clientId},
                                                             {"redirect_uri", redirectUri}};
    if (!settings_.googleClientSecret.empty()) form.emplace_back("client_secret", settings_.googleClientSecret);
    return IdTokenFrom(TokenRequest(form, flow), nonce);
  }

  // Blocks the flow's thread until the answer, the timeout or a cancel. The lambda may hold `flow`
  // by reference because PostForm returns before `flow` goes away.
  HttpResponse TokenRequest(const std::vector<std::pair<std::string, std::string>>& form, Flows::Flow& flow) {
    return PostForm(settings_.googleTokenUrl, form, settings_.requestTimeout, [&flow] { return flow.cancelled(); });
  }

  // The ID token of a token answer; a refresh token in it replaces the one
  // kept (the first one, or a rotated one).
  Result IdTokenFrom(const HttpResponse& r, const std::string& nonce) {
    auto idToken = IdTokenOfAnswer(r.transferred, r.status, r.body);
    if (!idToken) return {SignInOutcome::Failed, {}, {}};
    json answer = json::parse(r.body, nullptr, false);
    if (auto refresh = JsonText(answer, "refresh_token", 4096); refresh && PlainRefreshToken(*refresh) && Keeps())
      keeper_->Store(refreshName_, *refresh);
    return {SignInOutcome::Succeeded, *idToken, nonce};
  }

  CloudSettings settings_;
  std::shared_ptr<Poster> poster_;
  std::shared_ptr<SecretKeeper> keeper_;
  SecretName refreshName_;
  BrowserOpener openBrowser_;
  // The main thread's: each flow starts with a copy.
  ThreadRole mainThread_;
  std::string clientId_ EARWISE_GUARDED_BY(mainThread_);
  Flows flows_;  // last: its threads are joined before the rest goes
};

}  // namespace

std::unique_ptr<GoogleSignInClient> MakeLoopbackGoogle(const CloudSettings& settings, std::shared_ptr<Poster> poster,
                                                       std::shared_ptr<SecretKeeper> keeper, std::string profile,
                                                       BrowserOpener openBrowser) {
  return std::make_unique<LoopbackGoogle>(settings, std::move(poster), std::move(keeper), std::move(profile),
                                          std::move(openBrowser));
}

}  // namespace earwise::net
