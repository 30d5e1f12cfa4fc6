#include "host/cli/NotifyOutcome.h"

#include <signal.h>

#include <cstdio>

#include "host/cli/CommandLine.h"

namespace ondrel::host {
namespace {

int ReportEnding(NotifyOutcome const& o, bool verbose) {
  using Kind = NotificationEnding::Kind;
  switch (o.ending) {
    case Kind::Clicked:
      if (!o.command.empty())
        std::printf("command: %s\ncontext: %s\n", o.command.c_str(), o.context.c_str());
      std::printf("action: %s\n", o.action.empty() ? "default" : o.action.c_str());
      if (verbose)
        std::printf("payload: %s\n", o.payload.c_str());
      return kExitClicked;
    case Kind::Unshown:
      std::fprintf(stderr, "ondrel-host: nothing was shown (notifications are switched off)\n");
      return kExitSuccess;
    case Kind::Expired:
    case Kind::Dismissed:
    case Kind::Closed:
      break;
  }
  std::printf("closed: %s\n", NotificationEnding::Name(o.ending));
  return o.ending == Kind::Expired     ? kExitExpired
         : o.ending == Kind::Dismissed ? kExitDismissed
                                       : kExitClosed;
}

}  // namespace

int NotifyOutcome::report(bool verbose) const {
  switch (stop) {
    case Stop::Ended:
      return ReportEnding(*this, verbose);
    case Stop::TimedOut:
      std::printf("closed: timeout\n");
      return kExitTimeout;
    case Stop::Signalled:
      return signal == SIGINT ? kExitInterrupted : kExitTerminated;
    case Stop::ServiceGone:
      break;
  }
  std::fprintf(stderr, "ondrel-host: the session service ended before the notification did\n");
  return kExitFailure;
}

}  // namespace ondrel::host
