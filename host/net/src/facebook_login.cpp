// Facebook on a desktop through its device login: the app shows a short
// code, the user confirms it on Facebook's own page in the browser, and the
// app polls until the access token is there. Facebook accepts only redirect
// addresses registered exactly and over https, so a loopback listener on a
// changing port cannot be registered; the device login needs no redirect
// and no app secret in the app. The access token (long-lived, about 60
// days) is kept in the secret keeper, under this profile, which is what a
// later start restores.
//
// The browser is a window of its own beside the app, not a dialog over it,
// so the app's time runs on while the user confirms the code: the code and
// a way to cancel show on the screen that started the login.
#include <cstdint>

#include "host/net/sync_protocol.h"
#include "host/net/url.h"
#include "json_fields.h"
#include "net_internal.h"

namespace earwise::net {

namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;
constexpr const char* kTokenAccount = "facebook-access-token";

using Token = KeptFacebookToken;

long long Now() { return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count(); }

}  // namespace

// What the keeper holds is outside text too: another program may have
// written it. A token of any other shape is not one.
std::optional<KeptFacebookToken> ReadKeptFacebookToken(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  auto value = JsonText(j, "token", 4096);
  if (!value || !PlainCode(*value, 4096)) return std::nullopt;
  KeptFacebookToken t{*value, 0};
  if (j.contains("expires_at")) {
    auto expires = JsonInteger(j, "expires_at", 0, INT64_MAX);
    if (!expires) return std::nullopt;
    t.expiresAt = *expires;
  }
  return t;
}

namespace {

class DeviceFacebook : public FacebookLoginClient {
 public:
  DeviceFacebook(const CloudSettings& settings, std::shared_ptr<Poster> poster, std::shared_ptr<SecretKeeper> keeper,
                 std::string profile, BrowserOpener openBrowser)
      : settings_(settings), poster_(std::move(poster)),
        keeper_(std::move(keeper)), tokenName_{std::move(profile), kTokenAccount},
        openBrowser_(std::move(openBrowser)) {}

  void Init(InitCompletion onInit, HideHandler onHide) override {
    mainThread_.Assume();
    onHide_ = std::move(onHide);
    const bool usable = settings_.hasFacebook() && settings_.hasServer();
    // The kept token is read on a worker thread: a secret service may take
    // its time, and the start of the app does not wait for it.
    flows_.Start([this, usable, onInit = std::move(onInit)](Flows::Flow&) {
      std::optional<Token> kept;
      try {
        if (usable && Keeps()) kept = Parse(keeper_->Load(tokenName_));
      } catch (const std::exception&) {
        // A keeper that fails keeps nothing for this start.
      }
      poster_->Post([this, usable, kept, onInit] {
        mainThread_.Assume();
        initialized_ = usable;
        if (kept) token_ = *kept;
        if (onInit) onInit();
      });
    });
  }

  bool IsInitialized() const override {
    mainThread_.Assume();
    return initialized_;
  }
  void ActivateApp() override {}  // no app events are sent

  void RefreshCurrentAccessToken() override {
    mainThread_.Assume();
    if (token_.expiresAt != 0 && token_.expiresAt <= Now()) token_ = {};
  }

  bool IsLoggedIn() const override {
    mainThread_.Assume();
    return !token_.value.empty() && (token_.expiresAt == 0 || token_.expiresAt > Now());
  }
  std::string CurrentAccessToken() const override {
    mainThread_.Assume();
    return token_.value;
  }

  void SetPromptHandler(PromptHandler onPrompt) override {
    mainThread_.Assume();
    onPrompt_ = std::move(onPrompt);
  }

  void LogInWithReadPermissions(const std::vector<std::string>& permissions, LoginCompletion done) override {
    mainThread_.Assume();
    if (!initialized_) throw std::runtime_error("Facebook sign-in is not set up");
    std::string scope;
    for (const auto& p : permissions) scope += (scope.empty() ? "" : ",") + p;
    flows_.Start([this, scope, done](Flows::Flow& flow) {
      std::optional<Token> token;
      try {
        token = DeviceLogin(flow, scope);
      } catch (const std::exception&) {
        // Whatever an answer holds, the login ends without a user.
      }
      poster_->Post([this, token, done] {
        mainThread_.Assume();
        if (token) token_ = *token;
        Prompt("");
        if (done) done();
      });
    });
  }

  void CancelLogin() override { flows_.CancelAll(); }

 private:
  bool Keeps() const { return keeper_ && !tokenName_.profile.empty(); }

  static std::optional<Token> Parse(const std::optional<std::string>& text) {
    return text ? ReadKeptFacebookToken(*text) : std::nullopt;
  }

  void Prompt(const std::string& line) EARWISE_REQUIRES(mainThread_) {
    if (onPrompt_) onPrompt_(line);
  }

  HttpResponse Call(const std::string& url, const std::vector<std::pair<std::string, std::string>>& form,
                    Flows::Flow& flow) {
    return PostForm(url, form, settings_.requestTimeout, [&flow] { return flow.cancelled(); });
  }

  std::optional<Token> DeviceLogin(Flows::Flow& flow, const std::string& scope) {
    const std::string appToken = settings_.facebookAppId + "|" + settings_.facebookClientToken;
    HttpResponse r = Call(settings_.facebookDeviceUrl, {{"access_token", appToken}, {"scope", scope}}, flow);
    const auto start = ReadDeviceLoginStart(r.transferred, r.status, r.body);
    if (!start || !AcceptableUrl(start->page)) return std::nullopt;
    int interval = start->interval;

    poster_->Post([this, line = DeviceLoginPrompt(*start)] {
      mainThread_.Assume();
      Prompt(line);
    });
    if (!openBrowser_ || !openBrowser_(start->page)) return std::nullopt;

    const auto deadline =
        std::chrono::steady_clock::now() +
        std::min<std::chrono::milliseconds>(std::chrono::seconds(start->expiresIn), settings_.userTimeout);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!flow.Sleep(std::chrono::seconds(interval))) return std::nullopt;
      HttpResponse poll =
          Call(settings_.facebookDeviceStatusUrl, {{"access_token", appToken}, {"code", start->code}}, flow);
      if (!poll.transferred) return std::nullopt;
      const DeviceLoginPoll answer = ReadDeviceLoginPoll(poll.status, poll.body);
      if (const auto* got = std::get_if<DeviceLoginToken>(&answer)) {
        Token token{got->value, got->lifetime > 0 ? Now() + got->lifetime : 0};
        if (Keeps()) keeper_->Store(tokenName_, json{{"token", token.value}, {"expires_at", token.expiresAt}}.dump());
        return token;
      }
      const auto* wait = std::get_if<DeviceLoginWait>(&answer);
      if (!wait) return std::nullopt;  // expired, refused or not understood
      if (*wait == DeviceLoginWait::SlowDown) interval = std::min(interval + 5, 60);
    }
    return std::nullopt;
  }

  CloudSettings settings_;
  std::shared_ptr<Poster> poster_;
  std::shared_ptr<SecretKeeper> keeper_;
  SecretName tokenName_;
  BrowserOpener openBrowser_;
  // The main thread's: the flows hand what they learn to it through the
  // poster.
  ThreadRole mainThread_;
  HideHandler onHide_ EARWISE_GUARDED_BY(mainThread_);
  PromptHandler onPrompt_ EARWISE_GUARDED_BY(mainThread_);
  bool initialized_ EARWISE_GUARDED_BY(mainThread_) = false;
  Token token_ EARWISE_GUARDED_BY(mainThread_);
  Flows flows_;  // last: its threads are joined before the rest goes
};

}  // namespace

std::unique_ptr<FacebookLoginClient> MakeDeviceFacebook(const CloudSettings& settings, std::shared_ptr<Poster> poster,
                                                        std::shared_ptr<SecretKeeper> keeper, std::string profile,
                                                        BrowserOpener openBrowser) {
  return std::make_unique<DeviceFacebook>(settings, std::move(poster), std::move(keeper), std::move(profile),
                                          std::move(openBrowser));
}

}  // namespace earwise::net
