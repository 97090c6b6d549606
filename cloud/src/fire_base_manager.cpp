/*
 * Turns a Google or Facebook login into a cloud session and then merges the stored progress
 * records from the database. Control runs from a provider login, interactive or restored, to
 * SignInWithCredential, then a finish method, SignedIn, LoadDataFromCloud and four ReadNode calls
 * whose completions update the screens. The kept marker in the store, `databaseRootRef`,
 * `waiting_` and the set of held requests are the state these steps share. Failures at any stage
 * end in calls on the sync views, so the loading panel and the intro are released. DataManager
 * reaches the cloud through WriteNode once OnCreate has linked it.
 */
#include "cloud/fire_base_manager.h"

#include <stdexcept>
#include <utility>

#include "core/data_manager.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/utf8.h"
#include "platform/view.h"

namespace earwise {

namespace {

constexpr const char* kUserCancelled = "User cancelled login";
constexpr const char* kCredentialCancelled = "SignInWithCredentialAsync was canceled.";
constexpr const char* kCredentialFailed = "SignInWithCredentialAsync encountered an error: ";
constexpr double kIntroCloseDelay = 1.0;

SyncViews& Views() { return CurrentSyncViews(); }

// The read completions that end an attempt: the statistics records are the
// last to arrive, so the screens are told when they have been merged.
void AfterStatistics(bool (SyncViews::*rebuild)()) {
  // The rebuild's result decides only whether the loading view goes; AfterLogin runs either way.
  // Both statistics nodes come through here, so a complete read-back calls AfterLogin twice.
  if ((Views().*rebuild)()) Views().ShowStatisticsLoading(false);
  Views().AfterLogin();
}

}  // namespace

void FireBaseManager::Describe(ClassBuilder<FireBaseManager>& c) {
  c.Operation("LoginWithGoogle", &FireBaseManager::LoginWithGoogle)
      .Operation("LoginWithFacebook", &FireBaseManager::LoginWithFacebook)
      .Operation("RestoreGoogleLogin", &FireBaseManager::RestoreGoogleLogin)
      .Operation("RestoreFacebookLogin", &FireBaseManager::RestoreFacebookLogin)
      .Operation("InitCallback", &FireBaseManager::InitCallback)
      .Operation("AuthCallback", &FireBaseManager::AuthCallback)
      .Operation("LoadDataFromCloud", &FireBaseManager::LoadDataFromCloud)
      .Operation("CancelSignIn", &FireBaseManager::CancelSignIn);
}

void RegisterCloudComponents(ComponentRegistry& registry) { registry.Register<FireBaseManager>("FireBaseManager"); }

Cloud* FireBaseManager::cloud() const { return scene().services().cloud; }

void FireBaseManager::OnCreate() {
  // A second controller removes its own view and returns before it touches the shared root
  // reference or the data manager's link, so the first one's session stays as it was.
  if (instance && instance.get() != this) {
    scene().Destroy(&view());
    return;
  }
  instance = this;
  // A new run has not signed in yet, whatever an earlier scene left.
  databaseRootRef.reset();
  if (DataManager* data = DataManager::instance.get()) data->SetCloudLink(this);

  Cloud* services = cloud();
  if (services && services->facebook) {
    try {
      FacebookLoginClient& facebook = *services->facebook;
      facebook.SetPromptHandler(
          Guarded([](FireBaseManager&, const std::string& line) { Views().ShowSignInPrompt(line); }));
      // A client that is already initialized is only activated. Otherwise Init reports back to
      // InitCallback, and that is where a kept Facebook login is restored.
      if (facebook.IsInitialized()) {
        facebook.ActivateApp();
      } else {
        facebook.Init(Guarded([](FireBaseManager& self) { self.InitCallback(); }),
                      Guarded([](FireBaseManager& self, bool shown) { self.OnHideApp(shown); }));
      }
    } catch (const std::exception&) {
      // Sign-in is optional: a Facebook client that cannot start only
      // leaves Facebook out.
    }
  }
  RestoreGoogleLogin();
  // Must follow RestoreGoogleLogin, which takes a missing version key as the sign of an older
  // scheme. Written earlier, the key would hide that case and the one interactive login would be
  // skipped.
  if (!store().HasKey(kLoginVersionKey)) store().SetString(kLoginVersionKey, kLoginVersion);
}

void FireBaseManager::OnDestroy() {
  // A duplicate that OnCreate turned away is not the registered instance, so its destruction must
  // not clear the reference to the first.
  if (instance.get() == this) instance.reset();
  if (Cloud* services = cloud(); services && services->facebook) services->facebook->SetPromptHandler(nullptr);
}

// The client is configured on each call, so no caller can start a sign-in without the client ID.
// Callers must expect the throw: RestoreGoogleLogin turns it into a failed result, LoginWithGoogle
// into the unavailable note.
GoogleSignInClient& FireBaseManager::ConfiguredGoogle() const {
  Cloud* services = cloud();
  if (!services || !services->available || !services->google)
    throw std::runtime_error(services ? services->unavailableReason : "no sign-in in this build");
  services->google->Configure(services->webClientId);
  return *services->google;
}

// ---- Google ---------------------------------------------------------------------------------

void FireBaseManager::RestoreGoogleLogin() {
  // The key says that somebody signed in, not with which provider: AuthCallback writes it for
  // Facebook too, so the silent Google attempt also runs for such a profile.
  if (!store().HasKey(kFireBaseTokenKey)) return;
  if (!store().HasKey(kLoginVersionKey)) {
    // Signed in under an older scheme: once interactively, then silently.
    store().SetString(kLoginVersionKey, kLoginVersion);
    // The version is stored before this call, so even a cancelled login here leads to the silent
    // path at the next start.
    LoginWithGoogle();
    return;
  }
  auto done =
      Guarded([](FireBaseManager& self, const GoogleSignInClient::Result& r) { self.OnGoogleSignIn(r, false); });
  // No client or no server here: the restore ends as a failed one does, or
  // the loading view would wait for ever. The ending goes through the
  // main-thread queue like any completion, because at start-up the intro
  // that waits for it is created after this controller.
  auto failLater = [&] { scene().mainThread().Post([done] { done(GoogleSignInClient::Result{}); }); };
  GoogleSignInClient* google = nullptr;
  try {
    google = &ConfiguredGoogle();
  } catch (const std::exception&) {
    failLater();
    return;
  }
  // Kept apart from the try above because the two failures differ: without a client nothing can be
  // asked, while a silent sign-in that cannot start still leaves the provider's page to try.
  try {
    Bounded([google](auto completion) { google->SignInSilently(std::move(completion)); },
            [](FireBaseManager& self, const GoogleSignInClient::Result& r) { self.OnGoogleSignIn(r, false); },
            [](FireBaseManager& self) { self.OnGoogleSignIn({}, false); });
  } catch (const std::exception&) {
    // The provider's own page: the user's wait has no deadline.
    try {
      // Bounded dropped its entry before it rethrew, so this wait is not held against the
      // deadline. `done` passes `interactive` as false, so the result still has to match the
      // profile's own account.
      google->SignIn(done);
    } catch (const std::exception&) {
      failLater();
    }
  }
}

void FireBaseManager::LoginWithGoogle() {
  Views().ShowStatisticsLoading(true);
  try {
    ConfiguredGoogle().SignIn(
        Guarded([](FireBaseManager& self, const GoogleSignInClient::Result& r) { self.OnGoogleSignIn(r, true); }));
    Waiting("google");
  } catch (const std::exception&) {
    Unavailable();
  }
}

// Shared by the button and the restore. `interactive` decides three things: whether the cancel
// button is taken down, whether the marker is written, and, inverted, whether the credential must
// belong to the profile's own account.
void FireBaseManager::OnGoogleSignIn(const GoogleSignInClient::Result& result, bool interactive) {
  if (interactive) Waiting("");
  if (result.outcome != SignInOutcome::Succeeded) {
    EndAttempt();
    log().Info(kUserCancelled);
    return;
  }
  auth = cloud()->auth;
  // Needed before the credential step, since LoadDataFromCloud returns without reading when the
  // marker is absent. A restore has it already: RestoreGoogleLogin gives up without it.
  if (interactive) MarkSignedIn();
  SignInWithCredential({"google", result.idToken, result.nonce}, &FireBaseManager::FinishSignIn, !interactive);
}

// Acts only on the provider being waited for, so a call with nothing pending does nothing.
// `waiting_` is not cleared here; that is left to the login's completion.
void FireBaseManager::CancelSignIn() {
  Cloud* services = cloud();
  if (!services) return;
  if (waiting_ == "google" && services->google) services->google->Cancel();
  if (waiting_ == "facebook" && services->facebook) services->facebook->CancelLogin();
}

// Sets the field and the cancel button together, so CancelSignIn always acts on the provider the
// screen was last told about. An empty name means no wait.
void FireBaseManager::Waiting(const std::string& provider) {
  waiting_ = provider;
  Views().ShowSignInCancel(provider);
}

// ---- Facebook -------------------------------------------------------------------------------

void FireBaseManager::LoginWithFacebook() {
  Views().ShowStatisticsLoading(true);
  log().Info("Count 0");
  Cloud* services = cloud();
  if (!services || !services->available || !services->facebook) {
    Unavailable();
    return;
  }
  try {
    services->facebook->LogInWithReadPermissions({"public_profile"},
                                                 Guarded([](FireBaseManager& self) { self.AuthCallback(); }));
    Waiting("facebook");
  } catch (const std::exception&) {
    EndAttempt();
  }
}

void FireBaseManager::AuthCallback() {
  // AuthCallback is also a registered operation and can run with no Facebook login pending; the
  // check keeps it from clearing a Google wait.
  if (waiting_ == "facebook") Waiting("");
  try {
    Cloud* services = cloud();
    FacebookLoginClient* facebook = services ? services->facebook : nullptr;
    if (facebook && facebook->IsLoggedIn()) {
      MarkSignedIn();
      auth = services->auth;
      SignInWithCredential({"facebook", facebook->CurrentAccessToken(), ""}, &FireBaseManager::FinishSignIn, false);
    } else {
      EndAttempt();
      log().Info(kUserCancelled);
    }
  } catch (const std::exception&) {
    EndAttempt();
  }
}

void FireBaseManager::InitCallback() {
  Cloud* services = cloud();
  FacebookLoginClient* facebook = services ? services->facebook : nullptr;
  if (!facebook || !facebook->IsInitialized()) return;
  facebook->ActivateApp();
  // The refresh is requested before the login state is asked for and before RestoreFacebookLogin
  // takes the current token.
  facebook->RefreshCurrentAccessToken();
  if (facebook->IsLoggedIn()) RestoreFacebookLogin();
}

void FireBaseManager::RestoreFacebookLogin() {
  Cloud* services = cloud();
  if (!services || !services->facebook || !services->auth) return;
  MarkSignedIn();
  auth = services->auth;
  SignInWithCredential({"facebook", services->facebook->CurrentAccessToken(), ""},
                       &FireBaseManager::FinishFacebookRestore, true);
}

void FireBaseManager::FinishFacebookRestore(const AuthService::Result& result) {
  switch (result.outcome) {
    case SignInOutcome::Cancelled:
      Views().DestroyIntro(kIntroCloseDelay);
      log().Error(kCredentialCancelled);
      EndAttempt();
      break;
    case SignInOutcome::Failed:
      Views().DestroyIntro(kIntroCloseDelay);
      EndAttempt();
      log().Error(kCredentialFailed + StripControlCharacters(result.error));
      break;
    case SignInOutcome::Succeeded:
      try {
        SignedIn(result.user);
      } catch (const std::exception&) {
      }
      // Reached even when SignedIn throws, because the catch swallows the exception: a database
      // that cannot be opened must not keep the intro on screen.
      Views().DestroyIntro(kIntroCloseDelay);
      break;
  }
}

void FireBaseManager::OnHideApp(bool isGameShown) { scene().clock().timeScale = isGameShown ? 1.0 : 0.0; }

// ---- the credential sign-in -----------------------------------------------------------------

void FireBaseManager::SignInWithCredential(const Credential& credential,
                                           void (FireBaseManager::*finish)(const AuthService::Result&), bool restore) {
  // Every ending is reported through `finish`: no service, a request that cannot start, a passed
  // deadline, another account, or the service's own answer. Callers therefore need no error path
  // of their own.
  if (!auth) {
    (this->*finish)({SignInOutcome::Failed, {}, "no authentication service"});
    return;
  }
  try {
    // The lambdas keep this pointer rather than reading `auth` again, so a sign-out goes to the
    // service that gave the answer even if the member has been set anew meanwhile.
    AuthService* service = auth;
    Bounded(
        [service, credential](auto completion) { service->SignInWithCredential(credential, std::move(completion)); },
        [finish, restore, service](FireBaseManager& self, const AuthService::Result& r) {
          // What a profile kept signs it in only as its own account: its
          // records never go into another account's nodes.
          if (restore && r.outcome == SignInOutcome::Succeeded && !self.OwnAccount(r.user)) {
            // Signing out comes before the failure is reported, so the views are not updated while
            // the rejected account is still the service's current user.
            service->SignOut();
            (self.*finish)({SignInOutcome::Failed, {}, "the kept sign-in is another account's"});
            return;
          }
          (self.*finish)(r);
        },
        [finish](FireBaseManager& self) {
          (self.*finish)({SignInOutcome::Failed, {}, "no answer in time from the sync server"});
        });
  } catch (const std::exception& e) {
    (this->*finish)({SignInOutcome::Failed, {}, e.what()});
  }
}

void FireBaseManager::FinishSignIn(const AuthService::Result& result) {
  switch (result.outcome) {
    case SignInOutcome::Cancelled:
      EndAttempt();
      log().Error(kCredentialCancelled);
      break;
    case SignInOutcome::Failed:
      EndAttempt();
      log().Error(kCredentialFailed + StripControlCharacters(result.error));
      break;
    case SignInOutcome::Succeeded:
      try {
        // Success does not end the attempt: the reads started inside do that when they complete.
        // Only a throw, such as a missing database, has to be ended here.
        SignedIn(result.user);
      } catch (const std::exception&) {
        EndAttempt();
      }
      break;
  }
}

// A profile with no stored ID accepts any account, as does a missing data manager. With "u1"
// stored, a restored "u2" is refused; interactive logins skip this check and may change the
// account.
bool FireBaseManager::OwnAccount(const AuthUser& user) const {
  const DataManager* data = DataManager::instance.get();
  return !data || data->playerData.ID.empty() || data->playerData.ID == user.userId;
}

// Failure leaves as an exception, which both finish methods catch. The player data is saved first
// because ReadNode builds its paths from `playerData.ID`.
bool FireBaseManager::SignedIn(const AuthUser& user) {
  // Each part came from outside: none may start a log line of its own.
  log().Info("User signed in successfully: " + StripControlCharacters(user.displayName) + " (" +
             StripControlCharacters(user.userId) + " " + StripControlCharacters(user.photoUrl) + ")");
  if (DataManager* data = DataManager::instance.get())
    data->SavePlayerData(user.displayName, user.photoUrl, user.userId);
  Views().UpdateSignInState();
  Cloud* services = cloud();
  if (!services || !services->database || !services->database->SetAddress(services->databaseUrl))
    throw std::runtime_error("no database");
  // Must be set before LoadDataFromCloud, which throws without it. From here on WriteNode lets
  // writes through, even while the reads are still out.
  databaseRootRef.emplace(services->database, "");
  LoadDataFromCloud();
  return true;
}

// Can run several times for one attempt: if all four reads fail, it runs four times. Anything
// added here has to bear repeating.
void FireBaseManager::EndAttempt() {
  if (!waiting_.empty()) Waiting("");
  Views().ShowSignInPrompt("");
  Views().ShowStatisticsLoading(false);
  Views().UpdateSignInState();
  Views().AfterLogin();
}

// The attempt ends at once, and the screen that started it says why; the
// note stays, so it is not cleared as a waiting prompt would be.
void FireBaseManager::Unavailable() {
  Cloud* services = cloud();
  Views().SignInUnavailable(services && !services->unavailableReason.empty() ? services->unavailableReason
                                                                             : "Sign-in is not set up");
  Views().ShowStatisticsLoading(false);
  Views().AfterLogin();
}

void FireBaseManager::MarkSignedIn() { store().SetString(kFireBaseTokenKey, kSignedInMarker); }

// ---- reading back ---------------------------------------------------------------------------

void FireBaseManager::LoadDataFromCloud() {
  if (!store().HasKey(kFireBaseTokenKey)) return;
  if (!databaseRootRef || !DataManager::instance) throw std::runtime_error("not signed in");
  Views().ShowSignInPrompt("");
  // The four reads start without waiting for one another, and each merges and refreshes its own
  // view, so one failing does not stop the others.
  ReadNode("scorechorddata", &DataManager::LoadScoreChordDataFromCloud,
           [] { Views().UpdateStarChordPanelFromCloud(); });
  ReadNode("scoredata", &DataManager::LoadScoreDataFromCloud, [] { Views().UpdateStarPanelFromCloud(); });
  ReadNode("profiledata", &DataManager::LoadProfileDataFromCloud,
           [] { AfterStatistics(&SyncViews::UpdateProfileDataFromCloud); });
  ReadNode("profilechorddata", &DataManager::LoadProfileChordDataFromCloud,
           [] { AfterStatistics(&SyncViews::UpdateProfileChordDataFromCloud); });
}

void FireBaseManager::ReadNode(const char* node, void (DataManager::*merge)(const std::string&), void (*then)()) {
  // Gives the same path WriteNode builds from the root: node "scoredata" and ID "u1" make
  // "scoredata/u1". The two must stay alike, or records would be written where they are never
  // read.
  const std::string path = std::string(node) + "/" + DataManager::instance->playerData.ID;
  CloudDatabase* database = cloud()->database;
  Bounded([database, path](auto completion) { database->Read(path, std::move(completion)); },
          [merge, then](FireBaseManager& self, CloudDatabase::ReadOutcome outcome, const std::string& json) {
            DataManager* data = DataManager::instance.get();
            if (outcome == CloudDatabase::ReadOutcome::Failed || !data) {
              self.EndAttempt();
              return;
            }
            // A throw from the merge or the view refresh is caught here because it would otherwise
            // leave Bounded's completion before StopDeadlineIfIdle runs, and the clock would go on
            // with nothing held.
            try {
              // A node that holds nothing yet reads as no record: the local one stays.
              (data->*merge)(outcome == CloudDatabase::ReadOutcome::Value ? json : std::string());
              then();
            } catch (const std::exception&) {
              self.EndAttempt();
            }
          },
          [](FireBaseManager& self) { self.EndAttempt(); });
}

// ---- the deadline ---------------------------------------------------------------------------

void FireBaseManager::StopDeadlineIfIdle() {
  // Bounded calls this after the answer's handler, so requests started by that handler are already
  // held. A credential answer that starts four reads therefore keeps the same clock running: one
  // deadline covers the whole chain, not each request.
  if (!bounded_.empty() || !deadline_) return;
  StopRoutine(deadline_);
  deadline_ = 0;
}

Routine FireBaseManager::Deadline(double seconds) {
  co_await WaitSeconds{seconds};
  // Cleared before Overdue so that a request started by a failure handler finds no deadline and
  // starts a new one; it also keeps StopDeadlineIfIdle from stopping this routine while it is
  // running.
  deadline_ = 0;
  Overdue();
}

// Each request still out ends as a failed one does. An attempt that got as
// far as reading back has merged only part of the cloud, so it writes
// nothing up: the next sign-in merges from the start.
void FireBaseManager::Overdue() {
  // Requests carry the epoch they started in. One sent in epoch 0 and answered after this step
  // sees 1 and returns, so it cannot merge or end the attempt a second time.
  ++epoch_;
  // Emptying the member first lets the failure handlers start new requests without changing the
  // map being walked.
  auto overdue = std::exchange(bounded_, {});
  if (!overdue.empty()) databaseRootRef.reset();
  for (auto& [id, fail] : overdue) fail(*this);
}

// ---- the records' view of sign-in -----------------------------------------------------------

bool FireBaseManager::HasCurrentUser() const { return auth && auth->CurrentUser().has_value(); }

void FireBaseManager::WriteNode(const std::string& node, const std::string& userId, const std::string& json) {
  // Writes are dropped, not queued, when there is no root or no user. The empty ID must be refused
  // because it would leave the path without a user part.
  if (!databaseRootRef || userId.empty()) return;
  databaseRootRef->Child(node).Child(userId).SetRawJsonValueAsync(json);
}

}  // namespace earwise
