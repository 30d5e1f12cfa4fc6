// Helpers of the desktop tests: waiting for a condition, a private D-Bus bus, the test
// notification server, and a thread that runs a GMainContext of its own.
#pragma once

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"

namespace ondrel::testing {

// One run of a program (the reference host) with `set` added to and `unset` removed from this
// process's environment; its exit status (128 + signal when killed) and its whole output.
struct HostRun {
  int status = -1;
  std::string out;
  std::string err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

inline gchar** Environment(Env const& set, std::vector<std::string> const& unset) {
  gchar** envp = g_get_environ();
  for (auto const& [name, value] : set)
    envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  for (std::string const& name : unset)
    envp = g_environ_unsetenv(envp, name.c_str());
  return envp;
}

inline HostRun RunHost(std::vector<std::string> const& args, Env const& set,
                       std::vector<std::string> const& unset) {
  std::vector<char*> argv;
  for (std::string const& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  gchar** envp = Environment(set, unset);
  HostRun run;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait = -1;
  if (g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait,
                   nullptr)) {
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
  }
  run.out = out != nullptr ? out : "";
  run.err = err != nullptr ? err : "";
  g_free(out);
  g_free(err);
  g_strfreev(envp);
  return run;
}

// Re-checks `condition` until it holds or a generous deadline passes (a fault then fails the
// test rather than hanging it). Returns whether it held.
inline bool WaitUntil(std::function<bool()> const& condition, int seconds = 20) {
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline void WriteFile(std::string const& path, std::string const& text) {
  std::ofstream out(path);
  out << text;
}

inline std::vector<std::string> ReadLines(std::string const& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

// A child process with its stdout on a pipe; killed and reaped on destruction.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> const& args) : ChildProcess(args, {}, {}, false) {}
  // With `set` added to and `unset` removed from this process's environment, and its standard
  // error on a pipe of its own too when `captureErrors`.
  ChildProcess(std::vector<std::string> const& args, Env const& set,
               std::vector<std::string> const& unset, bool captureErrors) {
    std::vector<char*> argv;
    for (std::string const& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    gchar** envp = set.empty() && unset.empty() ? nullptr : Environment(set, unset);
    GError* error = nullptr;
    int out = -1;
    int err = -1;
    if (g_spawn_async_with_pipes(
            nullptr, argv.data(), envp,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr,
            nullptr, &mPid, nullptr, &out, captureErrors ? &err : nullptr, &error)) {
      mOut = fdopen(out, "r");
      mErr = err >= 0 ? fdopen(err, "r") : nullptr;
    } else {
      g_clear_error(&error);
    }
    g_strfreev(envp);
  }
  ~ChildProcess() {
    if (mPid > 0) {
      kill(mPid, SIGTERM);
      int status = 0;
      waitpid(mPid, &status, 0);
    }
    for (FILE* stream : {mOut, mErr}) {
      if (stream != nullptr) {
        fclose(stream);
      }
    }
  }
  ChildProcess(ChildProcess const&) = delete;
  ChildProcess& operator=(ChildProcess const&) = delete;

  // The next line of its output, without the newline; empty at its end.
  std::string readLine() {
    if (mOut == nullptr) {
      return "";
    }
    char buffer[1024];
    if (fgets(buffer, sizeof buffer, mOut) == nullptr) {
      return "";
    }
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.pop_back();
    }
    return line;
  }
  // Waits for it to end and returns its exit status (128 + signal when killed); what it wrote
  // to its output and, when captured, its error output, are in `out` and `err` (read one after
  // the other: meant for short outputs).
  int wait(std::string& out, std::string& err) {
    out = ReadToEnd(mOut);
    err = ReadToEnd(mErr);
    int status = 0;
    if (mPid <= 0 || waitpid(mPid, &status, 0) != mPid) {
      return -1;
    }
    mPid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool started() const { return mPid > 0; }

 private:
  static std::string ReadToEnd(FILE* stream) {
    std::string text;
    char buffer[4096];
    for (size_t n; stream != nullptr && (n = fread(buffer, 1, sizeof buffer, stream)) > 0;) {
      text.append(buffer, n);
    }
    return text;
  }

  GPid mPid = 0;
  FILE* mOut = nullptr;
  FILE* mErr = nullptr;
};

// A private session-type bus of its own, so tests never meet the desktop's notification daemon.
// `serviceDir` (optional) is searched for activatable services.
class PrivateBus {
 public:
  explicit PrivateBus(std::string const& dir, std::string const& serviceDir = "")
      : mConfig(dir + "/bus.conf") {
    WriteFile(mConfig,
              "<busconfig><type>session</type><listen>unix:tmpdir=" + dir + "</listen>" +
                  (serviceDir.empty() ? "" : "<servicedir>" + serviceDir + "</servicedir>") +
                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    mDaemon = std::make_unique<ChildProcess>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + mConfig, "--nofork", "--print-address=1"});
    mAddress = mDaemon->readLine();
  }
  std::string const& address() const { return mAddress; }

 private:
  std::string mConfig;
  std::unique_ptr<ChildProcess> mDaemon;
  std::string mAddress;
};

// The test notification server on `address`, logging to `log`, announcing `capabilities`
// (comma-separated; empty: the server's default), with `extra` arguments (--delay-ms N); or the
// test notification portal.
class TestServer {
 public:
  enum class Serves { kDaemon, kPortal };

  TestServer(std::string const& address, std::string const& log,
             std::string const& capabilities = "", Serves serves = Serves::kDaemon,
             std::vector<std::string> const& extra = {})
      : mProcess(Arguments(address, log, capabilities, serves, extra)) {
    std::string const line = mProcess.readLine();
    mReady = line.rfind("ready ", 0) == 0;
    mUniqueName = mReady ? line.substr(6) : "";
  }
  bool ready() const { return mReady; }
  // Its connection's unique name on the bus.
  std::string const& uniqueName() const { return mUniqueName; }

 private:
  static std::vector<std::string> Arguments(std::string const& address, std::string const& log,
                                            std::string const& capabilities, Serves serves,
                                            std::vector<std::string> const& extra) {
    std::vector<std::string> args{ONDREL_TEST_NOTIFICATION_SERVER, "--address", address, "--log",
                                  log};
    if (!capabilities.empty()) {
      args.insert(args.end(), {"--capabilities", capabilities});
    }
    if (serves == Serves::kPortal) {
      args.emplace_back("--portal");
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  ChildProcess mProcess;
  bool mReady = false;
  std::string mUniqueName;
};

// Where the test server's own interface is.
inline constexpr char kTestServerPath[] = "/org/ondrel/TestNotificationServer";
inline constexpr char kTestServerInterface[] = "org.ondrel.TestNotificationServer";

// Calls the test server's own interface (InvokeAction, CloseWithReason, ...) on the bus at
// `address`, as the user of that server would act: at `destination`, the service's name or one
// server's unique name (as another client of the bus could), and at another `path` and
// `interface` when given; false when the call fails.
inline bool CallTestServer(std::string const& address, char const* method, GVariant* parameters,
                           std::string const& destination = "org.freedesktop.Notifications",
                           char const* path = kTestServerPath,
                           char const* interface = kTestServerInterface) {
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (connection == nullptr) {
    if (parameters != nullptr)
      g_variant_unref(g_variant_ref_sink(parameters));
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(connection, destination.c_str(), path, interface,
                                                method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                5000, nullptr, nullptr);
  g_object_unref(connection);
  if (reply == nullptr)
    return false;
  g_variant_unref(reply);
  return true;
}

// A thread running a GMainContext of its own; run() executes work on it and waits, with that
// context as the thread-default one (so D-Bus signals subscribed there are dispatched there).
class LoopThread {
 public:
  LoopThread() : mContext(g_main_context_new()), mLoop(g_main_loop_new(mContext, FALSE)) {
    mThread = std::thread([this] {
      g_main_context_push_thread_default(mContext);
      g_main_loop_run(mLoop);
      g_main_context_pop_thread_default(mContext);
    });
  }
  ~LoopThread() {
    run([this] { g_main_loop_quit(mLoop); });
    mThread.join();
    g_main_loop_unref(mLoop);
    g_main_context_unref(mContext);
  }
  void run(std::function<void()> const& work) {
    struct Call {
      std::function<void()> const* work;
      std::mutex mutex;
      std::condition_variable done;
      bool finished = false;
    } call{&work, {}, {}, false};
    g_main_context_invoke(
        mContext,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Call*>(data);
          (*c->work)();
          std::lock_guard<std::mutex> lock(c->mutex);
          c->finished = true;
          c->done.notify_one();
          return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock<std::mutex> lock(call.mutex);
    call.done.wait(lock, [&] { return call.finished; });
  }
  std::thread::id id() const { return mThread.get_id(); }

 private:
  GMainContext* mContext;
  GMainLoop* mLoop;
  std::thread mThread;
};

}  // namespace ondrel::testing
