#include <sqlite3.h>
#include "core/records.h"
#  include "screens/lesson/lesson_manager.h"
