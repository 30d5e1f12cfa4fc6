/*
 * Checks how argument lists become a HostOptions and how the configuration folder is chosen from
 * the environment. The parser tests hand CommandLine::Parse a list, look at its return value, and
 * then at the filled options or, for a refusal, at the error text. The last test changes variables
 * of the whole process, so it keeps their earlier values in strings while it runs.
 */
#include "host/CommandLine.h"

#include "host/HostCommands.h"

#include <gtest/gtest.h>

namespace ondrel::host {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, ParsesNotifyLikeANotificationClient) {
  HostOptions o;
  std::string error;
  // Values are given both ways, as the next argument and after `=`. In this option set -c fills
  // onClick and -v adds to the values.
  ASSERT_TRUE(
      CommandLine::Parse({"--library",         "/x/lib.so", "notify",     "-T",        "Title",
                          "--message=Body %1", "--icon",    "error",      "-c",        "Open",
                          "--context",         "ctx",       "--localize", "-v",        "3",
                          "--value",           "7",         "--wait",     "--timeout", "5"},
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
  // -v and --value feed one list in the order given; the %1 in the message above is still
  // unreplaced after parsing.
  EXPECT_EQ(o.notification.values, (Args{"3", "7"}));
  EXPECT_TRUE(o.wait);
  EXPECT_EQ(o.timeoutSeconds, 5);
}

TEST(CommandLine, ParsesPreferenceCommands) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(
      CommandLine::Parse({"prefs", "set", "showNotifications", "false", "--global"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::PrefsSet);
  EXPECT_EQ(o.key, "showNotifications");
  EXPECT_EQ(o.value, "false");
  EXPECT_TRUE(o.global);
  // After `--` an argument that starts with a dash is plain text, so -dash-key becomes the key and
  // not an unknown option.
  ASSERT_TRUE(CommandLine::Parse({"prefs", "get", "--", "-dash-key"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::PrefsGet);
  EXPECT_EQ(o.key, "-dash-key");
  ASSERT_TRUE(CommandLine::Parse({"prefs", "check"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::PrefsCheck);
  EXPECT_FALSE(CommandLine::Parse({"prefs", "check", "extra"}, o, error));
}

TEST(CommandLine, RefusesBadUsageWithAReason) {
  // `reason` is just a part of the expected error, so the wording around it can change without
  // breaking a row.
  struct Case {
    Args args;
    char const* reason;
  } const cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"notify"}, "--title or --message"},
      {{"notify", "--title"}, "needs a value"},
      {{"notify", "-T", "t", "--icon", "fatal"}, "--icon must be"},
      {{"notify", "-T", "t", "--bogus"}, "unknown option --bogus"},
      {{"notify", "-T", "t", "--wait=yes"}, "takes no value"},
      {{"notify", "-T", "t", "--timeout", "0"}, "positive number"},
      {{"notify", "-T", "t", "--timeout", "5s"}, "positive number"},
      {{"notify", "-T", "t", "--context", "c"}, "--context needs --on-click"},
      {{"notify", "-T", "t", "extra"}, "unexpected argument"},
      {{"prefs"}, "prefs needs"},
      {{"prefs", "get"}, "exactly one KEY"},
      {{"prefs", "set", "k"}, "KEY and VALUE"},
      {{"prefs", "set", "", "v"}, "must not be empty"},
      {{"session", "--wait"}, "--wait belongs to notify"},
  };
  // EXPECT lets the later rows run after one fails. A number must fill its argument: "5s" is
  // refused, not read as 5.
  for (auto const& c : cases) {
    HostOptions o;
    std::string error;
    EXPECT_FALSE(CommandLine::Parse(c.args, o, error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
  }
}

TEST(CommandLine, HelpWinsOverEverythingElse) {
  HostOptions o;
  std::string error;
  // Without --help these arguments would ask for a notification; the second call shows that the
  // position of --help makes no difference.
  ASSERT_TRUE(CommandLine::Parse({"notify", "-T", "t", "--help"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::Help);
  ASSERT_TRUE(CommandLine::Parse({"--help", "notify"}, o, error));
  EXPECT_EQ(o.command, HostOptions::Command::Help);
  EXPECT_NE(CommandLine::Usage().find("prefs set KEY VALUE"), std::string::npos);
}

TEST(HostCommands, ConfigurationFolderFollowsTheXdgRules) {
  std::string const savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  char const* savedXdg = std::getenv("XDG_CONFIG_HOME");
  // Copied before the first setenv or unsetenv, as either may invalidate what getenv returned.
  // From then on savedXdg serves only as a null check that tells unset from empty.
  std::string const keptXdg = savedXdg != nullptr ? savedXdg : "";
  setenv("HOME", "/home/someone", 1);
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
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(HostCommands::ConfigFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
  setenv("HOME", savedHome.c_str(), 1);
  // A variable that was unset at the start is removed again, not left behind as an empty string.
  if (savedXdg != nullptr) {
    setenv("XDG_CONFIG_HOME", keptXdg.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace ondrel::host
