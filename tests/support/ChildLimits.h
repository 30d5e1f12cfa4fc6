// LimitThisProcess — bounds for a child that runs hostile input (in a death-test statement,
// which runs in a forked child): an address-space limit, so that a blow-up fails an allocation
// instead of taking the machine's memory, and a wall-clock alarm, so that a hang ends. Both are
// generous: only a blow-up reaches them.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>

namespace ondrel::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceCanBeLimited = false;  // the sanitizers' shadow memory needs more
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

inline void LimitThisProcess(size_t addressSpaceBytes, unsigned seconds) {
  if (kAddressSpaceCanBeLimited) {
    rlimit const memory{addressSpaceBytes, addressSpaceBytes};
    setrlimit(RLIMIT_AS, &memory);
  }
  alarm(seconds);
}

}  // namespace ondrel::testing
