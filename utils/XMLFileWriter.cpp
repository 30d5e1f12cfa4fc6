/*
 * Replaces a file by preparing a complete temporary one in the same folder and renaming it over
 * the target. The order matters: mode, content and fsync come before the rename, so the new name
 * never refers to a half-written file, and the folder is synced last.
 */
#include "utils/XMLFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace ondrel::internal {

namespace {

// The umask without changing it (umask(2) can only be read by setting it, which races with
// other threads); /proc/self/status has it since Linux 4.7.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
  }
  return 022;
}

// write may take only part of the bytes, so the loop continues from `done`; a call interrupted by
// a signal is repeated.
bool WriteAll(int fd, std::string const& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t const n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(std::string const& path, std::string const& bytes, std::string& error) {
  // A zero byte would end the path early in the system calls and so name another file.
  if (path.empty() || path.find('\0') != std::string::npos) {
    error = std::generic_category().message(EINVAL);
    return false;
  }
  std::string const& target = path;
  size_t const slash = target.rfind('/');
  std::string const folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string const name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) {
    error = std::generic_category().message(EISDIR);
    return false;
  }
  // "a/b.xml" gives "a/.b.xml.XXXXXX"; sharing the folder keeps the rename within one directory.
  std::string temp = (slash == std::string::npos ? std::string() : folder) + "." + name + ".XXXXXX";
  int const fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = std::generic_category().message(errno);
    return false;
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link counts as a new file and its target's mode is
  // not taken over.
  mode_t const mode = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                          ? (st.st_mode & 07777)
                          : (0666 & ~CurrentUmask());
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // Saved at once because close and unlink may overwrite errno before the message is built.
  int savedErrno = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    error = std::generic_category().message(savedErrno);
    return false;
  }
  // Make the rename itself durable.
  int const dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new content is already in place, so a folder that cannot be opened does not make the call
  // fail.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace ondrel::internal
