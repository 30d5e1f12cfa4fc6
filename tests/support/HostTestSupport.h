// Helpers for the host's tests: temporary folders, whole-file reads and writes, gettext catalog
// bytes built in memory, and a child process with pipes for the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/model/Result.h"
#include "tests/support/TempFolder.h"

namespace ondrel::host::testing {

using TempDir = ondrel::testing::TempFolder;
using ondrel::testing::ReadFile;

// Success, or a failed assertion that shows the failure's reason.
inline ::testing::AssertionResult Succeeded(Result const& result) {
  if (result)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << result.error();
}

// Variables to set (value) or remove (nullopt) in a child's copy of the environment.
using Env = std::map<std::string, std::optional<std::string>>;

// What a host under test runs with: the C.UTF-8 locale (LANG set; LANGUAGE, LC_ALL and
// LC_MESSAGES removed, so that its texts are the English ones whatever the tests' own locale),
// then `vars`, then `extra`, each overriding what comes before.
Env HostEnv(Env const& vars, Env const& extra = {});

void WriteFile(std::string const& path, std::string const& bytes);
void MakeDirs(std::string const& path);

// A .mo catalog holding the header entry (with charset) and the given messages.
std::string BuildCatalog(std::vector<std::pair<std::string, std::string>> const& messages,
                         bool bigEndian = false, std::string const& charset = "UTF-8");

// Bounds for a child that handles hostile input: it must end within `seconds` of wall-clock
// time, and its resident memory must stay below `memoryBytes`. Without a sanitizer the child's
// address space is capped too (memoryBytes plus room for the program's own mappings), so that
// a blow-up ends the child instead of exhausting the machine; with one, the sanitizer's own
// memory is allowed for. Meant to be generous: only a blow-up, or a hang, reaches them. Peak
// memory includes what the forked child shared with its parent, so a test keeps large inputs
// out of its own memory (builds them in the child, or writes them in pieces).
struct Bounds {
  size_t memoryBytes = size_t{256} << 20;
  int seconds = 5;
};

// How a child was started: within bounds, and (when the tests run as root) as the unprivileged
// user "nobody", for whom file permissions hold.
struct ChildOptions {
  std::optional<Bounds> bounds;
  bool unprivileged = false;
};
// The user and group that ChildOptions::unprivileged children run as: nobody when the tests
// run as root, else the tests' own.
uid_t UnprivilegedUid();
gid_t UnprivilegedGid();

// Empty when a child that ended with status (128 + signal) at peakKiB of resident memory kept
// within bounds; else which bound it overstepped.
std::string Overstepped(Bounds const& bounds, int status, long peakKiB);

// What a bounded child came to: its exit status (128 + signal; SIGALRM when it ran out of
// time), its peak resident memory, and what it reported (or why it could not).
struct BoundedOutcome {
  int status = -1;
  long peakKiB = 0;
  std::string said;
  // Empty when the child returned its report in time and within memory; else what went wrong.
  std::string overstepped(Bounds const& bounds) const;
};
// Runs body in a forked child within bounds (ChildOptions as above); body's result comes back
// in said. The calling process must have no other threads.
BoundedOutcome RunBounded(std::function<std::string()> const& body, ChildOptions const& options);

// A child process with piped standard input, output and error. Output is collected by reader
// threads; waitForOutput() blocks until a text appears or the child ends.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> const& argv, Env const& env,
               ChildOptions const& options = {});
  ~ChildProcess();
  ChildProcess(ChildProcess const&) = delete;
  ChildProcess& operator=(ChildProcess const&) = delete;

  bool write(std::string const& text);
  void closeInput();
  // True when text appeared in standard output before the child ended. Gives up after two
  // minutes so that a lost message fails the test instead of hanging it.
  bool waitForOutput(std::string const& text);
  void kill(int signal);
  // Exit status (128 + signal for a signal), waiting for the end.
  int wait();
  // Peak resident memory, once wait() has returned.
  long peakKiB() const { return mPeakKiB; }
  std::string out();
  std::string err();

 private:
  void collect(int fd, std::string& target);

  pid_t mPid = -1;
  int mIn = -1;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::string mOut, mErr;
  int mOpenStreams = 2;
  std::thread mOutReader, mErrReader;
  std::optional<int> mStatus;
  long mPeakKiB = 0;
};

// A D-Bus service folder in `dir`/services whose org.ondrel.Host is `host` serve with
// `serveArgs`, run with the locale variables removed, LANG=C.UTF-8 and `environment` (NAME=VALUE
// each). Every started service appends its PID to `dir`/service.pids and its standard error to
// `dir`/service.log. Returns the folder.
std::string WriteHostService(TempDir const& dir, std::string const& host,
                             std::vector<std::string> const& environment,
                             std::string const& serveArgs);

// Runs a command to its end; returns exit status, output and error.
struct RunResult {
  int status = -1;
  std::string out, err;
  long peakKiB = 0;
};
RunResult Run(std::vector<std::string> const& argv, Env const& env = {},
              std::string const& input = {}, ChildOptions const& options = {});

}  // namespace ondrel::host::testing
