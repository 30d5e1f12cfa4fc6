// Bundles and library versions: the bundle's executable from its property list; the version
// of a 32-bit Mach-O library from its embedded property list, with every offset and size of the
// file's structure checked against the mapped size before it is used.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

std::optional<std::string> MachOBundleVersion(const unsigned char* data, size_t size) {
  uint64_t const end = size;
  if (data == nullptr || end < kHeaderSize || Word(data, 0) != kMachMagic)
    return std::nullopt;
  uint32_t const commands = Word(data, 16);
  uint64_t offset = kHeaderSize;
  for (uint32_t index = 0; index < commands; ++index) {
    if (offset + 8 > end)
      return std::nullopt;
    uint32_t const type = Word(data, offset);
    uint64_t const commandSize = Word(data, offset + 4);
    // A command smaller than its own header (0 included) would never move the walk on.
    if (commandSize < 8 || offset + commandSize > end)
      return std::nullopt;
    if (type == kSegmentCommand && commandSize >= kSegmentHeaderSize &&
        NameIs(data + offset + 8, "__TEXT")) {
      uint64_t const sections = Word(data, offset + 48);
      if (kSegmentHeaderSize + sections * kSectionSize > commandSize)
        return std::nullopt;
      for (uint64_t s = 0; s < sections; ++s) {
        uint64_t const section = offset + kSegmentHeaderSize + s * kSectionSize;
        if (!NameIs(data + section, "__info_plist"))
          continue;
        uint64_t const plistSize = Word(data, section + 36);
        uint64_t const plistOffset = Word(data, section + 40);
        if (plistOffset > end || plistSize > end - plistOffset)
          return std::nullopt;
        return PlistDictionaryString(reinterpret_cast<const char*>(data + plistOffset), plistSize,
                                     "CFBundleVersion");
      }
    }
    offset += commandSize;
  }
  return std::nullopt;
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
  auto const size = static_cast<size_t>(info.st_size);
  void* const mapped = static_cast<uint64_t>(info.st_size) == size
                           ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)
                           : MAP_FAILED;
  if (mapped == MAP_FAILED) {
    UtilityLog(logger, 50, "FileUtils", "Error Failed map the dylib %s while getting its version",
               path.c_str());
    close(fd);
    return false;
  }
  auto const text =
      ondrel::internal::MachOBundleVersion(static_cast<const unsigned char*>(mapped), size);
  munmap(mapped, size);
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
