#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace earwise {

class MainThreadQueue;

// The outside services of sign-in and sync as the app sees them. Hosts
// implement them (host/net/ on the desktop, fakes in unit tests). Every
// completion is called on the main thread, between frames, and may come
// after the caller has gone: callers guard what they capture.

enum class SignInOutcome { Succeeded, Cancelled, Failed };

// The Google sign-in client: an ID token for the app's OAuth client.
class GoogleSignInClient {
 public:
  struct Result {
    SignInOutcome outcome = SignInOutcome::Failed;
    std::string idToken;
    // The nonce the interactive sign-in asked the token to carry; the
    // authentication service checks it. Empty after a silent sign-in.
    std::string nonce;
  };
  using Completion = std::function<void(const Result&)>;

  virtual ~GoogleSignInClient() = default;
  // Throws std::runtime_error when the client cannot be set up (no client ID).
  virtual void Configure(const std::string& webClientId) = 0;
  // Without the user: from what an earlier sign-in on this device left.
  virtual void SignInSilently(Completion done) = 0;
  // With the user, in the provider's own page.
  virtual void SignIn(Completion done) = 0;
  // Gives up the interactive sign-in that waits on the user; it completes
  // as cancelled.
  virtual void Cancel() {}
};

// The Facebook login client.
class FacebookLoginClient {
 public:
  using InitCompletion = std::function<void()>;
  // false while the provider's page covers the app, true once it is back.
  using HideHandler = std::function<void(bool isGameShown)>;
  using LoginCompletion = std::function<void()>;

  virtual ~FacebookLoginClient() = default;
  virtual void Init(InitCompletion onInit, HideHandler onHide) = 0;
  virtual bool IsInitialized() const = 0;
  virtual void ActivateApp() = 0;
  virtual void RefreshCurrentAccessToken() = 0;
  virtual bool IsLoggedIn() const = 0;
  virtual std::string CurrentAccessToken() const = 0;
  // An interactive login; afterwards IsLoggedIn says whether it worked.
  virtual void LogInWithReadPermissions(const std::vector<std::string>& permissions, LoginCompletion done) = 0;
  // Lines for the user while a login waits on them (a code to confirm on
  // the provider's page); an empty line clears it.
  using PromptHandler = std::function<void(const std::string& line)>;
  virtual void SetPromptHandler(PromptHandler /*onPrompt*/) {}
  // Gives up the interactive login that waits on the user; it completes
  // without a user.
  virtual void CancelLogin() {}
};

struct Credential {
  std::string provider;  // "google" or "facebook"
  std::string token;     // the provider's ID token or access token
  std::string nonce;     // what a Google ID token must carry; may be empty
};

struct AuthUser {
  std::string displayName;
  std::string userId;
  std::string photoUrl;
};

// The user-authentication service: turns a provider's credential into a
// signed-in user of our own.
class AuthService {
 public:
  struct Result {
    SignInOutcome outcome = SignInOutcome::Failed;
    AuthUser user;
    std::string error;  // for the log; never holds a token
  };
  using Completion = std::function<void(const Result&)>;

  virtual ~AuthService() = default;
  virtual void SignInWithCredential(const Credential& credential, Completion done) = 0;
  // The user signed in during this run, if any.
  virtual std::optional<AuthUser> CurrentUser() const = 0;
  // Ends the current session, here and at the service; started and not
  // awaited. CurrentUser is empty afterwards.
  virtual void SignOut() {}
};

// The JSON database: nodes addressed by path ("scoredata/<user ID>").
class CloudDatabase {
 public:
  enum class ReadOutcome { Value, Nothing, Failed };
  using ReadCompletion = std::function<void(ReadOutcome, const std::string& json)>;

  virtual ~CloudDatabase() = default;
  // Points the client at the database; false when the address is unusable.
  virtual bool SetAddress(const std::string& url) = 0;
  virtual void Read(const std::string& path, ReadCompletion done) = 0;
  // Started and not awaited.
  virtual void Write(const std::string& path, const std::string& json) = 0;
};

// A picture fetched by URL, made showable: a picture path the views accept.
struct FetchedPicture {
  std::string picture;
  int width = 0;
  int height = 0;
};

class PictureFetcher {
 public:
  using Completion = std::function<void(std::optional<FetchedPicture>)>;
  virtual ~PictureFetcher() = default;
  virtual void Fetch(const std::string& url, Completion done) = 0;
};

// Everything sign-in needs, with its settings. A host without a server
// leaves `available` false and says why in `unavailableReason`.
struct Cloud {
  GoogleSignInClient* google = nullptr;
  FacebookLoginClient* facebook = nullptr;
  AuthService* auth = nullptr;
  CloudDatabase* database = nullptr;
  PictureFetcher* pictures = nullptr;
  std::string webClientId;  // the OAuth client the ID tokens are asked for
  std::string databaseUrl;  // the sync server
  bool available = false;
  std::string unavailableReason;
  // Seconds a restore, or a sign-in once the user has answered, may take as
  // a whole (every request and read after the user): past it the attempt
  // ends as a failed one, and its late answers change nothing.
  double attemptDeadline = 6;
  // The host hands over the queue of each scene it makes, and null before
  // that scene goes; completions are posted there.
  std::function<void(MainThreadQueue*)> attachMainThread;
};

// Tells a host's cloud which queue completions go to.
inline void AttachCloudTo(Cloud* cloud, MainThreadQueue* queue) {
  if (cloud && cloud->attachMainThread) cloud->attachMainThread(queue);
}

}  // namespace earwise
