#include "ui/exam_manager.h"
