#include "host/cli/CommandLine.h"

#include <gtest/gtest.h>

#include "host/peers/prefs/PreferencesLocation.h"

#include "tests/support/ScopedEnv.h"

namespace ondrel::host {
namespace {

using Args = std::vector<std::string>;

// CommandLine::Parse with its failure's reason in `error`.
bool Parse(Args const& args, HostOptions& out, std::string& error) {
  Result const parsed = CommandLine::Parse(args, out);
  error = parsed.error();
  return parsed.ok();
}

TEST(CommandLine, ParsesTheHostsOwnNotifyOptions) {
  HostOptions o;
  std::string error;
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
  EXPECT_EQ(o.notification.values, (Args{"3", "7"}));
  EXPECT_TRUE(o.wait);
  EXPECT_EQ(o.timeoutSeconds, 5);
}

TEST(CommandLine, TakesTheNotificationClientsLettersWithTheirMeanings) {
  using Urgency = DesktopNotification::Urgency;
  using Hint = DesktopNotification::Hint;
  HostOptions o;
  std::string error;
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
  EXPECT_EQ(n.urgency, Urgency::Critical);
  EXPECT_EQ(n.expireTimeoutMs, 5000);
  EXPECT_EQ(n.appName, "Backup");
  EXPECT_EQ(n.icon, "info") << "an icon name leaves the record's icon type at its default";
  EXPECT_EQ(n.iconName, "drive-harddisk");
  EXPECT_EQ(n.category, "device.error");
  EXPECT_EQ(n.hints, (std::vector<Hint>{{"x", std::int32_t{12}},
                                        {"level", std::uint8_t{200}},
                                        {"resident", true},
                                        {"ratio", 0.25},
                                        {"sound-name", std::string("bell")},
                                        {"pos", DesktopNotification::Serialized{"(1, 2)"}},
                                        {"note", std::string("a:b")}}));
  EXPECT_TRUE(n.transient);
  EXPECT_TRUE(o.printId);
  EXPECT_TRUE(o.wait);
  EXPECT_EQ(n.replacesId, 42u);
  EXPECT_EQ(n.actions, (std::vector<DesktopNotification::Action>{
                           {"0", "Retry"}, {"later", "Remind me"}, {"2", "Third"}}));
}

TEST(CommandLine, ActionsImplyWaitingAndContextNeedsSomethingToCarryIt) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"notify", "T", "-A", "Yes", "--context", "c"}, o, error)) << error;
  EXPECT_TRUE(o.wait);
  ASSERT_TRUE(Parse({"notify", "T", "-w", "--context", "c"}, o, error)) << error;
  EXPECT_FALSE(Parse({"notify", "T", "--context", "c"}, o, error));
  EXPECT_NE(error.find("--context needs --on-click or --wait"), std::string::npos) << error;
}

TEST(CommandLine, IconsAreTypesNamesOrExistingFiles) {
  struct Case {
    std::string value;
    char const* icon;
    std::string iconName;
  } const cases[] = {
      {"warning", "warning", ""},
      {"app", "app", ""},
      {"Warning", "info", "Warning"},  // not a type word: an icon name
      {"mail-unread", "info", "mail-unread"},
      {std::string(ONDREL_TEST_DATA_DIR) + "/presentation/../presentation/icon-2x3.png", "info",
       std::string(ONDREL_TEST_DATA_DIR) + "/presentation/icon-2x3.png"},
  };
  for (auto const& c : cases) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"notify", "T", "-i", c.value}, o, error)) << error;
    EXPECT_EQ(o.notification.icon, c.icon) << c.value;
    EXPECT_EQ(o.notification.iconName, c.iconName) << c.value;
  }
}

TEST(CommandLine, ParsesPreferenceCommands) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"prefs", "set", "showNotifications", "false", "--global"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::PrefsSet);
  EXPECT_EQ(o.key, "showNotifications");
  EXPECT_EQ(o.value, "false");
  EXPECT_TRUE(o.global);
  ASSERT_TRUE(Parse({"prefs", "get", "--", "-dash-key"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::PrefsGet);
  EXPECT_EQ(o.key, "-dash-key");
  ASSERT_TRUE(Parse({"prefs", "check"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::PrefsCheck);
  EXPECT_FALSE(Parse({"prefs", "check", "extra"}, o, error));
}

TEST(CommandLine, BooleanPreferencesAreStoredAsTrueOrFalse) {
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
    if (c.stored == nullptr) {
      EXPECT_FALSE(ok) << c.given;
      EXPECT_NE(error.find("takes true or false"), std::string::npos) << error;
    } else {
      ASSERT_TRUE(ok) << c.given << ": " << error;
      EXPECT_EQ(o.value, c.stored) << c.given;
    }
  }
}

TEST(CommandLine, GlobalOptionsWorkBeforeEveryCommand) {
  for (Args command : {Args{"notify", "T"}, Args{"prefs", "get", "k"}, Args{"session"},
                       Args{"config", "redirect", "http://a/"}}) {
    Args args = {"--verbose", "--library", "/x/lib.so", "--applet-dir=/x/applet", "--terminal"};
    args.insert(args.end(), command.begin(), command.end());
    HostOptions o;
    std::string error;
    ASSERT_TRUE(Parse(args, o, error)) << command[0] << ": " << error;
    EXPECT_TRUE(o.verbose && o.terminal) << command[0];
    EXPECT_EQ(o.library, "/x/lib.so");
    EXPECT_EQ(o.appletDir, "/x/applet");
  }
  HostOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--verbose", "config", "redirect", "http://a/"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::Config);
  EXPECT_EQ(o.configArgs, (Args{"config", "redirect", "http://a/"}));
}

TEST(CommandLine, RefusesBadUsageWithAReason) {
  struct Case {
    Args args;
    char const* reason;
  } const cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"notify"}, "SUMMARY (or --title) or --message"},
      {{"notify", "--title"}, "needs a value"},
      {{"notify", "T", "-h"}, "option -h needs a value"},
      {{"notify", "-T", "t", "--icon", "/nonexistent/icon.png"}, "is not a file"},
      {{"notify", "-T", "t", "--icon", ""}, "--icon needs"},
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
    EXPECT_FALSE(Parse(c.args, o, error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
  }
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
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
    ASSERT_TRUE(Parse(c.args, o, error)) << error;
    EXPECT_EQ(o.command, c.command) << c.args.back();
  }
}

TEST(CommandLine, HelpListsEveryOptionAndEveryEnding) {
  std::string const usage = CommandLine::Usage();
  for (char const* text : {"-u, --urgency",       "-t, --expire-time",
                           "-a, --app-name",      "-i, --icon",
                           "-c, --category",      "-h, --hint",
                           "-e, --transient",     "-r, --replace-id",
                           "-p, --print-id",      "-A, --action",
                           "-w, --wait",          "-v, --version",
                           "-?, --help",          "--markup",
                           "--on-click",          "-x, --context",
                           "-l, --localize",      "--value",
                           "--timeout",           "--library",
                           "--applet-dir",        "--terminal",
                           "--verbose",           "--global",
                           "--encrypted",         "prefs set KEY VALUE",
                           "config redirect URL", "closed: expired",
                           "closed: dismissed",   "closed: closed",
                           "closed: timeout",     "130 / 143"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
}

TEST(HostCommands, ConfigurationFolderFollowsTheXdgRules) {
  ondrel::testing::ScopedEnv env;
  env.set("HOME", "/home/someone");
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
