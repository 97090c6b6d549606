#pragma once

// Who owns what across threads, said in the code so that clang checks it
// (-Wthread-safety): a field marked EARWISE_GUARDED_BY(m) is read or written
// only while m is held, a function marked EARWISE_REQUIRES(m) is called only
// with m held, EARWISE_EXCLUDES(m) only without it. Other compilers see
// plain code.
//
// std::mutex carries no such marks in libstdc++, hence the small Mutex and
// MutexLock here; they cost nothing over the standard ones they wrap.
//
// State that needs no lock because one thread alone touches it (the audio
// thread's voices, the outputs' bookkeeping on the thread that owns them) is
// marked with a ThreadRole instead, and a thread that must never wait (the
// audio thread while it mixes) runs inside a LockFreeStretch, where Mutex
// refuses to be locked.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#if defined(__clang__)
#define EARWISE_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define EARWISE_THREAD_ATTRIBUTE(x)
#endif

#define EARWISE_CAPABILITY(name) EARWISE_THREAD_ATTRIBUTE(capability(name))
#define EARWISE_SCOPED_CAPABILITY EARWISE_THREAD_ATTRIBUTE(scoped_lockable)
#define EARWISE_GUARDED_BY(m) EARWISE_THREAD_ATTRIBUTE(guarded_by(m))
#define EARWISE_PT_GUARDED_BY(m) EARWISE_THREAD_ATTRIBUTE(pt_guarded_by(m))
#define EARWISE_REQUIRES(...) EARWISE_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EARWISE_ACQUIRE(...) EARWISE_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define EARWISE_RELEASE(...) EARWISE_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define EARWISE_TRY_ACQUIRE(...) EARWISE_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define EARWISE_EXCLUDES(...) EARWISE_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define EARWISE_ASSERT_CAPABILITY(...) EARWISE_THREAD_ATTRIBUTE(assert_capability(__VA_ARGS__))
#define EARWISE_RETURN_CAPABILITY(m) EARWISE_THREAD_ATTRIBUTE(lock_returned(m))
#define EARWISE_NO_THREAD_SAFETY_ANALYSIS EARWISE_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace earwise {

// A stretch of code on a thread that must never wait for another one: the
// audio thread while it mixes, where a lock held elsewhere for a moment is a
// gap in the sound. Stretches nest. Taking a Mutex inside one stops the
// process with a message, in every build, so that a lock added to such code
// fails the first test that runs it instead of crackling now and then.
class LockFreeStretch {
 public:
  LockFreeStretch() : outer_(active_) { active_ = true; }
  ~LockFreeStretch() { active_ = outer_; }
  LockFreeStretch(const LockFreeStretch&) = delete;
  LockFreeStretch& operator=(const LockFreeStretch&) = delete;

  // True on this thread while inside a stretch.
  static bool Active() { return active_; }
  // Called before anything that may wait for another thread.
  static void RefuseToWait(const char* what) {
    if (!active_) return;
    std::fprintf(stderr, "earwise: %s on a thread that must not wait for another one\n", what);
    std::abort();
  }

 private:
  static inline thread_local constinit bool active_ = false;
  bool outer_;
};

// A role one thread plays at a time: the audio thread, or the thread that
// owns the audio outputs. State that only the thread in a role touches is
// marked EARWISE_GUARDED_BY(role); code running in the role says so with
// Assume() before it touches that state, so the analysis refuses the state
// to any function that has not. Nothing happens at run time: the role is
// what the code promises, which ThreadSanitizer checks in the tests.
class EARWISE_CAPABILITY("role") ThreadRole {
 public:
  void Assume() const EARWISE_ASSERT_CAPABILITY(this) {}
};

// A std::mutex that the analysis knows as a lock.
class EARWISE_CAPABILITY("mutex") Mutex {
 public:
  void lock() EARWISE_ACQUIRE() {
    LockFreeStretch::RefuseToWait("a lock");
    mutex_.lock();
  }
  void unlock() EARWISE_RELEASE() { mutex_.unlock(); }
  bool try_lock() EARWISE_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope; it may let go and take it again in between,
// and wait on a condition variable with it.
class EARWISE_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) EARWISE_ACQUIRE(mutex) : lock_(Refused(mutex.mutex_)) {}
  ~MutexLock() EARWISE_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() EARWISE_RELEASE() { lock_.unlock(); }
  void Lock() EARWISE_ACQUIRE() {
    LockFreeStretch::RefuseToWait("a lock");
    lock_.lock();
  }

  // Waits until `done()` holds; the mutex is let go while waiting and held
  // whenever `done` runs, which the analysis cannot see through the
  // standard library, so `done` is checked as if it ran here.
  template <class Done>
  void Wait(std::condition_variable& wake, Done done) EARWISE_NO_THREAD_SAFETY_ANALYSIS {
    LockFreeStretch::RefuseToWait("a wait on a condition");
    wake.wait(lock_, done);
  }
  // The same for at most `timeout`; true when `done()` holds at the end.
  template <class Rep, class Period, class Done>
  bool WaitFor(std::condition_variable& wake, std::chrono::duration<Rep, Period> timeout,
               Done done) EARWISE_NO_THREAD_SAFETY_ANALYSIS {
    LockFreeStretch::RefuseToWait("a wait on a condition");
    return wake.wait_for(lock_, timeout, done);
  }

 private:
  static std::mutex& Refused(std::mutex& mutex) {
    LockFreeStretch::RefuseToWait("a lock");
    return mutex;
  }

  std::unique_lock<std::mutex> lock_;
};

}  // namespace earwise
