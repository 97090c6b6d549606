#pragma once

namespace earwise {

// Lets sign-in and sync reach the intro, the home screen and the statistics
// screen through their `instance` fields.
void InstallScreenSyncViews();

}  // namespace earwise
