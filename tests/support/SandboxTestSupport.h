// Helpers of the sandbox tests, which run under scripts/with-sandbox.sh
// (tests/presentation/sandbox-test.sh) and enter the sandbox with $ONDREL_SANDBOX_ENTER: a
// program on pipes, dbus-monitor watching the calls of the notification portal, the fields of
// what dunst shows ($ONDREL_SANDBOX_SHOWN), a program run to its end, and the fixture they share.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/DesktopTestSupport.h"
#include "tests/support/TempFolder.h"

namespace ondrel::testing {

// How long a wait lasts before the test fails instead of hanging.
inline constexpr int kSandboxDeadlineSeconds = 20;

// The value of an environment variable, empty when unset.
inline std::string Variable(char const* name) {
  char const* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A program with its standard input, output and error on pipes; killed and reaped at the end.
class Spawned {
 public:
  using Clock = std::chrono::steady_clock;

  Spawned(std::vector<std::string> const& args, Env const& set,
          std::vector<std::string> const& unset) {
    std::vector<char*> argv;
    for (std::string const& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    gchar** envp = Environment(set, unset);
    mStarted = g_spawn_async_with_pipes(
        nullptr, argv.data(), envp,
        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr, nullptr,
        &mPid, &mIn, &mOut, &mErr, nullptr);
    g_strfreev(envp);
  }
  ~Spawned() {
    closeInput();
    if (mStarted && !mReaped) {
      kill(mPid, SIGTERM);
      waitpid(mPid, nullptr, 0);
    }
    for (int fd : {mOut, mErr}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  Spawned(Spawned const&) = delete;
  Spawned& operator=(Spawned const&) = delete;

  bool started() const { return mStarted; }
  void write(std::string const& text) const {
    ASSERT_EQ(::write(mIn, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeInput() {
    if (mIn >= 0) {
      close(mIn);
      mIn = -1;
    }
  }
  // The next line of its output (without the newline); false at its end or after the deadline.
  bool readLine(std::string& line) {
    auto const deadline = Clock::now() + std::chrono::seconds(kSandboxDeadlineSeconds);
    for (;;) {
      std::string::size_type const newline = mBuffer.find('\n');
      if (newline != std::string::npos) {
        line = mBuffer.substr(0, newline);
        mBuffer.erase(0, newline + 1);
        return true;
      }
      auto const left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd wanted{mOut, POLLIN, 0};
      if (left <= 0 || poll(&wanted, 1, static_cast<int>(left)) <= 0) {
        return false;
      }
      char chunk[4096];
      ssize_t const got = read(mOut, chunk, sizeof chunk);
      if (got <= 0) {
        return false;
      }
      mBuffer.append(chunk, static_cast<size_t>(got));
    }
  }
  // Its whole remaining output and its exit status, once it has ended (-1 after the deadline).
  int finish(std::string& out) {
    std::string line;
    while (readLine(line)) {
      out += line + "\n";
    }
    out += mBuffer;
    int status = 0;
    auto const deadline = Clock::now() + std::chrono::seconds(kSandboxDeadlineSeconds);
    while (waitpid(mPid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        return -1;
      }
      usleep(10000);
    }
    mReaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string errors() const {
    std::string text;
    char chunk[4096];
    pollfd wanted{mErr, POLLIN, 0};
    while (poll(&wanted, 1, 0) > 0) {
      ssize_t const got = read(mErr, chunk, sizeof chunk);
      if (got <= 0) {
        break;
      }
      text.append(chunk, static_cast<size_t>(got));
    }
    return text;
  }

 private:
  GPid mPid = 0;
  bool mStarted = false;
  bool mReaped = false;
  int mIn = -1;
  int mOut = -1;
  int mErr = -1;
  std::string mBuffer;
};

// One call of the portal's Notification interface, as dbus-monitor reports it.
struct PortalCall {
  std::string member;  // AddNotification, RemoveNotification
  std::string sender;  // the caller's unique name
  std::string id;      // the notification's id
};

// dbus-monitor on the private bus, watching every call to the notification portal.
class PortalMonitor {
 public:
  PortalMonitor()
      : mMonitor({"dbus-monitor", "--address", Variable("DBUS_SESSION_BUS_ADDRESS"),
                  "type='method_call',interface='org.freedesktop.portal.Notification'"},
                 {}, {}) {
    // Monitoring has begun once the monitor has given up its own name.
    std::string line;
    while (mMonitor.readLine(line)) {
      if (line.find("member=NameLost") != std::string::npos) {
        mReady = true;
        break;
      }
    }
  }
  bool ready() const { return mReady; }
  // The next call; false after the deadline.
  bool next(PortalCall& call) {
    std::string line;
    while (mMonitor.readLine(line)) {
      if (line.rfind("method call ", 0) != 0) {
        continue;
      }
      call.member = Field(line, "member=");
      call.sender = Field(line, "sender=");
      std::string argument;
      if (!mMonitor.readLine(argument)) {
        return false;
      }
      std::string::size_type const open = argument.find("string \"");
      std::string::size_type const close = argument.rfind('"');
      if (open == std::string::npos || close <= open + 8) {
        return false;
      }
      call.id = argument.substr(open + 8, close - open - 8);
      return true;
    }
    return false;
  }

 private:
  static std::string Field(std::string const& line, std::string const& key) {
    std::string::size_type const at = line.find(key);
    if (at == std::string::npos) {
      return "";
    }
    std::string::size_type const end = line.find_first_of(" ;", at);
    return line.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
  }

  Spawned mMonitor;
  bool mReady = false;
};

// What dunst showed: app name, summary, body, desktop entry, dunst's id.
inline std::vector<std::string> Fields(std::string const& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (std::string::size_type tab; (tab = line.find('\t', start)) != std::string::npos;) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Runs a program (dunstctl) to its end; true when it succeeded.
inline bool RunProgram(std::vector<std::string> const& args) {
  std::vector<char*> argv;
  for (std::string const& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  gint status = -1;
  return g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

// The fixture of a sandbox test: the sandbox's application id, what dunst shows case by case, a
// program's command line inside or outside the sandbox, and a folder of the test's own.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Variable("ONDREL_SANDBOX_ENTER").empty())
        << "the sandbox tests run under scripts/with-sandbox.sh (tests/presentation/"
           "sandbox-test.sh)";
    mShown = Variable("ONDREL_SANDBOX_SHOWN");
    mAppId = Variable("ONDREL_SANDBOX_APP_ID");
  }

  // Each case begins on an empty screen and counts what dunst shows from then on.
  void beginCase() {
    EXPECT_TRUE(RunProgram({"dunstctl", "close-all"}));
    mShownBefore = ReadLines(mShown).size();
  }
  // `program` with `args`, entering the sandbox first when `inside`.
  static std::vector<std::string> commandLine(bool inside, std::string const& program,
                                              std::vector<std::string> const& args) {
    std::vector<std::string> line;
    if (inside) {
      line.push_back(Variable("ONDREL_SANDBOX_ENTER"));
    }
    line.push_back(program);
    line.insert(line.end(), args.begin(), args.end());
    return line;
  }
  // The lines dunst has shown since the case began, once there are `count`.
  std::vector<std::string> shown(size_t count) const {
    std::vector<std::string> lines;
    WaitUntil(
        [&] {
          lines = ReadLines(mShown);
          return lines.size() >= mShownBefore + count;
        },
        kSandboxDeadlineSeconds);
    return std::vector<std::string>(lines.begin() + static_cast<long>(mShownBefore), lines.end());
  }

  TempFolder mFolder;
  std::string mShown;
  std::string mAppId;
  size_t mShownBefore = 0;
};

}  // namespace ondrel::testing
