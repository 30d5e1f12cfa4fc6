// Creating, removing, renaming, copying and listing. Walks work on descriptors (openat and
// friends with O_NOFOLLOW), so a symbolic link is always handled as a link and never followed
// out of the tree; a depth limit stops bind-mount cycles and absurdly deep trees with a clean
// failure instead of exhausting the stack.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"
#include "utils/UtilityLog.h"

namespace {

using ondrel::internal::Descriptor;
using ondrel::internal::UtilityLog;

constexpr char kClass[] = "FileUtils";
// Removal reaches deeper than copying, so that a copy stopped by its limit (a folder copied
// into itself) can always be cleaned up.
constexpr int kMaxDepth = 256;
constexpr int kMaxCopyDepth = 128;

// The sorted names in the folder open at `fd` (the descriptor stays open and owned by the
// caller); false with errno set when it cannot be read.
bool NamesIn(int fd, std::vector<std::string>& names) {
  int const copy = dup(fd);
  if (copy < 0)
    return false;
  DIR* folder = fdopendir(copy);
  if (folder == nullptr) {
    int const saved = errno;
    close(copy);
    errno = saved;
    return false;
  }
  rewinddir(folder);
  errno = 0;
  while (dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  int const readError = errno;
  closedir(folder);
  std::sort(names.begin(), names.end());
  errno = readError;
  return readError == 0;
}

int OpenFolderAt(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Where a folder lives: its device and, where the kernel says, its mount. A removal stays in
// the place of the folder it started from: another file system mounted below it, or another
// part of the same one bound there, is not the tree's to remove.
struct Place {
  dev_t device = 0;
  uint64_t mount = 0;
  bool knowsMount = false;

  bool operator==(const Place& other) const {
    return device == other.device && (!knowsMount || !other.knowsMount || mount == other.mount);
  }
};

// The place of the item `name` in the folder open at `folder`, or of that folder for "".
std::optional<Place> PlaceOf(int folder, const char* name) {
  int const flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
  struct statx info {};
  if (statx(folder, name, flags, STATX_MNT_ID, &info) == 0) {
    return Place{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_mnt_id,
                 (info.stx_mask & STATX_MNT_ID) != 0};
  }
  struct stat plain {};
  if (errno != ENOSYS || fstatat(folder, name, &plain, flags & ~AT_NO_AUTOMOUNT) != 0)
    return std::nullopt;
  return Place{plain.st_dev, 0, false};
}

// Removes everything inside the folder open at `fd`, which lies in `place`. On failure `error`
// holds the errno.
bool RemoveContents(int fd, const Place& place, int depth, int& error) {
  if (depth > kMaxDepth) {
    error = ELOOP;
    return false;
  }
  std::vector<std::string> names;
  if (!NamesIn(fd, names)) {
    error = errno;
    return false;
  }
  for (auto const& name : names) {
    struct stat info {};
    if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT)
        continue;
      error = errno;
      return false;
    }
    if (S_ISDIR(info.st_mode)) {
      Descriptor child(OpenFolderAt(fd, name.c_str()));
      if (!child.valid()) {
        error = errno;
        return false;
      }
      auto const childPlace = PlaceOf(fd, name.c_str());
      if (!childPlace || !(*childPlace == place)) {
        error = childPlace ? EXDEV : errno;
        return false;
      }
      if (!RemoveContents(child.get(), place, depth + 1, error))
        return false;
    }
    if (unlinkat(fd, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
        errno != ENOENT) {
      error = errno;
      return false;
    }
  }
  return true;
}

bool RemoveTree(const std::string& path, int& error) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    error = errno;
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    Descriptor folder(OpenFolderAt(AT_FDCWD, path.c_str()));
    if (!folder.valid()) {
      error = errno;
      return false;
    }
    auto const place = PlaceOf(folder.get(), "");
    if (!place) {
      error = errno;
      return false;
    }
    if (!RemoveContents(folder.get(), *place, 0, error))
      return false;
    if (rmdir(path.c_str()) != 0) {
      error = errno;
      return false;
    }
    return true;
  }
  if (unlink(path.c_str()) != 0) {
    error = errno;
    return false;
  }
  return true;
}

// Calls `visit(relativePath, isFolder)` for each entry below the folder open at `fd`, in
// pre-order; descends only when `recursive`. False when a folder lay deeper than the limit,
// whose entries were left out.
template <typename Visit>
bool Walk(int fd, const std::string& prefix, bool recursive, int depth, Visit& visit) {
  if (depth > kMaxDepth)
    return false;
  bool whole = true;
  std::vector<std::string> names;
  if (!NamesIn(fd, names))
    return true;
  for (auto const& name : names) {
    struct stat info {};
    if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    bool const isFolder = S_ISDIR(info.st_mode);
    std::string relative = prefix;
    if (!relative.empty())
      relative += '/';
    relative += name;
    visit(relative, isFolder);
    if (isFolder && recursive) {
      Descriptor child(OpenFolderAt(fd, name.c_str()));
      if (child.valid() && !Walk(child.get(), relative, recursive, depth + 1, visit))
        whole = false;
    }
  }
  return whole;
}

// Walks `folder` (see Walk); false, with a log line, when the walk stopped at its depth limit.
template <typename Visit>
bool WalkFolder(const std::string& folder, bool recursive, void* logger, Visit visit) {
  if (folder.empty())
    return true;
  // The starting folder may itself be reached through a link; what lies below it is not.
  Descriptor top(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top.valid() || Walk(top.get(), std::string(), recursive, 0, visit))
    return true;
  UtilityLog(logger, 40, kClass, "Listing of %s stopped at its limit of %d levels", folder.c_str(),
             kMaxDepth);
  return false;
}

bool CopyFileData(int from, int to) {
  std::vector<char> buffer(1 << 16);
  while (true) {
    ssize_t const n = read(from, buffer.data(), buffer.size());
    if (n == 0)
      return true;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t const written = write(to, buffer.data() + done, static_cast<size_t>(n - done));
      if (written < 0) {
        if (errno == EINTR)
          continue;
        return false;
      }
      done += written;
    }
  }
}

// Copies the item `name` in folder `fromDir` to the new item `name` in `toDir`. Links are
// recreated, files and folders keep their permission bits and modification times.
bool CopyItemAt(int fromDir, const char* fromName, int toDir, const char* toName, int depth) {
  if (depth > kMaxCopyDepth) {
    errno = ELOOP;
    return false;
  }
  struct stat info {};
  if (fstatat(fromDir, fromName, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  timespec const times[2] = {info.st_atim, info.st_mtim};
  // The copy belongs to whoever copies: the set-id bits go only where owner and group stay.
  auto const keptMode = [&info](int made) {
    struct stat madeInfo {};
    if (fstat(made, &madeInfo) != 0)
      return static_cast<mode_t>(info.st_mode & 0777);
    return ondrel::internal::ModeForNewOwner(info, madeInfo);
  };
  if (S_ISLNK(info.st_mode)) {
    // Linux keeps link targets below PATH_MAX bytes.
    std::array<char, PATH_MAX + 1> target{};
    ssize_t const n = readlinkat(fromDir, fromName, target.data(), PATH_MAX);
    if (n < 0 || n >= PATH_MAX)
      return false;
    target[static_cast<size_t>(n)] = '\0';
    return symlinkat(target.data(), toDir, toName) == 0;
  }
  if (S_ISREG(info.st_mode)) {
    Descriptor from(openat(fromDir, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!from.valid())
      return false;
    Descriptor to(
        openat(toDir, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to.valid())
      return false;
    return CopyFileData(from.get(), to.get()) && fchmod(to.get(), keptMode(to.get())) == 0 &&
           futimens(to.get(), times) == 0;
  }
  if (S_ISDIR(info.st_mode)) {
    Descriptor from(OpenFolderAt(fromDir, fromName));
    if (!from.valid() || mkdirat(toDir, toName, 0700) != 0)
      return false;
    Descriptor to(OpenFolderAt(toDir, toName));
    if (!to.valid())
      return false;
    std::vector<std::string> names;
    if (!NamesIn(from.get(), names))
      return false;
    for (auto const& name : names) {
      if (!CopyItemAt(from.get(), name.c_str(), to.get(), name.c_str(), depth + 1))
        return false;
    }
    return fchmod(to.get(), keptMode(to.get())) == 0 && futimens(to.get(), times) == 0;
  }
  errno = ENOTSUP;  // devices, sockets and pipes are not copied
  return false;
}

// Copies `source` to the new path `destination`; on failure nothing is left at `destination`.
bool CopyItem(const std::string& source, const std::string& destination) {
  struct stat info {};
  if (lstat(source.c_str(), &info) != 0 || lstat(destination.c_str(), &info) == 0)
    return false;
  std::string const toName = ondrel::internal::LastComponentOf(destination);
  if (toName.empty() || toName == "." || toName == "..")
    return false;
  Descriptor toDir(
      open(ondrel::internal::ParentOf(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!toDir.valid())
    return false;
  if (CopyItemAt(AT_FDCWD, source.c_str(), toDir.get(), toName.c_str(), 0))
    return true;
  int const saved = errno;
  if (fstatat(toDir.get(), toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    int ignored = 0;
    if (S_ISDIR(info.st_mode)) {
      Descriptor partial(OpenFolderAt(toDir.get(), toName.c_str()));
      auto const place = PlaceOf(toDir.get(), toName.c_str());
      if (partial.valid() && place)
        RemoveContents(partial.get(), *place, 0, ignored);
    }
    unlinkat(toDir.get(), toName.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
  }
  errno = saved;
  return false;
}

}  // namespace

namespace ArvoUtils {

bool FileUtils::CreateDirectoryAtPath(const std::string& path, bool setPermissions, void* logger) {
  // The walk up to the first existing parent recurses once per component: a path longer than
  // the system takes is refused before it can run the stack out.
  if (path.empty() || path.size() >= PATH_MAX)
    return false;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0)
    return S_ISDIR(info.st_mode);
  std::string const parent = ondrel::internal::ParentOf(path);
  if (parent != path && !CreateDirectoryAtPath(parent, setPermissions, logger))
    return false;
  // The new folder is made and changed through descriptors: whatever is put in its place after
  // it is made (a link to something else, for one) is never changed in its stead.
  std::string const name = ondrel::internal::LastComponentOf(path);
  Descriptor parentFolder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (name.empty() || !parentFolder.valid())
    return false;
  if (mkdirat(parentFolder.get(), name.c_str(), 0775) != 0) {
    // Someone else may have made it in the meantime.
    return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  if (setPermissions) {
    Descriptor made(OpenFolderAt(parentFolder.get(), name.c_str()));
    if (!made.valid() || fchmod(made.get(), 0775) != 0) {
      unlinkat(parentFolder.get(), name.c_str(), AT_REMOVEDIR);
      return false;
    }
    struct stat parentInfo {};
    if (lstat(parent.c_str(), &parentInfo) == 0 && !S_ISLNK(parentInfo.st_mode) &&
        fstat(parentFolder.get(), &parentInfo) == 0) {
      [[maybe_unused]] int const ignored = fchown(made.get(), parentInfo.st_uid, parentInfo.st_gid);
    }
  }
  return true;
}

bool FileUtils::DeleteDirectoryAtPath(const std::string& path, std::string&, bool recursive, bool,
                                      void* logger, bool logSuccess) {
  if (path.empty())
    return false;
  if (!recursive) {
    auto const entries = ondrel::internal::FolderEntries(path);
    if (entries && !entries->empty())
      return false;
  }
  int error = 0;
  if (!RemoveTree(path, error)) {
    UtilityLog(logger, 40, kClass, "Failed to remove file. Error: %s", std::strerror(error));
    return false;
  }
  if (logSuccess) {
    UtilityLog(logger, 30, kClass, "Successfully deleted directory from path: %s. Recursive: %d",
               path.c_str(), recursive ? 1 : 0);
  }
  return true;
}

bool FileUtils::DeleteFileAtPath(const std::string& path, bool, void*) {
  struct stat info {};
  if (path.empty() || lstat(path.c_str(), &info) != 0)
    return true;
  return std::remove(path.c_str()) == 0;
}

bool FileUtils::RenamePathToPath(const std::string& from, const std::string& to, bool,
                                 void* logger) {
  if (std::rename(from.c_str(), to.c_str()) == 0)
    return true;
  int const error = errno;
  UtilityLog(logger, 50, kClass, "Failed to rename Error code (%d:%s) the directory from %s to %s.",
             error, std::strerror(error), from.c_str(), to.c_str());
  return false;
}

bool FileUtils::CopyFileFromSourceToDestination(const std::string& source,
                                                const std::string& destination, bool overwrite,
                                                bool, bool, void* logger) {
  bool sourceIsFolder = false;
  if (overwrite && PathExists(source, sourceIsFolder, logger) && !sourceIsFolder &&
      !DeleteFileAtPath(destination, false, logger)) {
    UtilityLog(logger, 50, kClass, "Unable to delete destination file '%s'.", destination.c_str());
    return false;
  }
  if (!destination.empty()) {
    (void)CreateDirectoryAtPath(ondrel::internal::ParentOf(destination), false, logger);
  }
  if (source.empty() || destination.empty() || !CopyItem(source, destination)) {
    UtilityLog(logger, 50, kClass, "Error Failed to copy src file '%s' to dst file '%s'.",
               source.c_str(), destination.c_str());
    return false;
  }
  return true;
}

bool FileUtils::FlushFileBuffers(const std::string&) {
  return true;
}

bool FileUtils::GetFilePathsAtPath(const std::string& folder, std::vector<std::string>& paths,
                                   bool recursive, void* logger) {
  return WalkFolder(folder, recursive, logger, [&](const std::string& relative, bool isFolder) {
    if (recursive || !isFolder) {
      std::string full = folder;
      AppendPath(full, relative, logger);
      paths.push_back(std::move(full));
    }
  });
}

bool FileUtils::GetFilePathsWithExtensionAtPath(const std::string& folder,
                                                const std::string& extension,
                                                std::vector<std::string>& paths, bool recursive,
                                                void* logger) {
  std::string const suffix =
      (!extension.empty() && extension[0] == '.') ? extension : "." + extension;
  return WalkFolder(folder, recursive, logger, [&](const std::string& relative, bool isFolder) {
    if (isFolder && !recursive)
      return;
    if (relative.size() <= suffix.size() ||
        relative.compare(relative.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return;
    }
    std::string full = folder;
    AppendPath(full, relative, logger);
    paths.push_back(std::move(full));
  });
}

bool FileUtils::SetMode(const std::string& path, int mode) {
  return chmod(path.c_str(), static_cast<mode_t>(mode & 0xFFFF)) == 0;
}

}  // namespace ArvoUtils
