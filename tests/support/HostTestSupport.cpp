/*
 * Runs code or programs in child processes under optional limits, and prepares the environments,
 * catalogs and service files they use. RunBounded forks and calls a function in the child, while
 * ChildProcess forks and executes a program; both pass through ApplyInChild first and report
 * status and peak memory from wait4. In ChildProcess, two reader threads fill the output strings
 * under mMutex and signal mChanged, which waitForOutput sleeps on. Run strings the usual calls
 * together: write, close the input, wait, then collect the results.
 */
#include "tests/support/HostTestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/ChildLimits.h"

extern char** environ;

namespace ondrel::host::testing {
namespace {

// The sanitizers' shadow memory needs more address space than any bound (ChildLimits.h).
constexpr bool kSanitized = !ondrel::testing::kAddressSpaceCanBeLimited;

// Room for the program's own mappings (libraries, thread stacks) above a bound.
constexpr rlim_t kMappingRoom = rlim_t{512} << 20;
// A sanitizer's own resident memory (shadow, quarantine of freed blocks) above a bound.
constexpr size_t kSanitizerRoom = kSanitized ? size_t{256} << 20 : 0;

// In a forked child, before it runs or executes anything.
void ApplyInChild(ChildOptions const& options) {
  if (options.bounds) {
    if (!kSanitized) {
      // This limits mapped address space, not memory in use: a bound of 64 MiB gives a limit of
      // 576 MiB. Overstepped compares the resident peak with the bound itself afterwards.
      rlimit const limit{options.bounds->memoryBytes + kMappingRoom,
                         options.bounds->memoryBytes + kMappingRoom};
      setrlimit(RLIMIT_AS, &limit);
    }
    // A pending alarm survives execve, so it also covers the program that replaces this child.
    alarm(static_cast<unsigned>(options.bounds->seconds));
  }
  if (options.unprivileged && geteuid() == 0) {
    gid_t const gid = UnprivilegedGid();
    // The groups must go before the user id, because a process that has given up root may no
    // longer change them.
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
        setresuid(UnprivilegedUid(), UnprivilegedUid(), UnprivilegedUid()) != 0) {
      _exit(126);
    }
  }
}

// An exit with 3 gives 3; death by SIGKILL (9) gives 137.
int StatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

uid_t UnprivilegedUid() {
  return geteuid() == 0 ? 65534 : geteuid();
}

gid_t UnprivilegedGid() {
  return geteuid() == 0 ? 65534 : getegid();
}

// Returns an empty string when the bounds were kept. Time is checked first, by the SIGALRM status.
// Without a sanitizer, a 64 MiB bound accepts a peak of 65536 KiB and reports 65537.
std::string Overstepped(Bounds const& bounds, int status, long peakKiB) {
  if (status == 128 + SIGALRM)
    return "took longer than " + std::to_string(bounds.seconds) + " s";
  if (static_cast<size_t>(peakKiB) * 1024 > bounds.memoryBytes + kSanitizerRoom)
    return "peaked at " + std::to_string(peakKiB) + " KiB";
  return {};
}

// Stricter than the free function: a child that kept its bounds but ended with a nonzero status is
// reported too, with the text it sent.
std::string BoundedOutcome::overstepped(Bounds const& bounds) const {
  std::string why = Overstepped(bounds, status, peakKiB);
  if (!why.empty() || status == 0)
    return why;
  return "ended with status " + std::to_string(status) + ": " + said;
}

BoundedOutcome RunBounded(std::function<std::string()> const& body, ChildOptions const& options) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t const pid = fork();
  if (pid == 0) {
    close(report[0]);
    ApplyInChild(options);
    std::string said;
    int status = 0;
    try {
      said = body();
    } catch (std::exception const& e) {
      said = std::string("exception: ") + e.what();
      status = 3;
    }
    // A write may take only part of the text, so the loop continues from what was accepted.
    for (size_t done = 0; done < said.size();) {
      ssize_t const n = ::write(report[1], said.data() + done, said.size() - done);
      if (n <= 0)
        break;
      done += static_cast<size_t>(n);
    }
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(status);
  }
  // While the parent held this write end open, the read loop below would never see the end of the
  // stream.
  close(report[1]);
  BoundedOutcome outcome;
  char buffer[4096];
  // Reads to the end before waiting: a child with more text than the pipe holds would otherwise
  // block while the parent waits for it.
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
    outcome.said.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  outcome.status = StatusOf(status);
  outcome.peakKiB = usage.ru_maxrss;
  return outcome;
}

// Later layers win: the fixed locale settings, then `vars`, then `extra`. An entry with nullopt
// makes the ChildProcess constructor remove that variable from the inherited environment.
Env HostEnv(Env const& vars, Env const& extra) {
  Env env = {{"LANG", "C.UTF-8"},
             {"LANGUAGE", std::nullopt},
             {"LC_ALL", std::nullopt},
             {"LC_MESSAGES", std::nullopt}};
  for (Env const* layer : {&vars, &extra}) {
    for (auto const& [name, value] : *layer)
      env[name] = value;
  }
  return env;
}

void WriteFile(std::string const& path, std::string const& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void MakeDirs(std::string const& path) {
  std::filesystem::create_directories(path);
}

// Builds a GNU MO catalog in memory: a 28-byte header, two tables of 8 bytes per entry, then the
// strings. One message plus the header entry makes n = 2, so the tables start at 28 and 44 and the
// strings at 60. Messages keep the caller's order, so they must arrive sorted by id for readers
// that search by bisection.
std::string BuildCatalog(std::vector<std::pair<std::string, std::string>> const& messages,
                         bool bigEndian, std::string const& charset) {
  std::vector<std::pair<std::string, std::string>> all;
  all.emplace_back("", "Content-Type: text/plain; charset=" + charset + "\n");
  all.insert(all.end(), messages.begin(), messages.end());
  uint32_t const n = static_cast<uint32_t>(all.size());
  uint32_t const originals = 28;
  uint32_t const translations = originals + 8 * n;
  uint32_t offset = translations + 8 * n;
  std::string out;
  auto word = [&](uint32_t v) {
    if (bigEndian)
      v = __builtin_bswap32(v);
    out.append(reinterpret_cast<char const*>(&v), 4);
  };
  word(0x950412de);
  word(0);
  word(n);
  word(originals);
  word(translations);
  // A hash table size of zero says there is none, so readers have to search the sorted ids.
  word(0);
  word(offset);
  std::string strings;
  std::vector<std::pair<uint32_t, uint32_t>> ids, texts;
  for (auto const& [id, text] : all) {
    // The length leaves out the closing NUL, but the next offset counts it: with strings from 60,
    // the ids "" and "a" lie at 60 and 61, and the texts begin at 63.
    ids.emplace_back(static_cast<uint32_t>(id.size()), offset + strings.size());
    strings += id + '\0';
  }
  for (auto const& [id, text] : all) {
    texts.emplace_back(static_cast<uint32_t>(text.size()), offset + strings.size());
    strings += text + '\0';
  }
  for (auto [length, at] : ids) {
    word(length);
    word(at);
  }
  for (auto [length, at] : texts) {
    word(length);
    word(at);
  }
  return out + strings;
}

ChildProcess::ChildProcess(std::vector<std::string> const& argv, Env const& env,
                           ChildOptions const& options) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Merging through a map leaves one entry per name, so an override replaces the inherited value
  // instead of standing beside it.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos)
      vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (auto const& [name, value] : env) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> envText;
  for (auto const& [name, value] : vars)
    envText.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (auto& e : envText)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& a : argCopy)
    args.push_back(a.data());
  args.push_back(nullptr);
  mPid = fork();
  if (mPid == 0) {
    // The copies made by dup2 stay open across execve, while the original pipe ends close there
    // through O_CLOEXEC.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    ApplyInChild(options);
    // execve does not search PATH, so the first argument must be a path to the program. Status 127
    // means it could not be executed.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  mIn = in[1];
  // Writing to a child that has ended then fails with an error instead of killing the test
  // process. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
  // Each stream has its own reader, so a child that fills one pipe is not stuck while the other is
  // being read.
  mOutReader = std::thread([this, fd = out[0]] { collect(fd, mOut); });
  mErrReader = std::thread([this, fd = err[0]] { collect(fd, mErr); });
}

// A child not yet waited for is killed, and wait() then joins the readers; destroying a joinable
// std::thread would end the process.
ChildProcess::~ChildProcess() {
  closeInput();
  if (!mStatus) {
    ::kill(mPid, SIGKILL);
    wait();
  }
}

void ChildProcess::collect(int fd, std::string& target) {
  char buffer[4096];
  for (;;) {
    // The read happens outside the lock, so a silent child does not block callers of out() or
    // err().
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0)
      break;
    std::lock_guard lock(mMutex);
    target.append(buffer, static_cast<size_t>(n));
    mChanged.notify_all();
  }
  close(fd);
  std::lock_guard lock(mMutex);
  --mOpenStreams;
  mChanged.notify_all();
}

bool ChildProcess::write(std::string const& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(mIn, text.data() + done, text.size() - done);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ChildProcess::closeInput() {
  if (mIn >= 0)
    close(mIn);
  // Makes a second call harmless, as when the destructor follows Run.
  mIn = -1;
}

// Returns early once the text appears or no stream is open, and otherwise gives up after two
// minutes. The final search decides, so text printed just before the end still counts.
bool ChildProcess::waitForOutput(std::string const& text) {
  std::unique_lock lock(mMutex);
  mChanged.wait_for(lock, std::chrono::minutes(2),
                    [&] { return mOut.find(text) != std::string::npos || mOpenStreams == 0; });
  return mOut.find(text) != std::string::npos;
}

void ChildProcess::kill(int signal) {
  ::kill(mPid, signal);
}

// Reaps the child once and returns the stored status afterwards. Joining the readers makes the
// output complete before returning, so a descendant that keeps a stream open delays this call.
int ChildProcess::wait() {
  if (!mStatus) {
    int status = 0;
    rusage usage{};
    wait4(mPid, &status, 0, &usage);
    mStatus = StatusOf(status);
    mPeakKiB = usage.ru_maxrss;
    if (mOutReader.joinable())
      mOutReader.join();
    if (mErrReader.joinable())
      mErrReader.join();
  }
  return *mStatus;
}

std::string ChildProcess::out() {
  std::lock_guard lock(mMutex);
  return mOut;
}

std::string ChildProcess::err() {
  std::lock_guard lock(mMutex);
  return mErr;
}

RunResult Run(std::vector<std::string> const& argv, Env const& env, std::string const& input,
              ChildOptions const& options) {
  ChildProcess child(argv, env, options);
  // The result is ignored because a program may end without reading its input; its status tells
  // how it went.
  child.write(input);
  child.closeInput();
  RunResult r;
  r.status = child.wait();
  r.out = child.out();
  r.err = child.err();
  r.peakKiB = child.peakKiB();
  return r;
}

std::string WriteHostService(TempDir const& dir, std::string const& host,
                             std::vector<std::string> const& environment,
                             std::string const& serveArgs) {
  MakeDirs(dir / "services");
  std::string assignments;
  for (std::string const& variable : environment)
    assignments += "'" + variable + "' ";
  std::string const script = dir / "serve.sh";
  // The shell records its own process id, and exec keeps that id for the host, so service.pids
  // gets one line per start. Paths and assignments stand in single quotes and must not contain
  // one; `serveArgs` is unquoted, so the shell splits it into words.
  WriteFile(script, "#!/bin/sh\necho $$ >>'" + (dir / "service.pids") +
                        "'\nexec env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u ONDREL_SYSTEM_VERSION "
                        "LANG=C.UTF-8 " +
                        assignments + "'" + host + "' serve " + serveArgs + " 2>>'" +
                        (dir / "service.log") + "'\n");
  chmod(script.c_str(), 0755);
  WriteFile(dir / "services/org.ondrel.Host.service",
            "[D-BUS Service]\nName=org.ondrel.Host\nExec=" + script + "\n");
  return dir / "services";
}

}  // namespace ondrel::host::testing
