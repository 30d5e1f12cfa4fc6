// Path texts and questions about a single path.
#include <dirent.h>
#include <errno.h>
#include <libgen.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"

namespace ondrel::internal {

std::optional<UserAccount> AccountOfUser(uid_t uid) {
  long const suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    int const rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr)
      return std::nullopt;
    return UserAccount{entry.pw_uid, entry.pw_gid, entry.pw_dir != nullptr ? entry.pw_dir : ""};
  }
}

std::string HomeFolderOfUser(uid_t uid) {
  auto const account = AccountOfUser(uid);
  return account ? account->home : std::string();
}

std::string ProcessHomeFolder() {
  char const* home = secure_getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return home;
  return HomeFolderOfUser(getuid());
}

std::string SettingOr(const char* name, const char* fallback) {
  char const* value = secure_getenv(name);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

std::string StandardizePath(const std::string& input) {
  if (input.empty())
    return input;
  std::string path = input;
  if (path[0] == '~' && (path.size() == 1 || path[1] == '/')) {
    std::string const home = ProcessHomeFolder();
    if (!home.empty())
      path = home + path.substr(1);
  }
  bool const absolute = path[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    std::string part = path.substr(start, end - start);
    if (part.empty() || part == ".") {
      // dropped
    } else if (part == ".." && absolute) {
      if (!parts.empty())
        parts.pop_back();
    } else {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      out += '/';
    out += parts[i];
  }
  if (out.empty())
    out = ".";
  return out;
}

std::string ParentOf(const std::string& path) {
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  return dirname(buffer.data());
}

std::string LastComponentOf(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/')
    --end;
  if (end == 0)
    return {};
  size_t const slash = path.rfind('/', end - 1);
  return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

bool MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty() || path.size() >= PATH_MAX)
    return false;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0)
    return S_ISDIR(info.st_mode);
  std::string const parent = ParentOf(path);
  if (parent != path && !MakeFolders(parent, mode))
    return false;
  if (mkdir(path.c_str(), mode) == 0)
    return true;
  return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

mode_t ModeForNewOwner(const struct stat& original, const struct stat& made) {
  mode_t mode = original.st_mode & 07777;
  if (made.st_uid != original.st_uid)
    mode &= ~static_cast<mode_t>(S_ISUID);
  if (made.st_gid != original.st_gid)
    mode &= ~static_cast<mode_t>(S_ISGID);
  return mode;
}

std::optional<std::vector<std::string>> FolderEntries(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), closedir);
  if (!folder)
    return std::nullopt;
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = readdir(folder.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(std::move(name));
  }
  if (errno != 0)
    return std::nullopt;
  return names;
}

}  // namespace ondrel::internal

namespace ArvoUtils {

using namespace ondrel::internal;

bool FileUtils::RemoveSeparatorAtEnd(std::string& path) {
  if (path.empty())
    return false;
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  return true;
}

bool FileUtils::ConvertPathToOSPath(std::string& path) {
  StringUtils::Replace(path, "\\", "/");
  path = StandardizePath(path);
  return true;
}

bool FileUtils::getAbsoluteFilePath(const std::string& path, std::string& absolute) {
  std::unique_ptr<char, void (*)(void*)> resolved(realpath(path.c_str(), nullptr), std::free);
  if (!resolved) {
    absolute = path;
    return false;
  }
  absolute = resolved.get();
  return true;
}

bool FileUtils::GetParentDirectory(std::string& path) {
  if (path.empty())
    return false;
  path = ParentOf(path);
  return true;
}

bool FileUtils::AppendPath(std::string& path, const std::string& component, void*) {
  if (path.empty() || component.empty())
    return false;
  size_t const first = component.find_first_not_of('/');
  if (path.back() != '/')
    path += '/';
  if (first != std::string::npos)
    path.append(component, first, std::string::npos);
  return true;
}

bool FileUtils::GetFileNameFromPath(const std::string& path, std::string& name, void*) {
  size_t const slash = path.rfind('/');
  if (slash != std::string::npos)
    name = path.substr(slash + 1);
  return true;
}

bool FileUtils::PathExists(const std::string& path, void*) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool FileUtils::PathExists(const std::string& path, bool& isDirectory, void*) {
  struct stat info {};
  bool const exists = !path.empty() && stat(path.c_str(), &info) == 0;
  isDirectory = exists && S_ISDIR(info.st_mode);
  return exists;
}

bool FileUtils::isDirectoryEmpty(const std::string& path) {
  if (path.empty())
    return false;
  auto const entries = FolderEntries(path);
  if (!entries)
    return false;
  return entries->empty() || (entries->size() == 1 && entries->front() == ".DS_Store");
}

bool FileUtils::GetFileSize(const std::string& path, unsigned long long& size) {
  size = 0;
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0)
    return false;
  size = static_cast<unsigned long long>(info.st_size);
  return true;
}

}  // namespace ArvoUtils
