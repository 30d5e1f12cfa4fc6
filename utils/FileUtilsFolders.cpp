// The table of well-known folders. Local folders are fixed FHS places or the first XDG system
// entry and are never created; user folders are XDG base and user folders, created 0700 when
// missing (as the XDG conventions ask). The console user's folders are those of the user at the
// seat; for another user than the effective one they are derived from the password database's
// home and looked up on the calling thread switched to that user's ids (root only), so that the
// lookup reads and creates nothing there that the user could not.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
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
// user-dirs.dirs holds a handful of lines.
constexpr size_t kMaxUserDirsSize = 64u << 10;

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
      char const* value = secure_getenv(variable);
      if (value != nullptr && value[0] == '/')
        return value;
    }
    return home.empty() ? std::string() : home + relative;
  }
};

// The calling thread's effective ids and supplementary groups switched for the object's
// lifetime through the system calls, which act on one thread; glibc's wrappers would apply the
// change to every thread of the process. 32-bit x86 has separate calls for 32-bit ids.
class ThreadIdentity {
 public:
  ThreadIdentity(uid_t uid, gid_t gid) : mUid(geteuid()), mGid(getegid()) {
    int const count = getgroups(0, nullptr);
    if (count < 0)
      return;
    mGroups.resize(static_cast<size_t>(count));
    if (getgroups(count, mGroups.data()) != count)
      return;
    if (Call(kSetGroups, 1, reinterpret_cast<long>(&gid)) != 0)
      return;
    if (Call(kSetResGid, kUnchanged, gid, kUnchanged) != 0) {
      RestoreOrAbort(Call(kSetGroups, static_cast<long>(mGroups.size()),
                          reinterpret_cast<long>(mGroups.data())));
      return;
    }
    if (Call(kSetResUid, kUnchanged, uid, kUnchanged) != 0) {
      RestoreOrAbort(Call(kSetResGid, kUnchanged, mGid, kUnchanged));
      RestoreOrAbort(Call(kSetGroups, static_cast<long>(mGroups.size()),
                          reinterpret_cast<long>(mGroups.data())));
      return;
    }
    mSwitched = true;
  }
  ~ThreadIdentity() {
    if (!mSwitched)
      return;
    // The user id first: back at the previous id, the thread may set the groups again.
    RestoreOrAbort(Call(kSetResUid, kUnchanged, mUid, kUnchanged));
    RestoreOrAbort(Call(kSetResGid, kUnchanged, mGid, kUnchanged));
    RestoreOrAbort(Call(kSetGroups, static_cast<long>(mGroups.size()),
                        reinterpret_cast<long>(mGroups.data())));
  }
  ThreadIdentity(ThreadIdentity const&) = delete;
  ThreadIdentity& operator=(ThreadIdentity const&) = delete;

  bool switched() const { return mSwitched; }

 private:
#ifdef SYS_setresuid32
  static constexpr long kSetResUid = SYS_setresuid32;
  static constexpr long kSetResGid = SYS_setresgid32;
  static constexpr long kSetGroups = SYS_setgroups32;
#else
  static constexpr long kSetResUid = SYS_setresuid;
  static constexpr long kSetResGid = SYS_setresgid;
  static constexpr long kSetGroups = SYS_setgroups;
#endif
  static constexpr long kUnchanged = static_cast<long>(static_cast<uid_t>(-1));

  static long Call(long number, long a, long b, long c = 0) {
    return syscall(number, a, b, c);
  }
  static void RestoreOrAbort(long result) {
    if (result != 0)
      std::abort();  // running on as the wrong user is never an option
  }

  uid_t mUid;
  gid_t mGid;
  std::vector<gid_t> mGroups;
  bool mSwitched = false;
};

bool FindUserFolder(const std::string& folder, std::string& path) {
  if (folder.empty() || !MakeFolders(folder, kUserFolderMode))
    return false;
  path = folder;
  return true;
}

// The documents folder that the user's user-dirs.dirs names, read as a small plain file only:
// a pipe, a device or a huge sparse file there is ignored, never waited for or read whole.
std::optional<std::string> ConfiguredDocuments(const UserContext& user) {
  std::string text;
  if (!ReadSmallFile(user.base("XDG_CONFIG_HOME", "/.config") + "/user-dirs.dirs", kMaxUserDirsSize,
                     text)) {
    return std::nullopt;
  }
  return UserDirFromConfig(text, "XDG_DOCUMENTS_DIR", user.home);
}

bool FindDocuments(const UserContext& user, std::string& path) {
  if (user.home.empty())
    return false;
  return FindUserFolder(ConfiguredDocuments(user).value_or(user.home + "/Documents"), path);
}

bool FindConsoleUserFolder(Type type, const UserContext& user, std::string& path) {
  if (type == Type::kConsoleUserDocuments)
    return FindDocuments(user, path);
  return FindUserFolder(user.base("XDG_DATA_HOME", "/.local/share"), path);
}

// A folder is the user's when it lies in their home once links are resolved, or is theirs.
bool BelongsTo(const std::string& folder, const UserAccount& account) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0 && info.st_uid == account.uid)
    return true;
  std::string resolved, home;
  if (!ArvoUtils::FileUtils::getAbsoluteFilePath(folder, resolved) ||
      !ArvoUtils::FileUtils::getAbsoluteFilePath(account.home, home) || home == "/") {
    return false;
  }
  return resolved == home || resolved.compare(0, home.size() + 1, home + "/") == 0;
}

// Another user's folder, looked up on a thread that runs as that user: what their
// configuration names counts only when it is theirs (a root caller must not be sent to /etc);
// otherwise, and without one, the XDG default below their home.
bool FindOtherUsersFolder(Type type, const UserAccount& account, std::string& path) {
  UserContext const user{account.home, false};
  bool const documents = type == Type::kConsoleUserDocuments;
  std::string const fallback =
      documents ? account.home + "/Documents" : user.base("XDG_DATA_HOME", "/.local/share");
  auto const usable = [&account](const std::string& folder) {
    return MakeFolders(folder, kUserFolderMode) && BelongsTo(folder, account);
  };
  if (documents) {
    auto const configured = ConfiguredDocuments(user);
    if (configured && usable(*configured)) {
      path = *configured;
      return true;
    }
  }
  if (!usable(fallback))
    return false;
  path = fallback;
  return true;
}

bool ConsoleUserLookup(Type type, const std::optional<UserAccount>& consoleUser,
                       std::string& path) {
  UserContext const own{ProcessHomeFolder(), true};
  if (!consoleUser || consoleUser->uid == geteuid() || geteuid() != 0)
    return FindConsoleUserFolder(type, own, path);
  if (consoleUser->home.empty())
    return false;
  return AsUserOnThisThread(*consoleUser, [&](bool asThatUser) {
    return asThatUser ? FindOtherUsersFolder(type, *consoleUser, path)
                      : FindConsoleUserFolder(type, own, path);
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

std::optional<UserAccount> ConsoleUser() {
  auto const uid = ConsoleUserId();
  if (!uid)
    return std::nullopt;
  if (auto account = AccountOfUser(*uid))
    return account;
  return UserAccount{*uid, static_cast<gid_t>(*uid), std::string()};
}

bool AsUserOnThisThread(const UserAccount& account,
                        const std::function<bool(bool asThatUser)>& lookup) {
  ThreadIdentity const identity(account.uid, account.gid);
  return lookup(identity.switched());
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

bool DirectoryPathFor(int type, std::string& path, const std::optional<UserAccount>& consoleUser) {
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
  try {
    return ondrel::internal::DirectoryPathFor(
        number, path, needsConsoleUser ? ondrel::internal::ConsoleUser() : std::nullopt);
  } catch (const std::exception&) {
    return false;  // out of memory: the lookup's identity is restored by then
  }
}

}  // namespace ArvoUtils
