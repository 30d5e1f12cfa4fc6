// OpenSSL libcrypto EVP AES-256-GCM. The key file is written to a temporary name with O_EXCL and
// mode 0600, synced, then linked into place, so that two processes creating it at once agree on
// one key and a reader never sees a partial file.
#include "host/SecretBox.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace ondrel::host {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Starts each sealed value: "v1", the nonce, the ciphertext, then the tag. A plain text of 5 bytes
// seals to 2 + 12 + 5 + 16 = 35 bytes.
char const kVersion[] = "v1";

// Frees the context on each way out of seal() and open(). Both test ctx for null before using it,
// and neither copies the struct, since a copy would free the same context twice.
struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

unsigned char* Bytes(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}
unsigned char const* Bytes(std::string const& s) {
  return reinterpret_cast<unsigned char const*>(s.data());
}

// Reads to the end of the file and retries a read that a signal interrupted. The limit is tested
// after each append, so exactly `limit` bytes pass and one more fails.
bool ReadAll(int fd, std::string& out, size_t limit) {
  char buffer[64];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > limit)
      return false;
  }
}

}  // namespace

SecretBox::SecretBox(std::string keyPath) : mKeyPath(std::move(keyPath)) {}

// Once loaded, the key stays in mKey and the file is not read again. mKey is set only after the
// file has passed the type, size, mode and owner checks.
bool SecretBox::loadKey(bool create) {
  if (mKey.size() == kKeySize)
    return true;
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  int fd = ::open(mKeyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    std::string key(kKeySize, '\0');
    if (RAND_bytes(Bytes(key), static_cast<int>(key.size())) != 1) {
      mError = "no random bytes for the key";
      return false;
    }
    // The process id keeps the temporary names of two running processes apart.
    std::string temp = mKeyPath + ".new." + std::to_string(getpid());
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
      mError = "cannot create key file " + temp + ": " + std::strerror(errno);
      return false;
    }
    bool written =
        write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(out) == 0;
    close(out);
    // link() fails when another process won the race; its key is the one to use.
    if (!written || (link(temp.c_str(), mKeyPath.c_str()) != 0 && errno != EEXIST)) {
      mError = "cannot write key file " + mKeyPath + ": " + std::strerror(errno);
      unlink(temp.c_str());
      return false;
    }
    unlink(temp.c_str());
    // Read back under the final name, so a process that lost the race takes the winner's key and
    // not the bytes it generated itself.
    fd = ::open(mKeyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    mError = "cannot open key file " + mKeyPath + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  std::string key;
  // fstat and the read use the same descriptor, so the checks apply to the very file the key came
  // from.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadAll(fd, key, kKeySize);
  close(fd);
  if (!ok || key.size() != kKeySize) {
    mError = "key file " + mKeyPath + " is not a 32-byte regular file";
    return false;
  }
  // 077 covers the group and other permission bits: mode 0600 leaves 0 and passes, 0640 leaves 040
  // and is refused.
  if ((info.st_mode & 077) != 0 || info.st_uid != geteuid()) {
    mError = "key file " + mKeyPath + " is readable by others or not owned by this user";
    return false;
  }
  mKey = std::move(key);
  return true;
}

// `associated` is authenticated but not stored in `sealed`, so open() must be given the same bytes
// again. `sealed` is changed only on success.
bool SecretBox::seal(std::string const& plain, std::string const& associated, std::string& sealed) {
  if (!loadKey(true))
    return false;
  // Each call needs a fresh nonce: repeating one under the same key breaks GCM's secrecy and its
  // authentication.
  std::string nonce(kNonceSize, '\0');
  if (RAND_bytes(Bytes(nonce), static_cast<int>(nonce.size())) != 1) {
    mError = "no random bytes for the nonce";
    return false;
  }
  CipherContext c;
  std::string cipher(plain.size() + kTagSize, '\0');
  int length = 0;
  int total = 0;
  // The order counts: the nonce length is set before the key and nonce, and the associated data,
  // fed with a null output, goes in before the text.
  bool ok = c.ctx != nullptr &&
            EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, Bytes(mKey), Bytes(nonce)) == 1 &&
            EVP_EncryptUpdate(c.ctx, nullptr, &length, Bytes(associated),
                              static_cast<int>(associated.size())) == 1 &&
            EVP_EncryptUpdate(c.ctx, Bytes(cipher), &length, Bytes(plain),
                              static_cast<int>(plain.size())) == 1;
  // The second update overwrote the associated data's length, so this is the length of the text.
  total = length;
  ok = ok && EVP_EncryptFinal_ex(c.ctx, Bytes(cipher) + total, &length) == 1;
  total += length;
  // The tag exists only after the final step; it is written directly behind the ciphertext.
  ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, Bytes(cipher) + total) == 1;
  if (!ok) {
    mError = "encryption failed";
    return false;
  }
  cipher.resize(static_cast<size_t>(total) + kTagSize);
  sealed = std::string(kVersion) + nonce + cipher;
  return true;
}

bool SecretBox::open(std::string const& sealed, std::string const& associated, std::string& plain) {
  size_t const header = sizeof kVersion - 1;
  // The shortest value accepted is 2 + 12 + 16 = 30 bytes, an empty text. The test also keeps the
  // subtraction for cipherSize from wrapping around.
  if (sealed.size() < header + kNonceSize + kTagSize || sealed.compare(0, header, kVersion) != 0) {
    mError = "sealed value has an unknown format";
    return false;
  }
  // No key is created here, because a new one could not open anything sealed earlier.
  if (!loadKey(false))
    return false;
  std::string nonce = sealed.substr(header, kNonceSize);
  size_t const cipherSize = sealed.size() - header - kNonceSize - kTagSize;
  std::string cipher = sealed.substr(header + kNonceSize, cipherSize);
  std::string tag = sealed.substr(sealed.size() - kTagSize);
  std::string out(cipherSize, '\0');
  CipherContext c;
  int length = 0;
  int total = 0;
  bool ok = c.ctx != nullptr &&
            EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, Bytes(mKey), Bytes(nonce)) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &length, Bytes(associated),
                              static_cast<int>(associated.size())) == 1 &&
            EVP_DecryptUpdate(c.ctx, Bytes(out), &length, Bytes(cipher),
                              static_cast<int>(cipher.size())) == 1;
  total = length;
  // The final step compares the tag, so the tag must be set first. Until it succeeds `out` is
  // unverified, which is why `plain` is assigned only afterwards.
  ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, Bytes(tag)) == 1 &&
       EVP_DecryptFinal_ex(c.ctx, Bytes(out) + total, &length) == 1;
  if (!ok) {
    mError = "sealed value does not open with this key (tampered or foreign)";
    return false;
  }
  total += length;
  out.resize(static_cast<size_t>(total));
  plain = std::move(out);
  return true;
}

}  // namespace ondrel::host
