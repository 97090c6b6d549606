/*
 * Lets a test play sign-in and sync step by step with no network. The code under test is given
 * `cloud`, whose pointers lead to the nested fakes. Most asynchronous calls on a fake record their
 * arguments and park a named closure through Hold, and Release later moves that closure to the
 * attached queue. The outcome fields are read when the closure runs, not when the call was made,
 * so a test may still change them while a call is held.
 */
#pragma once
// Stand-ins for the sign-in providers, the authentication service and the
// database, for the unit tests of sign-in and sync. Each completion is held
// until the test releases it, and then goes through the scene's main-thread
// queue as a real one does.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloud.h"
#include "platform/services.h"

namespace earwise::test {

// Held and posted closures capture raw pointers to the fakes inside this object, so it has to
// outlive whatever is still waiting in the queue.
class FakeCloud {
 public:
  // Completions waiting for the test, oldest first.
  struct Pending {
    // Matched by prefix: "read " finds the oldest read of any path, and "read scoredata/u1" would
    // also find "read scoredata/u10".
    std::string
        what;  // "google.silent", "google.interactive", "auth", "read scoredata/u1", "facebook.login", "picture"
    std::function<void()> complete;
  };

  class Google : public GoogleSignInClient {
   public:
    explicit Google(FakeCloud& c) : c_(c) {}
    void Configure(const std::string& id) override {
      if (c_.googleConfigureThrows) throw std::runtime_error("no client");
      configuredWith = id;
    }
    void SignInSilently(Completion done) override {
      // Thrown before Hold, so nothing is pending afterwards and `done` is not called.
      if (c_.silentThrows) throw std::runtime_error("silent sign-in cannot start");
      c_.Hold("google.silent", [this, done] { done(c_.silentResult); });
    }
    void SignIn(Completion done) override {
      // `cancelled` is looked at when the closure runs, so a Cancel that comes after the release
      // but before the queue runs still turns the answer into Cancelled.
      c_.Hold("google.interactive", [this, done] {
        done(cancelled ? Result{SignInOutcome::Cancelled, "", ""} : c_.interactiveResult);
      });
    }
    // The wait given up: the held sign-in answers at once, as cancelled.
    void Cancel() override {
      cancelled = true;
      c_.Release("google.interactive");
    }
    std::string configuredWith;
    bool cancelled = false;

   private:
    FakeCloud& c_;
  };

  class Facebook : public FacebookLoginClient {
   public:
    explicit Facebook(FakeCloud& c) : c_(c) {}
    void Init(InitCompletion onInit, HideHandler onHide) override {
      hide = std::move(onHide);
      c_.Hold("facebook.init", [this, onInit] {
        // Set before the callback, so that IsInitialized already answers true inside it.
        initialized = true;
        onInit();
      });
    }
    bool IsInitialized() const override { return initialized; }
    void ActivateApp() override { ++activations; }
    void RefreshCurrentAccessToken() override {}
    bool IsLoggedIn() const override { return loggedIn; }
    std::string CurrentAccessToken() const override { return loggedIn ? "fb-token" : ""; }
    void LogInWithReadPermissions(const std::vector<std::string>& p, LoginCompletion done) override {
      permissions = p;
      // Runs inside the call itself, while hide(true) waits for the release. The handler is empty
      // until Init has been called, hence the check.
      if (hide) hide(false);
      c_.Hold("facebook.login", [this, done] {
        // `done` carries no result, so the login state must be settled before it runs. A failed or
        // cancelled attempt also clears an earlier login.
        loggedIn = c_.facebookLoginSucceeds && !cancelled;
        if (hide) hide(true);
        done();
      });
    }
    void CancelLogin() override {
      cancelled = true;
      c_.Release("facebook.login");
    }
    bool cancelled = false;
    void SetPromptHandler(PromptHandler p) override { prompt = std::move(p); }
    PromptHandler prompt;
    bool initialized = false;
    bool loggedIn = false;
    int activations = 0;
    std::vector<std::string> permissions;
    HideHandler hide;

   private:
    FakeCloud& c_;
  };

  class Auth : public AuthService {
   public:
    explicit Auth(FakeCloud& c) : c_(c) {}
    void SignInWithCredential(const Credential& credential, Completion done) override {
      credentials.push_back(credential);
      c_.Hold("auth", [this, done] {
        // Updated before `done`, so the callback sees the new user through CurrentUser. Any other
        // outcome leaves the previous user in place.
        if (c_.authResult.outcome == SignInOutcome::Succeeded) current = c_.authResult.user;
        done(c_.authResult);
      });
    }
    std::optional<AuthUser> CurrentUser() const override { return current; }
    // A held "auth" is left alone: if it is released after this and succeeds, `current` is set
    // again.
    void SignOut() override {
      ++signOuts;
      current.reset();
    }
    std::vector<Credential> credentials;
    std::optional<AuthUser> current;
    int signOuts = 0;

   private:
    FakeCloud& c_;
  };

  class Database : public CloudDatabase {
   public:
    explicit Database(FakeCloud& c) : c_(c) {}
    bool SetAddress(const std::string& url) override {
      address = url;
      // An empty address is refused but still recorded.
      return !url.empty();
    }
    void Read(const std::string& path, ReadCompletion done) override {
      reads.push_back(path);
      // The node is looked up on completion, so a Write made while the read is held is seen by it.
      // `failReads` wins over a stored node.
      c_.Hold("read " + path, [this, path, done] {
        if (failReads) return done(ReadOutcome::Failed, "");
        auto it = nodes.find(path);
        if (it == nodes.end()) done(ReadOutcome::Nothing, "");
        else done(ReadOutcome::Value, it->second);
      });
    }
    // Takes effect at once, with nothing held. Two writes to one path leave two entries in
    // `writes` but only the later JSON in `nodes`.
    void Write(const std::string& path, const std::string& json) override {
      writes.emplace_back(path, json);
      nodes[path] = json;
    }
    std::string address;
    std::map<std::string, std::string> nodes;
    std::vector<std::string> reads;
    std::vector<std::pair<std::string, std::string>> writes;
    bool failReads = false;

   private:
    FakeCloud& c_;
  };

  class Pictures : public PictureFetcher {
   public:
    explicit Pictures(FakeCloud& c) : c_(c) {}
    void Fetch(const std::string& url, Completion done) override {
      urls.push_back(url);
      c_.Hold("picture", [this, done] { done(c_.picture); });
    }
    std::vector<std::string> urls;

   private:
    FakeCloud& c_;
  };

  // A copy's fakes would still refer to the original, and its `cloud` would point at the
  // original's fakes.
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;
  // The fakes are built before `queue` and `pending`, so their constructors may only store the
  // reference.
  FakeCloud() : google(*this), facebook(*this), auth(*this), database(*this), pictures(*this) {
    cloud.google = &google;
    cloud.facebook = &facebook;
    cloud.auth = &auth;
    cloud.database = &database;
    cloud.pictures = &pictures;
    cloud.webClientId = "web-client";
    cloud.databaseUrl = "https://sync.test";
    cloud.available = true;
    cloud.attachMainThread = [this](MainThreadQueue* q) { queue = q; };
  }

  // Releases the oldest held completion whose name starts with `what`;
  // false when there is none. It runs on the next frame.
  bool Release(const std::string& what) {
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (it->what.rfind(what, 0) != 0) continue;
      // Moved out first, because the erase destroys the entry and invalidates the iterator.
      auto complete = std::move(it->complete);
      pending.erase(it);
      // With no queue attached the completion is dropped, yet the entry is gone and the result is
      // still true.
      if (queue) queue->Post(std::move(complete));
      return true;
    }
    return false;
  }
  // Releases everything held now and whatever that leads to, frame by frame.
  bool Holds(const std::string& what) const {
    // Only looks, with the same prefix match as Release; nothing is released or removed.
    for (const auto& p : pending)
      if (p.what.rfind(what, 0) == 0) return true;
    return false;
  }

  void Hold(std::string what, std::function<void()> complete) {
    pending.push_back({std::move(what), std::move(complete)});
  }

  Cloud cloud;
  Google google;
  Facebook facebook;
  Auth auth;
  Database database;
  Pictures pictures;
  // Not owned; null until attachMainThread is called, and again if it is called with null.
  MainThreadQueue* queue = nullptr;
  std::deque<Pending> pending;

  // These two flags act during the call itself, unlike the results below, which are read on
  // completion.
  bool googleConfigureThrows = false;
  bool silentThrows = false;
  GoogleSignInClient::Result silentResult{SignInOutcome::Succeeded, "google-id-token", ""};
  // Differs from the silent default only in its nonce, which shows a test which of the two
  // sign-ins supplied the token.
  GoogleSignInClient::Result interactiveResult{SignInOutcome::Succeeded, "google-id-token", "nonce-1"};
  AuthService::Result authResult{SignInOutcome::Succeeded, {"Ann", "u1", "https://pictures.test/ann.png"}, ""};
  bool facebookLoginSucceeds = true;
  std::optional<FetchedPicture> picture = FetchedPicture{"Vevorer/2", 96, 96};
};

}  // namespace earwise::test
