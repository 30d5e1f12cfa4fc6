// The table of well-known folders. Local folders are fixed FHS places or the first XDG system
// entry and are never created; user folders are XDG base and user folders, created 0700 when
// missing (as the XDG conventions ask). The console user's folders are those of the user at the
// seat; for another user than the effective one they are derived from the password database's
// home and looked up under that user's effective id (root only).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"

#ifdef ONDREL_HAVE_SD_LOGIN
#include <dlfcn.h>
#include <systemd/sd-login.h>
#endif

namespace ondrel::internal {
namespace {

using Type = ArvoUtils::FileUtils::PathType;

constexpr mode_t kUserFolderMode = 0700;

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The first absolute entry of a colon-separated XDG list, else `fallback`.
std::string FirstListEntry(const char* variable, const char* fallback) {
  std::string const list = SettingOr(variable, "");
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos)
      end = list.size();
    if (end > start && list[start] == '/')
      return list.substr(start, end - start);
    start = end + 1;
  }
  return fallback;
}

// Where one user's XDG folders are. `fromEnvironment` is true for the process's own user, whose
// XDG variables count; another user's folders take the XDG defaults below their home.
struct UserContext {
  std::string home;
  bool fromEnvironment = true;

  std::string base(const char* variable, const char* relative) const {
    if (fromEnvironment) {
      char const* value = std::getenv(variable);
      if (value != nullptr && value[0] == '/')
        return value;
    }
    return home.empty() ? std::string() : home + relative;
  }
};

bool FindUserFolder(const std::string& folder, std::string& path) {
  if (folder.empty() || !MakeFolders(folder, kUserFolderMode))
    return false;
  path = folder;
  return true;
}

bool FindDocuments(const UserContext& user, std::string& path) {
  if (user.home.empty())
    return false;
  std::string folder = user.home + "/Documents";
  std::ifstream config(user.base("XDG_CONFIG_HOME", "/.config") + "/user-dirs.dirs");
  if (config) {
    std::ostringstream text;
    text << config.rdbuf();
    if (auto configured = UserDirFromConfig(text.str(), "XDG_DOCUMENTS_DIR", user.home)) {
      folder = *configured;
    }
  }
  return FindUserFolder(folder, path);
}

bool FindConsoleUserFolder(Type type, const UserContext& user, std::string& path) {
  if (type == Type::kConsoleUserDocuments)
    return FindDocuments(user, path);
  return FindUserFolder(user.base("XDG_DATA_HOME", "/.local/share"), path);
}

bool ConsoleUserLookup(Type type, std::optional<uid_t> consoleUser, std::string& path) {
  UserContext own{ProcessHomeFolder(), true};
  if (!consoleUser || *consoleUser == geteuid())
    return FindConsoleUserFolder(type, own, path);
  UserContext other{HomeFolderOfUser(*consoleUser), false};
  if (geteuid() != 0)
    return FindConsoleUserFolder(type, own, path);
  return WithEffectiveUser(*consoleUser, [&](bool asThatUser) {
    return FindConsoleUserFolder(type, asThatUser ? other : own, path);
  });
}

bool FindLocalFolder(const std::string& folder, std::string& path) {
  if (!IsFolder(folder))
    return false;
  path = folder;
  return true;
}

std::string RunningExecutable() {
  std::vector<char> buffer(4096);
  while (true) {
    ssize_t const n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0)
      return {};
    if (static_cast<size_t>(n) < buffer.size())
      return std::string(buffer.data(), n);
    if (buffer.size() >= (1u << 16))
      return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool FindRunningApplication(std::string& path) {
  std::string const executable = RunningExecutable();
  if (executable.empty())
    return false;
  path = ApplicationOfExecutable(executable);
  return true;
}

struct Row {
  int type;
  enum Base { kLocalSupport, kConsoleSupport, kShared, kUtilities } base;
  const char* names;
};

constexpr Row kSuiteRows[] = {
    {Type::kLocalVendor, Row::kLocalSupport, "/Corvane"},
    {Type::kConsoleUserVendor, Row::kConsoleSupport, "/Corvane"},
    {Type::kSharedVendor, Row::kShared, "/Corvane"},
    {Type::kLocalFramework, Row::kLocalSupport, "/Corvane/Arvo"},
    {Type::kConsoleUserFramework, Row::kConsoleSupport, "/Corvane/Arvo"},
    {Type::kSharedFramework, Row::kShared, "/Corvane/Arvo"},
    {Type::kUtilitiesInstaller, Row::kUtilities, "/Brannic/"},
    {Type::kLocalFrameworkInstaller, Row::kLocalSupport, "/Corvane/Arvo/Wendix"},
    {Type::kConsoleUserFrameworkInstaller, Row::kConsoleSupport, "/Corvane/Arvo/Wendix"},
    {Type::kLocalApplicationManagerRefs, Row::kLocalSupport, "/Corvane/Brannic/TulloRefs"},
    {Type::kLocalDesktopCommonRefs, Row::kLocalSupport, "/Corvane/PeskRefs"},
    {Type::kLocalDesktopCommon, Row::kLocalSupport, "/Corvane/Orvik"},
    {Type::kUtilitiesSuite, Row::kUtilities, "/Corvane Plenora/"},
};

std::string LocalApplicationSupport() {
  return FirstListEntry("XDG_DATA_DIRS", "/usr/local/share");
}

}  // namespace

std::string ApplicationOfExecutable(const std::string& executable) {
  std::string const folder = ParentOf(executable);
  std::string const contents = ParentOf(folder);
  if (LastComponentOf(folder) == "MacOS" && LastComponentOf(contents) == "Contents") {
    struct stat info {};
    if (stat((contents + "/Info.plist").c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      return StandardizePath(ParentOf(contents));
    }
  }
  return executable;
}

SeatGetActiveFunction LoadedSeatGetActive() {
#ifdef ONDREL_HAVE_SD_LOGIN
  static_assert(std::is_same_v<SeatGetActiveFunction, decltype(&sd_seat_get_active)>);
  static SeatGetActiveFunction const function = [] {
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    return library == nullptr
               ? nullptr
               : reinterpret_cast<SeatGetActiveFunction>(dlsym(library, "sd_seat_get_active"));
  }();
  return function;
#else
  return nullptr;
#endif
}

std::optional<uid_t> ConsoleUserId() {
  uid_t uid = 0;
  char* session = nullptr;
  SeatGetActiveFunction const seatGetActive = LoadedSeatGetActive();
  if (seatGetActive != nullptr && seatGetActive("seat0", &session, &uid) >= 0) {
    std::free(session);
    return uid;
  }
  return std::nullopt;
}

bool WithEffectiveUser(uid_t uid, const std::function<bool(bool switched)>& lookup) {
  uid_t const previous = geteuid();
  if (uid == previous || seteuid(uid) != 0)
    return lookup(uid == previous);
  bool const result = lookup(true);
  if (seteuid(previous) != 0)
    std::abort();  // running on as the wrong user is never an option
  return result;
}

std::optional<std::string> UserDirFromConfig(const std::string& text, const std::string& key,
                                             const std::string& home) {
  std::optional<std::string> found;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t pos = line.find_first_not_of(" \t");
    if (pos == std::string::npos || line.compare(pos, key.size(), key) != 0)
      continue;
    pos += key.size();
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos || line[pos] != '=')
      continue;
    pos = line.find_first_not_of(" \t", pos + 1);
    if (pos == std::string::npos || line[pos] != '"')
      continue;
    std::string value;
    bool closed = false;
    for (++pos; pos < line.size(); ++pos) {
      if (line[pos] == '\\' && pos + 1 < line.size()) {
        value += line[++pos];
      } else if (line[pos] == '"') {
        closed = true;
        break;
      } else {
        value += line[pos];
      }
    }
    if (!closed)
      continue;
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
      if (home.empty())
        continue;
      found = home + value.substr(5);
    } else if (!value.empty() && value[0] == '/') {
      found = value;
    }
  }
  return found;
}

bool DirectoryPathFor(int type, std::string& path, std::optional<uid_t> consoleUser) {
  switch (type) {
    case Type::kLocalApplications:
      return FindLocalFolder("/opt", path);
    case Type::kLocalApplicationSupport:
    case Type::kLocalApplicationSupportAlias:
      return FindLocalFolder(LocalApplicationSupport(), path);
    case Type::kLocalPreferences:
      return FindLocalFolder(FirstListEntry("XDG_CONFIG_DIRS", "/etc/xdg"), path);
    case Type::kUserHome: {
      std::string const home = ProcessHomeFolder();
      if (home.empty())
        return false;
      path = home;
      return true;
    }
    case Type::kConsoleUserDocuments:
    case Type::kConsoleUserApplicationSupport:
      return ConsoleUserLookup(static_cast<Type>(type), consoleUser, path);
    case Type::kLocalSharedUserData:
      return FindLocalFolder("/var/lib", path);
    case Type::kTemporary:
      path = "/tmp";
      return true;
    case Type::kRunningApplication:
      return FindRunningApplication(path);
    case Type::kRunningApplicationFolder: {
      std::string application;
      if (!FindRunningApplication(application))
        return false;
      path = ParentOf(application);
      return true;
    }
    case Type::kUserLogs: {
      UserContext const own{ProcessHomeFolder(), true};
      return FindUserFolder(own.base("XDG_STATE_HOME", "/.local/state"), path);
    }
    default:
      break;
  }
  for (Row const& row : kSuiteRows) {
    if (row.type != type)
      continue;
    std::string base;
    bool found = false;
    switch (row.base) {
      case Row::kLocalSupport:
        found = FindLocalFolder(LocalApplicationSupport(), base);
        break;
      case Row::kConsoleSupport:
        found = ConsoleUserLookup(Type::kConsoleUserApplicationSupport, consoleUser, base);
        break;
      case Row::kShared:
        found = FindLocalFolder("/var/lib", base);
        break;
      case Row::kUtilities:
        found = FindLocalFolder("/opt", base);
        break;
    }
    // Without its base folder a row has no meaning: the suite's names alone would point at
    // the file-system root.
    if (!found)
      return false;
    path = base + row.names;
    return true;
  }
  return false;
}

}  // namespace ondrel::internal

namespace ArvoUtils {

bool FileUtils::GetDirectoryPath(PathType type, std::string& path, void*) {
  int const number = static_cast<int>(type);
  if (number < 0 || number > 32)
    return false;
  bool const needsConsoleUser = number == kConsoleUserDocuments ||
                                number == kConsoleUserApplicationSupport ||
                                number == kConsoleUserVendor || number == kConsoleUserFramework ||
                                number == kConsoleUserFrameworkInstaller;
  return ondrel::internal::DirectoryPathFor(
      number, path, needsConsoleUser ? ondrel::internal::ConsoleUserId() : std::nullopt);
}

}  // namespace ArvoUtils
