// The compositor is forked and exec'd with an environment of its own (no DISPLAY, no bus, no
// parent WAYLAND_DISPLAY unless nested), its output going to a log file in the test's folder.
// The socket is found by its name in the runtime folder; the wait gives up early when the
// compositor has already exited.
#include "tests/presentation/wayland/HeadlessCompositor.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"

namespace ondrel::testing {

namespace {

// Brings up a compositor process and hands out an object that knows its socket, or a null pointer
// on failure. Each factory makes the object first and then calls start(), which looks up the
// programs, prepares the runtime folder, builds arguments and environment, forks, and polls for
// the socket. The object owns the child through mPid, so a factory that fails just drops it and
// the destructor ends a child that is still running.
constexpr uid_t kUnprivileged = 65534;

std::string Find(std::string const& program) {
  gchar* found = g_find_program_in_path(program.c_str());
  std::string path = found != nullptr ? found : "";
  g_free(found);
  return path;
}

}  // namespace

std::unique_ptr<HeadlessCompositor> HeadlessCompositor::Sway() {
  std::unique_ptr<HeadlessCompositor> sway(new HeadlessCompositor());
  std::string const config = sway->mFolder.write("sway.config", "xwayland disable\n");
  if (!sway->start("sway", {"-c", config}, "", "wayland-")) {
    return nullptr;
  }
  return sway;
}

std::unique_ptr<HeadlessCompositor> HeadlessCompositor::WestonIn(HeadlessCompositor const& parent) {
  std::unique_ptr<HeadlessCompositor> weston(new HeadlessCompositor());
  // The parent's socket goes in twice, as weston's own option and as WAYLAND_DISPLAY; the fixed
  // socket name doubles as the prefix start() looks for.
  if (!weston->start(
          "weston",
          {"--backend=wayland-backend.so", "--use-pixman", "--display=" + parent.socket(),
           "--socket=weston-test", "--idle-time=0", "--no-config"},
          parent.socket(), "weston-test")) {
    return nullptr;
  }
  return weston;
}

bool HeadlessCompositor::start(std::string const& program, std::vector<std::string> const& args,
                               std::string const& display, std::string const& socketPrefix) {
  std::string const path = Find(program);
  std::string const setpriv = Find("setpriv");
  bool const root = geteuid() == 0;
  // setpriv is needed only to give up root; a root caller without it gets a failure before
  // anything is started.
  if (path.empty() || (root && setpriv.empty())) {
    return false;
  }
  mRuntime = mFolder.folder("runtime");
  chmod(mRuntime.c_str(), 0700);
  if (root) {
    // The compositor's uid must reach its folder and own it; the rest stays the test's.
    chmod(mFolder.path().c_str(), 0711);
    if (chown(mRuntime.c_str(), kUnprivileged, kUnprivileged) != 0) {
      return false;
    }
  }
  std::vector<std::string> argv;
  if (root) {
    // setpriv changes the ids and then executes the compositor in the same process, so mPid is the
    // compositor's own pid.
    argv = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                  "HOME=" + mRuntime,
                                  "XDG_RUNTIME_DIR=" + mRuntime,
                                  "WLR_BACKENDS=headless",
                                  "WLR_RENDERER=pixman",
                                  "WLR_LIBINPUT_NO_DEVICES=1"};
  if (!display.empty()) {
    env.push_back("WAYLAND_DISPLAY=" + display);
  }
  std::string const logPath = mFolder.at("compositor.log");
  // The pointers lead into the strings of argv and env, which must stay unchanged until execve.
  // All of this is built before the fork, which leaves the child only plain system calls.
  std::vector<char*> cargv;
  for (std::string const& arg : argv) {
    cargv.push_back(const_cast<char*>(arg.c_str()));
  }
  cargv.push_back(nullptr);
  std::vector<char*> cenv;
  for (std::string const& entry : env) {
    cenv.push_back(const_cast<char*>(entry.c_str()));
  }
  cenv.push_back(nullptr);
  // Opened with the caller's rights before setpriv runs, so the compositor writes through
  // inherited descriptors. O_CLOEXEC drops this one at exec, while the dup2 copies stay open.
  int const log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) {
    return false;
  }
  mPid = fork();
  if (mPid == 0) {
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    int const null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    if (chdir(mRuntime.c_str()) != 0) {
      _exit(126);
    }
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  close(log);
  if (mPid < 0) {
    return false;
  }
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(mRuntime, error)) {
      std::string const name = entry.path().filename();
      // The type check matters because libwayland puts a lock file beside the socket:
      // wayland-1.lock also starts with "wayland-" but is a regular file.
      if (name.rfind(socketPrefix, 0) == 0 && entry.is_socket()) {
        mSocket = entry.path();
        return true;
      }
    }
    int status = 0;
    if (waitpid(mPid, &status, WNOHANG) == mPid) {
      // waitpid has reaped the child and its pid may be reused; -1 keeps the destructor from
      // signalling it.
      mPid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

HeadlessCompositor::~HeadlessCompositor() {
  if (mPid > 0) {
    kill(mPid, SIGTERM);
    int status = 0;
    waitpid(mPid, &status, 0);
  }
}

std::string HeadlessCompositor::log() const {
  return ReadFile(mFolder.at("compositor.log"));
}

}  // namespace ondrel::testing
