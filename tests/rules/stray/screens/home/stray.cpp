// A screen that reaches past its layer three ways.
#include <SDL.h>
#include "app/start_scene.h"
#include "host/store/sqlite_store.h"
#include "platform/view.h"
