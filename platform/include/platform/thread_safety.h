#pragma once

// Who owns what across threads, said in the code so that clang checks it
// (-Wthread-safety): a field marked EARWISE_GUARDED_BY(m) is read or written
// only while m is held, a function marked EARWISE_REQUIRES(m) is called only
// with m held, EARWISE_EXCLUDES(m) only without it. Other compilers see
// plain code.
//
// std::mutex carries no such marks in libstdc++, hence the small Mutex and
// MutexLock here; they cost nothing over the standard ones they wrap.

#include <chrono>
#include <condition_variable>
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
#define EARWISE_RETURN_CAPABILITY(m) EARWISE_THREAD_ATTRIBUTE(lock_returned(m))
#define EARWISE_NO_THREAD_SAFETY_ANALYSIS EARWISE_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace earwise {

// A std::mutex that the analysis knows as a lock.
class EARWISE_CAPABILITY("mutex") Mutex {
 public:
  void lock() EARWISE_ACQUIRE() { mutex_.lock(); }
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
  explicit MutexLock(Mutex& mutex) EARWISE_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() EARWISE_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() EARWISE_RELEASE() { lock_.unlock(); }
  void Lock() EARWISE_ACQUIRE() { lock_.lock(); }

  // Waits until `done()` holds; the mutex is let go while waiting and held
  // whenever `done` runs, which the analysis cannot see through the
  // standard library, so `done` is checked as if it ran here.
  template <class Done>
  void Wait(std::condition_variable& wake, Done done) EARWISE_NO_THREAD_SAFETY_ANALYSIS {
    wake.wait(lock_, done);
  }
  // The same for at most `timeout`; true when `done()` holds at the end.
  template <class Rep, class Period, class Done>
  bool WaitFor(std::condition_variable& wake, std::chrono::duration<Rep, Period> timeout,
               Done done) EARWISE_NO_THREAD_SAFETY_ANALYSIS {
    return wake.wait_for(lock_, timeout, done);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace earwise
