// The library's older road inside a Flatpak-like sandbox, end to end: the reference host runs in
// bubblewrap with /.flatpak-info, its bus is xdg-dbus-proxy filtering to the portals, and the
// real xdg-desktop-portal with its GTK backend hands the notification to dunst. Runs under
// scripts/with-sandbox.sh (tests/presentation/sandbox-test.sh), which provides all of it and says
// what dunst shows ($ONDREL_SANDBOX_SHOWN); this program stays outside the sandbox and enters it
// with $ONDREL_SANDBOX_ENTER.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/DesktopTestSupport.h"

namespace {

using ondrel::testing::ReadLines;
using ondrel::testing::WaitUntil;
using Clock = std::chrono::steady_clock;

constexpr int kDeadlineSeconds = 20;

std::string Env(char const* name) {
  char const* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A program with its standard input, output and error on pipes; killed and reaped at the end.
class Spawned {
 public:
  Spawned(std::vector<std::string> const& args, ondrel::testing::Env const& set,
          std::vector<std::string> const& unset) {
    std::vector<char*> argv;
    for (std::string const& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    gchar** envp = ondrel::testing::Environment(set, unset);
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
    auto const deadline = Clock::now() + std::chrono::seconds(kDeadlineSeconds);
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
    auto const deadline = Clock::now() + std::chrono::seconds(kDeadlineSeconds);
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
      : mMonitor({"dbus-monitor", "--address", Env("DBUS_SESSION_BUS_ADDRESS"),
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
std::vector<std::string> Fields(std::string const& line) {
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
bool RunProgram(std::vector<std::string> const& args) {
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

class SandboxRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Env("ONDREL_SANDBOX_ENTER").empty())
        << "the sandbox tests run under scripts/with-sandbox.sh (tests/presentation/"
           "sandbox-test.sh)";
    mShown = Env("ONDREL_SANDBOX_SHOWN");
    mAppId = Env("ONDREL_SANDBOX_APP_ID");
  }

  // Each case begins on an empty screen and counts what dunst shows from then on.
  void beginCase() {
    EXPECT_TRUE(RunProgram({"dunstctl", "close-all"}));
    mShownBefore = ReadLines(mShown).size();
  }

  // The host's command line, entering the sandbox first when `inside`.
  std::vector<std::string> host(bool inside, std::vector<std::string> const& args) const {
    std::vector<std::string> line;
    if (inside) {
      line.push_back(Env("ONDREL_SANDBOX_ENTER"));
    }
    line.emplace_back(ONDREL_HOST_PATH);
    line.insert(line.end(), args.begin(), args.end());
    return line;
  }
  // The older road, a configuration folder of the test's own, and `road` (empty: unset).
  ondrel::testing::Env environment(std::string const& road) const {
    ondrel::testing::Env env = {{"ONDREL_SYSTEM_VERSION", "10.7.0"},
                                {"XDG_CONFIG_HOME", mFolder.path() + "/config"},
                                {"ONDREL_RESOURCE_DIR", ""}};
    if (!road.empty()) {
      env.emplace_back("ONDREL_NOTIFICATION_ROAD", road);
    }
    return env;
  }
  static std::vector<std::string> unset(std::string const& road) {
    std::vector<std::string> names = {"ONDREL_DESKTOP_MODULE"};
    if (road.empty()) {
      names.emplace_back("ONDREL_NOTIFICATION_ROAD");
    }
    return names;
  }
  // The lines dunst has shown since the test began, once there are `count`.
  std::vector<std::string> shown(size_t count) const {
    std::vector<std::string> lines;
    WaitUntil(
        [&] {
          lines = ReadLines(mShown);
          return lines.size() >= mShownBefore + count;
        },
        kDeadlineSeconds);
    return std::vector<std::string>(lines.begin() + static_cast<long>(mShownBefore), lines.end());
  }

  ondrel::testing::TempFolder mFolder;
  std::string mShown;
  std::string mAppId;
  size_t mShownBefore = 0;
};

// Inside the sandbox the notification goes through the portal (the portal's backend names the
// sandbox's application in the desktop-entry hint); outside it, with the same settings, the
// daemon shows it under the extension's own name. Either way the click comes back to the waiting
// requester with its context.
TEST_F(SandboxRoadTest, TheLibrarysNotificationIsShownAndItsClickComesBack) {
  struct Case {
    char const* what;
    bool inside;
    std::string appName;
    std::string desktopEntry;
  } const cases[] = {
      {"inside the sandbox", true, "", mAppId},
      {"outside the sandbox", false, "Plenora", ""},
  };
  for (Case const& c : cases) {
    beginCase();
    Spawned run(
        host(c.inside, {"notify", "--no-service", "Portal title", "Portal message", "--on-click",
                        "PortalClicked", "--context", "ctx-42", "--wait", "--timeout", "60"}),
        environment(""), unset(""));
    ASSERT_TRUE(run.started()) << c.what;
    std::vector<std::string> const lines = shown(1);
    ASSERT_EQ(lines.size(), 1u) << c.what << "\n" << run.errors();
    EXPECT_EQ(Fields(lines[0]),
              (std::vector<std::string>{c.appName, "Portal title", "Portal message", c.desktopEntry,
                                        Fields(lines[0]).back()}))
        << c.what;
    EXPECT_TRUE(RunProgram({"dunstctl", "action", "0"})) << c.what;
    std::string out;
    EXPECT_EQ(run.finish(out), 0) << c.what << "\n" << out << run.errors();
    EXPECT_EQ(out, "command: PortalClicked\ncontext: ctx-42\naction: default\n") << c.what;
  }
}

// A document asking the extension for one notification.
std::string Request(std::string const& requestId, std::string const& title) {
  return "<command><requestID>" + requestId +
         "</requestID><targetType>Applet</targetType><targetID>Nimbrel_CoreExt</targetID>"
         "<sourceID>Script</sourceID><message>ShowTrayNotification</message><xmlData>"
         "<TrayNotificationData><iconType>info</iconType><title>" +
         title +
         "</title><message>Open it?</message><onActionMessage>Opened</onActionMessage>"
         "<context>ctx-" +
         requestId +
         "</context><ActionReceiverClientInfo><id>Script</id><version>1.0</version><instanceId>1"
         "</instanceId></ActionReceiverClientInfo></TrayNotificationData></xmlData></command>\n";
}

// Sends the portal's ActionInvoked for `id` from a connection of its own, straight to `target`
// and to everyone, and returns once the bus has routed both (it handles one connection's
// messages in order: the answer to a later call comes after them).
void Forge(std::string const& target, std::string const& id) {
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      Env("DBUS_SESSION_BUS_ADDRESS").c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(connection, nullptr);
  for (char const* destination : {target.c_str(), static_cast<char const*>(nullptr)}) {
    g_dbus_connection_emit_signal(
        connection, destination, "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Notification", "ActionInvoked",
        g_variant_new("(ss@av)", id.c_str(), "default",
                      g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)),
        nullptr);
  }
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  EXPECT_NE(reply, nullptr);
  if (reply != nullptr) {
    g_variant_unref(reply);
  }
  g_object_unref(connection);
}

// Two notifications from one host: the second takes the one click target, so the library adds
// the first again under its id without its action before it adds the second. Then an
// ActionInvoked for the second, forged by another client of the bus, and a third notification:
// had the forgery counted, the library would have withdrawn the second (RemoveNotification) and
// sent its click; it adds it again without its action instead, as it does what it still holds
// clickable. Inside the sandbox the forgery meets the proxy too; outside, on the portal road, it
// meets the library alone. (The real click on the newest one is the test above.)
TEST_F(SandboxRoadTest, TheNextNotificationTakesTheClickAndAForgedOneCountsForNothing) {
  struct Case {
    char const* what;
    bool inside;
    std::string road;
  } const cases[] = {
      {"inside the sandbox", true, ""},
      {"outside the sandbox, on the portal road", false, "portal"},
  };
  for (Case const& c : cases) {
    beginCase();
    PortalMonitor monitor;
    ASSERT_TRUE(monitor.ready()) << c.what;
    Spawned session(host(c.inside, {"session"}), environment(c.road), unset(c.road));
    ASSERT_TRUE(session.started()) << c.what;
    PortalCall first;
    PortalCall withdrawn;
    PortalCall second;
    session.write(Request("n-1", "First"));
    ASSERT_TRUE(monitor.next(first)) << c.what << session.errors();
    session.write(Request("n-2", "Second"));
    ASSERT_TRUE(monitor.next(withdrawn)) << c.what << session.errors();
    ASSERT_TRUE(monitor.next(second)) << c.what << session.errors();
    EXPECT_EQ(first.member, "AddNotification");
    EXPECT_EQ(withdrawn.member, "AddNotification");
    EXPECT_EQ(withdrawn.id, first.id) << c.what << ": the first again, in its place";
    EXPECT_EQ(second.member, "AddNotification");
    EXPECT_EQ(first.sender, second.sender);
    EXPECT_NE(first.id, second.id);

    Forge(second.sender, second.id);
    session.write(Request("n-3", "Third"));
    PortalCall again;
    PortalCall third;
    ASSERT_TRUE(monitor.next(again)) << c.what << session.errors();
    ASSERT_TRUE(monitor.next(third)) << c.what << session.errors();
    EXPECT_EQ(again.member, "AddNotification") << c.what << ": the forged click counted";
    EXPECT_EQ(again.id, second.id) << c.what;
    EXPECT_EQ(third.member, "AddNotification") << c.what;
    session.closeInput();
    std::string rest;
    EXPECT_EQ(session.finish(rest), 0) << c.what << rest << session.errors();
    EXPECT_EQ(rest.find("<message>Opened</message>"), std::string::npos) << "a click was sent";
  }
}

}  // namespace
