// Locking — the host's mutex as a capability of Clang's thread-safety analysis, its scoped lock,
// and the annotations that say which mutex guards a member or must be held for a call. Clang
// checks them with -Wthread-safety -Werror (cmake/OndrelThreadSafety.cmake: a syntax-only clang
// pass over every host source in each GCC build, and clang's own builds); other compilers ignore
// them. std::mutex carries no annotations, so the host's guarded state uses this Mutex.
//
//   Mutex mMutex;
//   int mCount HOST_GUARDED_BY(mMutex) = 0;  // read and written only with mMutex held
//   void bump() HOST_REQUIRES(mMutex);        // called only with mMutex held
//   void reset() HOST_EXCLUDES(mMutex);       // takes mMutex itself
//
// Threads: as std::mutex; MutexLock is one thread's.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define HOST_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define HOST_THREAD_ANNOTATION(x)
#endif

#define HOST_CAPABILITY(x) HOST_THREAD_ANNOTATION(capability(x))
#define HOST_SCOPED_CAPABILITY HOST_THREAD_ANNOTATION(scoped_lockable)
#define HOST_GUARDED_BY(x) HOST_THREAD_ANNOTATION(guarded_by(x))
#define HOST_REQUIRES(...) HOST_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define HOST_EXCLUDES(...) HOST_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define HOST_ACQUIRE(...) HOST_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define HOST_RELEASE(...) HOST_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace ondrel::host {

class MutexLock;

class HOST_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(Mutex const&) = delete;
  Mutex& operator=(Mutex const&) = delete;

  void lock() HOST_ACQUIRE() { mMutex.lock(); }
  void unlock() HOST_RELEASE() { mMutex.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mMutex;
};

// Holds a Mutex from construction to destruction; wait() gives it up while it waits.
class HOST_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) HOST_ACQUIRE(mutex) : mLock(mutex.mMutex) {}
  ~MutexLock() HOST_RELEASE() {}
  MutexLock(MutexLock const&) = delete;
  MutexLock& operator=(MutexLock const&) = delete;

  // Waits on `changed` until `done()` holds; the mutex is held again when it returns.
  template <typename Predicate>
  void wait(std::condition_variable& changed, Predicate done) {
    changed.wait(mLock, done);
  }

 private:
  std::unique_lock<std::mutex> mLock;
};

}  // namespace ondrel::host
