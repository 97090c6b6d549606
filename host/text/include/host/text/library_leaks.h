#pragma once

// SDL's video start-up, its first present to a window and fontconfig keep
// allocations that they never free (driver probing, the window's frame
// buffer bookkeeping, the font cache). Under the
// leak checker of the sanitized build those would drown out real leaks of
// ours, so the calls into them are made with leak reporting paused.
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
namespace earwise {
using LibraryAllocations = __lsan::ScopedDisabler;
}
#else
namespace earwise {
// Nothing to pause; the constructor keeps the guard from reading as an
// unused variable where it does nothing.
struct LibraryAllocations {
  LibraryAllocations() {}
};
}  // namespace earwise
#endif
