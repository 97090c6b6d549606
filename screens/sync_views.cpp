#include "screens/sync_views.h"

#include <string>

#include "cloud/fire_base_manager.h"
#include "core/cloud_sync.h"
#include "platform/cloud.h"
#include "platform/scene.h"
#include "platform/view.h"
#include "screens/home/intro_manager.h"
#include "screens/home/main_manager.h"
#include "screens/screen_views.h"
#include "screens/statistics/profile_manager.h"

namespace earwise {

namespace {

void SetText(View* view, const std::string& text) {
  if (view && view->label) view->label->text = text;
}

// Texts this screen code changes, with what the template had, so that
// clearing a note gives the template's label back. A note is longer than
// the line it replaces, so it is set smaller, plain, and may wrap.
class NoteLabel {
 public:
  void Show(View* label, const std::string& text, float fontSize) {
    if (!label || !label->label) return;
    if (label != shown_.get()) {
      shown_ = label;
      original_ = *label->label;
    }
    label->label->text = text;
    label->label->fontSize = fontSize;
    label->label->bold = false;
    label->label->wrap = true;
  }
  // Only the text changes; the label keeps its look.
  void Relabel(View* label, const std::string& text) {
    if (!label || !label->label) return;
    if (label != shown_.get()) {
      Clear();
      shown_ = label;
      original_ = *label->label;
    }
    label->label->text = text;
  }
  void Clear() {
    if (View* label = shown_.get(); label && label->label) *label->label = original_;
    shown_.reset();
  }

 private:
  Ref<View> shown_;
  Label original_;
};

// Sizes that fit the statistics screen's notes in their boxes.
constexpr float kLoadingNoteSize = 26;
constexpr float kSignInRowNoteSize = 28;

class ScreenSyncViews : public SyncViews {
 public:
  void AfterLogin() override {
    if (IntroManager* intro = IntroManager::instance.get()) intro->AfterLogin();
  }
  void DestroyIntro(double delaySeconds) override {
    if (IntroManager* intro = IntroManager::instance.get()) intro->scene().Destroy(&intro->view(), delaySeconds);
  }
  void ShowStatisticsLoading(bool shown) override {
    if (ProfileManager* profile = ProfileManager::instance.get(); profile && profile->loadingPanel)
      profile->loadingPanel->SetActive(shown);
  }
  void UpdatePlayerName(const std::string& name) override {
    if (ProfileManager* profile = ProfileManager::instance.get()) profile->UpdatePlayerName(name);
  }
  void ShowPlayerImage(const FetchedPicture& picture) override {
    ProfileManager* profile = ProfileManager::instance.get();
    if (!profile || !profile->playerImage || !profile->playerImage->image) return;
    profile->playerImage->image->picture = picture.picture;
    profile->playerImage->image->naturalSize = {static_cast<float>(picture.width), static_cast<float>(picture.height)};
  }
  void UpdateStarPanelFromCloud() override {
    if (auto home = MainManager::Instance()) home->UpdateStarPanelFromCloud();
  }
  void UpdateStarChordPanelFromCloud() override {
    if (auto home = MainManager::Instance()) home->UpdateStarChordPanelFromCloud();
  }
  bool UpdateProfileDataFromCloud() override {
    ProfileManager* profile = ProfileManager::instance.get();
    if (profile) profile->UpdateProfileDataFromCloud();
    return profile != nullptr;
  }
  bool UpdateProfileChordDataFromCloud() override {
    ProfileManager* profile = ProfileManager::instance.get();
    if (profile) profile->UpdateProfileChordDataFromCloud();
    return profile != nullptr;
  }
  // The intro says it on its sign-in card, the statistics screen where the
  // player's name goes.
  void SignInUnavailable(const std::string& reason) override {
    if (IntroManager* intro = IntroManager::instance.get())
      ShowOnSignInCard(*intro, reason + ". Your stars stay safe on this device.");
    // The buttons could only fail again on this screen, and the line needs
    // their room.
    if (ProfileManager* profile = ProfileManager::instance.get()) {
      if (profile->loginGroup) profile->loginGroup->SetActive(false);
      SetText(profile->loginNameText.get(), reason);
      if (View* name = profile->loginNameText.get(); name && name->label) name->label->fontSize = kSignInRowNoteSize;
    }
  }
  // The button of the provider that waits says so; on the statistics
  // screen the loading panel, which covers its buttons, has its own.
  void ShowSignInCancel(const std::string& provider) override {
    cancelLabel_.Clear();
    if (IntroManager* intro = IntroManager::instance.get(); intro && !provider.empty()) {
      const char* text = provider == "facebook" ? "FacebookLoginButtonText" : "GoogleLoginButtonText";
      if (View* label = intro->view().FindDescendant(text); label && label->label)
        cancelLabel_.Relabel(label, "Cancel sign-in");
    }
    if (ProfileManager* profile = ProfileManager::instance.get())
      if (View* cancel = profile->view().FindDescendant("LoadingCancelButton")) cancel->SetActive(!provider.empty());
  }
  void UpdateSignInState() override {
    if (ProfileManager* profile = ProfileManager::instance.get()) profile->ShowSignInState();
    if (IntroManager* intro = IntroManager::instance.get()) intro->ShowSignInState();
  }
  void ShowSignInPrompt(const std::string& line) override {
    if (line.empty()) {
      if (IntroManager* intro = IntroManager::instance.get()) HideNotice(*intro);
      statisticsNote_.Clear();
      return;
    }
    if (IntroManager* intro = IntroManager::instance.get()) ShowOnSignInCard(*intro, line);
    if (ProfileManager* profile = ProfileManager::instance.get())
      if (profile->loadingPanel)
        if (View* text = profile->loadingPanel->FindDescendant("LoadingText"))
          statisticsNote_.Show(text, "Signing in\xE2\x80\xA6\n" + line, kLoadingNoteSize);
  }

 private:
  // The card's notice takes the place of its text while it shows.
  static void ShowOnSignInCard(IntroManager& intro, const std::string& text) {
    View* notice = intro.view().FindDescendant("SignInNotice");
    if (!notice || !notice->label) return;
    notice->label->text = text;
    notice->SetActive(true);
    if (View* body = notice->parent()->Find("Body")) body->SetActive(false);
  }
  static void HideNotice(IntroManager& intro) {
    View* notice = intro.view().FindDescendant("SignInNotice");
    if (!notice || !notice->activeSelf()) return;
    notice->SetActive(false);
    if (View* body = notice->parent()->Find("Body")) body->SetActive(true);
  }

  NoteLabel statisticsNote_;
  NoteLabel cancelLabel_;
};

ScreenSyncViews screenViews;

}  // namespace

void InstallScreenSyncViews() { SetSyncViews(&screenViews); }

void PressSignInButton(const std::string& provider) {
  auto home = MainManager::Instance();
  FireBaseManager* login = home ? home->login.get() : nullptr;
  if (!login) return;
  if (login->WaitingFor() == provider) login->CancelSignIn();
  else if (provider == "facebook") login->LoginWithFacebook();
  else login->LoginWithGoogle();
}

}  // namespace earwise
