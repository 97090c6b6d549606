#pragma once

#include <string>

namespace earwise {

struct FetchedPicture;

// What the records need of the sign-in controller, which lives a layer
// above them.
class CloudLink {
 public:
  virtual ~CloudLink() = default;
  // The sign-in controller exists and its authentication client reports a
  // current user.
  virtual bool HasCurrentUser() const = 0;
  // Sets the node `node`/`userId` through the database's root reference;
  // nothing while that reference has not been taken.
  virtual void WriteNode(const std::string& node, const std::string& userId, const std::string& json) = 0;
};

// The screens that sign-in and sync report to. Each call does nothing when
// its screen is not open. The screens layer provides the real one; until it
// does (and in tests of the records alone) every call is a no-op.
class SyncViews {
 public:
  virtual ~SyncViews() = default;
  // Tells an open intro that the sign-in attempt is over.
  virtual void AfterLogin() {}
  // Destroys an open start-up intro after `delaySeconds`.
  virtual void DestroyIntro(double /*delaySeconds*/) {}
  // The statistics screen's loading panel.
  virtual void ShowStatisticsLoading(bool /*shown*/) {}
  virtual void UpdatePlayerName(const std::string& /*name*/) {}
  virtual void ShowPlayerImage(const FetchedPicture& /*picture*/) {}
  virtual void UpdateStarPanelFromCloud() {}
  virtual void UpdateStarChordPanelFromCloud() {}
  // Rebuild the statistics bars; false when the screen is not open.
  virtual bool UpdateProfileDataFromCloud() { return false; }
  virtual bool UpdateProfileChordDataFromCloud() { return false; }
  // A sign-in button was pressed but sign-in cannot work here; `reason`
  // is a short line for the user.
  virtual void SignInUnavailable(const std::string& /*reason*/) {}
  // A line for the user while a sign-in waits on them; empty clears it.
  virtual void ShowSignInPrompt(const std::string& /*line*/) {}
  // While an interactive sign-in with `provider` ("google", "facebook")
  // waits on the user in the browser, the screen that started it offers to
  // cancel it; an empty provider takes the offer away.
  virtual void ShowSignInCancel(const std::string& /*provider*/) {}
  // A sign-in attempt has ended: the screens show the player's name when
  // signed in, and the ways to sign in when not.
  virtual void UpdateSignInState() {}
};

// The views in use (never null); `views` must outlive every scene.
SyncViews& CurrentSyncViews();
void SetSyncViews(SyncViews* views);

}  // namespace earwise
