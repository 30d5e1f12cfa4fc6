// SecretBox — seals and opens preference values with AES-256-GCM under a per-user random key.
//
// The key is 32 random bytes in a file of its own (mode 0600), created on the first seal and
// never built into the program. Anything in the key's place but a regular 32-byte file (a
// link, a FIFO, a device, a folder) is refused without waiting on it. A sealed value is "v1" +
// 12-byte nonce + ciphertext + 16-byte tag; the associated data binds it to its scope and key, so a
// sealed value cannot be moved to another preference unnoticed. One thread at a time per object.
#pragma once

#include <string>

#include "host/model/Result.h"

namespace ondrel::host {

class SecretBox {
 public:
  explicit SecretBox(std::string keyPath);

  // Encrypts plain for the given associated data; a failure when the key cannot be read or
  // created or encryption fails.
  Result seal(std::string const& plain, std::string const& associated, std::string& sealed);
  // Decrypts; a failure for a missing key, a value that is not sealed by this key, or
  // tampering.
  Result open(std::string const& sealed, std::string const& associated, std::string& plain);

 private:
  Result loadKey(bool create);

  std::string mKeyPath;
  std::string mKey;
};

}  // namespace ondrel::host
