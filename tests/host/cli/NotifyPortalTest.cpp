// ondrel-host notify on the portal road, against the recording portal (and beside it the
// recording daemon) on a private bus: what the options put into AddNotification, clicks and
// buttons back to the requester, withdrawing, and which road the setting and the sandbox choose.
// The first tests run twice: with the host in the notify process, and through the session
// service; both must give the same notifications, output and exit statuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/DesktopTestSupport.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using ondrel::testing::TestServer;
using ondrel::testing::WaitUntil;
using testing::ChildProcess;
using testing::Env;
using testing::RunResult;

std::string const kHost = std::string(ONDREL_HOST_PROGRAM);
std::string const kImage = std::string(ONDREL_TEST_DATA_DIR) + "/presentation/icon-2x3.png";

off_t FileSize(std::string const& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// The recording portal's log line of one call: its member, the portal's id, its options.
struct PortalCall {
  std::string member, id, options;
};
PortalCall Parse(std::string const& line) {
  PortalCall call;
  size_t const first = line.find('\t');
  size_t const second = first == std::string::npos ? first : line.find('\t', first + 1);
  call.member = line.substr(0, first);
  call.id = first == std::string::npos ? "" : line.substr(first + 1, second - first - 1);
  call.options = second == std::string::npos ? "" : line.substr(second + 1);
  return call;
}

class NotifyPortal : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { start({"ONDREL_NOTIFICATION_ROAD=portal"}); }
  void TearDown() override {
    stop();
    if (throughService()) {
      EXPECT_NE(testing::ReadFile(mDir / "service.pids"), "") << "the service was not used";
    }
  }
  bool throughService() const { return GetParam(); }

  // The bus, the recording daemon and portal, and (through the service) a service folder whose
  // service has `serviceEnvironment`.
  void start(std::vector<std::string> serviceEnvironment) {
    serviceEnvironment.push_back("XDG_CONFIG_HOME=" + (mDir / "config"));
    std::string const services =
        throughService()
            ? testing::WriteHostService(mDir, kHost, serviceEnvironment, "--idle-exit 0")
            : std::string();
    mBus = std::make_unique<ondrel::testing::PrivateBus>(mDir.path(), services);
    ASSERT_FALSE(mBus->address().empty());
    mDaemon = std::make_unique<TestServer>(mBus->address(), mDaemonLog);
    mPortal =
        std::make_unique<TestServer>(mBus->address(), mPortalLog, "", TestServer::Serves::kPortal);
    ASSERT_TRUE(mDaemon->ready());
    ASSERT_TRUE(mPortal->ready());
  }
  void stop() {
    mPortal.reset();
    mDaemon.reset();
    mBus.reset();
    // A service the bus started is the bus's child; it leaves with the bus.
    for (std::string const& line : ondrel::testing::ReadLines(mDir / "service.pids"))
      ::kill(std::atoi(line.c_str()), SIGKILL);
  }
  // The notify process's environment: the in-process host reads the road itself.
  Env env(Env const& extra = {{"ONDREL_NOTIFICATION_ROAD", "portal"}}) const {
    return testing::HostEnv({{"DBUS_SESSION_BUS_ADDRESS", mBus->address()},
                             {"XDG_CONFIG_HOME", mDir / "config"},
                             {"ONDREL_SYSTEM_VERSION", std::nullopt},
                             {"ONDREL_NOTIFICATION_ROAD", std::nullopt},
                             {"SNAP", std::nullopt}},
                            extra);
  }
  RunResult host(std::vector<std::string> args, Env const& extra) const {
    args.insert(args.begin(), kHost);
    return testing::Run(args, env(extra));
  }
  RunResult host(std::vector<std::string> args) const {
    return host(std::move(args), {{"ONDREL_NOTIFICATION_ROAD", "portal"}});
  }
  std::unique_ptr<ChildProcess> launch(std::vector<std::string> args) const {
    args.insert(args.begin(), kHost);
    return std::make_unique<ChildProcess>(args, env());
  }
  std::vector<PortalCall> calls() const {
    std::vector<PortalCall> out;
    for (std::string const& line : ondrel::testing::ReadLines(mPortalLog))
      out.push_back(Parse(line));
    return out;
  }
  // The count-th AddNotification (from 1), once the portal has it.
  PortalCall added(size_t count) const {
    std::vector<PortalCall> found;
    WaitUntil([&] {
      found.clear();
      for (PortalCall const& call : calls()) {
        if (call.member == "AddNotification")
          found.push_back(call);
      }
      return found.size() >= count;
    });
    return found.size() >= count ? found[count - 1] : PortalCall{};
  }
  bool removed(std::string const& id) const {
    return WaitUntil([&] {
      for (PortalCall const& call : calls()) {
        if (call.member == "RemoveNotification" && call.id == id)
          return true;
      }
      return false;
    });
  }
  // The portal's owner signals an action, as a click on the desktop would.
  void invoke(std::string const& id, char const* action) {
    ASSERT_TRUE(ondrel::testing::CallTestServer(mBus->address(), "InvokePortalAction",
                                                g_variant_new("(ss)", id.c_str(), action),
                                                "org.freedesktop.portal.Desktop"));
  }

  testing::TempDir mDir;
  std::string mDaemonLog = mDir / "daemon.log";
  std::string mPortalLog = mDir / "portal.log";
  std::unique_ptr<ondrel::testing::PrivateBus> mBus;
  std::unique_ptr<TestServer> mDaemon;
  std::unique_ptr<TestServer> mPortal;
};

TEST_P(NotifyPortal, TheOptionsReachAddNotificationAndWhatItCannotCarryIsLeftOut) {
  // As notify-send: no icon unless one is given, and the urgency always.
  struct Case {
    std::vector<std::string> args;  // after "notify"
    std::string options;
  } const cases[] = {
      {{"Backup done", "All 3 folders are safe"},
       "body='All 3 folders are safe',priority='normal',title='Backup done'"},
      {{"T", "M", "-u", "critical", "-i", "mail-unread"},
       "body='M',icon=('themed', <['mail-unread', 'mail-unread-symbolic']>),priority='urgent',"
       "title='T'"},
      {{"T", "M", "-u", "low", "-i", kImage},
       "body='M',icon=('bytes', <" + std::to_string(FileSize(kImage)) +
           " bytes>),priority='low',title='T'"},
      {{"T", "<b>3</b> &amp; <i>7</i>", "--markup"}, "body='3 & 7',priority='normal',title='T'"},
      // Neither the app name, the expiry, the category, the hints, transient nor an id to
      // replace that is none of its own reaches the portal.
      {{"T", "M", "-a", "Mailer", "-t", "5000", "-c", "email", "-h", "string:sound-name:bell", "-e",
        "-r", "41"},
       "body='M',priority='normal',title='T'"},
  };
  size_t count = 0;
  for (auto const& c : cases) {
    std::vector<std::string> args = {"notify"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult const run = host(args);
    EXPECT_EQ(run.status, 0) << c.args[1] << ": " << run.err;
    EXPECT_EQ(added(++count).options, c.options) << c.args[1];
  }
  EXPECT_TRUE(ondrel::testing::ReadLines(mDaemonLog).empty()) << "the daemon was used";
}

TEST_P(NotifyPortal, ClicksAndButtonsReachTheRequesterWithItsContext) {
  struct Case {
    char const* action;  // the portal's
    std::string out;
  } const cases[] = {
      {"default", "command: Clean\ncontext: disk <1>\naction: default\n"},
      {"button-1", "command: Clean\ncontext: disk <1>\naction: 1\n"},
  };
  size_t count = 0;
  for (auto const& c : cases) {
    auto child = launch({"notify", "Disk full", "Clean up?", "-A", "clean=Clean up", "-A", "Later",
                         "--on-click", "Clean", "--context", "disk <1>"});
    PortalCall const shown = added(++count);
    EXPECT_EQ(shown.options,
              "body='Clean up?',buttons=[{'label': <'Clean up'>, 'action': <'button-0'>}, "
              "{'label': <'Later'>, 'action': <'button-1'>}],default-action='default',"
              "priority='normal',title='Disk full'");
    invoke(shown.id, "app.default");  // not an action it offered
    invoke(shown.id, c.action);
    EXPECT_EQ(child->wait(), 0) << child->err();
    EXPECT_EQ(child->out(), c.out);
    EXPECT_TRUE(removed(shown.id)) << "a clicked notification is withdrawn";
  }
}

// The portal sends no closing: a signal or --timeout ends the wait, and the host withdraws the
// notification.
TEST_P(NotifyPortal, TheHostWithdrawsWhatItGivesUp) {
  auto child = launch({"notify", "Waiting", "-w"});
  PortalCall const shown = added(1);
  child->kill(SIGTERM);
  EXPECT_EQ(child->wait(), 143) << child->err();
  EXPECT_EQ(child->out(), "");
  EXPECT_TRUE(removed(shown.id));
}

INSTANTIATE_TEST_SUITE_P(Hosts, NotifyPortal, ::testing::Bool(),
                         [](::testing::TestParamInfo<bool> const& info) {
                           return info.param ? "ThroughTheService" : "InProcess";
                         });

// The host in the notify process takes the road the setting and its sandbox choose (a sandbox
// here: SNAP set), and the terminal when that road's service is not there.
TEST(NotifyPortalRoad, TheSettingAndTheSandboxChooseTheRoad) {
  testing::TempDir dir;
  ondrel::testing::PrivateBus bus(dir.path());
  ASSERT_FALSE(bus.address().empty());
  std::string const daemonLog = dir / "daemon.log";
  std::string const portalLog = dir / "portal.log";
  TestServer daemon(bus.address(), daemonLog);
  auto portal =
      std::make_unique<TestServer>(bus.address(), portalLog, "", TestServer::Serves::kPortal);
  ASSERT_TRUE(daemon.ready());
  ASSERT_TRUE(portal->ready());
  using Setting = std::optional<std::string>;
  struct Case {
    Setting road, snap;
    char const* where;  // daemon, portal
  } const cases[] = {
      {std::nullopt, std::nullopt, "daemon"},
      {Setting("auto"), Setting(""), "daemon"},
      {std::nullopt, Setting("/snap/x/1"), "portal"},
      {Setting("other"), Setting("/snap/x/1"), "portal"},
      {Setting("daemon"), Setting("/snap/x/1"), "daemon"},
      {Setting("portal"), std::nullopt, "portal"},
  };
  size_t daemonCount = 0;
  size_t portalCount = 0;
  for (auto const& c : cases) {
    std::string const what = c.road.value_or("unset") + ", SNAP " + c.snap.value_or("unset");
    RunResult const run =
        testing::Run({kHost, "notify", "--no-service", "T", "M"},
                     testing::HostEnv({{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                       {"XDG_CONFIG_HOME", dir / "config"},
                                       {"ONDREL_SYSTEM_VERSION", std::nullopt},
                                       {"ONDREL_NOTIFICATION_ROAD", c.road},
                                       {"SNAP", c.snap}}));
    EXPECT_EQ(run.status, 0) << what << ": " << run.err;
    EXPECT_EQ(run.out, "") << what;
    (std::string(c.where) == "daemon" ? daemonCount : portalCount) += 1;
    EXPECT_TRUE(WaitUntil([&] {
      return ondrel::testing::ReadLines(daemonLog).size() == daemonCount &&
             ondrel::testing::ReadLines(portalLog).size() == portalCount;
    })) << what;
  }
  // The portal's road without a portal: the terminal, and the reason with --verbose.
  portal.reset();
  RunResult const alone =
      testing::Run({kHost, "--verbose", "notify", "T", "M"},
                   testing::HostEnv({{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                     {"XDG_CONFIG_HOME", dir / "config"},
                                     {"ONDREL_SYSTEM_VERSION", std::nullopt},
                                     {"ONDREL_NOTIFICATION_ROAD", "portal"}}));
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out, "");
  EXPECT_NE(alone.err.find("[notification] T\n  M\n"), std::string::npos) << alone.err;
  EXPECT_NE(alone.err.find("showing on the terminal: no notification portal on the session bus"),
            std::string::npos)
      << alone.err;
  EXPECT_EQ(ondrel::testing::ReadLines(daemonLog).size(), daemonCount);
}

}  // namespace
}  // namespace ondrel::host
