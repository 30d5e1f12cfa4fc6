// ondrel-host notify against the recording notification server on a private bus: what each
// option puts into Notify, how --wait ends for each outcome, and what the host closes. Every
// test runs twice: with the host in the notify process, and through the session service, which
// the bus starts from its service folder; both must give the same notifications, output and
// exit statuses.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/DesktopTestSupport.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using testing::ChildProcess;
using testing::Env;
using testing::RunResult;

std::string const kHost = std::string(ONDREL_HOST_PROGRAM);
std::string const kAppIcon = "file://" + std::string(ONDREL_APPLET_DIR) + "/resource/ondrel.svg";
std::string const kImage = std::string(ONDREL_TEST_DATA_DIR) + "/presentation/icon-2x3.png";

std::vector<std::string> Split(std::string const& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

class NotifyOptions : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { startServer("actions,body,body-markup"); }
  void TearDown() override {
    mServer.reset();
    mBus.reset();
    // A service the bus started is the bus's child; it leaves with the bus.
    for (std::string const& line : ondrel::testing::ReadLines(mDir / "service.pids"))
      ::kill(std::atoi(line.c_str()), SIGKILL);
    if (throughService()) {
      EXPECT_NE(testing::ReadFile(mDir / "service.pids"), "") << "the service was not used";
    }
  }
  bool throughService() const { return GetParam(); }

  void startServer(std::string const& capabilities) {
    mServer.reset();
    mBus.reset();
    std::string const services =
        throughService()
            ? testing::WriteHostService(mDir, kHost, {"XDG_CONFIG_HOME=" + (mDir / "config")},
                                        "--idle-exit 0")
            : std::string();
    mBus = std::make_unique<ondrel::testing::PrivateBus>(mDir.path(), services);
    ASSERT_FALSE(mBus->address().empty());
    mServer = std::make_unique<ondrel::testing::TestServer>(mBus->address(), mLog, capabilities);
    ASSERT_TRUE(mServer->ready());
  }
  Env env() const {
    return testing::HostEnv({{"DBUS_SESSION_BUS_ADDRESS", mBus->address()},
                             {"XDG_CONFIG_HOME", mDir / "config"},
                             {"ONDREL_SYSTEM_VERSION", std::nullopt}});
  }
  RunResult host(std::vector<std::string> args) const {
    args.insert(args.begin(), kHost);
    return testing::Run(args, env());
  }
  std::unique_ptr<ChildProcess> start(std::vector<std::string> args) const {
    args.insert(args.begin(), kHost);
    return std::make_unique<ChildProcess>(args, env());
  }
  std::vector<std::string> log() const { return ondrel::testing::ReadLines(mLog); }
  // The fields of the newest Notify line (without "Notify"); waits for the count-th one.
  std::vector<std::string> notified(size_t count = 1) const {
    std::vector<std::string> lines;
    ondrel::testing::WaitUntil([&] {
      lines.clear();
      for (std::string const& line : log()) {
        if (line.rfind("Notify\t", 0) == 0)
          lines.push_back(line.substr(7));
      }
      return lines.size() >= count;
    });
    return lines.size() >= count ? Split(lines[count - 1]) : std::vector<std::string>{};
  }
  size_t notifyCount() const {
    size_t count = 0;
    for (std::string const& line : log())
      count += line.rfind("Notify\t", 0) == 0 ? 1 : 0;
    return count;
  }
  bool closedBy(std::string const& id) const {
    for (std::string const& line : log()) {
      if (line == "Close\t" + id)
        return true;
    }
    return false;
  }
  // Acts on a notification as its user would, through the recording server.
  void act(char const* method, GVariant* parameters) {
    ASSERT_TRUE(ondrel::testing::CallTestServer(mBus->address(), method, parameters));
  }

  testing::TempDir mDir;
  std::string mLog = mDir / "server.log";
  std::unique_ptr<ondrel::testing::PrivateBus> mBus;
  std::unique_ptr<ondrel::testing::TestServer> mServer;
};

TEST_P(NotifyOptions, EachOptionReachesNotifyWithItsDBusType) {
  struct Case {
    std::vector<std::string> args;  // after "notify"
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    std::vector<std::string> expected;
  } const cases[] = {
      {{"Backup done", "All 3 folders are safe"},
       {"Ondrel", "0", "dialog-information", "Backup done", "All 3 folders are safe", "", "",
        "-1"}},
      {{"--title", "T", "--message", "M", "-i", "warning"},
       {"Ondrel", "0", "dialog-warning", "T", "M", "", "", "-1"}},
      {{"T", "M", "--icon=error"}, {"Ondrel", "0", "dialog-error", "T", "M", "", "", "-1"}},
      {{"T", "M", "-i", "app"},
       {"Ondrel", "0", kAppIcon, "T", "M", "", "image-path='" + kAppIcon + "'", "-1"}},
      {{"T", "M", "-i", "mail-unread"}, {"Ondrel", "0", "mail-unread", "T", "M", "", "", "-1"}},
      {{"T", "M", "-i", kImage},
       {"Ondrel", "0", "file://" + kImage, "T", "M", "", "image-path='file://" + kImage + "'",
        "-1"}},
      {{"T", "M", "-u", "low"},
       {"Ondrel", "0", "dialog-information", "T", "M", "", "urgency=byte 0x00", "-1"}},
      {{"T", "M", "--urgency=Normal"},
       {"Ondrel", "0", "dialog-information", "T", "M", "", "urgency=byte 0x01", "-1"}},
      {{"T", "M", "-u", "critical", "-h", "byte:urgency:0"},
       {"Ondrel", "0", "dialog-information", "T", "M", "", "urgency=byte 0x02", "-1"}},
      {{"T", "M", "-t", "5000"}, {"Ondrel", "0", "dialog-information", "T", "M", "", "", "5000"}},
      {{"T", "M", "-t0"}, {"Ondrel", "0", "dialog-information", "T", "M", "", "", "0"}},
      {{"T", "M", "-a", "Backup Tool"},
       {"Backup Tool", "0", "dialog-information", "T", "M", "", "", "-1"}},
      {{"T", "M", "-c", "transfer.complete"},
       {"Ondrel", "0", "dialog-information", "T", "M", "", "category='transfer.complete'", "-1"}},
      {{"T", "M", "-e"},
       {"Ondrel", "0", "dialog-information", "T", "M", "", "transient=true", "-1"}},
      {{"T", "M", "-r", "42"}, {"Ondrel", "42", "dialog-information", "T", "M", "", "", "-1"}},
      {{"T", "M", "-h", "int:x-pos:-12", "-h", "double:ratio:0.5", "-h", "string:sound-name:bell",
        "-h", "byte:level:255", "-h", "boolean:resident:TRUE", "-h", "variant:pos:(uint32 1, 'a')"},
       {"Ondrel", "0", "dialog-information", "T", "M", "",
        "level=byte 0xff,pos=(uint32 1, 'a'),ratio=0.5,resident=true,sound-name='bell',x-pos=-12",
        "-1"}},
      // Placeholders are filled by the extension; the body is escaped for a markup server.
      {{"Build", "%1 of %2 <passed>", "--value", "3", "--value", "7"},
       {"Ondrel", "0", "dialog-information", "Build", "3 of 7 &lt;passed&gt;", "", "", "-1"}},
      {{"Build", "<b>3</b> &amp; <i>7</i> <a href=\"x\">y</a>", "--markup"},
       {"Ondrel", "0", "dialog-information", "Build", "<b>3</b> &amp; <i>7</i> <a href=\"x\">y</a>",
        "", "", "-1"}},
      // A message alone goes under the extension's own title.
      {{"--message", "Only a message"},
       {"Ondrel", "0", "dialog-information", "Plenora", "Only a message", "", "", "-1"}},
  };
  size_t count = 0;
  for (auto const& c : cases) {
    std::vector<std::string> args = {"notify"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult const r = host(args);
    ASSERT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args[0];
    std::vector<std::string> fields = notified(++count);
    ASSERT_EQ(fields.size(), 9u) << c.args.back();
    // Gone before the next one, which would otherwise take its place.
    act("CloseWithReason", g_variant_new("(uu)", std::stoul(fields[0]), 2u));
    fields.erase(fields.begin());  // the id
    EXPECT_EQ(fields, c.expected) << c.args.back();
  }
}

TEST_P(NotifyOptions, MarkupGoesAsTextToAServiceWithoutBodyMarkup) {
  startServer("actions,body");
  ASSERT_EQ(host({"notify", "T", "<b>3</b> &amp; 7 <x>"}).status, 0);
  ASSERT_EQ(host({"notify", "T", "<b>3</b> &amp; <i>7</i>", "--markup"}).status, 0);
  EXPECT_EQ(notified(1).at(5), "<b>3</b> &amp; 7 <x>") << "plain text goes as it is";
  EXPECT_EQ(notified(2).at(5), "3 & 7") << "markup is stripped to its text";
}

TEST_P(NotifyOptions, PrintIdPrintsTheServicesIdAndReplaceIdReusesIt) {
  RunResult const first = host({"notify", "Copying", "1 of 3", "-p"});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string const id = notified(1).at(0);
  EXPECT_EQ(first.out, id + "\n");
  RunResult const second = host({"notify", "Copying", "2 of 3", "-p", "-r", id});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(notified(2).at(2), id);
  EXPECT_EQ(second.out, id + "\n") << "the server kept the id it replaced";
}

TEST_P(NotifyOptions, WaitingOffersTheDefaultActionAndEveryButton) {
  auto child = start({"notify", "Disk full", "Clean up?", "-A", "clean=Clean up", "-A", "Later",
                      "-A", "=Never", "--on-click", "Cleanup", "--context", "disk-1"});
  std::vector<std::string> const fields = notified();
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_EQ(fields[6], "default,Open,clean,Clean up,1,Later,2,Never");
  act("InvokeAction", g_variant_new("(us)", std::stoul(fields[0]), "1"));
  EXPECT_EQ(child->wait(), 0) << child->err();
  EXPECT_EQ(child->out(), "command: Cleanup\ncontext: disk-1\naction: 1\n");
  EXPECT_TRUE(ondrel::testing::WaitUntil([&] { return closedBy(fields[0]); }))
      << "a clicked notification is closed";

  // Without --wait nothing would hear a click: no action at all.
  ASSERT_EQ(host({"notify", "Plain", "--on-click", "Cleanup"}).status, 0);
  EXPECT_EQ(notified(2).at(6), "");
}

TEST_P(NotifyOptions, ActionsNotOfferedAndOtherNotificationsAreNoClick) {
  auto child = start({"notify", "Q", "-A", "yes=Yes", "--timeout", "120"});
  std::string const id = notified().at(0);
  act("InvokeAction", g_variant_new("(us)", std::stoul(id), "no"));
  act("InvokeAction", g_variant_new("(us)", std::stoul(id) + 100, "yes"));
  act("InvokeAction", g_variant_new("(us)", std::stoul(id), "yes"));
  EXPECT_EQ(child->wait(), 0) << child->err();
  EXPECT_EQ(child->out(), "command: NotificationClicked\ncontext: \naction: yes\n");
}

TEST_P(NotifyOptions, WaitEndsHonestlyForEveryOutcome) {
  struct Case {
    char const* name;
    unsigned closeReason;  // 0: the default action is clicked (or, with signal, nothing)
    int signal;
    int status;
    std::string out;
    bool hostCloses;
  } const cases[] = {
      {"clicked", 0, 0, 0, "command: NotificationClicked\ncontext: \naction: default\n", true},
      {"expired", 1, 0, 3, "closed: expired\n", false},
      {"dismissed", 2, 0, 4, "closed: dismissed\n", false},
      {"closed by a call", 3, 0, 5, "closed: closed\n", false},
      {"reason undefined", 4, 0, 5, "closed: closed\n", false},
      {"SIGINT", 0, SIGINT, 130, "", true},
      {"SIGTERM", 0, SIGTERM, 143, "", true},
  };
  size_t count = 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = start({"notify", "Waiting", c.name, "-w"});
    std::string const id = notified(++count).at(0);
    unsigned const n = static_cast<unsigned>(std::stoul(id));
    if (c.signal != 0) {
      child->kill(c.signal);
    } else if (c.closeReason != 0) {
      act("CloseWithReason", g_variant_new("(uu)", n, c.closeReason));
    } else {
      act("InvokeAction", g_variant_new("(us)", n, "default"));
    }
    EXPECT_EQ(child->wait(), c.status) << child->err();
    EXPECT_EQ(child->out(), c.out);
    // The server logs a closing as it handles the call, which may be just after the host ended.
    if (c.hostCloses) {
      EXPECT_TRUE(ondrel::testing::WaitUntil([&] { return closedBy(id); }));
    } else {
      EXPECT_FALSE(closedBy(id));
    }
  }
  // --timeout: the host gives up and closes it.
  RunResult const r = host({"notify", "Waiting", "timeout", "-w", "--timeout", "1"});
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_EQ(r.out, "closed: timeout\n");
  std::string const timedOut = notified(++count).at(0);
  EXPECT_TRUE(ondrel::testing::WaitUntil([&] { return closedBy(timedOut); }));
}

TEST_P(NotifyOptions, ContextIsTheRequestersOwnAlsoWhenLocalized) {
  struct Case {
    std::vector<std::string> extra;
    std::string out;
  } const cases[] = {
      {{}, "command: Open\ncontext: job <7>\naction: default\n"},
      {{"--localize"}, "command: Open\ncontext: job <7>\naction: default\n"},
      {{"--value", "3"}, "command: Open\ncontext: job <7>\naction: default\n"},
  };
  size_t count = 0;
  for (auto const& c : cases) {
    std::vector<std::string> args = {"notify",    "Build finished", "%1 of %2 tests passed",
                                     "-w",        "--on-click",     "Open",
                                     "--context", "job <7>"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto child = start(args);
    act("InvokeAction", g_variant_new("(us)", std::stoul(notified(++count).at(0)), "default"));
    EXPECT_EQ(child->wait(), 0) << child->err();
    EXPECT_EQ(child->out(), c.out) << (c.extra.empty() ? "plain" : c.extra[0]);
  }
  // --verbose adds the whole payload the click command carried.
  auto child =
      start({"--verbose", "notify", "Build finished", "-w", "--localize", "--context", "job <7>"});
  act("InvokeAction", g_variant_new("(us)", std::stoul(notified(++count).at(0)), "default"));
  EXPECT_EQ(child->wait(), 0) << child->err();
  std::string const out = child->out();
  EXPECT_EQ(out.rfind("command: NotificationClicked\ncontext: job <7>\naction: default\n"
                      "payload: <?xml",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("<requestContext>job &lt;7&gt;</requestContext>"), std::string::npos) << out;
}

TEST_P(NotifyOptions, TheSwitchTakesTheUsualBooleanWords) {
  struct Case {
    char const* given;
    int status;
    char const* stored;
    bool shown;
  } const cases[] = {
      {"No", 0, "false\n", false}, {"maybe", 2, "false\n", false}, {"ON", 0, "true\n", true},
      {"0", 0, "false\n", false},  {"yes", 0, "true\n", true},     {"", 2, "true\n", true},
  };
  size_t shown = 0;
  for (auto const& c : cases) {
    RunResult const set = host({"prefs", "set", "showNotifications", c.given});
    EXPECT_EQ(set.status, c.status) << c.given << ": " << set.err;
    RunResult const get = host({"prefs", "get", "showNotifications"});
    EXPECT_EQ(get.out, c.stored) << c.given;
    ASSERT_EQ(host({"notify", "Switch", c.given}).status, 0);
    // The server logs a Notify before it answers it, so the count is complete here.
    shown += c.shown ? 1 : 0;
    EXPECT_EQ(notifyCount(), shown) << c.given;
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, NotifyOptions, ::testing::Bool(),
                         [](::testing::TestParamInfo<bool> const& info) {
                           return info.param ? "ThroughTheService" : "InProcess";
                         });

}  // namespace
}  // namespace ondrel::host
