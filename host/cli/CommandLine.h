// CommandLine — the options of ondrel-host and their parser.
//
//   ondrel-host [OPTIONS] notify [SUMMARY [BODY]] [notify options]
//   ondrel-host [OPTIONS] prefs get KEY [--global] [--encrypted]
//   ondrel-host [OPTIONS] prefs set KEY VALUE [--global] [--encrypted]
//   ondrel-host [OPTIONS] prefs check
//   ondrel-host [OPTIONS] session
//   ondrel-host [OPTIONS] serve [--idle-exit SECONDS]
//   ondrel-host [OPTIONS] config redirect URL
//   ondrel-host --help | --version
// OPTIONS (--library PATH, --applet-dir DIR, --terminal, --verbose) may stand anywhere. notify
// takes the options of the common notification client with the same letters and meanings
// (Usage() lists them all), and with those alone prints and exits as that client does; the
// host's report of how a notification ended comes with --report (or an option that only the
// report shows: --on-click, --context, --localize, --verbose). "--name=value" is accepted for
// every long option with a value, a short option's value may follow its letter ("-t5000"), and
// short flags may be grouped ("-ew"); "--" ends the options. Every text of a notify request is
// made VisibleText (host/model/VisibleText.h) as it is read. Stateless.
#pragma once

#include <string>
#include <vector>

#include "host/model/NotificationRequest.h"
#include "host/model/Result.h"

namespace ondrel::host {

// Exit statuses of ondrel-host. In report mode notify --wait ends with kClicked or one of the
// closed endings, and a notification that was not shown with kExitUnshown; otherwise notify
// exits 0 for every ending.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitClicked = 0,
  kExitFailure = 1,
  kExitUsage = 2,
  kExitExpired = 3,        // the notification expired
  kExitDismissed = 4,      // the user dismissed it (on the terminal: end of input)
  kExitClosed = 5,         // closed by a program, or for a reason the service did not say
  kExitTimeout = 6,        // --timeout reached; the host closed it
  kExitUnshown = 7,        // nothing was shown (notifications are switched off)
  kExitInterrupted = 130,  // SIGINT; the host closed it
  kExitTerminated = 143,   // SIGTERM; the host closed it
};

struct HostOptions {
  // What notify --wait waits without --timeout when the extension shows the notification
  // itself: its panel closes on its own and nothing reports that.
  static constexpr int kOwnPresentationWaitSeconds = 60;

  enum class Command {
    None,
    Help,
    Version,
    Notify,
    PrefsGet,
    PrefsSet,
    PrefsCheck,
    Session,
    Serve,
    Config
  };
  Command command = Command::None;
  std::string library;    // empty: libondrel.so beside the executable
  std::string appletDir;  // empty: ondrel-applet beside the executable
  bool terminal = false;
  bool verbose = false;
  NotificationRequest notification;
  bool wait = false;
  // notify prints the host's report (NotifyOutcome.h) and exits with the ending's status.
  bool report = false;
  bool printId = false;
  int timeoutSeconds = 0;     // 0: wait until clicked or closed
  bool noService = false;     // notify: never through the session service
  int idleExitSeconds = 300;  // serve: leave after this long idle; 0: never
  std::string key;
  std::string value;  // prefs set: a boolean preference's value is "true" or "false"
  bool global = false;
  bool encrypted = false;
  std::vector<std::string> configArgs;  // "config" and what follows it
};

class CommandLine {
 public:
  // A failure names the offending argument; `out` is then unchanged.
  static Result Parse(std::vector<std::string> const& args, HostOptions& out);
  static std::string Usage();
  // The request notify sends, on either road: the click command (in report mode --wait's
  // default, NotificationClicked, with which the notification offers its default action; none
  // without --wait, as nothing would hear it), the urgency normal unless given, and the hint
  // "sender-pid" (int64) naming this process, as the common client sends them.
  static NotificationRequest NotifyRequest(HostOptions const& options);
  // Whether the options ask notify for a host of this process, not the session service
  // (--no-service, --library, --applet-dir, --terminal, --verbose).
  [[nodiscard]] static bool InProcessOnly(HostOptions const& options);
  // Preferences the host knows to be booleans: "showNotifications".
  [[nodiscard]] static bool IsBooleanPreference(std::string const& key);
  // true/false, 1/0, yes/no, on/off in any case as "true" or "false"; false for anything else.
  [[nodiscard]] static bool NormalizeBoolean(std::string const& text, std::string& out);
};

}  // namespace ondrel::host
