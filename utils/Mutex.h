// Mutex — a std::mutex that Clang's thread-safety analysis knows as a capability, so that the
// members it guards can say so (GUARDED_BY, utils/ThreadAnnotations.h) and the compiler checks
// every access. Held through a MutexLock (utils/MutexLock.h), which also waits on condition
// variables; lock()/unlock() are for the rare hand-written pairing.
//
// RecursiveMutex is the same for a std::recursive_mutex. The analysis looks at one function at a
// time, so a function that takes it while a caller further up holds it is checked as any other;
// only a function that takes it twice itself is refused.
//
// Threads: as the std mutex inside.
#pragma once

#include <mutex>

#include "utils/ThreadAnnotations.h"

namespace ondrel::internal {

template <typename Native>
class BasicMutexLock;

template <typename Native>
class CAPABILITY("mutex") BasicMutex {
 public:
  BasicMutex() = default;
  BasicMutex(BasicMutex const&) = delete;
  BasicMutex& operator=(BasicMutex const&) = delete;

  void lock() ACQUIRE() { mMutex.lock(); }
  void unlock() RELEASE() { mMutex.unlock(); }

 private:
  friend class BasicMutexLock<Native>;
  Native mMutex;
};

using Mutex = BasicMutex<std::mutex>;
using RecursiveMutex = BasicMutex<std::recursive_mutex>;

}  // namespace ondrel::internal
