// MutexLock — holds a Mutex (utils/Mutex.h) for its scope, as std::unique_lock does, in a form
// Clang's thread-safety analysis follows: inside the scope the mutex counts as held, and so
// inside wait() too, which gives the mutex up only while it waits and holds it again when it
// returns. unlock()/lock() end and resume the hold within the scope. RecursiveMutexLock is the
// same for a RecursiveMutex, without the waits.
//
// Waits wake up spuriously as well: wait in a loop on the guarded state itself,
//   while (!mReady) lock.wait(mChanged);
//
// Threads: one object per thread and scope, like std::unique_lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "utils/Mutex.h"
#include "utils/ThreadAnnotations.h"

namespace ondrel::internal {

template <typename Native>
class SCOPED_CAPABILITY BasicMutexLock {
 public:
  explicit BasicMutexLock(BasicMutex<Native>& mutex) ACQUIRE(mutex) : mLock(mutex.mMutex) {}
  ~BasicMutexLock() RELEASE() = default;
  BasicMutexLock(BasicMutexLock const&) = delete;
  BasicMutexLock& operator=(BasicMutexLock const&) = delete;

  void unlock() RELEASE() { mLock.unlock(); }
  void lock() ACQUIRE() { mLock.lock(); }

  // Waits for a notification of `condition` (or a spurious wake-up). Mutex only.
  void wait(std::condition_variable& condition) { condition.wait(mLock); }
  // The same, up to `deadline`; false when it has passed. Mutex only.
  bool waitUntil(std::condition_variable& condition,
                 std::chrono::steady_clock::time_point deadline) {
    return condition.wait_until(mLock, deadline) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<Native> mLock;
};

using MutexLock = BasicMutexLock<std::mutex>;
using RecursiveMutexLock = BasicMutexLock<std::recursive_mutex>;

}  // namespace ondrel::internal
