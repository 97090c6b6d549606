// Google on a desktop, the way native apps are meant to do it: the system
// browser shows Google's own page, the answer comes back to a one-off
// listener on 127.0.0.1, PKCE binds it to this attempt and the state check
// to this app, and the ID token goes to earwise-sync. A refresh token is
// kept in the secret keeper for the silent sign-in of later starts.
#include <httplib.h>

#include <nlohmann/json.hpp>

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

// An ID token is three base64url parts; anything else is not passed on.
bool LooksLikeJwt(const std::string& token) {
  // Length, alphabet and dot count are tested here, not the signature: "ab.cd.ef" passes, "ab.cd"
  // and "ab.c=.ef" do not.
  if (token.empty() || token.size() > 16 * 1024) return false;
  int dots = 0;
  for (unsigned char c : token) {
    if (c == '.') ++dots;
    else if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  return dots == 2;
}

// Configure comes first, since both sign-ins throw while `clientId_` is empty. Each sign-in then
// runs as a flow on a thread of its own, ends in IdTokenFrom, and has its result posted through
// `poster_`, so `done` is not called from the flow's thread.
class LoopbackGoogle : public GoogleSignInClient {
 public:
  LoopbackGoogle(const CloudSettings& settings, std::shared_ptr<Poster> poster, std::shared_ptr<SecretKeeper> keeper,
                 std::function<bool(const std::string&)> openBrowser)
      : settings_(settings), poster_(std::move(poster)), keeper_(std::move(keeper)),
        openBrowser_(std::move(openBrowser)) {}

  void Configure(const std::string& webClientId) override {
    if (!settings_.hasGoogle() || !settings_.hasServer()) throw std::runtime_error("Google sign-in is not set up");
    // The caller's ID wins; an empty one falls back to the setting, which hasGoogle() has just
    // shown to be filled.
    clientId_ = webClientId.empty() ? settings_.googleClientId : webClientId;
  }

  void SignInSilently(Completion done) override {
    if (clientId_.empty()) throw std::runtime_error("not configured");
    // The ID is copied into the lambda, so a later Configure cannot change it under a running
    // flow.
    flows_.Start([this, done, id = clientId_](Flows::Flow& flow) { Report(done, Refresh(flow, id)); });
  }

  void SignIn(Completion done) override {
    if (clientId_.empty()) throw std::runtime_error("not configured");
    flows_.Start([this, done, id = clientId_](Flows::Flow& flow) { Report(done, Interactive(flow, id)); });
  }

 private:
  void Report(const Completion& done, Result result) {
    poster_->Post([done, result] { done(result); });
  }

  // Both flows run on their own thread with the client ID they started with.
  Result Refresh(Flows::Flow& flow, const std::string& clientId) {
    auto refresh = keeper_ ? keeper_->Load(kRefreshAccount) : std::nullopt;
    // Nothing kept (no secret service here): the silent sign-in fails.
    if (!refresh) return {SignInOutcome::Failed, {}};
    std::vector<std::pair<std::string, std::string>> form = {
        {"grant_type", "refresh_token"}, {"refresh_token", *refresh}, {"client_id", clientId}};
    // Sent only when one is set; without it the form carries no client_secret field at all.
    if (!settings_.googleClientSecret.empty()) form.emplace_back("client_secret", settings_.googleClientSecret);
    HttpResponse r = TokenRequest(form, flow);
    // Only a 400 whose error is "invalid_grant" drops the kept token, because then it will not
    // work again. A timeout, a 500 or another error leaves it for the next start. `keeper_` cannot
    // be null here, as the token came from it.
    if (r.transferred && r.status == 400) {
      json answer = json::parse(r.body, nullptr, false);
      if (answer.is_object() && answer.value("error", "") == "invalid_grant") keeper_->Forget(kRefreshAccount);
    }
    return IdTokenFrom(r, false);
  }

  // Starts the listener, opens the browser, waits for the redirect, then trades the code for
  // tokens. The handler runs on the listener's threads and shares `code` and `error` with this one
  // under `mutex`. It captures locals by reference, so every way out after the thread starts must
  // first stop the listener and join.
  Result Interactive(Flows::Flow& flow, const std::string& clientId) {
    // The verifier stays here until the token request; the browser's URL carries only its SHA-256,
    // so a code picked up on the way is no use without it.
    const std::string verifier = RandomToken(32);
    const std::string state = RandomToken(16);
    httplib::Server listener;
    // The system picks a free port. Binding has to come before the URL is built, because the
    // redirect address contains the port.
    const int port = listener.bind_to_any_port("127.0.0.1");
    if (port <= 0) return {SignInOutcome::Failed, {}};
    const std::string redirect = "http://127.0.0.1:" + std::to_string(port);

    std::mutex mutex;
    std::optional<std::string> code;
    std::optional<std::string> error;
    listener.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
      // Only the answer to this attempt counts; any other caller is turned
      // away and the attempt goes on waiting.
      if (req.get_param_value("state") != state) {
        res.status = 400;
        res.set_content(Page("This sign-in link is not from Earwise"), "text/html");
        return;
      }
      std::lock_guard lock(mutex);
      if (req.has_param("code")) {
        code = req.get_param_value("code");
        res.set_content(Page("You're signed in"), "text/html");
      } else {
        // A matching state with neither parameter is recorded as the error "no code", which ends
        // the wait and counts as failed below.
        error = req.has_param("error") ? req.get_param_value("error") : "no code";
        res.set_content(Page("Sign-in cancelled"), "text/html");
      }
      // Cuts the waiting flow's sleep short, so the answer is handled without waiting out the rest
      // of the interval.
      flow.Wake();
    });
    std::thread serving([&] { listener.listen_after_bind(); });

    // An endpoint that already has a query is extended with "&": ".../auth" continues with
    // "?response_type=code", ".../auth?x=1" with "&response_type=code".
    const std::string url = settings_.googleAuthUrl +
                            (settings_.googleAuthUrl.find('?') == std::string::npos ? "?" : "&") +
                            FormBody({{"response_type", "code"},
                                      {"client_id", clientId},
                                      {"redirect_uri", redirect},
                                      {"scope", "openid profile"},
                                      {"code_challenge", Base64Url(Sha256(verifier))},
                                      {"code_challenge_method", "S256"},
                                      {"state", state},
                                      {"access_type", "offline"}});
    bool opened = openBrowser_ && openBrowser_(url);
    const auto deadline = std::chrono::steady_clock::now() + settings_.userTimeout;
    bool answered = false;
    // A browser that did not open skips the wait altogether. Each sleep is the smaller of 250 ms
    // and the time left, so with 100 ms to go it sleeps 100 ms and does not overrun the deadline.
    // The lock is taken after the sleep, never during it, or the handler could not store its
    // answer.
    while (opened && !answered && std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!flow.Sleep(std::min(left, std::chrono::milliseconds(250)))) break;
      std::lock_guard lock(mutex);
      answered = code || error;
    }
    // After the join no handler can run any more, so the locals it refers to may go out of scope.
    listener.stop();
    serving.join();

    std::lock_guard lock(mutex);
    if (!opened) return {SignInOutcome::Failed, {}};
    if (!code) {
      // Turned down on the page, given up on, or replaced by a new attempt.
      bool refused = error && *error != "access_denied";
      return {refused ? SignInOutcome::Failed : SignInOutcome::Cancelled, {}};
    }
    // The redirect address must be the very one sent in the browser's URL, port included, or
    // Google refuses the code. Nothing listens there by now; it is only compared.
    std::vector<std::pair<std::string, std::string>> form = {{"grant_type", "authorization_code"},
                                                             {"code", *code},
                                                             {"code_verifier", verifier},
                                                             {"client_id", clientId},
                                                             {"redirect_uri", redirect}};
    if (!settings_.googleClientSecret.empty()) form.emplace_back("client_secret", settings_.googleClientSecret);
    return IdTokenFrom(TokenRequest(form, flow), true);
  }

  // Blocks the flow's thread until the answer, the timeout or a cancel. The lambda may hold `flow`
  // by reference because PostForm returns before `flow` goes away.
  HttpResponse TokenRequest(const std::vector<std::pair<std::string, std::string>>& form, Flows::Flow& flow) {
    return PostForm(settings_.googleTokenUrl, form, settings_.requestTimeout, [&flow] { return flow.cancelled(); });
  }

  // Shared end of both flows. Everything short of a 200 with a well-formed `id_token` is Failed.
  // `keepRefresh` is true only for the interactive flow, so a silent sign-in leaves the kept token
  // as it is.
  Result IdTokenFrom(const HttpResponse& r, bool keepRefresh) {
    if (!r.transferred || r.status != 200) return {SignInOutcome::Failed, {}};
    json answer = json::parse(r.body, nullptr, false);
    if (!answer.is_object() || !answer.contains("id_token") || !answer["id_token"].is_string())
      return {SignInOutcome::Failed, {}};
    std::string idToken = answer["id_token"].get<std::string>();
    if (!LooksLikeJwt(idToken)) return {SignInOutcome::Failed, {}};
    // Reached only once the ID token has passed, so a failed sign-in does not replace the token
    // kept earlier. An answer without a refresh token still succeeds.
    if (keepRefresh && keeper_ && answer.contains("refresh_token") && answer["refresh_token"].is_string())
      keeper_->Store(kRefreshAccount, answer["refresh_token"].get<std::string>());
    return {SignInOutcome::Succeeded, idToken};
  }

  CloudSettings settings_;
  std::shared_ptr<Poster> poster_;
  std::shared_ptr<SecretKeeper> keeper_;
  std::function<bool(const std::string&)> openBrowser_;
  std::string clientId_;
  Flows flows_;  // last: its threads are joined before the rest goes
};

}  // namespace

std::unique_ptr<GoogleSignInClient> MakeLoopbackGoogle(const CloudSettings& settings, std::shared_ptr<Poster> poster,
                                                       std::shared_ptr<SecretKeeper> keeper,
                                                       std::function<bool(const std::string&)> openBrowser) {
  return std::make_unique<LoopbackGoogle>(settings, std::move(poster), std::move(keeper), std::move(openBrowser));
}

}  // namespace earwise::net
