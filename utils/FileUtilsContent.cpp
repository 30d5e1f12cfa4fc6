// Whole-file writes and reads, and the hidden flag of folders (the desktop's ".hidden" list).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <sstream>

#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"
#include "utils/UtilityLog.h"

namespace ondrel::internal {
namespace {

constexpr char kClass[] = "FileUtils";

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t const n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads up to `limit` bytes from `fd`; false on a read error.
bool ReadUpTo(int fd, size_t limit, std::string& out) {
  char buffer[1 << 16];
  while (out.size() < limit) {
    size_t const want = std::min(sizeof buffer, limit - out.size());
    ssize_t const n = read(fd, buffer, want);
    if (n == 0)
      return true;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool IsValidUtf8(const std::string& text) {
  auto const* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t remaining = static_cast<utf8proc_ssize_t>(text.size());
  while (remaining > 0) {
    utf8proc_int32_t code = 0;
    utf8proc_ssize_t const used = utf8proc_iterate(bytes, remaining, &code);
    if (used <= 0 || code < 0)
      return false;
    bytes += used;
    remaining -= used;
  }
  return true;
}

// UTF-16 by its byte-order mark (big endian without one) to UTF-8; false for an odd length or
// an unpaired surrogate.
bool Utf16ToUtf8(const std::string& bytes, std::string& out) {
  if (bytes.size() % 2 != 0)
    return false;
  bool bigEndian = true;
  size_t pos = 0;
  auto unit = [&](size_t at) {
    auto const a = static_cast<unsigned char>(bytes[at]);
    auto const b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  if (bytes.size() >= 2) {
    if (unit(0) == 0xFEFF) {
      pos = 2;
    } else if (unit(0) == 0xFFFE) {
      bigEndian = false;
      pos = 2;
    }
  }
  std::string text;
  text.reserve(bytes.size());
  while (pos < bytes.size()) {
    uint32_t code = unit(pos);
    pos += 2;
    if (code >= 0xDC00 && code <= 0xDFFF)
      return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (pos >= bytes.size())
        return false;
      uint32_t const low = unit(pos);
      if (low < 0xDC00 || low > 0xDFFF)
        return false;
      pos += 2;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8proc_uint8_t encoded[4];
    utf8proc_ssize_t const n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code), encoded);
    text.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(n));
  }
  out = std::move(text);
  return true;
}

// Adds `name` to, or removes it from, the lines of the ".hidden" file in `parent`.
void UpdateHiddenList(const std::string& parent, const std::string& name, bool hide) {
  std::string const listPath = parent == "/" ? "/.hidden" : parent + "/.hidden";
  std::string text;
  int const fd = open(listPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    bool const ok = ReadUpTo(fd, 16u << 20, text);
    close(fd);
    if (!ok)
      return;
  } else if (errno != ENOENT) {
    return;
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  bool listed = false;
  std::string updated;
  for (auto const& line : lines) {
    if (line == name) {
      listed = true;
      if (!hide)
        continue;
    }
    updated += line + "\n";
  }
  if (hide == listed)
    return;
  if (hide)
    updated += name + "\n";
  (void)WriteFileAtomically(listPath, updated);
}

bool SetHidden(const std::string& path, bool hide, void* logger) {
  bool isFolder = false;
  if (!ArvoUtils::FileUtils::PathExists(path, isFolder, logger) || !isFolder) {
    ondrel::internal::UtilityLog(logger, 40, kClass,
                                 "Directory to open not present at location '%s'", path.c_str());
    return false;
  }
  std::string resolved;
  if (!ArvoUtils::FileUtils::getAbsoluteFilePath(path, resolved))
    return false;
  std::string const name = LastComponentOf(resolved);
  if (!name.empty())
    UpdateHiddenList(ParentOf(resolved), name, hide);
  return true;
}

}  // namespace

bool ReadSmallFile(const std::string& path, size_t limit, std::string& text) {
  int const fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat info {};
  // The size is checked first and the read still stops one byte past the limit: a file that
  // grows meanwhile cannot make it read more.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<unsigned long long>(info.st_size) <= limit;
  text.clear();
  if (ok)
    ok = ReadUpTo(fd, limit + 1, text) && text.size() <= limit;
  close(fd);
  return ok;
}

bool WriteFileAtomically(const std::string& path, const std::string& content) {
  if (path.empty() || path.back() == '/')
    return false;
  std::string const folder = ParentOf(path);
  struct stat existing {};
  bool const keepMode = stat(path.c_str(), &existing) == 0;
  if (keepMode && S_ISDIR(existing.st_mode))
    return false;

  std::random_device entropy;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", entropy(), entropy());
    temporary = folder + "/.ondrel-" + suffix + ".tmp";
    // Readable by no one else until it has the mode that the file it replaces had: the new
    // content is never more exposed than the old.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
              keepMode ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST)
      return false;
  }
  if (fd < 0)
    return false;
  // `made` has the caller's owner and group, which decide the set-id bits below. The file
  // then gets the owner and group of the one it replaces (root writing a user's file leaves it
  // the user's); a caller that cannot give them writes nothing.
  struct stat made {};
  bool ok = !keepMode || fstat(fd, &made) == 0;
  if (ok && keepMode && (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid))
    ok = fchown(fd, existing.st_uid, existing.st_gid) == 0;
  if (ok && keepMode)
    ok = fchmod(fd, existing.st_mode & 0777) == 0;
  if (ok)
    ok = WriteAll(fd, content.data(), content.size());
  // The set-id bits last, as writing clears them; they stay only where the caller is the
  // file's owner and in its group.
  if (ok && keepMode && (existing.st_mode & 07000) != 0)
    ok = fchmod(fd, ModeForNewOwner(existing, made)) == 0;
  if (ok)
    ok = fsync(fd) == 0;
  if (close(fd) != 0)
    ok = false;
  if (ok)
    ok = rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  int const folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  return true;
}

}  // namespace ondrel::internal

namespace ArvoUtils {

bool FileUtils::CreateFileWithContentAtPath(const std::string& path, const std::string& content,
                                            void*) {
  return ondrel::internal::WriteFileAtomically(path, content);
}

// A file larger than the memory the process may take is a failure, not an exception.
bool FileUtils::LoadContentOfFileAtPath(const std::string& path, std::string& content, void*) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0)
    return false;
  // Only plain files hold text: a device or a pipe could be read forever.
  ondrel::internal::Descriptor const fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  try {
    std::string bytes;
    if (!ondrel::internal::ReadUpTo(fd.get(), static_cast<size_t>(-1), bytes))
      return false;
    if (ondrel::internal::IsValidUtf8(bytes)) {
      if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
      content = std::move(bytes);
      return true;
    }
    return ondrel::internal::Utf16ToUtf8(bytes, content);
  } catch (const std::exception&) {
    return false;
  }
}

bool FileUtils::LoadContentOfFileAtPath(const std::string& path, unsigned long maxBytes,
                                        std::vector<char>& content, void*) {
  content.clear();
  // Non-blocking, so that opening a pipe without a writer cannot hang; a pipe has size 0.
  ondrel::internal::Descriptor const fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || fstat(fd.get(), &info) != 0)
    return false;
  if (info.st_size <= 0)
    return true;
  try {
    auto const size = static_cast<unsigned long long>(info.st_size);
    std::string bytes;
    if (!ondrel::internal::ReadUpTo(
            fd.get(), static_cast<size_t>(std::min<unsigned long long>(size, maxBytes)), bytes)) {
      return false;
    }
    content.assign(bytes.begin(), bytes.end());
    return true;
  } catch (const std::exception&) {
    content.clear();
    return false;
  }
}

bool FileUtils::HideDirectoryAtPath(const std::string& path, void* logger) {
  return ondrel::internal::SetHidden(path, true, logger);
}

bool FileUtils::UnHideDirectoryAtPath(const std::string& path, void* logger) {
  return ondrel::internal::SetHidden(path, false, logger);
}

}  // namespace ArvoUtils
