// Outside tools: started with posix_spawn and an argument vector (never a shell), waited for,
// their output read to the end. Paths handed to a tool can never be taken for options: tools
// that know "--" get it, the others get relative paths prefixed with "./".
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"
#include "utils/UtilityLog.h"

extern char** environ;

namespace ondrel::internal {
namespace {

constexpr size_t kMaxOutput = 64u << 20;

class SpawnActions {
 public:
  SpawnActions() { mReady = posix_spawn_file_actions_init(&mActions) == 0; }
  ~SpawnActions() {
    if (mReady)
      posix_spawn_file_actions_destroy(&mActions);
  }
  SpawnActions(SpawnActions const&) = delete;
  SpawnActions& operator=(SpawnActions const&) = delete;
  posix_spawn_file_actions_t* get() { return &mActions; }
  bool ready() const { return mReady; }

 private:
  posix_spawn_file_actions_t mActions{};
  bool mReady = false;
};

class SpawnAttributes {
 public:
  // The child starts with no blocked signals and default dispositions, whatever the host set.
  SpawnAttributes() {
    mReady = posix_spawnattr_init(&mAttributes) == 0;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    mReady =
        mReady && posix_spawnattr_setsigmask(&mAttributes, &none) == 0 &&
        posix_spawnattr_setsigdefault(&mAttributes, &all) == 0 &&
        posix_spawnattr_setflags(&mAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&mAttributes); }
  SpawnAttributes(SpawnAttributes const&) = delete;
  SpawnAttributes& operator=(SpawnAttributes const&) = delete;
  posix_spawnattr_t* get() { return &mAttributes; }
  bool ready() const { return mReady; }

 private:
  posix_spawnattr_t mAttributes{};
  bool mReady = false;
};

// Moves a descriptor above the standard ones, so that the child's redirections of 0, 1 and 2
// cannot land on it when the host runs with one of them closed.
int AboveStandard(int fd) {
  if (fd > 2)
    return fd;
  int const moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// Whether `path` cannot be changed by anyone but root: owned by root, not writable by group or
// others unless it is a sticky folder (where only an entry's owner may replace it).
bool OnlyRootChanges(const std::string& path, bool folder) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || info.st_uid != 0)
    return false;
  bool const othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return !othersWrite || (folder && (info.st_mode & S_ISVTX) != 0);
}

// The resolved path of a program that root may run (see RunTool); empty for any other.
std::string TrustedProgram(const std::string& program) {
  std::string resolved;
  if (!ArvoUtils::FileUtils::getAbsoluteFilePath(program, resolved) ||
      !OnlyRootChanges(resolved, false)) {
    return {};
  }
  for (std::string folder = ParentOf(resolved);; folder = ParentOf(folder)) {
    if (!OnlyRootChanges(folder, true))
      return {};
    if (folder == "/")
      return resolved;
  }
}

int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunTool(const std::vector<std::string>& arguments, std::string* output, void* logger) {
  if (arguments.empty() || arguments[0].empty())
    return -1;
  std::string program = arguments[0];
  if (geteuid() == 0) {
    struct stat info {};
    if (stat(program.c_str(), &info) != 0)
      return -1;  // nothing to run
    program = TrustedProgram(arguments[0]);
    if (program.empty()) {
      UtilityLog(logger, 50, "FileUtils",
                 "Refusing to run %s as root: it or a folder above it is not root's alone",
                 arguments[0].c_str());
      return -1;
    }
  }
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (auto const& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  if (output != nullptr) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
      return -1;
    pipeFds[0] = AboveStandard(pipeFds[0]);
    pipeFds[1] = AboveStandard(pipeFds[1]);
    if (pipeFds[0] < 0 || pipeFds[1] < 0) {
      for (int fd : pipeFds) {
        if (fd >= 0)
          close(fd);
      }
      return -1;
    }
  }
  SpawnActions actions;
  SpawnAttributes attributes;
  bool ok = actions.ready() &&
            posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0) == 0;
  if (ok) {
    ok = output != nullptr
             ? posix_spawn_file_actions_adddup2(actions.get(), pipeFds[1], 1) == 0
             : posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0) == 0;
  }
  // The host's own descriptors stay with the host.
  if (ok)
    ok = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) == 0;
  pid_t child = -1;
  if (ok)
    ok = attributes.ready() && posix_spawn(&child, program.c_str(), actions.get(), attributes.get(),
                                           argv.data(), environ) == 0;
  if (output != nullptr)
    close(pipeFds[1]);
  if (!ok) {
    if (output != nullptr)
      close(pipeFds[0]);
    return -1;
  }

  bool overflow = false;
  if (output != nullptr) {
    output->clear();
    char buffer[1 << 16];
    while (true) {
      ssize_t const n = read(pipeFds[0], buffer, sizeof buffer);
      if (n == 0)
        break;
      if (n < 0) {
        if (errno == EINTR)
          continue;
        break;
      }
      if (output->size() + static_cast<size_t>(n) > kMaxOutput) {
        overflow = true;  // keep draining so that the tool can finish
        continue;
      }
      output->append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
  }
  int const status = WaitFor(child);
  return overflow ? -1 : status;
}

}  // namespace ondrel::internal

namespace ArvoUtils {

using ondrel::internal::SettingOr;

bool FileUtils::utilCopySrcFolderToDstFolder(const std::string& source,
                                             const std::string& destination, bool) {
  std::string const tool = SettingOr("ONDREL_COPY_TOOL", "/usr/bin/cp");
  bool sourceIsFolder = false;
  if (access(tool.c_str(), X_OK) != 0 || !PathExists(source, sourceIsFolder, nullptr) ||
      !sourceIsFolder || destination.empty()) {
    return false;
  }
  if (!CreateDirectoryAtPath(destination, false, nullptr))
    return false;
  // "source/." copies what the folder holds into the destination rather than the folder
  // itself; -P copies links as links, -p keeps modes, times and (for root) owners.
  std::string const contents = source + "/.";
  return ondrel::internal::RunTool({tool, "-R", "-P", "-p", "--", contents, destination},
                                   nullptr) == 0;
}

bool FileUtils::OpenDirectoryAtPath(const std::string& path, void* logger) {
  bool isFolder = false;
  if (!PathExists(path, isFolder, logger) || !isFolder) {
    ondrel::internal::UtilityLog(logger, 40, "FileUtils",
                                 "Directory to open not present at location '%s'", path.c_str());
    return false;
  }
  // The opener takes no "--": a relative path is made explicit instead.
  std::string const target = path[0] == '/' ? path : "./" + path;
  ondrel::internal::RunTool({SettingOr("ONDREL_OPEN_TOOL", "/usr/bin/xdg-open"), target}, nullptr,
                            logger);
  return true;
}

}  // namespace ArvoUtils
