// The host may use SQLite and the platform.
#include <sqlite3.h>
#include "platform/store.h"
