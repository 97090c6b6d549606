// The app picks a host.
#include "host/desktop/desktop_host.h"
#include "screens/home/main_manager.h"
