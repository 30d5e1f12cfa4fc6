/*
 * Draws 16 bytes from the kernel's random source and spells each as two hexadecimal digits, high
 * half first, so 0xa7 becomes "a7".
 */
#include "host/service/ReceiverToken.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace ondrel::host {

std::string ReceiverToken::Make() {
  std::uint8_t bits[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what it has.
  while (got < sizeof bits) {
    ssize_t const n = getrandom(bits + got, sizeof bits - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      // Without the kernel's randomness no token would be unguessable.
      std::perror("ondrel-host: getrandom");
      std::abort();
    }
  }
  static char const kDigits[] = "0123456789abcdef";
  std::string token;
  for (std::uint8_t byte : bits) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0xf];
  }
  return token;
}

}  // namespace ondrel::host
