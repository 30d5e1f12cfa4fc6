/*
 * Turns the result of a wait into printed lines and an exit status. report() first sorts by why
 * the wait stopped, and passes Stop::Ended on to ReportEnding, which goes by the notification's
 * own ending. Without --report, a click is the one result printed on standard output.
 */
#include "host/cli/NotifyOutcome.h"

#include <signal.h>

#include <cstdio>

#include "host/cli/CommandLine.h"
#include "host/model/TerminalText.h"

namespace ondrel::host {
namespace {

void PrintLine(char const* label, std::string const& text) {
  std::printf("%s%s\n", label, TerminalText::Safe(text).c_str());
}

int ReportEnding(NotifyOutcome const& o, HostOptions const& options) {
  using Kind = NotificationEnding::Kind;
  std::string const action = o.action.empty() ? "default" : o.action;
  switch (o.ending) {
    case Kind::Clicked:
      if (!options.report) {
        PrintLine("", action);
        return kExitClicked;
      }
      // A button click can arrive without a click command; command and context are then both left
      // out, and the output starts at the action line.
      if (!o.command.empty()) {
        PrintLine("command: ", o.command);
        PrintLine("context: ", o.context);
      }
      PrintLine("action: ", action);
      if (options.verbose)
        PrintLine("payload: ", o.payload);
      return kExitClicked;
    case Kind::Unshown:
      std::fprintf(stderr, "ondrel-host: nothing was shown: %s\n",
                   TerminalText::Safe(o.why).c_str());
      return options.report ? kExitUnshown : kExitSuccess;
    case Kind::Expired:
    case Kind::Dismissed:
    case Kind::Closed:
      break;
  }
  // Expired, Dismissed and Closed meet here: without --report they can't be told apart, as each
  // exits with kExitSuccess and prints nothing.
  if (!options.report)
    return kExitSuccess;
  std::printf("closed: %s\n", NotificationEnding::Name(o.ending));
  return o.ending == Kind::Expired     ? kExitExpired
         : o.ending == Kind::Dismissed ? kExitDismissed
                                       : kExitClosed;
}

}  // namespace

int NotifyOutcome::report(HostOptions const& options) const {
  switch (stop) {
    case Stop::Ended:
      return ReportEnding(*this, options);
    case Stop::TimedOut:
      if (!options.report)
        return kExitSuccess;
      std::printf("closed: timeout\n");
      return kExitTimeout;
    case Stop::Signalled:
      // Any value but SIGINT gives kExitTerminated, so another watched signal would need its own
      // case here.
      return signal == SIGINT ? kExitInterrupted : kExitTerminated;
    case Stop::ServiceGone:
      break;
  }
  std::fprintf(stderr, "ondrel-host: the session service ended before the notification did\n");
  return kExitFailure;
}

}  // namespace ondrel::host
