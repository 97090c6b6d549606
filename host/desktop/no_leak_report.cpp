// Linked into the programs of the test build that start SDL: the app and the
// suites that draw. SDL and the system libraries it loads keep helper threads
// and caches alive until exit, and the leak checker's tracer can crash while
// they wind down; these programs keep the address and undefined-behaviour
// checks but skip the exit-time leak report.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
