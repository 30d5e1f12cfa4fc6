// ReceiverToken — the receiver instance id the session service gives a requester's
// notification: 128 random bits from the kernel (getrandom), as 32 hexadecimal digits, so that
// no other caller can name another one's receiver. Stateless; any thread.
#pragma once

#include <string>

namespace ondrel::host {

class ReceiverToken {
 public:
  static std::string Make();
};

}  // namespace ondrel::host
