// Creating, removing, renaming, copying and listing. Walks work on descriptors (openat and
// friends with O_NOFOLLOW), so a symbolic link is always handled as a link and never followed
// out of the tree; a depth limit stops bind-mount cycles and absurdly deep trees with a clean
// failure instead of exhausting the stack.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <climits>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"
#include "utils/UtilityLog.h"

namespace {

using ondrel::internal::UtilityLog;

constexpr char kClass[] = "FileUtils";
// Removal reaches deeper than copying, so that a copy stopped by its limit (a folder copied
// into itself) can always be cleaned up.
constexpr int kMaxDepth = 256;
constexpr int kMaxCopyDepth = 128;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : mFd(fd) {}
  ~Descriptor() {
    if (mFd >= 0)
      close(mFd);
  }
  Descriptor(Descriptor const&) = delete;
  Descriptor& operator=(Descriptor const&) = delete;
  int get() const { return mFd; }
  bool valid() const { return mFd >= 0; }

 private:
  int mFd;
};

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

// Removes everything inside the folder open at `fd`. On failure `error` holds the errno.
bool RemoveContents(int fd, int depth, int& error) {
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
      if (!RemoveContents(child.get(), depth + 1, error))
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
    if (!RemoveContents(folder.get(), 0, error))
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
// pre-order; descends only when `recursive`.
template <typename Visit>
void Walk(int fd, const std::string& prefix, bool recursive, int depth, Visit& visit) {
  if (depth > kMaxDepth)
    return;
  std::vector<std::string> names;
  if (!NamesIn(fd, names))
    return;
  for (auto const& name : names) {
    struct stat info {};
    if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    bool const isFolder = S_ISDIR(info.st_mode);
    std::string const relative = prefix.empty() ? name : prefix + "/" + name;
    visit(relative, isFolder);
    if (isFolder && recursive) {
      Descriptor child(OpenFolderAt(fd, name.c_str()));
      if (child.valid())
        Walk(child.get(), relative, recursive, depth + 1, visit);
    }
  }
}

template <typename Visit>
void WalkFolder(const std::string& folder, bool recursive, Visit visit) {
  if (folder.empty())
    return;
  // The starting folder may itself be reached through a link; what lies below it is not.
  Descriptor top(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (top.valid())
    Walk(top.get(), std::string(), recursive, 0, visit);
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
      if (partial.valid())
        RemoveContents(partial.get(), 0, ignored);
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
  if (mkdir(path.c_str(), 0775) != 0) {
    // Someone else may have made it in the meantime.
    return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  if (setPermissions) {
    if (chmod(path.c_str(), 0775) != 0) {
      rmdir(path.c_str());
      return false;
    }
    struct stat parentInfo {};
    if (lstat(parent.c_str(), &parentInfo) == 0 && !S_ISLNK(parentInfo.st_mode)) {
      [[maybe_unused]] int const ignored =
          lchown(path.c_str(), parentInfo.st_uid, parentInfo.st_gid);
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
    CreateDirectoryAtPath(ondrel::internal::ParentOf(destination), false, logger);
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
  WalkFolder(folder, recursive, [&](const std::string& relative, bool isFolder) {
    if (recursive || !isFolder) {
      std::string full = folder;
      AppendPath(full, relative, logger);
      paths.push_back(std::move(full));
    }
  });
  return true;
}

bool FileUtils::GetFilePathsWithExtensionAtPath(const std::string& folder,
                                                const std::string& extension,
                                                std::vector<std::string>& paths, bool recursive,
                                                void* logger) {
  std::string const suffix =
      (!extension.empty() && extension[0] == '.') ? extension : "." + extension;
  WalkFolder(folder, recursive, [&](const std::string& relative, bool isFolder) {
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
  return true;
}

bool FileUtils::SetMode(const std::string& path, int mode) {
  return chmod(path.c_str(), static_cast<mode_t>(mode & 0xFFFF)) == 0;
}

}  // namespace ArvoUtils
