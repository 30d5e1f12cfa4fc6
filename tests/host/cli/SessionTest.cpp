// ondrel-host's session and what the host writes, on the terminal container (no desktop): one
// reply per line, error replies, clicks addressed to their request, and texts that reach a
// document or a terminal always safe.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/xml/CommandDocument.h"
#include "host/xml/XmlDocument.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using testing::Env;
using testing::RunResult;
using testing::TempDir;

// The host program's path comes from the build, so the tests run the binary that was built with
// them.
std::string const kHost = std::string(ONDREL_HOST_PROGRAM);

// Each test gets a fresh configuration folder, so a preference set in one test cannot reach
// another. Runs within one test share it.
class Session : public ::testing::Test {
 protected:
  // An entry with std::nullopt means the variable must be absent from the host's environment, not
  // empty. The forkpty test below applies it with unsetenv.
  Env env() const {
    return testing::HostEnv(
        {{"XDG_CONFIG_HOME", config.path()}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
  }
  // The program and --terminal go in front of what the test passes, because --terminal is an
  // option of the host and not of the subcommand: {"session"} runs as "ondrel-host --terminal
  // session".
  RunResult host(std::vector<std::string> args, std::string const& input = {}) const {
    args.insert(args.begin(), {kHost, "--terminal"});
    return testing::Run(args, env(), input);
  }
  // Every line of a session's output, read as a command document.
  static std::vector<HostMessage> Documents(std::string const& out) {
    std::vector<HostMessage> documents;
    // Only text ended by a newline counts as a line. A last reply without one is left out, and
    // shows up as a wrong count in the tests that compare sizes.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      HostMessage m;
      // A line that does not parse fails the test but is still pushed, so the indexes of later
      // replies stay in step. ASSERT_TRUE is not possible here, since it returns void.
      EXPECT_TRUE(CommandDocument::Read(out.substr(start, end - start), m))
          << "not a document: " << out.substr(start, end - start);
      documents.push_back(m);
    }
    return documents;
  }
  TempDir config;
};

// Builds one input line of a session. The arguments are pasted in unescaped, so they must already
// be valid XML text or markup and hold no newline, which would split the request in two.
std::string Command(std::string const& requestID, std::string const& target,
                    std::string const& message, std::string const& payload) {
  return "<command><requestID>" + requestID + "</requestID><targetType>Applet</targetType>" +
         "<targetID>" + target + "</targetID><sourceID>Script</sourceID><message>" + message +
         "</message><xmlData>" + payload + "</xmlData></command>\n";
}

// The context is derived from the request ID ("r-1" gives "ctx-r-1"), so a click can be checked
// for carrying the context and the ID of the same notification.
std::string Notification(std::string const& requestID, std::string const& title) {
  return Command(requestID, "Nimbrel_CoreExt", "ShowTrayNotification",
                 "<TrayNotificationData><iconType>info</iconType><title>" + title +
                     "</title><message>m</message><onActionMessage>ScriptClicked"
                     "</onActionMessage><context>ctx-" +
                     requestID +
                     "</context><ActionReceiverClientInfo><id>Script</id><version>1</version>"
                     "<instanceId>9</instanceId></ActionReceiverClientInfo>"
                     "</TrayNotificationData>");
}

std::string const kRelation =
    "<command><requestID>core</requestID><targetType>Core</targetType>"
    "<message>GetAppletRelation</message></command>\n";

TEST_F(Session, EveryLineGetsOneReplyAndTheSessionGoesOn) {
  RunResult const r = host({"session"}, "not xml at all\n" + kRelation + "<other/>\n" +
                                            "<command><message>unclosed\n" + kRelation);
  EXPECT_EQ(r.status, 1) << "a refused line makes the session's status 1";
  auto const replies = Documents(r.out);
  // errorLine counts all lines of the input, answered ones included, which is why the errors name
  // 1, 3 and 4 and not 1, 2 and 3.
  struct Expected {
    char const* message;
    char const* errorLine;  // null: not an error reply
  } const expected[] = {{"Error", "1"},
                        {"GetAppletRelation", nullptr},
                        {"Error", "3"},
                        {"Error", "4"},
                        {"GetAppletRelation", nullptr}};
  // Must be an ASSERT: the loop below indexes expected by the position of each reply.
  ASSERT_EQ(replies.size(), std::size(expected)) << r.out;
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].targetType, "Reply") << i;
    EXPECT_EQ(replies[i].message, expected[i].message) << i;
    if (expected[i].errorLine != nullptr) {
      XmlDocument error;
      ASSERT_TRUE(error.parse(replies[i].xmlData)) << replies[i].xmlData;
      EXPECT_EQ(error.textOr("/error/line"), expected[i].errorLine);
      EXPECT_EQ(error.textOr("/error/reason"), "not a command document");
      // A refusal is reported twice, as a reply on standard output and as a message with the same
      // line number on standard error.
      EXPECT_NE(
          r.err.find(std::string("line ") + expected[i].errorLine + " is not a command document"),
          std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(replies[i].requestID, "core");
    }
  }
}

// Notification() already ends its line, so each added "\n" is an empty line, the Enter key. The
// input is r-1, Enter, r-2, switch off, r-3, Enter, which must give clicks for r-1 and r-2.
TEST_F(Session, ClicksCarryTheRequestIDOfTheNotificationTheyAnswer) {
  std::string const switchOff = Command(
      "off", "ZelPrefs_CoreExt", "SetValue",
      "<zelprefs><appID>com.ondrel.suite</appID><key>showNotifications</key><value>false</value>"
      "<persist>false</persist></zelprefs>");
  // Enter clicks the notification on the terminal (once). The one asked for while notifications
  // are switched off is not shown: the click after it still answers the one before.
  RunResult const r =
      host({"session"}, Notification("r-1", "first") + "\n" + Notification("r-2", "second") +
                            switchOff + Notification("r-3", "hidden") + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> clicks;
  for (auto const& m : Documents(r.out)) {
    // The output also holds the replies to the requests themselves; only the click messages matter
    // here.
    if (m.message == "ScriptClicked") {
      EXPECT_EQ(m.targetID, "Script");
      EXPECT_EQ(m.xmlData, "ctx-" + m.requestID);
      clicks.push_back(m.requestID);
    }
  }
  EXPECT_EQ(clicks, (std::vector<std::string>{"r-1", "r-2"})) << r.out;
}

TEST_F(Session, RepliesStayWellFormedWhateverAValueHolds) {
  // The literal is split after \xff because a hex escape takes in every hex digit that follows,
  // and the B would become part of it.
  std::string const value =
      "A\xff"
      "B\x1b[31mC\x01";
  // The value is stored by one process and read by another, with the configuration folder as what
  // they share.
  ASSERT_EQ(host({"prefs", "set", "odd", value}).status, 0);
  RunResult const r = host(
      {"session"}, Command("get", "ZelPrefs_CoreExt", "GetValue",
                           "<zelprefs><appID>com.ondrel.suite</appID><key>odd</key></zelprefs>"));
  ASSERT_EQ(r.status, 0) << r.err;
  auto const replies = Documents(r.out);
  ASSERT_EQ(replies.size(), 1u) << r.out;
  // The invalid byte FF becomes U+FFFD. A control character becomes its visible picture at U+2400
  // plus its code: 1B gives U+241B and 01 gives U+2401.
  EXPECT_EQ(replies[0].xmlData,
            "A\xEF\xBF\xBD"
            "B\xE2\x90\x9B[31mC\xE2\x90\x81");
}

TEST_F(Session, ATitleWithControlCharactersIsShownWithThemVisible) {
  RunResult const r = host({"notify", "--title", "Esc\x1b[31mRed", "--message", "bad\xff"});
  ASSERT_EQ(r.status, 0) << r.err;
  // On the terminal the title follows the tag and the message stands on the next line, indented by
  // two spaces. Both get the same replacements as values in replies.
  EXPECT_NE(r.err.find("[notification] Esc\xE2\x90\x9B[31mRed\n  bad\xEF\xBF\xBD\n"),
            std::string::npos)
      << r.err;
}

TEST_F(Session, AVerboseNotifyLogsNoParserErrorForItsEmptyContext) {
  RunResult const r = host({"--verbose", "notify", "Build finished"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Checked first to prove that verbose logging is on; without it, the absence of a parser message
  // would mean nothing.
  EXPECT_NE(r.err.find("ShowTrayNotification"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("XMLParser"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[notification] Build finished\n"), std::string::npos) << r.err;
}

TEST_F(Session, VerboseLinesOnATerminalShowNoControlCharacters) {
  // XML may carry C1 controls (U+009B is a terminal's one-byte escape sequence introducer); the
  // extension logs the payloads it gets.
  std::string const line = Notification("r-1", "&#x9b;31mred&#x85;") + "\x04";
  int terminal = -1;
  // The child gets the new terminal as its standard input, output and error, so the host writes as
  // it would for a user, and both of its output streams arrive in seen.
  pid_t const pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Runs in the child only, so the environment of the test program stays as it was.
    for (auto const& [name, value] : env()) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    execl(kHost.c_str(), kHost.c_str(), "--terminal", "--verbose", "session",
          static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit keeps the forked copy from going on with the tests or
    // running the parent's exit handlers.
    _exit(127);
  }
  // Lines, ^D for the end of input, and no echo of what is written.
  termios settings{};
  ASSERT_EQ(tcgetattr(terminal, &settings), 0);
  // Echo must be off before the write: the input itself contains "31mred", and its echo would
  // satisfy the check below without the host printing anything.
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &settings), 0);
  // The closing \x04 comes right after a newline, and only at the start of a line does the
  // terminal turn it into an end of input.
  ASSERT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  std::string seen;
  char buffer[4096];
  // Reads until the host has closed its side, which Linux reports as an error (EIO) and not as
  // zero bytes; either ends the loop. Reading comes before waitpid, since a host blocked on a full
  // terminal buffer would never exit.
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<size_t>(n));
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << seen;
  EXPECT_NE(seen.find("ShowTrayNotification:Message - "), std::string::npos) << seen;
  EXPECT_NE(seen.find("31mred"), std::string::npos) << seen;
  // The first two are U+009B and U+0085 in UTF-8. The input holds them only as character
  // references, so these bytes could come only from the host decoding and printing them.
  for (char const* control : {"\xC2\x9B", "\xC2\x85", "\x1b"})
    EXPECT_EQ(seen.find(control), std::string::npos) << seen;
}

}  // namespace
}  // namespace ondrel::host
