/*
 * Pins down the host's command line: which arguments are accepted, what they store in a
 * HostOptions, and which reason a refusal gives. Most tests are tables whose rows go through
 * Parse, or through ParseNotify when the row holds just the options after a valid "notify T". One
 * test goes a step further and passes the parsed options to CommandLine::NotifyRequest, which
 * derives the request to be sent from them. The final test is about the environment instead and
 * compares PreferencesLocation::Folder() for several values of XDG_CONFIG_HOME.
 */
#include "host/cli/CommandLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/peers/prefs/PreferencesLocation.h"

#include "tests/support/ScopedEnv.h"

namespace ondrel::host {
namespace {

using Args = std::vector<std::string>;

// CommandLine::Parse with its failure's reason in `error`.
bool Parse(Args const& args, HostOptions& out, std::string& error) {
  Result const parsed = CommandLine::Parse(args, out);
  // Assigned whatever the outcome, so a string reused for several calls holds the result of the
  // latest one.
  error = parsed.error();
  return parsed.ok();
}

// "notify T" and `extra`, parsed; a failure fails the test.
HostOptions ParseNotify(Args const& extra) {
  // The summary comes first as a positional argument, so `extra` must not contain --title: giving
  // both is refused.
  Args args = {"notify", "T"};
  args.insert(args.end(), extra.begin(), extra.end());
  HostOptions o;
  Result const parsed = CommandLine::Parse(args, o);
  // ASSERT_TRUE can't be used here, since it returns without a value and this function returns a
  // HostOptions. After a failure the caller still gets `o` and goes on with its own checks.
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return o;
}

TEST(CommandLine, ParsesTheHostsOwnNotifyOptions) {
  HostOptions o;
  std::string error;
  // These are the long spellings plus -T. -c and -v are absent because here they mean category and
  // version, not on-click and value.
  ASSERT_TRUE(Parse({"--library", "/x/lib.so", "notify", "-T", "Title", "--message=Body %1",
                     "--icon", "error", "--on-click", "Open", "--context", "ctx", "--localize",
                     "--value", "3", "--value=7", "--wait", "--timeout", "5"},
                    o, error))
      << error;
  EXPECT_EQ(o.command, HostOptions::Command::Notify);
  EXPECT_EQ(o.library, "/x/lib.so");
  EXPECT_EQ(o.notification.title, "Title");
  EXPECT_EQ(o.notification.message, "Body %1");
  EXPECT_EQ(o.notification.icon, "error");
  EXPECT_EQ(o.notification.onClick, "Open");
  EXPECT_EQ(o.notification.context, "ctx");
  EXPECT_TRUE(o.notification.localize);
  // Repeating --value appends: "3" as a separate argument and "7" after `=` end up in one list, in
  // that order.
  EXPECT_EQ(o.notification.values, (Args{"3", "7"}));
  EXPECT_TRUE(o.wait);
  EXPECT_EQ(o.timeoutSeconds, 5);
}

TEST(CommandLine, TakesTheNotificationClientsLettersWithTheirMeanings) {
  using Urgency = DesktopNotification::Urgency;
  using Hint = DesktopNotification::Hint;
  HostOptions o;
  std::string error;
  // Covers the short forms in one call: a value attached to its letter (-t5000), three flags
  // behind one dash (-epw), and repeated -h and -A. The first two plain arguments become title and
  // message.
  ASSERT_TRUE(Parse({"notify",
                     "Disk full",
                     "Only 2% left",
                     "-u",
                     "CRITICAL",
                     "-t5000",
                     "-a",
                     "Backup",
                     "-i",
                     "drive-harddisk",
                     "-c",
                     "device.error",
                     "-h",
                     "int:x:12",
                     "-h",
                     "byte:level:200",
                     "-h",
                     "boolean:resident:true",
                     "-h",
                     "double:ratio:0.25",
                     "-h",
                     "string:sound-name:bell",
                     "-h",
                     "variant:pos:(1, 2)",
                     "-h",
                     "string:note:a:b",
                     "-epw",
                     "-r",
                     "42",
                     "-A",
                     "Retry",
                     "-A",
                     "later=Remind me",
                     "--action==Third"},
                    o, error))
      << error;
  NotificationRequest const& n = o.notification;
  EXPECT_EQ(n.title, "Disk full");
  EXPECT_EQ(n.message, "Only 2% left");
  // The word is matched without regard to case: CRITICAL was given.
  EXPECT_EQ(n.urgency, Urgency::Critical);
  EXPECT_EQ(n.expireTimeoutMs, 5000);
  EXPECT_EQ(n.appName, "Backup");
  EXPECT_EQ(n.icon, "info") << "an icon name leaves the record's icon type at its default";
  EXPECT_EQ(n.iconName, "drive-harddisk");
  EXPECT_EQ(n.category, "device.error");
  // Hints keep their order, and TYPE decides the C++ type that is stored, so int 12 and byte 200
  // are not interchangeable here. Only the first two colons separate: string:note:a:b has the name
  // "note" and the value "a:b". A variant keeps its text as a Serialized.
  EXPECT_EQ(n.hints, (std::vector<Hint>{{"x", std::int32_t{12}},
                                        {"level", std::uint8_t{200}},
                                        {"resident", true},
                                        {"ratio", 0.25},
                                        {"sound-name", std::string("bell")},
                                        {"pos", DesktopNotification::Serialized{"(1, 2)"}},
                                        {"note", std::string("a:b")}}));
  // These three come from the single argument -epw, one flag for each letter.
  EXPECT_TRUE(n.transient);
  EXPECT_TRUE(o.printId);
  EXPECT_TRUE(o.wait);
  EXPECT_EQ(n.replacesId, 42u);
  // An action without a name is named after its position in the list, counted from 0 with named
  // actions included. "Retry" gets "0", "later" fills position 1, and "=Third", whose name is
  // empty, gets "2" and not "1".
  EXPECT_EQ(n.actions, (std::vector<DesktopNotification::Action>{
                           {"0", "Retry"}, {"later", "Remind me"}, {"2", "Third"}}));
}

TEST(CommandLine, ActionsImplyWaitingAndContextNeedsSomethingToCarryIt) {
  HostOptions o;
  std::string error;
  // No -w is given: the action alone turns waiting on, and that in turn is enough for --context to
  // be accepted.
  ASSERT_TRUE(Parse({"notify", "T", "-A", "Yes", "--context", "c"}, o, error)) << error;
  EXPECT_TRUE(o.wait);
  ASSERT_TRUE(Parse({"notify", "T", "-w", "--context", "c"}, o, error)) << error;
  // Neither a click action nor waiting is asked for here, so the context is refused.
  EXPECT_FALSE(Parse({"notify", "T", "--context", "c"}, o, error));
  EXPECT_NE(error.find("--context needs --on-click or --wait"), std::string::npos) << error;
}

TEST(CommandLine, IconsAreTypesNamesOrImageFilesAndNoneByDefault) {
  std::string const image = std::string(ONDREL_TEST_DATA_DIR) + "/presentation/icon-2x3.png";
  // Relative to the directory the test runs in, so the row that passes "./" plus this path must
  // come back as the absolute `image`.
  std::string const relative = std::filesystem::relative(image).string();
  // A type word fills `icon` and leaves iconName empty; anything else that isn't empty goes to
  // iconName while `icon` stays "info". Type words are matched exactly, unlike urgency words, so
  // "Warning" is an icon name. The last row shows that a later empty -i cancels an earlier one and
  // sets noIcon again.
  struct Case {
    Args icon;  // the -i option, or none
    char const* type;
    std::string iconName;
    bool noIcon;
  } const cases[] = {
      {{}, "info", "", true},
      {{"-i", ""}, "info", "", true},
      {{"-i", "warning"}, "warning", "", false},
      {{"-i", "app"}, "app", "", false},
      {{"-i", "Warning"}, "info", "Warning", false},  // not a type word: an icon name
      {{"-i", "mail-unread"}, "info", "mail-unread", false},
      // An absolute path or a URI as given; a relative path made absolute.
      {{"-i", std::string(ONDREL_TEST_DATA_DIR) + "/presentation/../presentation/icon-2x3.png"},
       "info",
       std::string(ONDREL_TEST_DATA_DIR) + "/presentation/../presentation/icon-2x3.png",
       false},
      {{"--icon=file://" + image}, "info", "file://" + image, false},
      {{"-i", "./" + relative}, "info", image, false},
      {{"-i", "mail-unread", "-i", ""}, "info", "", true},
  };
  for (auto const& c : cases) {
    HostOptions const o = ParseNotify(c.icon);
    // The last argument of a row labels its failures; back() on an empty vector is undefined,
    // hence the separate text for the row without options.
    std::string const what = c.icon.empty() ? "no -i" : c.icon.back();
    EXPECT_EQ(o.notification.icon, c.type) << what;
    EXPECT_EQ(o.notification.iconName, c.iconName) << what;
    EXPECT_EQ(o.notification.noIcon, c.noIcon) << what;
  }
}

TEST(CommandLine, TheReportIsAskedForOrImpliedByWhatOnlyItShows) {
  // Waiting, actions, the printed id, urgency and transience leave the report off. --on-click,
  // --context, --localize and --verbose turn it on without --report. The row with -x also has -w,
  // because a context alone would not parse.
  struct Case {
    Args args;  // after "notify", "T"
    bool report;
  } const cases[] = {
      {{}, false},
      {{"-w"}, false},
      {{"-A", "yes=Yes", "-p", "-u", "low", "-e"}, false},
      {{"--report"}, true},
      {{"-w", "--report"}, true},
      {{"--on-click", "Open"}, true},
      {{"-w", "-x", "ctx"}, true},
      {{"-l"}, true},
      {{"--verbose"}, true},
  };
  for (auto const& c : cases) {
    // The label needs the same guard as above, since the first row has no arguments and so no
    // back().
    EXPECT_EQ(ParseNotify(c.args).report, c.report) << (c.args.empty() ? "plain" : c.args.back());
  }
}

TEST(CommandLine, TheRequestSentClicksOnlyWhereSomethingHearsIt) {
  // A click name is sent only if the host waits. With -w and --report but no --on-click, the name
  // NotificationClicked is filled in; with --on-click but no -w, the given name is dropped from
  // the request.
  struct Case {
    Args args;  // after "notify", "T"
    char const* onClick;
  } const cases[] = {
      {{"-w"}, ""},  // as the common client: no default action
      {{"-A", "yes=Yes"}, ""},
      {{"-w", "--report"}, "NotificationClicked"},
      {{"-w", "--on-click", "Open"}, "Open"},
      {{"--on-click", "Open"}, ""},  // nothing waits for it
  };
  for (auto const& c : cases) {
    // Parsing and building the request are separate steps: the options still hold what was asked
    // for, and NotifyRequest decides what is sent.
    NotificationRequest const sent = CommandLine::NotifyRequest(ParseNotify(c.args));
    EXPECT_EQ(sent.onClick, c.onClick) << c.args.back();
    // No row gives an urgency, so Normal is the default seen here.
    EXPECT_EQ(sent.urgency, DesktopNotification::Urgency::Normal) << c.args.back();
    // This has to be an ASSERT, because back() on an empty vector in the next check would be
    // undefined.
    ASSERT_FALSE(sent.hints.empty());
    // The host adds its own process id as the last hint, written as text with its type in front:
    // process 1234 gives "int64 1234".
    EXPECT_EQ(sent.hints.back(),
              (DesktopNotification::Hint{"sender-pid", DesktopNotification::Serialized{
                                                           "int64 " + std::to_string(getpid())}}));
  }
  // The caller's hint has another type (int, not int64) but the same name, and that is enough to
  // keep the automatic one out. Comparing the whole list also proves that no second hint was
  // added.
  NotificationRequest const sent =
      CommandLine::NotifyRequest(ParseNotify({"-u", "low", "-h", "int:sender-pid:7"}));
  EXPECT_EQ(sent.urgency, DesktopNotification::Urgency::Low);
  EXPECT_EQ(sent.hints, (std::vector<DesktopNotification::Hint>{{"sender-pid", std::int32_t{7}}}))
      << "a sender-pid of the caller's own stands";
}

TEST(CommandLine, EveryTextOfTheRequestIsReadAsVisibleText) {
  HostOptions o;
  std::string error;
  // Holds one escape character and one byte, 0xff, that can't occur in UTF-8. In `visible` the
  // first has become U+241B, the symbol for escape, and the second U+FFFD, the replacement
  // character; the printable [31m between them is unchanged.
  std::string const raw = "a\x1b[31mb\xff";
  std::string const visible = "a\xE2\x90\x9B[31mb\xEF\xBF\xBD";
  // `raw` contains neither `=` nor `:`, so it can stand on both sides of an action and inside a
  // hint without shifting where they are split. It is no type word either, so -i stores it as an
  // icon name.
  ASSERT_TRUE(Parse({"notify",
                     raw,
                     raw,
                     "-a",
                     raw,
                     "-c",
                     raw,
                     "-A",
                     raw + "=" + raw,
                     "-h",
                     "string:" + raw + ":" + raw,
                     "-i",
                     raw,
                     "-w",
                     "--on-click",
                     raw,
                     "-x",
                     raw,
                     "--value",
                     raw},
                    o, error))
      << error;
  NotificationRequest const& n = o.notification;
  // at(0) throws if a list came out empty, which fails the test, where [0] would be undefined.
  for (std::string const& text :
       {n.title, n.message, n.appName, n.category, n.iconName, n.onClick, n.context, n.values.at(0),
        n.actions.at(0).name, n.actions.at(0).label, n.hints.at(0).name}) {
    EXPECT_EQ(text, visible);
  }
  // `visible` is wrapped in a Hint so that both sides of the comparison have the type of its value
  // member.
  EXPECT_EQ(n.hints.at(0).value, (DesktopNotification::Hint{"", visible}.value));
}

TEST(CommandLine, ParsesPreferenceCommands) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"prefs", "set", "showNotifications", "false", "--global"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::PrefsSet);
  EXPECT_EQ(o.key, "showNotifications");
  EXPECT_EQ(o.value, "false");
  EXPECT_TRUE(o.global);
  // The same HostOptions is parsed into again, so the checks that follow look only at fields this
  // command sets.
  ASSERT_TRUE(Parse({"prefs", "get", "--", "-dash-key"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::PrefsGet);
  EXPECT_EQ(o.key, "-dash-key");
  ASSERT_TRUE(Parse({"prefs", "check"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::PrefsCheck);
  // check takes no argument, so a single extra word makes it fail.
  EXPECT_FALSE(Parse({"prefs", "check", "extra"}, o, error));
}

TEST(CommandLine, BooleanPreferencesAreStoredAsTrueOrFalse) {
  // showNotifications accepts true, 1, yes and on, or false, 0, no and off, in any mix of case,
  // and stores plain true or false. The whole text must match: "truee" and " true" are refused,
  // with no trimming. The rule depends on the key, so otherKey keeps "Yes" as typed.
  struct Case {
    char const* key;
    char const* given;
    char const* stored;  // null: refused
  } const cases[] = {
      {"showNotifications", "true", "true"},   {"showNotifications", "TRUE", "true"},
      {"showNotifications", "1", "true"},      {"showNotifications", "Yes", "true"},
      {"showNotifications", "on", "true"},     {"showNotifications", "false", "false"},
      {"showNotifications", "0", "false"},     {"showNotifications", "NO", "false"},
      {"showNotifications", "Off", "false"},   {"showNotifications", "2", nullptr},
      {"showNotifications", "", nullptr},      {"showNotifications", "truee", nullptr},
      {"showNotifications", " true", nullptr}, {"otherKey", "Yes", "Yes"},
  };
  for (auto const& c : cases) {
    HostOptions o;
    std::string error;
    bool const ok = Parse({"prefs", "set", c.key, c.given}, o, error);
    // A null `stored` must be handled first, since comparing o.value with a null pointer further
    // down would be undefined.
    if (c.stored == nullptr) {
      EXPECT_FALSE(ok) << c.given;
      EXPECT_NE(error.find("takes true or false"), std::string::npos) << error;
    } else {
      // With a failed parse o.value would mean nothing, so the test stops here and skips the
      // remaining rows.
      ASSERT_TRUE(ok) << c.given << ": " << error;
      EXPECT_EQ(o.value, c.stored) << c.given;
    }
  }
}

TEST(CommandLine, GlobalOptionsWorkBeforeEveryCommand) {
  for (Args command : {Args{"notify", "T"}, Args{"prefs", "get", "k"}, Args{"session"},
                       Args{"config", "redirect", "http://a/"}}) {
    // The global options go in front of each command in turn, with a value both as the next
    // argument and after `=`.
    Args args = {"--verbose", "--library", "/x/lib.so", "--applet-dir=/x/applet", "--terminal"};
    args.insert(args.end(), command.begin(), command.end());
    HostOptions o;
    std::string error;
    ASSERT_TRUE(Parse(args, o, error)) << command[0] << ": " << error;
    // Verbose and terminal are joined in one check; a failure names the command but not which of
    // the two was missing.
    EXPECT_TRUE(o.verbose && o.terminal) << command[0];
    EXPECT_EQ(o.library, "/x/lib.so");
    EXPECT_EQ(o.appletDir, "/x/applet");
  }
  HostOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--verbose", "config", "redirect", "http://a/"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::Config);
  // config keeps its arguments as a list, starting with the word config itself; the global
  // --verbose before it has been taken out.
  EXPECT_EQ(o.configArgs, (Args{"config", "redirect", "http://a/"}));
}

TEST(CommandLine, RefusesBadUsageWithAReason) {
  // Limits are tried just outside: 4294967296 is 2 to the power of 32, one more than 32 bits can
  // hold, and 256 is one more than a byte can. "-2" after -t and "-1" after -r are read as values,
  // so the complaint is about the number and not about an unknown option. Timeout 0 is reported as
  // a bad number although --wait is missing too. Icon paths are examined during parsing, so the
  // rows for /dev/null and /proc/self/environ need a Linux system.
  struct Case {
    Args args;
    char const* reason;
  } const cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"notify"}, "SUMMARY (or --title) or --message"},
      {{"notify", "--title"}, "needs a value"},
      {{"notify", "T", "-h"}, "option -h needs a value"},
      {{"notify", "-T", "t", "--icon", "/nonexistent/icon.png"},
       "--icon \"/nonexistent/icon.png\": No such file or directory"},
      {{"notify", "-T", "t", "-i", "/dev/null"}, "-i \"/dev/null\" is not a regular file"},
      {{"notify", "-T", "t", "-i", "/proc/self/environ"}, "has no size"},
      {{"notify", "-T", "t", "-i", "file://elsewhere/x.png"}, "no file URI of this machine"},
      {{"notify", "T", "-h", "byte:urgency:3"}, "urgency must be a byte"},
      {{"notify", "T", "-h", "int:urgency:1"}, "urgency must be a byte"},
      {{"notify", "T", "-h", "variant:urgency:byte 9"}, "urgency must be a byte"},
      {{"notify", "T", "-h", "string:image-path:/dev/zero"}, "image-path: \"/dev/zero\" is not"},
      {{"notify", "T", "-h", "int:image-path:5"}, "image-path must be a string"},
      {{"notify", "T", "--timeout", "5"}, "--timeout needs --wait"},
      {{"notify", "-T", "t", "--bogus"}, "unknown option --bogus"},
      {{"notify", "-T", "t", "-q"}, "unknown option -q"},
      {{"notify", "-T", "t", "--wait=yes"}, "takes no value"},
      {{"notify", "-T", "t", "--timeout", "0"}, "positive number"},
      {{"notify", "-T", "t", "--timeout", "5s"}, "positive number"},
      {{"notify", "T", "-u", "urgent"}, "low, normal or critical"},
      {{"notify", "T", "-t", "-2"}, "milliseconds"},
      {{"notify", "T", "-t", "1.5"}, "milliseconds"},
      {{"notify", "T", "-r", "-1"}, "notification id"},
      {{"notify", "T", "-r", "4294967296"}, "notification id"},
      {{"notify", "T", "-h", "int:x"}, "TYPE:NAME:VALUE"},
      {{"notify", "T", "-h", "int::5"}, "TYPE:NAME:VALUE"},
      {{"notify", "T", "-h", "long:x:5"}, "TYPE must be"},
      {{"notify", "T", "-h", "int:x:5.5"}, "no int value"},
      {{"notify", "T", "-h", "int:x:99999999999"}, "no int value"},
      {{"notify", "T", "-h", "byte:x:256"}, "no byte value"},
      {{"notify", "T", "-h", "boolean:x:maybe"}, "no boolean value"},
      {{"notify", "T", "-h", "double:x:1e"}, "no double value"},
      {{"notify", "T", "-h", "variant:x:(1,"}, "no variant value"},
      {{"notify", "-T", "t", "S"}, "SUMMARY \"S\" and --title both given"},
      {{"notify", "S", "B", "-m", "b"}, "BODY \"B\" and --message both given"},
      {{"notify", "S", "B", "extra"}, "unexpected argument \"extra\""},
      {{"notify", "T", "B <script>x</script>", "--markup"}, "<script> is not allowed"},
      {{"notify", "T", "<b>open", "--markup"}, "not well-formed"},
      {{"prefs"}, "prefs needs"},
      {{"prefs", "get"}, "exactly one KEY"},
      {{"prefs", "set", "k"}, "KEY and VALUE"},
      {{"prefs", "set", "", "v"}, "must not be empty"},
      {{"session", "--wait"}, "--wait belongs to notify"},
      {{"prefs", "get", "k", "-u", "low"}, "-u belongs to notify"},
      {{"config", "redirect", "http://a/", "-A", "x"}, "-A belongs to notify"},
  };
  for (auto const& c : cases) {
    HostOptions o;
    std::string error;
    // The streamed reason identifies the row if its arguments are accepted after all.
    EXPECT_FALSE(Parse(c.args, o, error)) << c.reason;
    // A substring search, so a row passes with more text around its reason; the actual error is
    // printed when it is missing.
    EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
  }
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  // -v stands for the version here. In the last row --version wins even though an unknown option
  // follows it, which alone would be refused.
  struct Case {
    Args args;
    HostOptions::Command command;
  } const cases[] = {
      {{"notify", "-T", "t", "--help"}, HostOptions::Command::Help},
      {{"--help", "notify"}, HostOptions::Command::Help},
      {{"-?"}, HostOptions::Command::Help},
      {{"config", "--help"}, HostOptions::Command::Help},
      {{"-v"}, HostOptions::Command::Version},
      {{"notify", "--version", "--bogus"}, HostOptions::Command::Version},
  };
  for (auto const& c : cases) {
    HostOptions o;
    std::string error;
    // `command` is only worth comparing after a successful parse, so a failure ends the test.
    ASSERT_TRUE(Parse(c.args, o, error)) << error;
    EXPECT_EQ(o.command, c.command) << c.args.back();
  }
}

TEST(CommandLine, HelpListsEveryOptionAndEveryEnding) {
  std::string const usage = CommandLine::Usage();
  // Each text must occur literally in the usage, spacing included, so renaming an option or
  // rewording an ending there means changing this list too.
  for (char const* text : {"-u, --urgency",
                           "-t, --expire-time",
                           "-a, --app-name",
                           "-i, --icon",
                           "-c, --category",
                           "-h, --hint",
                           "-e, --transient",
                           "-r, --replace-id",
                           "-p, --print-id",
                           "-A, --action",
                           "-w, --wait",
                           "--report",
                           "-v, --version",
                           "-?, --help",
                           "--markup",
                           "--on-click",
                           "-x, --context",
                           "-l, --localize",
                           "--value",
                           "--timeout",
                           "--library",
                           "--applet-dir",
                           "--terminal",
                           "--verbose",
                           "--global",
                           "--encrypted",
                           "prefs set KEY VALUE",
                           "config redirect URL",
                           "closed: expired",
                           "closed: dismissed",
                           "closed: closed",
                           "closed: timeout",
                           "130 / 143"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
}

TEST(HostCommands, ConfigurationFolderFollowsTheXdgRules) {
  ondrel::testing::ScopedEnv env;
  env.set("HOME", "/home/someone");
  // Only an absolute XDG_CONFIG_HOME is used, with /ondrel appended. Relative, empty and unset all
  // fall back to .config/ondrel below HOME, which is fixed above so that the expected paths don't
  // depend on the machine.
  struct Case {
    char const* xdg;  // null: unset
    char const* expected;
  } const cases[] = {
      {"/srv/cfg", "/srv/cfg/ondrel"},
      {"relative/cfg", "/home/someone/.config/ondrel"},  // relative paths are ignored
      {"", "/home/someone/.config/ondrel"},
      {nullptr, "/home/someone/.config/ondrel"},
  };
  for (auto const& c : cases) {
    // Null and "" are kept apart because an unset variable and an empty one are different states,
    // even though both must give the same folder.
    if (c.xdg != nullptr) {
      env.set("XDG_CONFIG_HOME", c.xdg);
    } else {
      env.unset("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(PreferencesLocation::Folder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
}

}  // namespace
}  // namespace ondrel::host
