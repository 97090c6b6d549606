#include <curl/curl.h>
#include "ui/color_helper.h"
