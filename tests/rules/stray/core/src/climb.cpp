// Spelt as a relative path, the include still lands in screens/.
#include "../../screens/home/main_manager.h"
// A relative path that stays in the layer is fine.
#include "../include/core/records.h"
