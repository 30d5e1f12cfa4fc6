// Many programs at once through the session service, against the fake notification daemon
// (tests/support/TestNotificationServer.cpp) on a private bus, which clicks and closes chosen
// ids from its own connection and forges signals from another: every requester's notifications
// beside the others', each click and each ending to its own requester, receiver tokens nobody
// can name or evict, the daemon followed through restarts, slowness and absence, and requesters
// that leave at any moment. The default road runs the service in this process (settings and
// terminal of the test's own); the older road runs `ondrel-host serve`, started by the bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/host/service/ServiceTestSupport.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/ScopedEnv.h"

namespace ondrel::host {
namespace {

using testing::BusClient;
using testing::ChildProcess;
using testing::Env;
using testing::RunResult;
using testing::ServiceThread;

std::string const kHost = std::string(ONDREL_HOST_PROGRAM);

std::vector<std::string> Fields(std::string const& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

// A ShowTrayNotification record for ProcessMessage, with `inside` in the record's root.
std::string Record(std::string const& inside) {
  return "<command><targetType>Applet</targetType><targetID>Nimbrel_CoreExt</targetID>"
         "<message>ShowTrayNotification</message><xmlData><TrayNotificationData>" +
         inside + "</TrayNotificationData></xmlData></command>";
}

std::string Receiver(std::string const& id, std::string const& instance) {
  return "<ActionReceiverClientInfo><id>" + id + "</id><version>1.0</version><instanceId>" +
         instance + "</instanceId></ActionReceiverClientInfo>";
}

// A thief's notification whose only receiver, nested where the extension once looked first,
// names the service's own receiver with a guessed instance: accepted, and nobody's.
std::string NestedReceiverRecord() {
  return Record("<title>Thief</title><onActionMessage>Stolen</onActionMessage><x>" +
                Receiver("OndrelServiceRequester", "1") + "</x>");
}

class Requesters : public ::testing::Test {
 protected:
  void SetUp() override {
    mEnv.set("XDG_CONFIG_HOME", mDir / "config");
    mEnv.unset("ONDREL_SYSTEM_VERSION");
  }
  void TearDown() override {
    mService.reset();
    for (std::string const& line : ondrel::testing::ReadLines(mDir / "service.pids"))
      ::kill(std::atoi(line.c_str()), SIGKILL);
    mDaemons.clear();
    mBus.reset();
  }
  // The bus, with `serviceDir` searched for activatable services.
  void startBus(std::string const& serviceDir = "") {
    mBus = std::make_unique<ondrel::testing::PrivateBus>(mDir.path(), serviceDir);
    ASSERT_FALSE(mBus->address().empty());
    mEnv.set("DBUS_SESSION_BUS_ADDRESS", mBus->address());
  }
  // One more fake daemon, logging to daemon<N>.log.
  ondrel::testing::TestServer& startDaemon(std::vector<std::string> const& extra = {}) {
    std::string const log = mDir / ("daemon" + std::to_string(mDaemons.size() + 1) + ".log");
    mDaemons.push_back(std::make_unique<ondrel::testing::TestServer>(
        mBus->address(), log, "", ondrel::testing::TestServer::Serves::kDaemon, extra));
    EXPECT_TRUE(mDaemons.back()->ready());
    return *mDaemons.back();
  }
  void startService(SessionService::Settings settings = {}) {
    settings.idleExitSeconds = settings.idleExitSeconds == 300 ? 0 : settings.idleExitSeconds;
    mService = std::make_unique<ServiceThread>(settings);
    ASSERT_TRUE(mService->up(mBus->address()));
  }
  std::vector<std::string> log(int daemon = 1) const {
    return ondrel::testing::ReadLines(mDir / ("daemon" + std::to_string(daemon) + ".log"));
  }
  // The Notify lines' fields (after "Notify"), once there are `count`.
  std::vector<std::vector<std::string>> notified(size_t count, int daemon = 1) const {
    std::vector<std::vector<std::string>> lines;
    ondrel::testing::WaitUntil([&] {
      lines.clear();
      for (std::string const& line : log(daemon)) {
        if (line.rfind("Notify\t", 0) == 0)
          lines.push_back(Fields(line.substr(7)));
      }
      return lines.size() >= count;
    });
    return lines;
  }
  bool logged(std::string const& line, int daemon = 1) const {
    return ondrel::testing::WaitUntil([&] {
      std::vector<std::string> const lines = log(daemon);
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  // Acts on a notification as its user would, from the daemon's own connection (the
  // daemon's unique name), or forges it from another connection (Forge).
  void act(char const* method, GVariant* parameters, std::string const& destination) {
    ASSERT_TRUE(ondrel::testing::CallTestServer(mBus->address(), method, parameters, destination));
  }
  void click(uint32_t id, std::string const& destination = "org.freedesktop.Notifications") {
    act("InvokeAction", g_variant_new("(us)", id, "default"), destination);
  }
  Env env() const {
    return testing::HostEnv({{"DBUS_SESSION_BUS_ADDRESS", mBus->address()},
                             {"XDG_CONFIG_HOME", mDir / "config"},
                             {"ONDREL_SYSTEM_VERSION", std::nullopt}});
  }
  std::unique_ptr<ChildProcess> startHost(std::vector<std::string> args) const {
    args.insert(args.begin(), kHost);
    return std::make_unique<ChildProcess>(args, env());
  }

  testing::TempDir mDir;
  ondrel::testing::ScopedEnv mEnv;
  std::unique_ptr<ondrel::testing::PrivateBus> mBus;
  std::vector<std::unique_ptr<ondrel::testing::TestServer>> mDaemons;
  std::unique_ptr<ServiceThread> mService;
};

// 100 programs each wait for their own notification's click; the user clicks them in a random
// order, and each gets exactly its own command and context, none replacing another.
TEST_F(Requesters, AHundredClickedInAnyOrderEachGetTheirOwnCommandAndContext) {
  startBus();
  startDaemon();
  startService();
  constexpr int kPrograms = 100;
  std::vector<std::unique_ptr<ChildProcess>> programs;
  for (int i = 0; i < kPrograms; ++i) {
    std::string const n = std::to_string(i);
    programs.push_back(
        startHost({"notify", "N" + n, "-w", "--on-click", "Open" + n, "-x", "context " + n}));
  }
  auto const lines = notified(kPrograms);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kPrograms));
  std::vector<std::pair<uint32_t, int>> shown;  // id, program
  for (auto const& fields : lines) {
    EXPECT_EQ(fields.at(2), "0") << "none takes another's place";
    EXPECT_EQ(fields.at(6), "default,Open");
    EXPECT_EQ(fields.at(5), "") << "a title alone is the summary, with no body";
    shown.emplace_back(std::stoul(fields.at(0)), std::stoi(fields.at(4).substr(1)));
  }
  std::mt19937 order(24);
  std::shuffle(shown.begin(), shown.end(), order);
  for (auto const& [id, program] : shown)
    click(id);
  for (auto const& [id, program] : shown) {
    std::string const n = std::to_string(program);
    EXPECT_EQ(programs[program]->wait(), 0) << programs[program]->err();
    EXPECT_EQ(programs[program]->out(),
              "command: Open" + n + "\ncontext: context " + n + "\naction: default\n");
  }
  EXPECT_EQ(mService->terminal(), "");
}

TEST_F(Requesters, ARequestersNextNotificationTakesThePlaceOfItsOwnOnly) {
  startBus();
  startDaemon();
  startService();
  BusClient first(mBus->address());
  BusClient other(mBus->address());
  uint32_t const a1 = first.notify("A1", "{'on-click': <'OpenA'>, 'context': <'a1'>}");
  uint32_t const b1 = other.notify("B1", "{'on-click': <'OpenB'>, 'context': <'b1'>}");
  uint32_t const a2 = first.notify("A2", "{'on-click': <'OpenA'>, 'context': <'a2'>}");
  ASSERT_NE(a1, 0u);
  ASSERT_NE(b1, a1);
  auto const lines = notified(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].at(2), "0") << "another requester's stays beside it";
  EXPECT_EQ(lines[2].at(2), std::to_string(a1)) << "its own next one takes its place";
  EXPECT_EQ(a2, a1) << "the daemon keeps the id it replaced";
  EXPECT_TRUE(ondrel::testing::WaitUntil([&] {
    return first.endings() == std::vector<std::string>{std::to_string(a1) + " closed"};
  })) << "the one put aside ends closed";
  // Both are open; the other one's click still reaches the other one, with its own context.
  click(b1);
  click(a2);
  EXPECT_TRUE(ondrel::testing::WaitUntil(
      [&] { return other.messages().size() == 1 && first.messages().size() == 1; }));
  EXPECT_NE(other.messages().at(0).find("<message>OpenB</message>"), std::string::npos);
  EXPECT_NE(other.messages().at(0).find("<xmlData>b1</xmlData>"), std::string::npos);
  EXPECT_NE(first.messages().at(0).find("<xmlData>a2</xmlData>"), std::string::npos);
}

// Records that show nothing keep no token, so however many come, none evicts a waiting
// requester's; tokens are unguessable; a record with a second receiver is refused, and one
// nested elsewhere names nobody.
TEST_F(Requesters, RecordsThatShowNothingOrNameAnotherReceiverTakeNoClick) {
  startBus();
  startDaemon();
  startService();
  auto victim = startHost({"notify", "Victim", "-w", "--on-click", "Mine", "-x", "victim"});
  auto const shown = notified(1);
  ASSERT_EQ(shown.size(), 1u);
  BusClient thief(mBus->address());
  for (int i = 0; i < 1000; ++i) {
    std::string const reply =
        thief.process(Record("<onActionMessage>Stolen</onActionMessage>" + Receiver("T", "t")));
    ASSERT_NE(reply.find("<xmlData>Success</xmlData>"), std::string::npos) << reply;
  }
  // A second receiver, nested where the extension once looked first: refused.
  EXPECT_EQ(thief.process(Record("<title>T</title><onActionMessage>Stolen</onActionMessage><x>" +
                                 Receiver("T", "1") + "</x>" + Receiver("T", "t"))),
            "error: org.ondrel.Host1.Error.InvalidDocument");
  // Nested alone, it names nobody: the thief's click comes back to the thief, to no receiver.
  EXPECT_NE(thief.process(NestedReceiverRecord()).find("Success"), std::string::npos);
  // A Notify requester's receiver is its token itself: 32 hexadecimal digits.
  BusClient other(mBus->address());
  uint32_t const own = other.notify("Own", "{'on-click': <'OwnClick'>}");
  auto const lines = notified(3);
  ASSERT_EQ(lines.size(), 3u);
  click(static_cast<uint32_t>(std::stoul(lines[1].at(0))));
  click(own);
  ASSERT_TRUE(ondrel::testing::WaitUntil(
      [&] { return thief.messages().size() == 1 && other.messages().size() == 1; }));
  EXPECT_NE(thief.messages()[0].find("<targetID/><targetVersion/><targetInstanceID/>"),
            std::string::npos)
      << thief.messages()[0];
  std::smatch token;
  std::string const message = other.messages()[0];
  EXPECT_TRUE(std::regex_search(message, token,
                                std::regex("<targetInstanceID>[0-9a-f]{32}</targetInstanceID>")))
      << message;
  click(static_cast<uint32_t>(std::stoul(shown[0].at(0))));
  EXPECT_EQ(victim->wait(), 0) << victim->err();
  EXPECT_EQ(victim->out(), "command: Mine\ncontext: victim\naction: default\n");
  EXPECT_EQ(thief.messages().size(), 1u);
}

// The daemon's owner is followed: when it gives the name up, what it showed ends closed (its
// requesters told); the next one shows the next notifications and its clicks count, a former
// owner's never; with nothing left the service leaves by itself.
TEST_F(Requesters, TheDaemonIsFollowedWhenItsOwnerChanges) {
  startBus();
  ondrel::testing::TestServer& former = startDaemon();
  SessionService::Settings settings;
  settings.idleExitSeconds = 1;
  startService(settings);
  auto waiting = startHost({"notify", "Before", "-w", "-x", "before"});
  auto const before = notified(1);
  ASSERT_EQ(before.size(), 1u);
  act("ReleaseName", nullptr, former.uniqueName());
  EXPECT_EQ(waiting->wait(), 5) << waiting->err();
  EXPECT_EQ(waiting->out(), "closed: closed\n");
  ondrel::testing::TestServer& next = startDaemon();
  auto after = startHost({"notify", "After", "-w", "-x", "after"});
  auto const shown = notified(1, 2);
  ASSERT_EQ(shown.size(), 1u);
  uint32_t const id = static_cast<uint32_t>(std::stoul(shown[0].at(0)));
  // The former owner still speaks: it counts for nothing.
  click(id, former.uniqueName());
  act("Forge", g_variant_new("(susb)", "ActionInvoked", id, "default", TRUE), next.uniqueName());
  click(id, next.uniqueName());
  EXPECT_EQ(after->wait(), 0) << after->err();
  EXPECT_EQ(after->out(), "command: NotificationClicked\ncontext: after\naction: default\n");
  EXPECT_TRUE(mService->leftByItself()) << "nothing open, nobody connected";
  EXPECT_EQ(mService->stop(), 0);
}

TEST_F(Requesters, ADaemonThatAnswersTooLateIsNoDaemonAndWhatItShowsIsClosed) {
  startBus();
  startDaemon({"--delay-ms", "600"});
  SessionService::Settings settings;
  settings.answerTimeout = std::chrono::milliseconds(150);
  startService(settings);
  BusClient client(mBus->address());
  std::string error;
  EXPECT_EQ(client.notify("Slow", "{'on-click': <'Open'>}", &error), 0u);
  EXPECT_EQ(error, "org.ondrel.Host1.Error.NoNotificationService");
  auto const late = notified(1);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_TRUE(logged("Close\t" + late[0].at(0))) << "shown after all: closed at once";
  EXPECT_EQ(mService->terminal(), "") << "the service prints no notification";
}

TEST_F(Requesters, AnActivatableDaemonIsStartedAndWithoutOneTheClientShowsIt) {
  // Nothing can start one: the service says so, the client shows it on its own terminal.
  startBus();
  startService();
  BusClient client(mBus->address());
  std::string error;
  EXPECT_EQ(client.notify("Nobody"), 0u);
  EXPECT_EQ(client.notify("Nobody", "{}", &error), 0u);
  EXPECT_EQ(error, "org.ondrel.Host1.Error.NoNotificationService");
  RunResult const shown = testing::Run({kHost, "notify", "Terminal", "here"}, env());
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "");
  EXPECT_NE(shown.err.find("ondrel-host: showing on the terminal: "), std::string::npos)
      << shown.err;
  EXPECT_NE(shown.err.find("[notification] Terminal\n  here\n"), std::string::npos) << shown.err;
  EXPECT_EQ(mService->terminal(), "");
  EXPECT_EQ(mService->stop(), 0);
  mService.reset();
  mBus.reset();

  // A daemon the bus can start is started, as notify-send starts it.
  testing::MakeDirs(mDir / "daemon-services");
  testing::WriteFile(mDir / "daemon-services/org.freedesktop.Notifications.service",
                     "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" +
                         std::string(ONDREL_TEST_NOTIFICATION_SERVER) + " --log " +
                         (mDir / "daemon1.log") + "\n");
  startBus(mDir / "daemon-services");
  startService();
  BusClient again(mBus->address());
  EXPECT_NE(again.notify("Started"), 0u);
  EXPECT_EQ(notified(1).size(), 1u);
  // The host in the notify process starts it too: stopped, it is started again.
  act("ReleaseName", nullptr, "org.freedesktop.Notifications");
  mService->stop();
  RunResult const own = testing::Run({kHost, "notify", "Own", "--no-service"}, env());
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(own.out, "");
  EXPECT_EQ(notified(2).size(), 2u) << "a second daemon was started and showed it";
}

// A requester that leaves while the daemon has not answered yet: once it answers, the
// notification is shown again in its place without its actions.
TEST_F(Requesters, ARequesterGoneMidNotifyLeavesNoLiveAction) {
  startBus();
  startDaemon({"--delay-ms", "300"});
  startService();
  {
    BusClient leaving(mBus->address());
    g_dbus_connection_call(leaving.connection(), Host1::kBusName, Host1::kObjectPath,
                           Host1::kInterface, "Notify",
                           g_variant_new_parsed("('Leaving', 'soon', {'on-click': <'Open'>, "
                                                "'actions': <[('yes', 'Yes')]>})"),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    ASSERT_EQ(notified(1).size(), 1u);
  }
  auto const lines = notified(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at(6), "default,Open,yes,Yes");
  EXPECT_EQ(lines[1].at(2), lines[0].at(0)) << "in its own place";
  EXPECT_EQ(lines[1].at(6), "") << "with no action left";
}

// A notify --wait that is sent SIGTERM while the service is still showing its notification
// (the daemon has it and has not answered): once the id comes, the client closes it, and ends
// as the signal says; no notification is left on the desktop.
TEST_F(Requesters, ASignalWhileTheServiceShowsItClosesItOnceShown) {
  startBus();
  startDaemon({"--delay-ms", "300"});
  startService();
  auto notify = startHost({"notify", "Signalled", "here", "-w"});
  auto const lines = notified(1);
  ASSERT_EQ(lines.size(), 1u);
  notify->kill(SIGTERM);
  EXPECT_EQ(notify->wait(), 143) << notify->err();
  EXPECT_TRUE(logged("Close\t" + lines[0].at(0))) << "closed once its id was known";
}

// The older road: the extension shows notifications itself through the daemon (its own
// hand-off). A later notification takes the click from the one before it, so a click there
// sends nobody's command; and a record with a nested receiver cannot name another's.
TEST_F(Requesters, OnTheOlderRoadNoClickSendsAnotherNotificationsCommand) {
  char const* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0')
    GTEST_SKIP() << "needs an X display: run under scripts/with-desktop.sh";
  std::string const services =
      testing::WriteHostService(mDir, kHost,
                                {"XDG_CONFIG_HOME=" + (mDir / "config"),
                                 "ONDREL_SYSTEM_VERSION=10.7.0", "ONDREL_NOTIFICATION_ROAD=daemon"},
                                "--idle-exit 0");
  startBus(services);
  startDaemon();
  auto victim = startHost({"notify", "Victim", "-w", "--on-click", "Mine", "-x", "victim"});
  auto const first = notified(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].at(6), "default,Open");
  BusClient thief(mBus->address());
  EXPECT_NE(thief.process(NestedReceiverRecord()).find("Success"), std::string::npos);
  auto const lines = notified(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].at(2), first[0].at(0)) << "the victim's shown again in its place";
  EXPECT_EQ(lines[1].at(6), "") << "without its click";
  EXPECT_EQ(lines[2].at(6), "default,Open");
  click(static_cast<uint32_t>(std::stoul(first[0].at(0))));
  click(static_cast<uint32_t>(std::stoul(lines[2].at(0))));
  ASSERT_TRUE(ondrel::testing::WaitUntil([&] { return thief.messages().size() == 1; }));
  EXPECT_NE(thief.messages()[0].find("<message>Stolen</message>"), std::string::npos);
  victim->kill(SIGTERM);
  EXPECT_EQ(victim->wait(), 143);
  EXPECT_EQ(victim->out(), "") << "the victim never heard another's command";
}

}  // namespace
}  // namespace ondrel::host
