#pragma once

#include <string>

namespace earwise {

// Lets sign-in and sync reach the intro, the home screen and the statistics
// screen through their `instance` fields.
void InstallScreenSyncViews();

// What a sign-in button of the intro, the tour or the statistics screen
// does: signs in with `provider` ("google", "facebook"), or, while a
// sign-in with it waits on the user in the browser, cancels that one.
void PressSignInButton(const std::string& provider);

}  // namespace earwise
