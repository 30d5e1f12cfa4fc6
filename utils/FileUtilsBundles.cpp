// Bundles and library versions: the bundle's executable from its property list; the version
// of a 32-bit Mach-O library from its embedded property list, with every offset and size of the
// file's structure checked against the file's size before it is used. The file is read in
// pieces, never mapped, so that a file truncated meanwhile is a failure and not a crash.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"
#include "utils/UtilityLog.h"

namespace ondrel::internal {
namespace {

constexpr uint32_t kMachMagic = 0xFEEDFACEu;
constexpr uint32_t kSegmentCommand = 1;
constexpr uint64_t kHeaderSize = 28;
constexpr uint64_t kSegmentHeaderSize = 56;
constexpr uint64_t kSectionSize = 68;

uint32_t Word(const unsigned char* data, uint64_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, data + offset, sizeof value);  // the file's own (native) byte order
  return value;
}

bool NameIs(const unsigned char* field, const char* name) {
  char text[17] = {};
  std::memcpy(text, field, 16);
  return std::strcmp(text, name) == 0;
}

// A Mach-O image of a known size, read in pieces: `read` is false when the image does not
// hold all of the piece.
class Image {
 public:
  explicit Image(uint64_t size) : mSize(size) {}
  virtual ~Image() = default;
  uint64_t size() const { return mSize; }
  bool read(uint64_t offset, uint64_t length, unsigned char* out) {
    return offset <= mSize && length <= mSize - offset &&
           (length == 0 || fetch(offset, length, out));
  }

 private:
  virtual bool fetch(uint64_t offset, uint64_t length, unsigned char* out) = 0;
  uint64_t mSize;
};

class MemoryImage : public Image {
 public:
  MemoryImage(const unsigned char* data, size_t size) : Image(size), mData(data) {}

 private:
  bool fetch(uint64_t offset, uint64_t length, unsigned char* out) override {
    std::memcpy(out, mData + offset, length);
    return true;
  }
  const unsigned char* mData;
};

// Bytes read with pread, never mapped: a file that another process truncates meanwhile gives
// a short read here, not a SIGBUS. The walk is sequential, so small pieces come from one
// window that is read ahead.
class FileImage : public Image {
 public:
  FileImage(int fd, uint64_t size) : Image(size), mFd(fd) {}

 private:
  static constexpr size_t kWindow = 64u << 10;

  // Reads until `length` bytes are there or the file ends; the count read.
  uint64_t readAt(uint64_t offset, uint64_t length, unsigned char* out) const {
    uint64_t done = 0;
    while (done < length) {
      ssize_t const n = pread(mFd, out + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += static_cast<uint64_t>(n);
    }
    return done;
  }
  bool fetch(uint64_t offset, uint64_t length, unsigned char* out) override {
    if (length > kWindow)
      return readAt(offset, length, out) == length;
    if (offset < mStart || offset + length > mStart + mFilled) {
      mWindow.resize(kWindow);
      mStart = offset;
      mFilled = readAt(offset, std::min<uint64_t>(kWindow, size() - offset), mWindow.data());
      if (offset + length > mStart + mFilled)
        return false;
    }
    std::memcpy(out, mWindow.data() + (offset - mStart), length);
    return true;
  }

  int mFd;
  std::vector<unsigned char> mWindow;
  uint64_t mStart = 0;
  uint64_t mFilled = 0;
};

std::optional<std::string> BundleVersionOf(Image& image) {
  unsigned char header[kHeaderSize];
  if (!image.read(0, kHeaderSize, header) || Word(header, 0) != kMachMagic)
    return std::nullopt;
  uint64_t const end = image.size();
  uint32_t const commands = Word(header, 16);
  uint64_t offset = kHeaderSize;
  for (uint32_t index = 0; index < commands; ++index) {
    unsigned char command[kSegmentHeaderSize];
    if (!image.read(offset, 8, command))
      return std::nullopt;
    uint32_t const type = Word(command, 0);
    uint64_t const commandSize = Word(command, 4);
    // A command smaller than its own header (0 included) would never move the walk on.
    if (commandSize < 8 || offset + commandSize > end)
      return std::nullopt;
    if (type == kSegmentCommand && commandSize >= kSegmentHeaderSize) {
      if (!image.read(offset, kSegmentHeaderSize, command))
        return std::nullopt;
      if (NameIs(command + 8, "__TEXT")) {
        uint64_t const sections = Word(command, 48);
        if (kSegmentHeaderSize + sections * kSectionSize > commandSize)
          return std::nullopt;
        for (uint64_t s = 0; s < sections; ++s) {
          unsigned char section[kSectionSize];
          if (!image.read(offset + kSegmentHeaderSize + s * kSectionSize, kSectionSize, section))
            return std::nullopt;
          if (!NameIs(section, "__info_plist"))
            continue;
          uint64_t const plistSize = Word(section, 36);
          uint64_t const plistOffset = Word(section, 40);
          if (plistOffset > end || plistSize > end - plistOffset || plistSize > kMaxPlistSize)
            return std::nullopt;
          std::vector<unsigned char> plist(plistSize);
          if (!image.read(plistOffset, plistSize, plist.data()))
            return std::nullopt;
          return PlistDictionaryString(reinterpret_cast<const char*>(plist.data()), plistSize,
                                       "CFBundleVersion");
        }
      }
    }
    offset += commandSize;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> MachOBundleVersion(const unsigned char* data, size_t size) {
  if (data == nullptr)
    return std::nullopt;
  MemoryImage image(data, size);
  return BundleVersionOf(image);
}

std::optional<std::string> MachOBundleVersionOfFile(int fd, uint64_t size) {
  FileImage image(fd, size);
  return BundleVersionOf(image);
}

}  // namespace ondrel::internal

namespace ArvoUtils {

using ondrel::internal::UtilityLog;

bool FileUtils::GetBundleExecutablePath(const std::string& bundlePath,
                                        std::string& executablePath) {
  if (bundlePath.empty())
    return false;
  std::string const contents = bundlePath + "/Contents";
  std::vector<char> bytes;
  if (!LoadContentOfFileAtPath(contents + "/Info.plist", ondrel::internal::kMaxPlistSize, bytes,
                               nullptr)) {
    return false;
  }
  auto const name =
      ondrel::internal::PlistDictionaryString(bytes.data(), bytes.size(), "CFBundleExecutable");
  // The executable is a file of the bundle: a name that leads elsewhere is not accepted.
  if (!name || name->empty() || *name == "." || *name == ".." ||
      name->find('/') != std::string::npos) {
    return false;
  }
  std::string const executable = ondrel::internal::StandardizePath(contents + "/MacOS/" + *name);
  struct stat info {};
  if (stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  executablePath = executable;
  return true;
}

bool FileUtils::GetDynamicLibraryVersion(const std::string& path,
                                         StringUtils::PackageVersion& version, void* logger) {
  int const fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    UtilityLog(logger, 50, "FileUtils", "Error Failed open the dylib %s while getting its version",
               path.c_str());
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    UtilityLog(logger, 50, "FileUtils", "Error Failed to fstat file '%s' while getting its version",
               path.c_str());
    close(fd);
    return false;
  }
  // Only a plain file with bytes in it can be read as a library (the line is the one that
  // says the file's contents cannot be had).
  if (!S_ISREG(info.st_mode) || info.st_size <= 0) {
    UtilityLog(logger, 50, "FileUtils", "Error Failed map the dylib %s while getting its version",
               path.c_str());
    close(fd);
    return false;
  }
  auto const text =
      ondrel::internal::MachOBundleVersionOfFile(fd, static_cast<uint64_t>(info.st_size));
  close(fd);
  if (!text) {
    UtilityLog(logger, 50, "FileUtils", "Error Failed to get the dylib %s  version", path.c_str());
    return false;
  }
  StringUtils::GetPackageVersionFromPackageVersionString(*text, version);
  UtilityLog(logger, 30, "FileUtils", "Version for the dylib %s successfully obtained",
             path.c_str());
  return true;
}

}  // namespace ArvoUtils
