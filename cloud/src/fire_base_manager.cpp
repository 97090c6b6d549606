#include "cloud/fire_base_manager.h"

#include "core/data_manager.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/view.h"

namespace earwise {

void FireBaseManager::Describe(ClassBuilder<FireBaseManager>& c) {
  c.Operation("LoginWithGoogle", &FireBaseManager::LoginWithGoogle)
      .Operation("LoginWithFacebook", &FireBaseManager::LoginWithFacebook)
      .Operation("RestoreGoogleLogin", &FireBaseManager::RestoreGoogleLogin);
}

void RegisterCloudComponents(ComponentRegistry& registry) {
  registry.Register<FireBaseManager>("FireBaseManager");
}

void FireBaseManager::OnCreate() {
  if (instance && instance.get() != this) {
    scene().Destroy(&view());
    return;
  }
  instance = this;
  RestoreGoogleLogin();
  if (!store().HasKey(kLoginVersionKey)) store().SetString(kLoginVersionKey, kLoginVersion);
}

void FireBaseManager::RestoreGoogleLogin() {
  // A device that never signed in has nothing to restore. One that did
  // needs the Google client, which this build does not have yet: the
  // restore is left out rather than faked.
  if (!store().HasKey(kFireBaseTokenKey)) return;
  log().Info("Sign-in restore skipped: no sign-in provider in this build");
}

void FireBaseManager::LoginWithGoogle() { log().Info("Google sign-in is not available in this build"); }

void FireBaseManager::LoginWithFacebook() { log().Info("Facebook sign-in is not available in this build"); }

}  // namespace earwise
