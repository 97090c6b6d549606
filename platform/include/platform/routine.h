#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

namespace earwise {

class Scene;

// A timed routine: a coroutine that can wait scaled seconds or one frame.
//
//   Routine Pulse() {
//     image.color = red;
//     co_await WaitSeconds{0.5};
//     image.color = grey;
//   }
//   StartRoutine(Pulse());
//
// The body runs at once up to its first wait; after that it is resumed by the
// scene after the frame updates. A routine belongs to the component that
// started it and is destroyed with it.
class Routine {
 public:
  struct promise_type {
    Scene* scene = nullptr;
    double wakeTime = 0;          // scaled seconds; resumes once the clock reaches it
    int64_t wakeFrame = -1;       // resumes on the first frame after this one
    int64_t suspendedFrame = -1;  // never resumes in the frame it began to wait
    std::exception_ptr error;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }

  Handle release() { return std::exchange(handle_, {}); }

 private:
  Handle handle_;
};

// Waits this many seconds of scaled time (a time scale of 0 holds it).
struct WaitSeconds {
  double seconds = 0;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

// Waits until the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

// Identifies a started routine so it can be stopped. 0 is never used.
using RoutineId = uint64_t;

}  // namespace earwise
