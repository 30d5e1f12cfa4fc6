// Clang's thread-safety annotations: which mutex guards a member, which a function needs held,
// acquires or releases. Clang checks them with -Wthread-safety (every clang build of the
// project's own targets, cmake/OndrelWarnings.cmake, with -Werror); other compilers ignore them.
// The capabilities are ondrel::internal::Mutex and RecursiveMutex with their scoped locks
// (utils/Mutex.h, utils/MutexLock.h); std::mutex carries no annotations and is not checked.
//
//   Mutex mMutex;
//   int mCount GUARDED_BY(mMutex) = 0;   // read and written only with mMutex held
//   void bump() REQUIRES(mMutex);        // called only with mMutex held
//   void reset() EXCLUDES(mMutex);       // takes mMutex itself: never called with it held
#pragma once

#if defined(__clang__)
#define ONDREL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ONDREL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ONDREL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ONDREL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ONDREL_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ONDREL_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) ONDREL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) ONDREL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) ONDREL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ONDREL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ONDREL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) ONDREL_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS ONDREL_THREAD_ANNOTATION(no_thread_safety_analysis)
