// The command line's doors, each a table of hostile cases with the bound it holds, every case
// run as a child under the project's child limits (a memory and a time bound):
//   standard streams closed at start     read as the end of input; ends in time, exit status
//   text that reaches the desktop        valid UTF-8 with its controls visible, on every road
//   text that reaches the terminal       no control of the session service's (or a squatter's)
//                                        words reaches it; a wrongly typed answer is a failure
//   hints and icons that lie             exit status 2, and nothing reaches the daemon
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/model/NotificationRequest.h"
#include "host/protocol/Host1.h"
#include "tests/host/cli/RecordingDesktop.h"
#include "tests/support/DesktopTestSupport.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using testing::Bounds;
using testing::ChildOptions;
using testing::Env;
using testing::kHost;
using testing::RecordingDesktop;
using testing::RunResult;

constexpr size_t kMiB = size_t{1} << 20;
// 64 MiB, which is 67108864 bytes, and 10 seconds. Overstepped compares a finished run with them
// and gives an empty string when both were kept.
Bounds const kBounds{64 * kMiB, 10};
// A real image, used to show that the checks on icons also let a proper one through.
std::string const kImage = std::string(ONDREL_TEST_DATA_DIR) + "/presentation/icon-2x3.png";

// What no text the host passes on may carry: ESC, the C1 escape, a GLib assertion.
void ExpectNothingActs(std::string const& text, std::string const& what) {
  // The raw ESC byte starts a terminal's control sequences. Its visible replacement consists of
  // other bytes and passes.
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << what << ": " << text;
  // U+009B in UTF-8: one character that some terminals treat like ESC followed by "[".
  EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << what << ": " << text;
  // GLib prints this word when a call gets an argument it rejects, such as text that is not valid
  // UTF-8, so it shows a string that reached GLib unconverted.
  EXPECT_EQ(text.find("CRITICAL"), std::string::npos) << what << ": " << text;
}

TEST(NotifyDoors, ClosedStandardStreamsReadAsTheEndOfInput) {
  testing::TempDir config;
  // Without --report a closed input ends quietly with status 0; with it the same ending is told
  // apart as 4 and "closed: dismissed". In the last row standard output is closed as well, so
  // nothing can come back.
  struct Case {
    std::vector<std::string> args;
    char const* closed;  // the shell's redirection that closes them
    int status;
    char const* out;
  } const cases[] = {
      {{"--terminal", "session"}, "<&-", 0, ""},
      {{"notify", "--terminal", "--wait", "T", "B"}, "<&-", 0, ""},
      {{"notify", "--terminal", "--wait", "--report", "T", "B"}, "<&-", 4, "closed: dismissed\n"},
      {{"notify", "--terminal", "-A", "yes=Yes", "--report", "T"},
       "<&- 2>&-",
       4,
       "closed: dismissed\n"},
      {{"notify", "--terminal", "--wait", "T"}, "<&- >&- 2>&-", 0, ""},
  };
  for (auto const& c : cases) {
    // The shell closes the streams and then becomes the host through exec. The host's path is $0
    // and its arguments are "$@", quoted so that spaces survive. A closed stream differs from an
    // empty one: its number is free, and the next file the process opens would receive it.
    std::vector<std::string> argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.closed,
                                     kHost};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult const r = testing::Run(argv,
                                     testing::HostEnv({{"XDG_CONFIG_HOME", config.path()},
                                                       {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}}),
                                     {}, ChildOptions{kBounds, false});
    std::string const what = c.args[1] + " " + c.closed;
    // Reading a closed input as "nothing yet" would keep the host waiting or spinning; the time
    // bound turns that into a failure.
    EXPECT_EQ(testing::Overstepped(kBounds, r.status, r.peakKiB), "") << what;
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << what;
  }
}

// Passes true to the desktop, while SquattedDesktop below passes false because its test claims the
// session service's bus name for itself.
class Doors : public ::testing::Test, protected RecordingDesktop {
 protected:
  Doors() : RecordingDesktop(true) {}
  void SetUp() override { startServer("actions,body"); }
  // Runs the host to its end under kBounds and with no input. The limits bind the child, so a
  // runaway host costs a failed case and not the whole test run.
  RunResult bounded(std::vector<std::string> args) const {
    args.insert(args.begin(), kHost);
    return testing::Run(args, env(), {}, ChildOptions{kBounds, false});
  }
  // The fields of the count-th Notify, the id taken out; closed at once, so that the next one
  // does not take its place.
  std::vector<std::string> record(size_t count) {
    // A Notify is recorded as nine fields, the daemon's id first. Once the id is removed, the
    // tests use 0 for app_name, 2 for app_icon, 3 for summary, 4 for body, 5 for actions and 6 for
    // hints.
    std::vector<std::string> fields = notified(count);
    // Handed back as it is, so that the caller's check for eight fields fails and reports it.
    if (fields.size() != 9)
      return fields;
    // Reason 2 is the specification's "dismissed by the user". The id is needed here, so it is
    // erased afterwards.
    act("CloseWithReason", g_variant_new("(uu)", std::stoul(fields[0]), 2u));
    fields.erase(fields.begin());
    return fields;
  }
};

// A caller of the session service that is no ondrel-host: its strings are valid UTF-8 (D-Bus
// carries no other), but may hold any control.
GVariant* CallNotify(std::string const& address, GVariant* arguments) {
  // Opens a connection of its own, so the call comes from a separate client of the bus. Gives
  // nullptr when the connection or the call fails; otherwise the caller must release the reply.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (connection == nullptr)
    return nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, Host1::kBusName, Host1::kObjectPath,
                                                Host1::kInterface, "Notify", arguments, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  g_object_unref(connection);
  return reply;
}

TEST_F(Doors, TextReachesTheDesktopValidAndVisibleOnEveryRoad) {
  // Holds an escape sequence and the byte 0xFF, which cannot occur in UTF-8.
  std::string const raw = "a\x1b[31mb\xff";
  // ESC becomes U+241B, the visible symbol for it, and the invalid byte becomes the replacement
  // character U+FFFD. The harmless "[31m" stays as plain text.
  std::string const visible = "a\xE2\x90\x9B[31mb\xEF\xBF\xBD";
  std::vector<std::string> const args = {raw,  raw, "-a", raw,
                                         "-c", raw, "-h", "string:x-note:" + raw};
  // app_name, summary, body, category and x-note hints
  std::vector<std::string> const expected = {visible, visible, visible,
                                             "category='" + visible + "',sender-pid",
                                             "x-note='" + visible + "'"};
  // Counts on across both roads and the direct call below, because the desktop numbers the
  // notifications in the order they arrive: 1, 2, then 3.
  size_t count = 0;
  // The same arguments go once through the host itself and once through the session service, and
  // must arrive the same; cleaning on one road alone would fail here.
  for (bool const service : {false, true}) {
    std::vector<std::string> notify = {"notify"};
    if (!service)
      notify.emplace_back("--no-service");
    notify.insert(notify.end(), args.begin(), args.end());
    RunResult const r = bounded(notify);
    char const* const road = service ? "through the service" : "in process";
    EXPECT_EQ(testing::Overstepped(kBounds, r.status, r.peakKiB), "") << road;
    EXPECT_EQ(r.status, 0) << road << ": " << r.err;
    ExpectNothingActs(r.err, road);
    std::vector<std::string> const fields = record(++count);
    ASSERT_EQ(fields.size(), 8u) << road;
    EXPECT_EQ(fields[0], expected[0]) << road;
    EXPECT_EQ(fields[3], expected[1]) << road;
    EXPECT_EQ(fields[4], expected[2]) << road;
    EXPECT_NE(fields[6].find(expected[3]), std::string::npos) << road << ": " << fields[6];
    EXPECT_NE(fields[6].find(expected[4]), std::string::npos) << road << ": " << fields[6];
  }
  // Another caller of the session service: every string it gives goes out visible too.
  std::string const controls =
      "c\x1b]0;owned\x07"
      "d\xC2\x9B"
      "2J";
  // The low controls map to their symbols, 0x1B to U+241B and 0x07 to U+2407. U+009B becomes
  // U+FFFD. The literals are split because "d" and "2" would otherwise be read as further hex
  // digits.
  std::string const shown =
      "c\xE2\x90\x9B]0;owned\xE2\x90\x87"
      "d\xEF\xBF\xBD"
      "2J";
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "app-name", g_variant_new_string(controls.c_str()));
  g_variant_builder_add(&options, "{sv}", "category", g_variant_new_string(controls.c_str()));
  g_variant_builder_add(&options, "{sv}", "icon", g_variant_new_string(controls.c_str()));
  g_variant_builder_add(&options, "{sv}", "on-click", g_variant_new_string("Open"));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("a(ss)"));
  // The key of an action is given controls as well as its label, since both are passed on to the
  // daemon.
  g_variant_builder_add(&actions, "(ss)", controls.c_str(), controls.c_str());
  g_variant_builder_add(&options, "{sv}", "actions", g_variant_builder_end(&actions));
  GVariant* reply =
      CallNotify(mBus->address(), g_variant_new("(ss@a{sv})", controls.c_str(), controls.c_str(),
                                                g_variant_builder_end(&options)));
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  std::vector<std::string> const fields = record(++count);
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[0], shown) << "app_name";
  EXPECT_EQ(fields[2], shown) << "app_icon";
  EXPECT_EQ(fields[3], shown) << "summary";
  EXPECT_EQ(fields[4], shown) << "body";
  // The list alternates keys and labels. The on-click command comes first under the key "default",
  // then the caller's own action.
  EXPECT_EQ(fields[5], "default,Open," + shown + "," + shown) << "actions";
  EXPECT_NE(fields[6].find("category='" + shown + "'"), std::string::npos) << fields[6];
  for (std::string const& field : fields)
    ExpectNothingActs(field, "what reached the daemon");
  // A log is read in a terminal too, so the caller's controls must not end up there either.
  ExpectNothingActs(testing::ReadFile(mDir / "service.log"), "the service's log");
}

TEST_F(Doors, HintsAndIconsThatLieAreRefusedAndNothingIsShown) {
  testing::TempDir files;
  // Opening a fifo for reading normally blocks until a writer comes, and none does here. The host
  // has to look at the kind of file first, or the time bound ends it.
  std::string const fifo = files / "fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string const empty = files / "empty.png";
  testing::WriteFile(empty, "");
  std::string const big = files / "big.png";
  int const fd = open(big.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // Sets the size to one byte above the limit without writing any data, so the test needs no 16
  // MiB of content.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(NotificationRequest::kMaxImageFileBytes + 1)), 0);
  close(fd);
  // Urgency 9 has the right type but is out of range, while int 2 is in range with the wrong type.
  // /dev/zero has no end, and /proc/self/environ passes for a regular file but reports size 0
  // although it has content. Paths come both plain and as file: URIs, through the hint and through
  // -i.
  struct Case {
    std::vector<std::string> args;  // after "notify", "T"
    char const* reason;
  } const cases[] = {
      {{"-h", "byte:urgency:9"}, "urgency must be a byte"},
      {{"-h", "int:urgency:2"}, "urgency must be a byte"},
      {{"-h", "string:image-path:/dev/zero"}, "\"/dev/zero\" is not a regular file"},
      {{"-h", "string:image-path:file:///proc/self/environ"}, "has no size"},
      {{"-i", "/proc/self/environ"}, "has no size"},
      {{"-i", "/dev/zero"}, "is not a regular file"},
      {{"-i", fifo}, "is not a regular file"},
      {{"-i", files.path()}, "is not a regular file"},
      {{"-i", empty}, "has no size"},
      {{"-i", big}, "is larger than 16 MiB"},
      {{"-i", "file:///nonexistent/x.png"}, "No such file or directory"},
  };
  for (bool const service : {false, true}) {
    for (auto const& c : cases) {
      std::vector<std::string> args = {"notify", "T"};
      if (!service)
        args.emplace_back("--no-service");
      args.insert(args.end(), c.args.begin(), c.args.end());
      RunResult const r = bounded(args);
      std::string const what = c.args.back() + (service ? " (service)" : " (in process)");
      EXPECT_EQ(testing::Overstepped(kBounds, r.status, r.peakKiB), "") << what;
      // Refused as a wrong command line, on both roads alike.
      EXPECT_EQ(r.status, 2) << what << ": " << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << what << ": " << r.err;
    }
  }
  // What is true passes on both roads.
  for (bool const service : {false, true}) {
    std::vector<std::string> args = {"notify", "T", "-i", kImage, "-h", "byte:urgency:2"};
    if (!service)
      args.emplace_back("--no-service");
    RunResult const r = bounded(args);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // One count at the end covers the 22 refused runs (11 cases on two roads): a notification from
  // any of them would raise it above 2.
  EXPECT_EQ(notifyCount(), 2u) << "only the two true ones reached the daemon";
  // Field 2 is app_icon; the path must arrive unchanged.
  EXPECT_EQ(record(2).at(2), kImage);
}

// A program that owns org.ondrel.Host in place of the session service and answers Notify as
// it likes: from the connection's own thread (a message filter), with a reply of any type and
// then, if it likes, a NotificationEnded of its own making.
class Squatter {
 public:
  // With errorName set, reply is the text of an error; otherwise it is parsed as the body of a
  // normal reply. ended, if present, follows as a signal.
  struct Answer {
    std::string reply;      // GVariant text of the reply's body, or an error's message
    std::string errorName;  // an error reply in its place
    std::optional<Host1::Ended> ended;
  };

  // Does not throw on failure: owns() then stays false, and the test has to check it before going
  // on.
  explicit Squatter(std::string const& address) {
    mConnection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (mConnection == nullptr)
      return;
    // Installed before the name is requested, so that no call can reach the name while nobody
    // answers it.
    mFilter = g_dbus_connection_add_filter(mConnection, &Squatter::Filter, this, nullptr);
    // Flag 4 asks not to be queued: if someone else owns the name, the request fails at once.
    // Result 1 means that this connection is now the owner.
    GVariant* owned = g_dbus_connection_call_sync(
        mConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", Host1::kBusName, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (owned != nullptr) {
      guint32 result = 0;
      g_variant_get(owned, "(u)", &result);
      mOwns = result == 1;
      g_variant_unref(owned);
    }
  }
  ~Squatter() {
    if (mConnection == nullptr)
      return;
    // The filter holds a pointer to this object, so it is removed before the connection is closed
    // and released. The same pointer is why the class cannot be copied.
    g_dbus_connection_remove_filter(mConnection, mFilter);
    g_dbus_connection_close_sync(mConnection, nullptr, nullptr);
    g_object_unref(mConnection);
  }
  Squatter(Squatter const&) = delete;
  Squatter& operator=(Squatter const&) = delete;

  bool owns() const { return mOwns; }
  // Called from the test's thread while the filter runs on the connection's own, hence the lock.
  void answerWith(Answer answer) {
    std::lock_guard<std::mutex> lock(mMutex);
    mAnswer = std::move(answer);
  }

 private:
  static GDBusMessage* Filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    // Whatever is not a call to the service's interface goes on untouched, among it the bus's
    // reply to RequestName, without which the constructor would not finish.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_interface(message), Host1::kInterface) != 0) {
      return message;
    }
    auto* self = static_cast<Squatter*>(data);
    Answer answer;
    {
      // Copies the answer and lets go of the lock at once, so it is not held while messages are
      // sent.
      std::lock_guard<std::mutex> lock(self->mMutex);
      answer = self->mAnswer;
    }
    GDBusMessage* reply = nullptr;
    if (!answer.errorName.empty()) {
      reply = g_dbus_message_new_method_error_literal(message, answer.errorName.c_str(),
                                                      answer.reply.c_str());
    } else {
      reply = g_dbus_message_new_method_reply(message);
      // The text decides the type: "(uint32 7,)" is a tuple with one number, where the comma is
      // needed, and "()" is an empty one.
      g_dbus_message_set_body(
          reply, g_variant_parse(nullptr, answer.reply.c_str(), nullptr, nullptr, nullptr));
    }
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
    g_object_unref(reply);
    // The signal goes out after the reply on the same connection, so the host learns the id first
    // and can match the ending to it.
    if (answer.ended && g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0) {
      GDBusMessage* signal = g_dbus_message_new_signal(
          Host1::kObjectPath, Host1::kInterface, Host1::Of(Host1::Signal::NotificationEnded).name);
      // Addressed to the caller alone and not broadcast.
      g_dbus_message_set_destination(signal, g_dbus_message_get_sender(message));
      g_dbus_message_set_body(signal,
                              Host1::NotificationEndedSignal(answer.ended->id, answer.ended->ending,
                                                             answer.ended->details));
      g_dbus_connection_send_message(connection, signal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                     nullptr);
      g_object_unref(signal);
    }
    // A filter owns the message it is given. Releasing it and returning nullptr tells GLib that
    // the call is dealt with, so GLib sends no answer of its own.
    g_object_unref(message);
    return nullptr;
  }

  GDBusConnection* mConnection = nullptr;
  guint mFilter = 0;
  bool mOwns = false;
  std::mutex mMutex;
  Answer mAnswer;
};

class SquattedDesktop : public ::testing::Test, protected RecordingDesktop {
 protected:
  SquattedDesktop() : RecordingDesktop(false) {}
  void SetUp() override { startServer("actions,body"); }
};

TEST_F(SquattedDesktop, NoControlReachesTheTerminalAndNoMalformedAnswerIsASuccess) {
  Squatter squatter(mBus->address());
  // Had the real service been there first, the cases below would test that one instead.
  ASSERT_TRUE(squatter.owns());
  // Controls in every value. The line break in context could fake an output line of its own, so
  // the expected text indents what follows it by two spaces.
  std::map<std::string, std::string> const forged = {
      {"command", "Open\x1b]0;owned\x07"},
      {"context", "ctx\x1b[31m\nrm -rf"},
      {"action", "yes\x1b[2J"},
      {"payload",
       "<x>\xC2\x9B"
       "2J</x>"}};  // printed with --verbose only, which a host of its own answers
  // Replies of the wrong type give status 1, and the message names the type received. An ending
  // the host does not know gives 5 and "closed: closed", without repeating the stranger's word. On
  // the terminal ESC turns into U+FFFD, not into the symbol used for the desktop. The id 7 in the
  // reply and in the signal must agree for the ending to count.
  struct Case {
    char const* what;
    std::vector<std::string> args;  // after "notify"
    Squatter::Answer answer;
    int status;
    std::string out;
    char const* err;  // what standard error says, in part
  } const cases[] = {
      {"a string for the id", {"T"}, {"('no id',)", "", {}}, 1, "", "answered Notify with (s)"},
      {"nothing for the id", {"T", "-w"}, {"()", "", {}}, 1, "", "answered Notify with ()"},
      {"two ids", {"T", "-p"}, {"(uint32 7, uint32 8)", "", {}}, 1, "", "with (uu), not an id"},
      {"an error with controls",
       {"T"},
       {"bad \x1b[2Joptions", "org.ondrel.Host1.Error.InvalidOptions", {}},
       1,
       "",
       "the session service: bad \xEF\xBF\xBD[2Joptions"},
      {"a click, reported",
       {"T", "-w", "--report"},
       {"(uint32 7,)", "", Host1::Ended{7, "clicked", forged}},
       0,
       "command: Open\xEF\xBF\xBD]0;owned\xEF\xBF\xBD\ncontext: ctx\xEF\xBF\xBD[31m\n  rm -rf\n"
       "action: yes\xEF\xBF\xBD[2J\n",
       ""},
      {"a click, as notify-send",
       {"T", "-A", "yes=Yes"},
       {"(uint32 7,)", "", Host1::Ended{7, "clicked", forged}},
       0,
       "yes\xEF\xBF\xBD[2J\n",
       ""},
      {"an ending of its own",
       {"T", "-w", "--report"},
       {"(uint32 7,)", "", Host1::Ended{7, "exploded\x1b[2J", {}}},
       5,
       "closed: closed\n",
       ""},
  };
  for (auto const& c : cases) {
    // Set before the host starts, since the filter reads the answer when the call arrives.
    squatter.answerWith(c.answer);
    std::vector<std::string> args = {kHost, "notify"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult const r = testing::Run(args, env(), {}, ChildOptions{kBounds, false});
    EXPECT_EQ(testing::Overstepped(kBounds, r.status, r.peakKiB), "") << c.what;
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    // An empty expectation is found in any text, so rows with "" leave the content of standard
    // error to ExpectNothingActs.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
    ExpectNothingActs(r.out, c.what);
    ExpectNothingActs(r.err, c.what);
  }
  // A bad answer must not make the host show the notification itself: the service may already have
  // shown it, and the user would see it twice.
  EXPECT_EQ(notifyCount(), 0u) << "the squatter showed nothing, and neither did a fallback";
}

}  // namespace
}  // namespace ondrel::host
