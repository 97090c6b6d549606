#pragma once

#include "platform/component.h"
#include "platform/ref.h"
#include "platform/registry.h"

namespace earwise {

class ComponentRegistry;

inline constexpr const char* kLoginVersionKey = "LoginVersion";
// The sign-in scheme this app version uses.
inline constexpr const char* kLoginVersion = "4.0";

// The sign-in controller on the home screen's object. Until the providers
// are wired in, it does only what needs none of them: it marks the device
// as being on the current sign-in scheme. It never marks anyone signed in
// ("FireBaseToken"), so every save stays local.
class FireBaseManager : public Component {
 public:
  static inline Ref<FireBaseManager> instance;

  static void Describe(ClassBuilder<FireBaseManager>& c);

  // Interactive sign-in; there is no provider to ask yet, so nothing happens.
  void LoginWithGoogle();
  void LoginWithFacebook();
  // Silent sign-in for a device that signed in before.
  void RestoreGoogleLogin();

 protected:
  void OnCreate() override;
};

void RegisterCloudComponents(ComponentRegistry& registry);

}  // namespace earwise
