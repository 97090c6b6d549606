// A bare name the host finds only through the demo's include folder.
#include "demo_piece.h"
