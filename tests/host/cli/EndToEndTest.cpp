// The whole road: ondrel-host loads libondrel.so, the extension asks the host's preferences and
// localization peers, and the container shows the notification on the desktop's notification
// daemon (dunst, started by scripts/with-desktop.sh) or on the terminal. Clicks go back through
// "handleOSClick" to the requester.
#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <set>

#include "host/peers/prefs/PreferencesStore.h"
#include "tests/support/DesktopRequirement.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using testing::ChildProcess;
using testing::Env;
using testing::Run;
using testing::RunResult;
using testing::TempDir;

// The program path is a build-time macro, so the tests drive the built host. It also serves as an
// existing file that is no extension library in the "not a library" case below.
std::string const kHost = std::string(ONDREL_HOST_PROGRAM);

// Takes args by value because the program path is put in front of them. dunstctl finds its daemon
// through DBUS_SESSION_BUS_ADDRESS, so a call makes sense once SetUp has set that variable.
RunResult Dunst(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/dunstctl");
  return Run(args);
}

// A failed query gives -1 and not 0, so it can't pass for an empty screen, and WaitForDisplayed
// simply tries again.
int Displayed() {
  RunResult r = Dunst({"count", "displayed"});
  return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
}

// Counts notifications that have left the screen. One still displayed is not in this number until
// it is closed, which is why expectNothingShown closes everything before it compares.
int History() {
  RunResult r = Dunst({"count", "history"});
  return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
}

// The text of field ("summary", "body") of the newest notification in dunst's history JSON.
std::string Field(std::string const& history, std::string const& field) {
  // The quotes are part of the search, so a longer key that merely contains the field's name does
  // not match. The first hit wins.
  size_t at = history.find("\"" + field + "\"");
  if (at == std::string::npos)
    return "<none>";
  // Searching from the key onward picks this field's value and not the data of an entry before it.
  at = history.find("\"data\" : \"", at);
  if (at == std::string::npos)
    return "<none>";
  // Ten is the length of the marker "data" : " with its quotes and spaces, so at now stands on the
  // value's first character.
  at += 10;
  // The value ends at a quote followed by a line break, so a quote inside the text does not cut it
  // short. JSON escapes are returned as they stand. Without such an ending the count is huge and
  // substr stops at the end of the string.
  return history.substr(at, history.find("\"\n", at) - at);
}

struct Shown {
  std::string summary, body;
};

// The newest notification dunst has shown: closes everything and reads the history.
Shown Newest() {
  // Closing moves what is on screen into the history, where the next line reads it. Afterwards
  // Displayed() is 0, so a test that wants the number on screen must ask for it before calling
  // Newest().
  Dunst({"close-all"});
  std::string const history = Dunst({"history"}).out;
  return {Field(history, "summary"), Field(history, "body")};
}

// Polls the daemon (a condition, not a timed expectation) until n notifications are displayed.
bool WaitForDisplayed(int n) {
  // 500 rounds with 20 ms between them give at least 10 seconds. The comparison accepts more than
  // n, so leftovers of an earlier step would satisfy it at once; callers start from an empty
  // screen.
  for (int i = 0; i < 500; ++i) {
    if (Displayed() >= n)
      return true;
    usleep(20000);
  }
  return false;
}

// Each test gets a desktop of its own on the X display: a private session bus with its own
// notification daemon, so that tests (and other desktop tests) may run side by side.
class EndToEnd : public ::testing::Test {
 protected:
  // The order matters: the bus must run before its address is known, and the address must be in
  // this process's environment before dunst, dbus-send and dunstctl start, because none of them is
  // handed it directly.
  void SetUp() override {
    ONDREL_REQUIRE_DESKTOP(ondrel::testing::DisplayNamed(), "an X display");
    // --nofork keeps the bus in the process that ChildProcess holds, and --print-address=1 writes
    // the address to standard output, where the next lines read it.
    bus =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session",
                                                                "--nofork", "--print-address=1"},
                                       Env{});
    // The line break shows that the whole address has arrived; cutting at it earlier could give
    // half an address. If this assertion fails, the test body is skipped but TearDown still runs.
    ASSERT_TRUE(bus->waitForOutput("\n")) << bus->err();
    std::string const address = bus->out().substr(0, bus->out().find('\n'));
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/dunst", "-config",
                                 std::string(ONDREL_TEST_DATA_DIR) + "/../../scripts/dunstrc.test"},
        Env{});
    // A started dunst is not yet a reachable one. The loop asks the bus whether anyone owns the
    // notification name, for at least 10 seconds in steps of 20 ms, so that no test sends its
    // notification too early.
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
      up = testing::Run({"/usr/bin/dbus-send", "--session", "--print-reply",
                         "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus.NameHasOwner",
                         "string:org.freedesktop.Notifications"})
               .out.find("boolean true") != std::string::npos;
      if (!up)
        usleep(20000);
    }
    ASSERT_TRUE(up) << "dunst did not start: " << daemon->err();
    // Taken last, since the query needs the running daemon. expectNothingShown compares against
    // this number.
    historyBefore = History();
  }
  // Takes things down in reverse, so the daemon goes while its bus still exists. The variable is
  // removed because the tests share one process, and the next one must not inherit the address of
  // a bus that is gone.
  void TearDown() override {
    daemon.reset();
    bus.reset();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // Points the host's configuration at the fixture's own folder: preferences carry over between
  // the hosts of one test but not to another test. extra adds or, with nullopt, removes variables
  // for a single run.
  Env env(Env const& extra = {}) const {
    return testing::HostEnv({{"XDG_CONFIG_HOME", config.path()}}, extra);
  }
  // Runs the host to its end, with input as its standard input. A test that must click or send a
  // signal while the host waits uses ChildProcess with env() in its place.
  RunResult host(std::vector<std::string> args, Env const& extra = {},
                 std::string const& input = {}) const {
    args.insert(args.begin(), kHost);
    return testing::Run(args, env(extra), input);
  }
  // Nothing new was shown since SetUp.
  void expectNothingShown(char const* what) {
    // The screen is checked first, because the close-all after it would empty it. The history then
    // also betrays a notification that was shown and had already closed by itself.
    EXPECT_EQ(Displayed(), 0) << what;
    Dunst({"close-all"});
    EXPECT_EQ(History(), historyBefore) << what;
  }
  TempDir config;
  std::unique_ptr<ChildProcess> bus, daemon;
  int historyBefore = 0;
};

TEST_F(EndToEnd, NotifyPutsTheNotificationOnTheDesktop) {
  RunResult r = host({"notify", "--title", "Backup done", "--message", "All 3 folders are safe"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "") << "nothing goes to the terminal when the desktop shows it";
  // Must come before Newest(), which clears the screen.
  EXPECT_EQ(Displayed(), 1);
  Shown const shown = Newest();
  EXPECT_EQ(shown.summary, "Backup done");
  EXPECT_EQ(shown.body, "All 3 folders are safe");
}

TEST_F(EndToEnd, ClickComesBackToTheRequesterWithItsContext) {
  // Started as a child and not through host(), because the click has to arrive while the host is
  // still waiting. The 120 second limit is far above the polling time, so a slow desktop doesn't
  // end the wait early.
  ChildProcess child(
      {kHost, "notify", "--title", "Report ready", "--message", "Open it?", "--on-click",
       "OpenReport", "--context", "report-42", "--wait", "--timeout", "120"},
      env());
  ASSERT_TRUE(WaitForDisplayed(1)) << child.err();
  // Action 0 is the default action, the one a plain click on the notification triggers.
  ASSERT_EQ(Dunst({"action", "0"}).status, 0);
  EXPECT_EQ(child.wait(), 0) << child.err();
  std::string const out = child.out();
  EXPECT_NE(out.find("command: OpenReport\n"), std::string::npos) << out;
  EXPECT_NE(out.find("context: "), std::string::npos) << out;
  EXPECT_NE(out.find("report-42"), std::string::npos) << out;
  EXPECT_EQ(Displayed(), 0) << "a clicked notification is closed";
}

TEST_F(EndToEnd, WaitEndsWithAClickReportedFromTheExtensionsOwnThread) {
  // Below 10.8 the extension hands the notification to the service itself and reports the click
  // from its presentation thread; the waiting host must wake up for it.
  ChildProcess child(
      {kHost, "notify", "--title", "Old road", "--message", "Own presentation", "--on-click",
       "OldRoadClicked", "--context", "old-ctx", "--wait", "--timeout", "120"},
      env({{"ONDREL_SYSTEM_VERSION", "10.7.0"}}));
  ASSERT_TRUE(WaitForDisplayed(1)) << child.err();
  ASSERT_EQ(Dunst({"action", "0"}).status, 0);
  EXPECT_EQ(child.wait(), 0) << child.err();
  // Searching for both lines as one string also fixes their order: the command first, its context
  // directly after it.
  EXPECT_NE(child.out().find("command: OldRoadClicked\ncontext: old-ctx\n"), std::string::npos)
      << child.out();
  // Makes sure the wait ended through the click and not through the limit of 120 seconds.
  EXPECT_EQ(child.err().find("no click within the timeout"), std::string::npos) << child.err();
}

TEST_F(EndToEnd, EveryEndingOfWaitLeavesNothingOnScreen) {
  // Each row pairs host options with what the test does to the notification. Where both dunst and
  // signal are empty, the wait has to end by itself: "expired" through the notification's own -t,
  // "timeout" through the host's --timeout, with different statuses (3 and 6). Signals follow the
  // shell's rule of 128 plus the number: SIGINT is 2, so 130, and SIGTERM is 15, so 143. The
  // "button" row expects the key "later" back, not the label.
  struct Case {
    char const* name;
    std::vector<std::string> args;   // after "notify", "Waiting"
    std::vector<std::string> dunst;  // empty: no action
    int signal;
    int status;
    char const* out;
  } const cases[] = {
      {"clicked",
       {"-w"},
       {"action", "0"},
       0,
       0,
       "command: NotificationClicked\ncontext: \naction: default\n"},
      {"button",
       {"-A", "yes=Yes", "-A", "later=Later (pick)"},
       {"context"},
       0,
       0,
       "command: NotificationClicked\ncontext: \naction: later\n"},
      {"default beside buttons",
       {"-A", "yes=Yes", "--on-click", "Go"},
       {"action", "0"},
       0,
       0,
       "command: Go\ncontext: \naction: default\n"},
      {"dismissed", {"-w"}, {"close"}, 0, 4, "closed: dismissed\n"},
      {"expired", {"-w", "-t", "1"}, {}, 0, 3, "closed: expired\n"},
      {"timeout", {"-w", "--timeout", "1"}, {}, 0, 6, "closed: timeout\n"},
      {"SIGINT", {"-w"}, {}, SIGINT, 130, ""},
      {"SIGTERM", {"-w"}, {}, SIGTERM, 143, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {kHost, "notify", "Waiting", c.name, "--report"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess child(args, env());
    // Rows that end by themselves skip the wait for the screen: a short-lived notification could
    // come and go between two polls, and the assertion would then fail for no reason.
    if (!c.dunst.empty() || c.signal != 0) {
      ASSERT_TRUE(WaitForDisplayed(1)) << child.err();
      if (!c.dunst.empty()) {
        ASSERT_EQ(Dunst(c.dunst).status, 0);
      }
      // Sent once the notification is visible, so the row tests that an interrupted host takes it
      // away again, not that it stopped before showing it.
      if (c.signal != 0)
        child.kill(c.signal);
    }
    // Waiting comes before reading, so the comparison below sees the complete output.
    EXPECT_EQ(child.wait(), c.status) << child.err();
    EXPECT_EQ(child.out(), c.out);
    // Besides being the point of the test, an empty screen is what the next round needs: a
    // leftover would satisfy its WaitForDisplayed(1) before its own notification appears.
    EXPECT_EQ(Displayed(), 0);
  }
  // The counterpart: if the daemon closed notifications on its own, the zeros above would prove
  // nothing.
  ASSERT_EQ(host({"notify", "Not waiting"}).status, 0);
  EXPECT_EQ(Displayed(), 1) << "without --wait the notification stays";
}

TEST_F(EndToEnd, LocalizedTextsFollowTheLanguageOfTheEnvironment) {
  // The English texts are the lookup keys, and "C.UTF-8" returns them unchanged. The third row
  // sets LANG to French and LANGUAGE to German and expects German, since LANGUAGE takes
  // precedence. With values 3 and 7, %1 becomes 3 and %2 becomes 7 in each language's own
  // sentence. The French title is split into two literals because a hex escape would otherwise
  // swallow the following "e".
  struct Case {
    Env env;
    char const* title;
    char const* message;
  } const cases[] = {
      {{{"LANG", "fr_FR.UTF-8"}},
       "Compilation termin\xC3\xA9"
       "e",
       "3 tests r\xC3\xA9ussis sur 7"},
      {{{"LANG", "de_DE.UTF-8"}}, "Build abgeschlossen", "3 von 7 Tests bestanden"},
      {{{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "de"}},
       "Build abgeschlossen",
       "3 von 7 Tests bestanden"},
      {{{"LANG", "C.UTF-8"}}, "Build finished", "3 of 7 tests passed"},
  };
  for (auto const& c : cases) {
    RunResult r = host({"notify", "--localize", "--title", "Build finished", "--message",
                        "%1 of %2 tests passed", "--value", "3", "--value", "7"},
                       c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    // Also closes the notification, so the next language starts with an empty screen.
    Shown const shown = Newest();
    EXPECT_EQ(shown.summary, c.title);
    EXPECT_EQ(shown.body, c.message);
  }
}

TEST_F(EndToEnd, ValuesFillPlaceholdersWithoutTranslation) {
  // Asks for French as above but leaves out --localize: the words must stay English while 3 and 7
  // are still filled in.
  RunResult r = host({"notify", "--title", "Build finished", "--message", "%1 of %2 tests passed",
                      "--value", "3", "--value", "7"},
                     {{"LANG", "fr_FR.UTF-8"}});
  ASSERT_EQ(r.status, 0) << r.err;
  Shown const shown = Newest();
  EXPECT_EQ(shown.summary, "Build finished");
  EXPECT_EQ(shown.body, "3 of 7 tests passed");
}

TEST_F(EndToEnd, SwitchedOffNotificationsShowNothing) {
  // Each host() call is a process of its own, so the setting reaches the next one through the
  // files in the config folder. Being switched off counts as success, hence status 0 below.
  ASSERT_EQ(host({"prefs", "set", "showNotifications", "false"}).status, 0);
  RunResult off = host({"notify", "--title", "Quiet please"});
  ASSERT_EQ(off.status, 0) << off.err;
  expectNothingShown("switched off");

  // Switching back on shows that the silence before came from the preference and not from a
  // desktop that shows nothing.
  ASSERT_EQ(host({"prefs", "set", "showNotifications", "true"}).status, 0);
  RunResult on = host({"notify", "--title", "Loud again"});
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(Displayed(), 1);
  // A title without a message is the summary, with no body.
  Shown const shown = Newest();
  EXPECT_EQ(shown.summary, "Loud again");
  EXPECT_EQ(shown.body, "");
}

TEST_F(EndToEnd, WithoutABusTheTerminalShowsItAndEnterClicks) {
  // No bus named, and none in the runtime folder: no session bus at all.
  Env const noBus = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                     {"XDG_RUNTIME_DIR", config.path()}};
  // The input is a single empty line, which the terminal takes as a click on the notification
  // itself.
  RunResult r = host({"notify", "--title", "Offline", "--message", "No desktop here", "--wait",
                      "--on-click", "Ack", "--context", "ctx-7"},
                     noBus, "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[notification] Offline\n  No desktop here\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ondrel-host: showing on the terminal: no session bus"), std::string::npos)
      << "the fallback says why: " << r.err;
  EXPECT_NE(r.out.find("command: Ack\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ctx-7"), std::string::npos) << r.out;

  // Here the input is empty, so the host meets its end without a line. That counts as dismissing:
  // status 4, as in the desktop's "dismissed" row.
  RunResult noClick = host({"notify", "--title", "Offline", "--wait", "--on-click", "Ack"}, noBus);
  EXPECT_EQ(noClick.status, 4) << noClick.err;
  EXPECT_NE(noClick.out.find("closed: dismissed\n"), std::string::npos) << noClick.out;
  EXPECT_EQ(noClick.out.find("command: Ack"), std::string::npos)
      << "end of input is no click: " << noClick.out;

  // An action without a key gets its position as the key: "retry=Retry" is number 0 but has a
  // name, "Skip" is number 1 and so answers to "1". The first input line matches neither key and
  // is passed over; the second one decides.
  RunResult button =
      host({"notify", "Offline", "Retry?", "-A", "retry=Retry", "-A", "Skip", "--report"}, noBus,
           "nonsense\n1\n");
  EXPECT_EQ(button.status, 0) << button.err;
  EXPECT_NE(button.err.find("  actions: retry = Retry, 1 = Skip\n"), std::string::npos)
      << button.err;
  EXPECT_NE(button.out.find("command: NotificationClicked\ncontext: \naction: 1\n"),
            std::string::npos)
      << "a line naming no action is no answer: " << button.out;

  // As notify-send: the button's name alone; -p prints no id of the terminal's.
  RunResult const plain =
      host({"notify", "Offline", "Retry?", "-A", "retry=Retry", "-A", "Skip", "-p"}, noBus, "1\n");
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "1\n");

  // A bus that is named but cannot be reached is a failure, as with notify-send.
  Env const unreachable = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ondrel-bus"}};
  RunResult const named = host({"notify", "Offline"}, unreachable);
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("cannot reach the session bus"), std::string::npos) << named.err;
  // No silent change to the terminal here: the fallback is for a session without a bus, not for
  // one whose named bus fails.
  EXPECT_EQ(named.err.find("[notification]"), std::string::npos) << named.err;
  // With --terminal the unreachable bus plays no part, so the same environment now succeeds.
  RunResult const terminal = host({"notify", "Offline", "--terminal"}, unreachable);
  EXPECT_EQ(terminal.status, 0) << terminal.err;
  EXPECT_EQ(terminal.err, "[notification] Offline\n") << "asked for, so no reason is given";
}

TEST_F(EndToEnd, FailuresAreClearAndShowNothing) {
  // A dictionary tree whose French catalog is garbage. It is reached because the "dictionary" row
  // asks for --localize with a French LANG.
  TempDir applet;
  testing::MakeDirs(applet.path() + "/Resources/Nimbrel/Dictionary/fr/LC_MESSAGES");
  testing::WriteFile(
      applet.path() + "/Resources/Nimbrel/Dictionary/fr/LC_MESSAGES/Nimbrel_CoreExt.mo",
      "not a catalog");
  // Status 2 stands for a command line the host does not understand, 1 for a start that failed.
  // The reason must name the offending path or option, so the user can tell what to change.
  struct Case {
    char const* name;
    std::vector<std::string> args;
    Env env;
    int status;
    std::string reason;
  } const cases[] = {
      {"library",
       {"--library", "/nonexistent/libondrel.so", "notify", "-T", "x"},
       {},
       1,
       "/nonexistent/libondrel.so"},
      {"not a library", {"--library", kHost, "notify", "-T", "x"}, {}, 1, kHost},
      {"option", {"notify", "-T", "x", "--colour", "red"}, {}, 2, "unknown option --colour"},
      {"applet folder",
       {"--applet-dir", "/nonexistent/applet", "notify", "-T", "x"},
       {},
       1,
       "--applet-dir /nonexistent/applet is not a folder"},
      {"dictionary",
       {"--applet-dir", applet.path(), "notify", "--localize", "-T", "Build finished"},
       {{"LANG", "fr_FR.UTF-8"}},
       1,
       "does not parse"},
  };
  for (auto const& c : cases) {
    RunResult r = host(c.args, c.env);
    EXPECT_EQ(r.status, c.status) << c.name << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
    expectNothingShown(c.name);
    // The "dictionary" row is exempt because its host may get far enough to create its folder. The
    // rows share one config folder, so that row has to stay last: files it leaves would make this
    // check fail for a row after it.
    if (std::string(c.name) != "dictionary") {
      EXPECT_NE(access((config.path() + "/ondrel").c_str(), F_OK), 0)
          << c.name << ": a host that did not start leaves no files";
    }
  }
}

TEST_F(EndToEnd, CorruptPreferencesStopTheHostAndStayAsTheyWere) {
  // The broken file is in place before any host runs, at the path where the host keeps its
  // preferences.
  testing::MakeDirs(config.path() + "/ondrel");
  std::string const db = config.path() + "/ondrel/preferences.sqlite";
  testing::WriteFile(db, "garbage, not a database");
  // Covers a reader that merely consults the preferences, a direct read and a write. The write
  // matters most: it must not replace the broken file with a fresh one.
  for (std::vector<std::string> args : {std::vector<std::string>{"notify", "-T", "x"},
                                        {"prefs", "get", "showNotifications"},
                                        {"prefs", "set", "showNotifications", "true"}}) {
    RunResult r = host(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find(db), std::string::npos) << r.err;
  }
  // Compares the content itself, so a repair, a truncation or a new database would all show up.
  EXPECT_EQ(testing::ReadFile(db), "garbage, not a database");
  expectNothingShown("corrupt preferences");
}

TEST_F(EndToEnd, SessionAnswersCommandDocumentsAndForwardsClicks) {
  // One host stays alive for the whole test. It reads one command document per line from its input
  // and writes replies and clicks to its output.
  ChildProcess child({kHost, "session"}, env());
  // The values to follow are the request ID 1, the instance 9, the message ScriptClicked and the
  // context script-ctx: each of them must come back with the click.
  child.write(
      "<command><requestID>1</requestID><targetType>Applet</targetType>"
      "<targetID>Nimbrel_CoreExt</targetID><sourceID>Script</sourceID>"
      "<message>ShowTrayNotification</message><xmlData><TrayNotificationData>"
      "<iconType>info</iconType><title>From a script</title><message>Hello</message>"
      "<onActionMessage>ScriptClicked</onActionMessage><context>script-ctx</context>"
      "<ActionReceiverClientInfo><id>Script</id><version>1</version><instanceId>9</instanceId>"
      "</ActionReceiverClientInfo></TrayNotificationData></xmlData></command>\n");
  ASSERT_TRUE(child.waitForOutput("<message>ShowTrayNotification</message>")) << child.err();
  EXPECT_NE(child.out().find("<targetType>Reply</targetType>"), std::string::npos);
  EXPECT_NE(child.out().find("<xmlData>Success</xmlData>"), std::string::npos) << child.out();
  ASSERT_TRUE(WaitForDisplayed(1));
  // Anyone on the bus can emit ActionInvoked; only the notification service's own count.
  for (int id = 0; id < 10; ++id) {
    // dbus-send has its own connection, so the signal carries another sender than the notification
    // service. Ten numbers are tried because the test does not know the real one. The exit status
    // confirms that each signal was sent.
    ASSERT_EQ(testing::Run({"/usr/bin/dbus-send", "--session", "--type=signal",
                            "/org/freedesktop/Notifications",
                            "org.freedesktop.Notifications.ActionInvoked",
                            "uint32:" + std::to_string(id), "string:default"})
                  .status,
              0);
  }
  // A request answered after the forged signals: a click they caused would be out by now.
  child.write(
      "<command><requestID>marker</requestID><targetType>Core</targetType>"
      "<message>GetAppletRelation</message></command>\n");
  ASSERT_TRUE(child.waitForOutput("<requestID>marker</requestID>")) << child.err();
  EXPECT_EQ(child.out().find("<message>ScriptClicked</message>"), std::string::npos)
      << "a forged ActionInvoked was taken for a click";
  // Now the real service reports the click. It still has to work after the forged signals, so
  // ignoring them must not have ended the subscription.
  ASSERT_EQ(Dunst({"action", "0"}).status, 0);
  ASSERT_TRUE(child.waitForOutput("<message>ScriptClicked</message>")) << child.out();
  std::string const out = child.out();
  EXPECT_NE(out.find("<targetID>Script</targetID>"), std::string::npos) << out;
  EXPECT_NE(out.find("<targetInstanceID>9</targetInstanceID>"), std::string::npos) << out;
  EXPECT_NE(out.find("<xmlData>script-ctx</xmlData>"), std::string::npos) << out;
  // The reply to the request has the target type Reply, so this text, with Applet, can match the
  // forwarded click but not that reply.
  EXPECT_NE(out.find("<command><requestID>1</requestID><targetType>Applet</targetType>"),
            std::string::npos)
      << "the click carries the request's ID: " << out;
  // The end of input is what ends a session; without it the wait below would not return.
  child.closeInput();
  EXPECT_EQ(child.wait(), 0) << child.err();
  // Read again after the exit, so a second click message that came late is counted too.
  std::string const all = child.out();
  size_t clicks = 0;
  for (size_t at = 0; (at = all.find("<message>ScriptClicked</message>", at)) != std::string::npos;
       ++at) {
    ++clicks;
  }
  EXPECT_EQ(clicks, 1u) << "one click, one click message:\n" << all;
}

TEST_F(EndToEnd, EverySavedPreferenceSurvivesSigkill) {
  ChildProcess child({kHost, "session"}, env());
  // Builds a request on a single line. The ID comes back in the answer, which is how the saves are
  // recognized further down.
  auto request = [](std::string const& id, std::string const& command, std::string const& body) {
    return "<command><requestID>" + id +
           "</requestID><targetType>Applet</targetType>"
           "<targetID>ZelPrefs_CoreExt</targetID><message>" +
           command + "</message><xmlData><zelprefs><appID>durability</appID>" + body +
           "</zelprefs></xmlData></command>\n";
  };
  // Large enough that the kill, after about 200 answers, falls among writes still under way; an
  // assertion below checks that it did.
  constexpr int kWrites = 4000;
  // Writes from a thread of its own, so the main thread can watch the answers and kill the host
  // while requests keep coming.
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      std::string const n = std::to_string(i);
      // Setting k<n> and its Save go out together in this order, so a Success for save<n> promises
      // that k<n> is on disk. A write that fails means the host is gone, and the thread ends.
      if (!child.write(request("set" + n, "SetValue",
                               "<key>k" + n + "</key><value>v" + n +
                                   "</value><encrypted>false</encrypted><persist>true</persist>") +
                       request("save" + n, "Save", ""))) {
        return;
      }
    }
  });
  // Kill it in the middle of writing, once a good number of saves were answered.
  ASSERT_TRUE(child.waitForOutput("<requestID>save200</requestID>")) << child.err();
  // SIGKILL cannot be caught, so the host gets no chance to write anything back on its way out.
  // The expected status is 128 + 9 = 137.
  child.kill(SIGKILL);
  EXPECT_EQ(child.wait(), 128 + SIGKILL);
  // Joined after the kill, because the dead host makes the next write fail and so ends the loop
  // early.
  writer.join();

  std::set<int> saved;
  std::regex const answer("<requestID>save([0-9]+)</requestID>.*?<xmlData>Success</xmlData>");
  std::string const out = child.out();
  size_t start = 0;
  // Takes complete lines alone. A last line cut off by the kill has no line break and is left out,
  // since that answer was not fully given.
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::smatch m;
    std::string const line = out.substr(start, end - start);
    if (std::regex_search(line, m, answer))
      saved.insert(std::stoi(m[1]));
  }
  ASSERT_GE(saved.size(), 200u);
  // If all 4000 had been answered, the host would have been killed while idle and the test would
  // show nothing.
  ASSERT_LT(saved.size(), static_cast<size_t>(kWrites)) << "the kill came too late to matter";

  // Opens the files with the store class itself, now that the host is dead, so what is read comes
  // from disk and not from a process's memory.
  PreferencesStore store;
  ASSERT_TRUE(testing::Succeeded(store.open(config.path() + "/ondrel")));
  // Checks the promised keys alone. A key whose Save was not answered may be there or not; either
  // is allowed.
  for (int i : saved) {
    std::string value;
    bool found = false;
    ASSERT_TRUE(store.get({"durability", false}, "k" + std::to_string(i), value, found));
    ASSERT_TRUE(found) << "k" << i << " was answered Success but is gone";
    EXPECT_EQ(value, "v" + std::to_string(i));
  }
}

}  // namespace
}  // namespace ondrel::host
