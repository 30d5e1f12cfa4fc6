// Nettle's AES-256-GCM (small: the host maps it on every start, whether a value is sealed or not)
// and getrandom(2). The key file is written to a temporary name with O_EXCL and mode 0600,
// synced, then linked into place, so that two processes creating it at once agree on one key and
// a reader never sees a partial file.
#include "host/peers/prefs/SecretBox.h"

#include <fcntl.h>
#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ondrel::host {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// The array is three bytes long with its terminator, so open() takes one off sizeof to get the two
// letters that seal() writes.
char const kVersion[] = "v1";

// Ties the lengths of the stored form to Nettle's own, so that a mismatch stops the build instead
// of shifting the offsets in seal() and open().
static_assert(kNonceSize == GCM_IV_SIZE && kTagSize == GCM_DIGEST_SIZE);

unsigned char* Bytes(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}
unsigned char const* Bytes(std::string const& s) {
  return reinterpret_cast<unsigned char const*>(s.data());
}

// The context holds the expanded key; it is wiped when it goes.
struct Cipher {
  Cipher(std::string const& key, std::string const& nonce) {
    gcm_aes256_set_key(&ctx, Bytes(key));
    gcm_aes256_set_iv(&ctx, nonce.size(), Bytes(nonce));
  }
  ~Cipher() { explicit_bzero(&ctx, sizeof ctx); }
  Cipher(Cipher const&) = delete;
  Cipher& operator=(Cipher const&) = delete;
  gcm_aes256_ctx ctx;
};

// Fills out to the size it already has. getrandom() may be interrupted or return fewer bytes than
// asked, so the loop carries on from where it stopped. After false, out may be partly filled and
// must not be used.
bool RandomBytes(std::string& out) {
  size_t filled = 0;
  while (filled < out.size()) {
    ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    filled += static_cast<size_t>(n);
  }
  return true;
}

// Reads to the end of the file but gives up past limit. With a limit of 32, a 32-byte file
// succeeds once the next read returns 0, while one that has grown to 33 bytes since fstat() fails.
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

// Opening never blocks (a FIFO or device in the key's place is refused by fstat afterwards) and
// never follows a link.
int OpenKey(std::string const& path) {
  return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

SecretBox::SecretBox(std::string keyPath) : mKeyPath(std::move(keyPath)) {}

Result SecretBox::loadKey(bool create) {
  // After the first success the key stays in mKey and later calls never touch the file. A failed
  // load leaves mKey empty, so the next call tries again.
  if (mKey.size() == kKeySize)
    return Result::Ok();
  int fd = OpenKey(mKeyPath);
  // Only a missing file leads to a new key. Other errors, such as no permission, fall through to
  // the failures below, because a fresh key could not open values sealed before.
  if (fd < 0 && errno == ENOENT && create) {
    std::string key(kKeySize, '\0');
    if (!RandomBytes(key)) {
      return Result::Failure("no random bytes for the key");
    }
    std::string temp = mKeyPath + ".new." + std::to_string(getpid());
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
      return Result::Failure("cannot create key file " + temp + ": " + std::strerror(errno));
    }
    // The bytes are synced before link() gives them the final name.
    bool written =
        write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(out) == 0;
    close(out);
    // link() fails when another process won the race; its key is the one to use.
    if (!written || (link(temp.c_str(), mKeyPath.c_str()) != 0 && errno != EEXIST)) {
      std::string const why = "cannot write key file " + mKeyPath + ": " + std::strerror(errno);
      unlink(temp.c_str());
      return Result::Failure(why);
    }
    unlink(temp.c_str());
    // The key is read back rather than taken from the bytes generated above: after a lost race the
    // file holds the other process's key.
    fd = OpenKey(mKeyPath);
  }
  if (fd < 0 && errno == ELOOP) {
    return Result::Failure("key file " + mKeyPath + " is a symbolic link");
  }
  if (fd < 0) {
    return Result::Failure("cannot open key file " + mKeyPath + ": " + std::strerror(errno));
  }
  struct stat info {};
  std::string key;
  // These checks use the open descriptor, so they describe the very file that is read even if the
  // path is replaced meanwhile.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_size == static_cast<off_t>(kKeySize) && ReadAll(fd, key, kKeySize);
  close(fd);
  if (!ok || key.size() != kKeySize) {
    return Result::Failure("key file " + mKeyPath + " is not a 32-byte regular file");
  }
  // One permission bit for group or others is enough to refuse the key: 0600 & 077 is 0, but 0640
  // & 077 is 040.
  if ((info.st_mode & 077) != 0 || info.st_uid != geteuid()) {
    return Result::Failure("key file " + mKeyPath +
                           " is readable by others or not owned by this user");
  }
  mKey = std::move(key);
  return Result::Ok();
}

Result SecretBox::seal(std::string const& plain, std::string const& associated,
                       std::string& sealed) {
  if (Result loaded = loadKey(true); !loaded)
    return loaded;
  // A new nonce for every value: GCM loses its protection when a nonce repeats under the same key.
  std::string nonce(kNonceSize, '\0');
  if (!RandomBytes(nonce)) {
    return Result::Failure("no random bytes for the nonce");
  }
  Cipher c(mKey, nonce);
  // GCM takes the associated data before the text, and open() must feed the same bytes for the tag
  // to match.
  gcm_aes256_update(&c.ctx, associated.size(), Bytes(associated));
  std::string out = std::string(kVersion) + nonce;
  size_t const body = out.size();
  // For a 5-byte plain, body is 14 and the whole is 2 + 12 + 5 + 16 = 35 bytes.
  out.resize(body + plain.size() + kTagSize);
  gcm_aes256_encrypt(&c.ctx, plain.size(), Bytes(out) + body, Bytes(plain));
  gcm_aes256_digest(&c.ctx, kTagSize, Bytes(out) + body + plain.size());
  sealed = std::move(out);
  return Result::Ok();
}

Result SecretBox::open(std::string const& sealed, std::string const& associated,
                       std::string& plain) {
  size_t const header = sizeof kVersion - 1;
  // The shortest sealed value is 2 + 12 + 16 = 30 bytes, the form of an empty text. The size check
  // also keeps the subtraction for cipherSize from wrapping around.
  if (sealed.size() < header + kNonceSize + kTagSize || sealed.compare(0, header, kVersion) != 0) {
    return Result::Failure("sealed value has an unknown format");
  }
  // No key is created here, since a new one could not open a value that is already sealed.
  if (Result loaded = loadKey(false); !loaded)
    return loaded;
  size_t const cipherSize = sealed.size() - header - kNonceSize - kTagSize;
  unsigned char const* cipher = Bytes(sealed) + header + kNonceSize;
  Cipher c(mKey, sealed.substr(header, kNonceSize));
  gcm_aes256_update(&c.ctx, associated.size(), Bytes(associated));
  std::string out(cipherSize, '\0');
  gcm_aes256_decrypt(&c.ctx, cipherSize, Bytes(out), cipher);
  unsigned char tag[kTagSize];
  gcm_aes256_digest(&c.ctx, kTagSize, tag);
  // The comparison takes the same time wherever the tags differ, and gives 0 when they do.
  if (nettle_memeql_sec(tag, cipher + cipherSize, kTagSize) == 0) {
    // The text is decrypted before the tag can be checked, so on a mismatch it is wiped and plain
    // stays untouched.
    explicit_bzero(out.data(), out.size());
    return Result::Failure("sealed value does not open with this key (tampered or foreign)");
  }
  plain = std::move(out);
  return Result::Ok();
}

}  // namespace ondrel::host
