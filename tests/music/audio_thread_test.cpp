// The audio thread takes no lock and waits for no one while it mixes, and
// playing a note takes no lock on the thread that plays it.
//
// This binary puts itself in front of the C library's locks and waits
// (mutexes, conditions, read-write locks, semaphores): every call is
// counted, by whether the calling thread is inside a LockFreeStretch (the
// mixer's, on the audio thread) and by whether it comes from a call the
// test watches on its own thread. std::mutex, std::condition_variable,
// SDL's mutexes and conditions and our Mutex all end up in these, so a lock
// or a wait added anywhere on the mixer's path is counted and fails the
// test, not only one taken through our own Mutex.
//
// Not under ThreadSanitizer, whose runtime stands in front of the same
// functions and must see every one of them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/desktop/sdl_mixer_audio.h"
#include "platform/thread_safety.h"
#include "samplegen/wav.h"

#if defined(__SANITIZE_THREAD__)
#define EARWISE_WATCH_LOCKS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define EARWISE_WATCH_LOCKS 0
#endif
#endif
#ifndef EARWISE_WATCH_LOCKS
#define EARWISE_WATCH_LOCKS 1
#endif

namespace {

std::atomic<int> locksInStretch{0};     // locks and waits inside a LockFreeStretch
std::atomic<int> postsInStretch{0};     // semaphore posts there: the mixer is seen at work
std::atomic<int> audioLocksOutside{0};  // by the audio thread outside its stretches (SDL's own)
std::atomic<int> watchedLocks{0};       // on the test's thread while it watches
std::atomic<pthread_t> audioThread{};
std::atomic<bool> audioThreadKnown{false};
thread_local bool watching = false;
std::atomic<const char*> firstInStretch{nullptr};

#if EARWISE_WATCH_LOCKS
void Count(const char* what) {
  if (earwise::LockFreeStretch::Active()) {
    const char* none = nullptr;
    firstInStretch.compare_exchange_strong(none, what);
    ++locksInStretch;
  } else if (watching) {
    ++watchedLocks;
  } else if (audioThreadKnown.load() && pthread_equal(pthread_self(), audioThread.load())) {
    ++audioLocksOutside;
  }
}

// What the calls would have reached without us.
template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
#endif

}  // namespace

#if EARWISE_WATCH_LOCKS
// Each counts its call, then goes on to what it stands in front of.
#define EARWISE_WATCHED(name, params, args)                \
  int name params {                                        \
    static const auto next = Next<decltype(&name)>(#name); \
    Count(#name);                                          \
    return next args;                                      \
  }
extern "C" {
EARWISE_WATCHED(pthread_mutex_lock, (pthread_mutex_t * m), (m))
EARWISE_WATCHED(pthread_mutex_trylock, (pthread_mutex_t * m), (m))
EARWISE_WATCHED(pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t))
EARWISE_WATCHED(pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
EARWISE_WATCHED(pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const timespec* t), (c, m, t))
EARWISE_WATCHED(pthread_cond_clockwait, (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const timespec* t),
                (c, m, k, t))
EARWISE_WATCHED(pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
EARWISE_WATCHED(pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
EARWISE_WATCHED(sem_wait, (sem_t * s), (s))
EARWISE_WATCHED(sem_timedwait, (sem_t * s, const timespec* t), (s, t))
EARWISE_WATCHED(sem_clockwait, (sem_t * s, clockid_t k, const timespec* t), (s, k, t))
// Not a wait: seen inside a stretch, it shows the watch saw the mixer at work.
int sem_post(sem_t* s) {
  static const auto next = Next<decltype(&sem_post)>("sem_post");
  if (earwise::LockFreeStretch::Active()) ++postsInStretch;
  return next(s);
}
}
#endif

namespace earwise {
namespace {

namespace fs = std::filesystem;

// Counts what the calls in `body`, on this thread, lock or wait for.
template <class Body>
int LocksIn(Body body) {
  const int before = watchedLocks.load();
  watching = true;
  body();
  watching = false;
  return watchedLocks.load() - before;
}

class AudioThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!EARWISE_WATCH_LOCKS) GTEST_SKIP() << "ThreadSanitizer owns the lock functions";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    root = fs::temp_directory_path() / ("earwise_audio_thread_" + std::to_string(::getpid()));
    std::vector<float> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<float>(0.3 * std::sin(static_cast<double>(i) * 0.06));
    for (const char* name : {"a", "b", "c"})
      samplegen::writeWav16(root / "Audio" / (std::string(name) + ".wav"), tone, 44100);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(AudioThreadTest, TheWatchCountsAStdMutexAndAConditionInsideAStretch) {
  const int before = locksInStretch.load();
  std::mutex mutex;
  std::condition_variable condition;
  {
    LockFreeStretch stretch;
    std::unique_lock lock(mutex);
    condition.wait_for(lock, std::chrono::microseconds(1));
  }
  EXPECT_GE(locksInStretch.load() - before, 2) << "a lock and a wait";
  locksInStretch = before;
  firstInStretch = nullptr;
}

// Every kind of work the mixer is given: notes started, restarted, stopped
// twice, turned down, overlapping on three outputs, a clip let go of while
// it rings, an output destroyed mid-note, rests and the note that ends one,
// a waiter on the mix, the hook set and taken away.
TEST_F(AudioThreadTest, TheMixTakesNoLockAndPlayingANoteTakesNoneEither) {
  Resources resources(root);
  SdlMixerAudio audio(resources);
  ASSERT_TRUE(audio.open());
  std::atomic<int> buffers{0};
  audio.SetPostMixHook([&](const float*, int) {
    if (!audioThreadKnown.load()) {
      audioThread = pthread_self();
      audioThreadKnown = true;
    }
    ++buffers;
  });
  std::vector<std::shared_ptr<AudioClip>> clips = {audio.LoadClip("Audio/a"), audio.LoadClip("Audio/b"),
                                                   audio.LoadClip("Audio/c")};
  audio.WaitUntilLoaded();  // a note whose clip is still being decoded waits for it, by design
  std::unique_ptr<AudioOutput> outputs[3] = {audio.CreateOutput(), audio.CreateOutput(), audio.CreateOutput()};
  auto mix = [&](double seconds) { ASSERT_TRUE(audio.WaitUntilMixed(audio.MixedSeconds() + seconds, 5.0)); };
  auto until = [](auto done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };

  int played = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(until([&] { return audio.Resting(); })) << "the mixer never rested";
    played += LocksIn([&] {
      for (int k = 0; k < 3; ++k) {
        outputs[k]->SetVolume(0.85f);
        outputs[k]->SetClip(clips[static_cast<size_t>(k)]);
        outputs[k]->Play();  // the first one wakes the mixer
        EXPECT_TRUE(outputs[k]->IsPlaying());
      }
    });
    mix(0.05);
    played += LocksIn([&] {
      outputs[0]->Play();  // again from the start: the ringing note fades
      outputs[0]->SetClip(clips[1]);
      outputs[0]->Play();  // stopped twice within one fade
      outputs[1]->SetVolume(0.3f);
      outputs[1]->SetClipGain(0.5f);
      outputs[2]->Stop();
      outputs[2]->Stop();
      EXPECT_FALSE(outputs[2]->IsPlaying());
    });
    mix(0.05);
    for (auto& output : outputs) output->Stop();
  }
  // A clip let go of while it rings, and an output destroyed mid-note.
  outputs[0]->SetClip(clips[2]);
  outputs[0]->Play();
  outputs[1]->SetClip(clips[0]);
  outputs[1]->Play();
  clips.clear();
  outputs[0]->SetClip(nullptr);
  outputs[1].reset();
  outputs[1] = audio.CreateOutput();
  mix(0.1);
  audio.SetPostMixHook(nullptr);

  EXPECT_GT(buffers.load(), 0);
  EXPECT_EQ(locksInStretch.load(), 0) << "the first: " << (firstInStretch.load() ? firstInStretch.load() : "");
  EXPECT_GT(postsInStretch.load(), 0) << "the audio thread was never seen inside its mix";
  EXPECT_GT(audioLocksOutside.load(), 0) << "the watch never saw SDL take its device lock around a buffer";
  EXPECT_EQ(played, 0) << "the outputs' calls took a lock";
}

}  // namespace
}  // namespace earwise
