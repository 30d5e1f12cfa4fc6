// ondrel-host notify against the recording notification server on a private bus: what each
// option puts into Notify, how --wait ends for each outcome, and what the host closes. The
// table test runs every row for notify-send itself, for notify with a host in its process and
// for notify through the session service, and holds all three to the same record, output and
// exit status; the other tests run twice: with the host in the notify process, and through the
// session service, which the bus starts from its service folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/host/cli/RecordingDesktop.h"
#include "tests/support/DesktopTestSupport.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using testing::ChildProcess;
using testing::Env;
using testing::kHost;
using testing::RecordingDesktop;
using testing::RunResult;

// The icon the `-i app` row expects, both as app_icon and in the image-path hint. It is a file URI
// built from the applet directory given at build time.
std::string const kAppIcon = "file://" + std::string(ONDREL_APPLET_DIR) + "/resource/ondrel.svg";
std::string const kImage = std::string(ONDREL_TEST_DATA_DIR) + "/presentation/icon-2x3.png";
char const kNotifySend[] = "/usr/bin/notify-send";

// The parameter picks the road: false runs the host in the notify process, true sends it through
// the session service. The recording desktop is a base class, so a test body calls host(),
// start(), notified() and act() directly.
class NotifyOptions : public ::testing::TestWithParam<bool>, protected RecordingDesktop {
 protected:
  NotifyOptions() : RecordingDesktop(GetParam()) {}
  // These capabilities are the default for a test. One that needs a server with fewer calls
  // startServer again before its first notify.
  void SetUp() override { startServer("actions,body,body-markup"); }
  void TearDown() override {
    if (throughService()) {
      // Both roads must give the same results, so a notify that did the work itself would pass
      // each check in the test body. The pids the service leaves behind are the proof that it took
      // part.
      EXPECT_NE(testing::ReadFile(mDir / "service.pids"), "") << "the service was not used";
    }
  }
  bool throughService() const { return mThroughService; }
};

// What the user does once a row's notification shows.
struct UserAct {
  // None also decides how the row is run: to its end in one call, with nothing done in between. A
  // row that waits for an ending therefore needs Invoke or Close.
  enum class Kind { None, Invoke, Close } kind = Kind::None;
  std::string action;   // Invoke
  unsigned reason = 0;  // Close: the service's reason
};
UserAct Invoke(std::string action) {
  return {UserAct::Kind::Invoke, std::move(action), 0};
}
UserAct Close(unsigned reason) {
  return {UserAct::Kind::Close, {}, reason};
}

// This fixture has no parameter because the table goes through its three roads itself. The desktop
// is set up with the service, and the in-process road opts out of it on the command line.
class NotifySendTable : public ::testing::Test, protected RecordingDesktop {
 protected:
  NotifySendTable() : RecordingDesktop(true) {}
  void SetUp() override { startServer("actions,body,body-markup"); }
};

TEST_F(NotifySendTable, WhatArrivesIsWhatNotifySendSends) {
  // A missing notify-send fails the test instead of skipping it, since without it there is nothing
  // to compare the host with.
  ASSERT_EQ(access(kNotifySend, X_OK), 0) << kNotifySend << " (Debian package libnotify-bin)";
  // What a row without hint options carries: normal urgency and the sender's pid. The expected
  // strings list hints by name, so a row puts category in front of this, while transient has to be
  // written out between the two.
  std::string const hints = "sender-pid=int64 PID,urgency=byte 0x01";
  std::string const file = "file://" + kImage;
  // The six typed hints of one row merged with the two standard ones, in name order. It also pins
  // the conversions: byte 255 is recorded as 0xff, and the word TRUE as true.
  std::string const mixed =
      "level=byte 0xff,pos=(uint32 1, 'a'),ratio=0.5,resident=true,sender-pid=int64 PID,"
      "sound-name='bell',urgency=byte 0x01,x-pos=12";
  // The literal is split after \x9F because a hex escape takes as many hex digits as follow, and
  // the "e" of the word is one. Joined, the compiler would read \x9Fe as a single value.
  std::string const greeting =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x9C\x93";
  std::string const unicode = "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xBCn\xC3\xAF";
  struct Row {
    // Must hold at least one argument, as the trace message reads args[0].
    std::vector<std::string> args;  // notify-send's, and ondrel-host notify's
    UserAct act;
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout. A row
    // without -a: notify-send's app_name is "notify-send".
    std::vector<std::string> record;
    // Each "ID" in this text is replaced by the real id before comparing, so no row can expect
    // those two letters literally.
    std::string out;  // "ID" stands for the notification's id
    int status;
    // When false, the notify-send pass skips the row and the two host passes still run it.
    bool notifySend = true;  // notify-send has every option of the row
  } const rows[] = {
      // A summary alone is the summary, with no body; no icon unless one is asked for.
      {{"Build finished"}, {}, {"Ondrel", "0", "", "Build finished", "", "", hints, "-1"}, "", 0},
      {{"Backup done", "All 3 folders are safe"},
       {},
       {"Ondrel", "0", "", "Backup done", "All 3 folders are safe", "", hints, "-1"},
       "",
       0},
      {{"T", "M", "-i", ""}, {}, {"Ondrel", "0", "", "T", "M", "", hints, "-1"}, "", 0},
      {{"T", "M", "-i", "mail-unread"},
       {},
       {"Ondrel", "0", "mail-unread", "T", "M", "", hints, "-1"},
       "",
       0},
      {{"T", "M", "-i", kImage}, {}, {"Ondrel", "0", kImage, "T", "M", "", hints, "-1"}, "", 0},
      {{"T", "M", "--icon=" + file}, {}, {"Ondrel", "0", file, "T", "M", "", hints, "-1"}, "", 0},
      {{"T", "M", "-u", "low"},
       {},
       {"Ondrel", "0", "", "T", "M", "", "sender-pid=int64 PID,urgency=byte 0x00", "-1"},
       "",
       0},
      // A hint wins over the option of its name.
      {{"T", "M", "-u", "critical", "-h", "byte:urgency:0"},
       {},
       {"Ondrel", "0", "", "T", "M", "", "sender-pid=int64 PID,urgency=byte 0x00", "-1"},
       "",
       0},
      {{"T", "M", "-c", "a", "-h", "string:category:b"},
       {},
       {"Ondrel", "0", "", "T", "M", "", "category='b'," + hints, "-1"},
       "",
       0},
      {{"T", "M", "-h", "boolean:transient:false", "-e"},
       {},
       {"Ondrel", "0", "", "T", "M", "", "sender-pid=int64 PID,transient=false,urgency=byte 0x01",
        "-1"},
       "",
       0},
      {{"T", "M", "-t", "5000"}, {}, {"Ondrel", "0", "", "T", "M", "", hints, "5000"}, "", 0},
      {{"T", "M", "-t", "0"}, {}, {"Ondrel", "0", "", "T", "M", "", hints, "0"}, "", 0},
      {{"T", "M", "-a", "Backup Tool"},
       {},
       {"Backup Tool", "0", "", "T", "M", "", hints, "-1"},
       "",
       0},
      {{"T", "M", "-c", "transfer.complete"},
       {},
       {"Ondrel", "0", "", "T", "M", "", "category='transfer.complete'," + hints, "-1"},
       "",
       0},
      {{"T", "M", "-e"},
       {},
       {"Ondrel", "0", "", "T", "M", "", "sender-pid=int64 PID,transient=true,urgency=byte 0x01",
        "-1"},
       "",
       0},
      {{"T", "M", "-r", "42"}, {}, {"Ondrel", "42", "", "T", "M", "", hints, "-1"}, "", 0},
      {{"T", "M", "-h", "int:x-pos:12", "-h", "double:ratio:0.5", "-h", "string:sound-name:bell",
        "-h", "byte:level:255", "-h", "boolean:resident:TRUE", "-h", "variant:pos:(uint32 1, 'a')"},
       {},
       {"Ondrel", "0", "", "T", "M", "", mixed, "-1"},
       "",
       0},
      {{greeting, unicode}, {}, {"Ondrel", "0", "", greeting, unicode, "", hints, "-1"}, "", 0},
      {{"T", "-p"}, {}, {"Ondrel", "0", "", "T", "", "", hints, "-1"}, "ID\n", 0},
      // Waiting: nothing printed for an ending without a click, the button's name for a click,
      // and every ending exits 0; no default action.
      {{"Waiting", "-w"}, Close(1), {"Ondrel", "0", "", "Waiting", "", "", hints, "-1"}, "", 0},
      {{"Waiting", "-w", "-p"},
       Close(3),
       {"Ondrel", "0", "", "Waiting", "", "", hints, "-1"},
       "ID\n",
       0},
      {{"Deploy?", "-A", "yes=Yes", "-A", "no=No"},
       Invoke("no"),
       {"Ondrel", "0", "", "Deploy?", "", "yes,Yes,no,No", hints, "-1"},
       "no\n",
       0},
      {{"Deploy?", "-A", "yes=Yes", "-A", "Maybe"},
       Close(2),
       {"Ondrel", "0", "", "Deploy?", "", "yes,Yes,1,Maybe", hints, "-1"},
       "",
       0},
      // The host's own: the icon types, placeholders, markup, a message alone, the report.
      {{"T", "M", "-i", "info"},
       {},
       {"Ondrel", "0", "dialog-information", "T", "M", "", hints, "-1"},
       "",
       0,
       false},
      {{"T", "M", "-i", "warning"},
       {},
       {"Ondrel", "0", "dialog-warning", "T", "M", "", hints, "-1"},
       "",
       0,
       false},
      {{"T", "M", "--icon=error"},
       {},
       {"Ondrel", "0", "dialog-error", "T", "M", "", hints, "-1"},
       "",
       0,
       false},
      {{"T", "M", "-i", "app"},
       {},
       {"Ondrel", "0", kAppIcon, "T", "M", "", "image-path='" + kAppIcon + "'," + hints, "-1"},
       "",
       0,
       false},
      // The body is text: escaped for a server that reads markup (notify-send passes it as it is).
      {{"Build", "%1 of %2 <passed>", "--value", "3", "--value", "7"},
       {},
       {"Ondrel", "0", "", "Build", "3 of 7 &lt;passed&gt;", "", hints, "-1"},
       "",
       0,
       false},
      {{"Build", "<b>3</b> &amp; <i>7</i> <a href=\"x\">y</a>", "--markup"},
       {},
       {"Ondrel", "0", "", "Build", "<b>3</b> &amp; <i>7</i> <a href=\"x\">y</a>", "", hints, "-1"},
       "",
       0,
       false},
      {{"--message", "Only a message"},
       {},
       {"Ondrel", "0", "", "Plenora", "Only a message", "", hints, "-1"},
       "",
       0,
       false},
      {{"-T", "Build finished", "--localize"},
       {},
       {"Ondrel", "0", "", "Build finished", "", "", hints, "-1"},
       "",
       0,
       false},
      {{"Waiting", "-w", "--report"},
       Close(1),
       {"Ondrel", "0", "", "Waiting", "", "default,Open", hints, "-1"},
       "closed: expired\n",
       3,
       false},
      {{"Deploy?", "-A", "yes=Yes", "--report"},
       Invoke("yes"),
       {"Ondrel", "0", "", "Deploy?", "", "default,Open,yes,Yes", hints, "-1"},
       "command: NotificationClicked\ncontext: \naction: yes\n",
       0,
       false},
  };
  enum class Road { NotifySend, InProcess, ThroughTheService };
  // The pid differs on each run. The group captures it for the check against the service, and the
  // whole match is later replaced by the fixed word PID.
  std::regex const senderPid("sender-pid=int64 ([0-9]+)");
  // Counts the notifications of all three roads together, because they share one server and one
  // log. It goes up once per row that is run, so a skipped row must not touch it, or each later
  // row would be compared with the wrong record.
  size_t count = 0;
  for (Road road : {Road::NotifySend, Road::InProcess, Road::ThroughTheService}) {
    char const* const roadName = road == Road::NotifySend  ? "notify-send"
                                 : road == Road::InProcess ? "in process"
                                                           : "through the service";
    for (Row const& row : rows) {
      if (road == Road::NotifySend && !row.notifySend)
        continue;
      SCOPED_TRACE(std::string(roadName) + ": " + row.args[0] + " " +
                   (row.args.size() > 1 ? row.args.back() : ""));
      std::vector<std::string> argv = {kNotifySend};
      if (road != Road::NotifySend)
        argv = {kHost, "notify"};
      // The desktop offers the service to each process started here, so the in-process road has to
      // refuse it explicitly.
      if (road == Road::InProcess)
        argv.emplace_back("--no-service");
      argv.insert(argv.end(), row.args.begin(), row.args.end());
      RunResult r;
      std::vector<std::string> fields;
      // A row without an act ends by itself, so it can run to completion and its record be read
      // afterwards. The other rows need a child that is still waiting while the test clicks or
      // closes.
      if (row.act.kind == UserAct::Kind::None) {
        r = testing::Run(argv, env());
        fields = notified(++count);
        // The id followed by the eight fields of a row's record. The fixed indexes below rely on
        // this count, so a mismatch stops the test here.
        ASSERT_EQ(fields.size(), 9u);
        // Gone before the next one, which would otherwise take its place.
        act("CloseWithReason", g_variant_new("(uu)", std::stoul(fields[0]), 2u));
      } else {
        ChildProcess child(argv, env());
        // The record comes before the act because it holds the id that the click or closing must
        // name.
        fields = notified(++count);
        ASSERT_EQ(fields.size(), 9u) << child.err();
        // The "u" in the format string reads a guint32 from the variable arguments, while
        // std::stoul returns an unsigned long, hence the cast.
        auto const id = static_cast<guint32>(std::stoul(fields[0]));
        if (row.act.kind == UserAct::Kind::Invoke)
          act("InvokeAction", g_variant_new("(us)", id, row.act.action.c_str()));
        else
          act("CloseWithReason", g_variant_new("(uu)", id, row.act.reason));
        // Waiting comes first, so that the output read next is what the process wrote up to its
        // end.
        r.status = child.wait();
        r.out = child.out();
        r.err = child.err();
      }
      std::string const id = fields[0];
      // With the id gone, the indexes match those of the row's record: 0 is the app name and 6 the
      // hints. The other tests read the record with the id still in it, where 6 is the actions.
      fields.erase(fields.begin());
      std::smatch pid;
      // The match result points into fields[6] and holds no copy. It has to be used before that
      // string is replaced below.
      ASSERT_TRUE(std::regex_search(fields[6], pid, senderPid)) << fields[6];
      if (road == Road::ThroughTheService) {
        for (std::string const& service : servicePids())
          EXPECT_NE(pid[1], service) << "the client names itself, not the service";
      }
      fields[6] = std::regex_replace(fields[6], senderPid, "sender-pid=int64 PID");
      std::vector<std::string> expected = row.record;
      // Looks for the separate argument "-a" alone. A row that gave the name in another spelling,
      // such as a long option, would not be recognised here and would be expected to say
      // "notify-send".
      bool const named = std::find(row.args.begin(), row.args.end(), "-a") != row.args.end();
      if (road == Road::NotifySend && !named)
        expected[0] = "notify-send";
      EXPECT_EQ(fields, expected);
      // For the id 17, an expected "ID\n" becomes "17\n"; a text without "ID" is compared as it
      // stands.
      EXPECT_EQ(r.out, std::regex_replace(row.out, std::regex("ID"), id));
      EXPECT_EQ(r.status, row.status) << r.err;
    }
  }
  // Checked once after all rows, for the same reason as in the other fixture's TearDown: equal
  // results alone do not show that the service did the work.
  EXPECT_NE(servicePids().size(), 0u) << "the service was not used";
}

TEST_P(NotifyOptions, MarkupGoesAsTextToAServiceWithoutBodyMarkup) {
  // Takes the place of the server from SetUp, this time without body-markup, before anything is
  // sent. The records below therefore count from 1.
  startServer("actions,body");
  ASSERT_EQ(host({"notify", "T", "<b>3</b> &amp; 7 <x>"}).status, 0);
  ASSERT_EQ(host({"notify", "T", "<b>3</b> &amp; <i>7</i>", "--markup"}).status, 0);
  EXPECT_EQ(notified(1).at(5), "<b>3</b> &amp; 7 <x>") << "plain text goes as it is";
  // Index 5 is the body, as the id is still at the front. With --markup the tags go and the entity
  // is decoded, so &amp; arrives as a bare &, whereas the plain text above keeps its &amp;
  // literally.
  EXPECT_EQ(notified(2).at(5), "3 & 7") << "markup is stripped to its text";
}

TEST_P(NotifyOptions, PrintIdPrintsTheServicesIdAndReplaceIdReusesIt) {
  RunResult const first = host({"notify", "Copying", "1 of 3", "-p"});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string const id = notified(1).at(0);
  EXPECT_EQ(first.out, id + "\n");
  RunResult const second = host({"notify", "Copying", "2 of 3", "-p", "-r", id});
  ASSERT_EQ(second.status, 0) << second.err;
  // Index 2 is replaces_id: the id printed by the first run reaches the server unchanged through
  // -r.
  EXPECT_EQ(notified(2).at(2), id);
  EXPECT_EQ(second.out, id + "\n") << "the server kept the id it replaced";
}

// There is no -w here: the buttons alone make notify wait. --on-click adds the default action and
// the full report, where the table's rows with just -A print the button's name.
TEST_P(NotifyOptions, WaitingOffersTheDefaultActionAndEveryButton) {
  auto child = start({"notify", "Disk full", "Clean up?", "-A", "clean=Clean up", "-A", "Later",
                      "-A", "=Never", "--on-click", "Cleanup", "--context", "disk-1"});
  std::vector<std::string> const fields = notified();
  ASSERT_EQ(fields.size(), 9u);
  // A button without a name of its own gets its position, counted from 0. "Later" is the second,
  // so its key is 1, and "=Never" has an empty name and becomes 2. The default action goes in
  // front without shifting these numbers.
  EXPECT_EQ(fields[6], "default,Open,clean,Clean up,1,Later,2,Never");
  act("InvokeAction", g_variant_new("(us)", std::stoul(fields[0]), "1"));
  EXPECT_EQ(child->wait(), 0) << child->err();
  EXPECT_EQ(child->out(), "command: Cleanup\ncontext: disk-1\naction: 1\n");
  // Polled, because the closing may reach the log a moment after the process has ended.
  EXPECT_TRUE(ondrel::testing::WaitUntil([&] { return closedBy(fields[0]); }))
      << "a clicked notification is closed";

  // Without --wait nothing would hear a click: no action at all.
  ASSERT_EQ(host({"notify", "Plain", "--on-click", "Cleanup"}).status, 0);
  EXPECT_EQ(notified(2).at(6), "");
}

TEST_P(NotifyOptions, ActionsNotOfferedAndOtherNotificationsAreNoClick) {
  // The timeout bounds the wait, so that a click that gets lost fails the test instead of hanging
  // it.
  auto child = start({"notify", "Q", "-A", "yes=Yes", "--timeout", "120", "--report"});
  std::string const id = notified().at(0);
  act("InvokeAction", g_variant_new("(us)", std::stoul(id), "no"));
  // The right action name on an id that is not this notification's. Together with the click before
  // it, this shows that both id and action must match; had either one ended the wait, the output
  // would differ or the process would have gone before the real click.
  act("InvokeAction", g_variant_new("(us)", std::stoul(id) + 100, "yes"));
  act("InvokeAction", g_variant_new("(us)", std::stoul(id), "yes"));
  EXPECT_EQ(child->wait(), 0) << child->err();
  EXPECT_EQ(child->out(), "command: NotificationClicked\ncontext: \naction: yes\n");
}

TEST_P(NotifyOptions, WaitEndsHonestlyForEveryOutcome) {
  struct Case {
    char const* name;
    // The service's reasons 1 and 2 have exit statuses of their own, 3 and 4, while 3 and 4 share
    // status 5 and the word "closed".
    unsigned closeReason;  // 0: the default action is clicked (or, with signal, nothing)
    // Tested first below, so a row with a signal sends nothing to the server. The expected status
    // is 128 plus the signal number: 130 for SIGINT (2) and 143 for SIGTERM (15).
    int signal;
    int status;
    std::string out;
    // Whether the host itself must ask the server to close. It does so when it stops waiting while
    // the notification still shows; after a closing by the server there is nothing left to close.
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
    auto child = start({"notify", "Waiting", c.name, "-w", "--report"});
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
      // closedBy looks for the host's own request, so the closing that the test caused through
      // CloseWithReason does not count.
      EXPECT_FALSE(closedBy(id));
    }
  }
  // --timeout: the host gives up and closes it.
  RunResult const r = host({"notify", "Waiting", "timeout", "-w", "--timeout", "1", "--report"});
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_EQ(r.out, "closed: timeout\n");
  std::string const timedOut = notified(++count).at(0);
  EXPECT_TRUE(ondrel::testing::WaitUntil([&] { return closedBy(timedOut); }));
}

TEST_P(NotifyOptions, ContextIsTheRequestersOwnAlsoWhenLocalized) {
  struct Case {
    std::vector<std::string> extra;
    // The same in each row: neither localizing nor filling placeholders may alter or escape the
    // "<7>" in the context.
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
    // Fetching the record by count first makes sure that the click goes to this round's
    // notification and not to the previous one.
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
  // rfind with position 0 can match at the very start only, so this is a prefix test that leaves
  // the rest of the payload open.
  EXPECT_EQ(out.rfind("command: NotificationClicked\ncontext: job <7>\naction: default\n"
                      "payload: <?xml",
                      0),
            0u)
      << out;
  // Inside the XML payload the context is escaped, while the context line above prints the same
  // text raw.
  EXPECT_NE(out.find("<requestContext>job &lt;7&gt;</requestContext>"), std::string::npos) << out;
}

TEST_P(NotifyOptions, TheSwitchTakesTheUsualBooleanWords) {
  // The rows build on each other, so their order matters. A refused word exits 2 and leaves the
  // stored value alone: "maybe" still reads false after "No", and the empty word still reads true
  // after "yes".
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
    // Exits 0 with the switch off as well. Whether anything was shown can be told from the
    // server's count alone.
    ASSERT_EQ(host({"notify", "Switch", c.given}).status, 0);
    // The server logs a Notify before it answers it, so the count is complete here.
    shown += c.shown ? 1 : 0;
    EXPECT_EQ(notifyCount(), shown) << c.given;
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, NotifyOptions, ::testing::Bool(),
                         [](::testing::TestParamInfo<bool> const& info) {
                           // Puts a readable road name into the test's name in place of the
                           // parameter's index.
                           return info.param ? "ThroughTheService" : "InProcess";
                         });

}  // namespace
}  // namespace ondrel::host
