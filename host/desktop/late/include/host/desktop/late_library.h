#pragma once

#include <dlfcn.h>

#include <future>
#include <mutex>
#include <string>

namespace earwise {

// A shared library the app opens when it first needs it, on a thread of its
// own, instead of linking it: a library linked is loaded and relocated
// with everything it links, before main, whether the run needs it or not.
// The functions the app calls stand in for the library's (see
// mixer_library.cpp, image_library.cpp) and look theirs up here.
class LateLibrary {
 public:
  explicit LateLibrary(const char* soname) : soname_(soname) {}
  LateLibrary(const LateLibrary&) = delete;
  LateLibrary& operator=(const LateLibrary&) = delete;

  // Starts opening it, once; the first look-up otherwise does.
  void OpenSoon() {
    std::call_once(started_, [this] {
      opened_ = std::async(std::launch::async, [this] {
                  // Kept open for the life of the process, as a linked library
                  // would be; its own libraries stay out of the global namespace.
                  void* handle = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
                  if (!handle) {
                    const char* why = dlerror();
                    error_ = why ? why : std::string("cannot open ") + soname_;
                  }
                  return handle;
                }).share();
    });
  }
  // Waits for it; null when it could not be opened (see error()).
  void* handle() {
    OpenSoon();
    return opened_.get();
  }
  const std::string& error() {
    handle();
    return error_;
  }
  // The function `name` of the library, or null.
  template <typename F>
  F Find(const char* name) {
    void* h = handle();
    return h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
  }

 private:
  const char* soname_;
  std::once_flag started_;
  std::shared_future<void*> opened_;
  std::string error_;  // set before opened_ is ready
};

}  // namespace earwise
