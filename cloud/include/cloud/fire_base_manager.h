#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/cloud_sync.h"
#include "platform/cloud.h"
#include "platform/component.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/routine.h"

namespace earwise {

class ComponentRegistry;
class DataManager;

inline constexpr const char* kLoginVersionKey = "LoginVersion";
// The sign-in scheme this app version uses.
inline constexpr const char* kLoginVersion = "4.0";
// What "FireBaseToken" holds: only its presence is ever read, so it is a
// plain marker and never a token.
inline constexpr const char* kSignedInMarker = "signed-in";

// A place in the cloud database: the root, or a child of it.
class DatabaseReference {
 public:
  DatabaseReference(CloudDatabase* database, std::string path) : database_(database), path_(std::move(path)) {}
  DatabaseReference Child(const std::string& name) const {
    return {database_, path_.empty() ? name : path_ + "/" + name};
  }
  // Started and not awaited.
  void SetRawJsonValueAsync(const std::string& json) const { database_->Write(path_, json); }
  const std::string& path() const { return path_; }

 private:
  CloudDatabase* database_;
  std::string path_;
};

// The sign-in controller on the home screen's object. It signs the user in
// with Google or Facebook through the authentication service, keeps the
// identity, and after each sign-in merges the progress records with the
// cloud. Every ending of an attempt tells the intro and the statistics
// screen, so neither waits for ever.
class FireBaseManager : public Component, public CloudLink {
 public:
  static inline Ref<FireBaseManager> instance;
  // Taken after every successful sign-in; cloud writes are skipped until then.
  static inline std::optional<DatabaseReference> databaseRootRef;
  // The authentication service, taken just before each credential sign-in.
  AuthService* auth = nullptr;

  static void Describe(ClassBuilder<FireBaseManager>& c);

  void LoginWithGoogle();
  void LoginWithFacebook();
  void RestoreGoogleLogin();
  void RestoreFacebookLogin();
  void InitCallback();
  void OnHideApp(bool isGameShown);
  void AuthCallback();
  void LoadDataFromCloud();
  // Gives up the interactive sign-in that waits on the user in the
  // browser; it ends as a cancelled one.
  void CancelSignIn();
  // The provider an interactive sign-in waits on the user for ("google",
  // "facebook"), or empty: that provider's button cancels it.
  const std::string& WaitingFor() const { return waiting_; }

  bool HasCurrentUser() const override;
  void WriteNode(const std::string& node, const std::string& userId, const std::string& json) override;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  Cloud* cloud() const;
  // The Google client set up with the app's client ID; throws when there is none.
  GoogleSignInClient& ConfiguredGoogle() const;
  void OnGoogleSignIn(const GoogleSignInClient::Result& result, bool interactive);
  // `restore`: the credential is what this profile kept, and it may sign in
  // only as the profile's own account.
  void SignInWithCredential(const Credential& credential, void (FireBaseManager::*finish)(const AuthService::Result&),
                            bool restore);
  bool OwnAccount(const AuthUser& user) const;
  void Waiting(const std::string& provider);
  void FinishSignIn(const AuthService::Result& result);
  void FinishFacebookRestore(const AuthService::Result& result);
  // Steps 1 to 4 of a successful sign-in; false when reading back failed to start.
  bool SignedIn(const AuthUser& user);
  // An attempt that is over: the loading panel goes, the intro may end.
  void EndAttempt();
  void Unavailable();
  void MarkSignedIn();
  void ReadNode(const char* node, void (DataManager::*merge)(const std::string&), void (*then)());

  // The attempt's deadline. Every request after the user (or of a restore)
  // is held in `bounded_` with the failure it ends on; the deadline runs
  // while any is held. When it passes, each ends on its failure at once and
  // the epoch moves on, so their real answers, whenever they come, are late.
  using Failure = std::function<void(FireBaseManager&)>;
  template <class Start, class F>
  void Bounded(Start start, F f, Failure fail);
  void StopDeadlineIfIdle();
  Routine Deadline(double seconds);
  void Overdue();

  std::string waiting_;  // the provider an interactive sign-in waits on
  std::map<uint64_t, Failure> bounded_;
  uint64_t lastRequest_ = 0;
  uint64_t epoch_ = 0;
  RoutineId deadline_ = 0;

  // Wraps a completion so that it does nothing once this controller is gone.
  template <class F>
  auto Guarded(F f) {
    return [self = Ref<FireBaseManager>(this), f = std::move(f)](auto&&... args) {
      if (self) f(*self, std::forward<decltype(args)>(args)...);
    };
  }
};

// Starts a request with `start(completion)`; `f(self, answer...)` runs when
// the answer comes within the deadline, `fail(self)` when the deadline
// comes first. A request that cannot start is not held.
template <class Start, class F>
void FireBaseManager::Bounded(Start start, F f, Failure fail) {
  const uint64_t id = ++lastRequest_;
  bounded_.emplace(id, std::move(fail));
  if (!deadline_) deadline_ = StartRoutine(Deadline(cloud() ? cloud()->attemptDeadline : Cloud{}.attemptDeadline));
  try {
    start([self = Ref<FireBaseManager>(this), f = std::move(f), id, epoch = epoch_](auto&&... answer) {
      if (!self || self->epoch_ != epoch) return;
      self->bounded_.erase(id);
      f(*self, std::forward<decltype(answer)>(answer)...);
      self->StopDeadlineIfIdle();
    });
  } catch (...) {
    bounded_.erase(id);
    StopDeadlineIfIdle();
    throw;
  }
}

void RegisterCloudComponents(ComponentRegistry& registry);

}  // namespace earwise
