// Waiting (for a click, for standard input) is one loop over the container's GMainContext: the
// D-Bus signals, standard input and the timeout are all sources on it, so the extension is
// only ever called from this thread.
#include "host/HostCommands.h"

#include <glib-unix.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "host/CommandDocument.h"
#include "host/Container.h"
#include "host/HostProcess.h"
#include "host/LineReader.h"
#include "host/PreferencesStore.h"
#include "host/Road.h"
#include "host/SessionService.h"
#include "host/SignalWatch.h"
#include "host/XmlDocument.h"

#ifndef ONDREL_HOST_DEFAULT_SUITE_APP_ID
#define ONDREL_HOST_DEFAULT_SUITE_APP_ID "com.ondrel.suite"
#endif
#ifndef ONDREL_HOST_VERSION
#define ONDREL_HOST_VERSION "0"
#endif

namespace ondrel::host {
namespace {

// Returns 1 so that a command can end with `return Fail(why)`; session() calls it for the message
// alone and keeps its own status.
int Fail(std::string const& why) {
  std::fprintf(stderr, "ondrel-host: %s\n", why.c_str());
  return 1;
}

// Reads standard input on the loop; complete lines go to onLine, end of input to onEnd.
class InputWatch {
 public:
  InputWatch(GMainContext* context, LineReader::Handler onLine, std::function<void()> onEnd)
      : mOnLine(std::move(onLine)), mOnEnd(std::move(onEnd)) {
    // Hang-up and error wake the source as well as data does, so a closed pipe also reaches read()
    // in Ready instead of leaving the loop asleep.
    mSource = g_unix_fd_source_new(STDIN_FILENO,
                                   static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    // The source holds a plain pointer to this object, so the object must stay at its address
    // while the source is attached; the deleted copy operations also rule out moving it.
    g_source_set_callback(mSource, G_SOURCE_FUNC(&InputWatch::Ready), this, nullptr);
    g_source_attach(mSource, context);
  }
  // Every line, whatever it holds, as its text (a line too long for the reader comes empty).
  InputWatch(GMainContext* context, std::function<void(std::string const&)> onLine,
             std::function<void()> onEnd)
      : InputWatch(
            context,
            [onLine = std::move(onLine)](LineReader::Line const& line) {
              onLine(std::string(line.text));
            },
            std::move(onEnd)) {}
  ~InputWatch() {
    // Destroying detaches the source from the context, so Ready cannot run on a dead object; the
    // unref then drops the reference held since creation. This also holds when Ready has already
    // removed the source at end of input.
    g_source_destroy(mSource);
    g_source_unref(mSource);
  }
  InputWatch(InputWatch const&) = delete;
  InputWatch& operator=(InputWatch const&) = delete;

 private:
  static gboolean Ready(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<InputWatch*>(data);
    ssize_t n;
    do {
      // One read per dispatch, at most 64 KiB, so signals and the timeout get their turn between
      // blocks. A line may be split across reads; the reader keeps its state in mReader from one
      // feed to the next.
      n = read(fd, self->mBuffer.data(), self->mBuffer.size());
    } while (n < 0 && errno == EINTR);
    // A read error ends the input just as end of file does. finish() runs before mOnEnd, so any
    // last line it hands over is handled before the owner learns of the end, and removing the
    // source keeps mOnEnd from running twice.
    if (n <= 0) {
      self->mReader.finish(self->mOnLine);
      self->mOnEnd();
      return G_SOURCE_REMOVE;
    }
    self->mReader.feed(std::string_view(self->mBuffer.data(), static_cast<size_t>(n)),
                       self->mOnLine);
    return G_SOURCE_CONTINUE;
  }

  GSource* mSource;
  std::vector<char> mBuffer = std::vector<char>(size_t{64} << 10);
  LineReader mReader;
  LineReader::Handler mOnLine;
  std::function<void()> mOnEnd;
};

// A one-shot GLib callback: the flag it is given must outlive the source, and the loop that waits
// has to test it after each iteration.
gboolean SetFlag(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// What became of the notification notify waits for. The click message may come from the
// extension's own presentation thread (older platform roads); everything else comes on the
// loop's thread.
class WaitedOutcome {
 public:
  explicit WaitedOutcome(GMainContext* context) : mContext(context) {}

  void clickMessage(std::string const& command, std::string const& payload) {
    {
      // The lock is released before the wakeup. The wakeup is needed because this may run on
      // another thread while the loop blocks in g_main_context_iteration, which would otherwise
      // not return to test ended().
      std::lock_guard lock(mMutex);
      mCommand = command;
      mPayload = payload;
      mClicked = true;
    }
    g_main_context_wakeup(mContext);
  }
  // Needs no wakeup: it is called from a source on the loop, so the iteration returns and ended()
  // is tested anyway.
  void action(std::string const& name) {
    std::lock_guard lock(mMutex);
    mAction = name;
    mClicked = true;
  }
  void closed(Container::CloseReason reason) {
    std::lock_guard lock(mMutex);
    mClosed = reason;
  }
  bool ended() const {
    std::lock_guard lock(mMutex);
    return mClicked || mClosed.has_value();
  }

  // Prints the ending and returns its exit status. localized: the click message carries the
  // requester's own context inside a notificationContext.
  int report(bool localized, bool verbose) const {
    // Call only once ended() is true, since mClosed is read without a test when there was no
    // click. A click outweighs a close: if both were recorded, the click is reported.
    std::lock_guard lock(mMutex);
    if (!mClicked) {
      std::printf("closed: %s\n", Container::EndingName(*mClosed));
      return *mClosed == Container::CloseReason::Expired     ? kExitExpired
             : *mClosed == Container::CloseReason::Dismissed ? kExitDismissed
                                                             : kExitClosed;
    }
    // The command is empty when an action was recorded but no click message came from the
    // extension; then only the action line is printed.
    if (!mCommand.empty()) {
      std::printf("command: %s\ncontext: %s\n", mCommand.c_str(),
                  (localized ? Road::RequesterContext(mPayload) : mPayload).c_str());
    }
    // A click known only from the extension's message has no action name and counts as "default".
    std::printf("action: %s\n", mAction.empty() ? "default" : mAction.c_str());
    if (verbose)
      std::printf("payload: %s\n", mPayload.c_str());
    return kExitClicked;
  }

 private:
  GMainContext* mContext;
  mutable std::mutex mMutex;
  bool mClicked = false;
  std::string mCommand, mPayload, mAction;
  std::optional<Container::CloseReason> mClosed;
};

// Flushed line by line, because standard output to a pipe is block-buffered and a requester
// waiting for its answer would not see it.
void WriteLine(std::string const& document) {
  std::printf("%s\n", document.c_str());
  std::fflush(stdout);
}

// The session's answer to a line it cannot read: message "Error", the line's number and the
// reason in <error><line>N</line><reason>TEXT</reason></error>.
HostMessage ErrorReply(size_t lineNumber, std::string const& reason) {
  XmlDocument error;
  error.create("error");
  XmlDocument::addChild(error.root(), "line", std::to_string(lineNumber));
  XmlDocument::addChild(error.root(), "reason", reason);
  HostMessage reply;
  reply.targetType = "Reply";
  reply.message = "Error";
  reply.xmlData = error.toString();
  return reply;
}

}  // namespace

HostCommands::HostCommands(std::string executableDir) : mExecutableDir(std::move(executableDir)) {}

std::string HostCommands::ConfigFolder() {
  char const* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/ondrel";
  char const* home = std::getenv("HOME");
  // Without an absolute HOME the user's password entry decides, and without an entry the root
  // folder does, which gives "//.config/ondrel".
  if (home == nullptr || home[0] != '/') {
    struct passwd* pw = getpwuid(getuid());
    home = pw != nullptr ? pw->pw_dir : "/";
  }
  return std::string(home) + "/.config/ondrel";
}

std::string HostCommands::SuiteAppID() {
  char const* id = std::getenv("ONDREL_SUITE_APP_ID");
  return id != nullptr && id[0] != '\0' ? std::string(id) : ONDREL_HOST_DEFAULT_SUITE_APP_ID;
}

int HostCommands::run(HostOptions const& options) {
  switch (options.command) {
    case HostOptions::Command::Help:
      std::fputs(CommandLine::Usage().c_str(), stdout);
      return 0;
    case HostOptions::Command::Version:
      std::printf("ondrel-host %s\n", ONDREL_HOST_VERSION);
      return 0;
    case HostOptions::Command::Notify:
      return notify(options);
    case HostOptions::Command::PrefsGet:
    case HostOptions::Command::PrefsSet:
      return prefs(options);
    case HostOptions::Command::PrefsCheck:
      return prefsCheck();
    case HostOptions::Command::Session:
      return session(options);
    case HostOptions::Command::Serve:
      return serve(options);
    case HostOptions::Command::Config:  // run by main, which links the extension's code
    case HostOptions::Command::None:
      break;
  }
  // Reached only by the commands that break out of the switch; usage goes to standard error here
  // and to standard output for Help, where it is the requested result.
  std::fputs(CommandLine::Usage().c_str(), stderr);
  return 2;
}

int HostCommands::prefs(HostOptions const& options) {
  PreferencesStore store;
  if (!store.open(ConfigFolder()))
    return Fail(store.error());
  PreferencesStore::Scope const scope{SuiteAppID(), options.global};
  if (options.command == HostOptions::Command::PrefsSet) {
    // set() reports nothing here; the outcome of the command is that of save(), which is given the
    // application ID of the same scope.
    store.set(scope, options.key, options.value, options.encrypted, true);
    if (!store.save(scope.appID))
      return Fail(store.error());
    return 0;
  }
  std::string value;
  bool found = false;
  if (!store.get(scope, options.key, value, found))
    return Fail(store.error());
  // A missing key leaves standard output empty and exits 1, so a script can tell it from a key set
  // to an empty value, which prints an empty line and exits 0.
  if (!found) {
    std::fprintf(stderr, "ondrel-host: %s is not set\n", options.key.c_str());
    return 1;
  }
  std::printf("%s\n", value.c_str());
  return 0;
}

int HostCommands::prefsCheck() {
  PreferencesStore store;
  if (!store.open(ConfigFolder()))
    return Fail(store.error());
  bool sound = false;
  std::string problems;
  // Two separate answers: false means that the check could not be carried out, while sound tells
  // what a completed check found.
  if (!store.check(sound, problems))
    return Fail(store.error());
  if (!sound) {
    std::fprintf(stderr, "ondrel-host: preferences database %s is damaged:\n%s",
                 store.databasePath().c_str(), XmlDocument::SafeText(problems).c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

// Prepares every handler, delivers the request, then iterates the loop until the container is done
// showing. With wait, a second loop runs until a click, a close, the end of input, the timeout or
// a signal, and the cause selects the exit status.
int HostCommands::notify(HostOptions const& options) {
  Road road;
  if (!road.open(options, mExecutableDir, stdout))
    return kExitFailure;
  NotificationRequest request = options.notification;
  bool const wait = options.wait;
  // report() prints the command that a click sends back, so a waiting request without one gets a
  // default name.
  if (wait && request.onClick.empty())
    request.onClick = "NotificationClicked";
  GMainContext* const context = road.container->context();
  // Installed before the notification is shown, so that no signal can leave it on the screen.
  std::unique_ptr<SignalWatch> signals;
  if (wait)
    signals = std::make_unique<SignalWatch>(context);
  WaitedOutcome outcome(context);
  road.host->setRequesterHandler(
      [&outcome](HostMessage const& m) { outcome.clickMessage(m.message, m.xmlData); });
  // The extension's own presentation may report a click until the road is closed: no handler
  // may outlive the outcome it writes to.
  struct Unset {
    HostProcess& host;
    // Locals are destroyed in reverse order, so this runs before outcome goes. The setter takes
    // the mutex that route() holds while calling the handler, so a click being reported on another
    // thread is finished when it returns.
    ~Unset() { host.setRequesterHandler(nullptr); }
  } const unset{*road.host};
  Container::Outcome callbacks;
  // The action name is recorded first; click() then delivers "handleOSClick" to the extension, and
  // a message it sends to the requester in response reaches outcome through clickMessage().
  callbacks.onAction = [&outcome, &road](std::string const& action) {
    outcome.action(action);
    road.host->click(action);
  };
  callbacks.onClosed = [&outcome](Container::CloseReason reason) { outcome.closed(reason); };
  // The expectation has to stand before deliver(), because the extension may forward the
  // notification from inside that call. It is cancelled afterwards, so that a request which
  // forwarded nothing leaves none behind.
  road.container->expect(request.desktop(road.host->config().appletDIR, wait),
                         std::move(callbacks));
  road.host->deliver(road.request(request));
  road.container->cancelExpected();
  // Like notify-send, the command ends once the desktop has the notification.
  while (road.container->showing())
    g_main_context_iteration(context, TRUE);
  if (!road.host->failure().empty())
    return Fail(road.host->failure());
  uint32_t const id = road.container->lastForwarded();
  if (options.printId && id != 0)
    std::printf("%u\n", id);
  // Lets a script reading a pipe have the ID while the command still waits.
  std::fflush(stdout);
  if (!wait)
    return kExitSuccess;
  bool const ownPresentation = Road::OwnPresentation();
  // An ID of 0 means that nothing went through the container. That ends the wait unless the
  // extension presents notifications itself, in which case one may be on the screen without an ID.
  if (id == 0 && !ownPresentation) {
    std::fprintf(stderr, "ondrel-host: nothing was shown (notifications are switched off)\n");
    return kExitSuccess;
  }
  int timeoutSeconds = options.timeoutSeconds;
  // With no container notification to report a close, waiting without limit might not end. So 0
  // becomes kOwnPresentationWaitSeconds when the ID is 0, a given 30 stays 30, and with a real ID
  // 0 still means no timeout.
  if (id == 0 && timeoutSeconds == 0)
    timeoutSeconds = HostOptions::kOwnPresentationWaitSeconds;
  bool inputEnded = false;
  std::unique_ptr<InputWatch> input;
  // Standard input stands in for the mouse only when the notification is not on the desktop. The
  // hint is for a terminal, but piped lines click as well, each line being passed on as the
  // action.
  if (id != 0 && !road.container->onDesktop()) {
    if (isatty(STDIN_FILENO))
      std::printf("(press Enter to click, or type an action's name)\n");
    std::fflush(stdout);
    input = std::make_unique<InputWatch>(
        context, [&](std::string const& line) { road.container->click(line); },
        [&] { inputEnded = true; });
  }
  bool timedOut = false;
  GSource* timeout = nullptr;
  if (timeoutSeconds > 0) {
    timeout = g_timeout_source_new_seconds(static_cast<guint>(timeoutSeconds));
    g_source_set_callback(timeout, &SetFlag, &timedOut, nullptr);
    g_source_attach(timeout, context);
  }
  // Each iteration blocks until some source is ready, then all four endings are tested again.
  // signals is set here, since the command has returned by now unless wait was asked for.
  while (!outcome.ended() && !inputEnded && !timedOut && signals->received() == 0)
    g_main_context_iteration(context, TRUE);
  if (timeout != nullptr) {
    g_source_destroy(timeout);
    g_source_unref(timeout);
  }
  if (!road.host->failure().empty())
    return Fail(road.host->failure());
  // A timeout, a signal or the end of input leaves the notification showing, so it is taken down
  // before the command exits.
  if (!outcome.ended())
    road.container->close(id);
  // A signal comes before every other ending, even a click already recorded, and prints nothing:
  // SIGINT gives kExitInterrupted, any other kExitTerminated.
  if (int const signal = signals->received(); signal != 0)
    return signal == SIGINT ? kExitInterrupted : kExitTerminated;
  // ended() is tested again so that a click or close recorded in the same iteration as the timeout
  // is reported instead of it.
  if (timedOut && !outcome.ended()) {
    std::printf("closed: timeout\n");
    return kExitTimeout;
  }
  if (inputEnded && !outcome.ended()) {
    std::printf("closed: dismissed\n");
    return kExitDismissed;
  }
  // The returns above leave only the case where the outcome has ended, which report() requires.
  return outcome.report(request.localizationRequest(), options.verbose);
}

// A message that the extension sends to the requester while handling a line is written from inside
// deliver(), so it precedes the reply to that line on standard output.
int HostCommands::session(HostOptions const& options) {
  // The extension keeps one click target, that of the last notification it showed: its click
  // answers that request. On the older roads the extension shows notifications itself, so the
  // last "ShowTrayNotification" it was given stands for it. Clicks may be reported from the
  // extension's thread until the road is gone, so these outlive it.
  std::mutex clickMutex;
  std::string clickRequestID;
  Road road;
  if (!road.open(options, mExecutableDir, stderr))
    return 1;
  bool const ownPresentation = Road::OwnPresentation();
  road.host->setRequesterHandler([&](HostMessage const& m) {
    HostMessage out = m;
    // A message with its own request ID keeps it; only one without gets that of the click target.
    // The lock covers just this copy and not the writing.
    if (out.requestID.empty()) {
      std::lock_guard lock(clickMutex);
      out.requestID = clickRequestID;
    }
    WriteLine(CommandDocument::Write(out));
  });
  int status = 0;
  bool ended = false;
  size_t lineNumber = 0;
  auto answer = [&](HostMessage const& m) {
    // Comparing the count before and after delivery shows whether this request reached the
    // container. If it goes from 3 to 4, clicks now answer this request; if it stays at 3, the
    // earlier notification keeps them.
    int const forwardsBefore = road.container->forwards();
    auto reply = HostProcess::IsPeer(m) ? road.host->route(m) : road.host->deliver(m);
    if (!HostProcess::IsPeer(m) && m.message == "ShowTrayNotification" &&
        (ownPresentation || road.container->forwards() > forwardsBefore)) {
      std::lock_guard lock(clickMutex);
      clickRequestID = m.requestID;
    }
    // A message without a reply is still answered, with an empty payload, so the requester can
    // count on one document per command.
    return HostMessage::ReplyTo(m, reply.value_or(std::string()));
  };
  InputWatch input(
      road.container->context(),
      [&](LineReader::Line const& line) {
        // Counted before any return, so the number in an error reply matches the input even after
        // blank lines.
        ++lineNumber;
        // One block of input can hold several lines, so the reader may still hand some over after
        // a failure has ended the session.
        if (ended)
          return;
        // The length is tested first because an overlong line arrives with empty text and would
        // otherwise pass for Enter and click the notification.
        if (!line.tooLong && line.text.find_first_not_of(" \t") == std::string_view::npos) {
          road.container->click();
          return;
        }
        HostMessage m;
        std::string refusal;
        if (line.tooLong) {
          refusal = "longer than " + std::to_string(LineReader::kMaxLineBytes) + " bytes";
        } else if (!CommandDocument::Read(std::string(line.text), m)) {
          refusal = "not a command document";
        }
        // A refused line makes the final status 1 but does not end the session; the lines after it
        // are still answered.
        if (!refusal.empty()) {
          std::fprintf(stderr, "ondrel-host: line %zu is %s\n", lineNumber, refusal.c_str());
          status = 1;
        }
        WriteLine(
            CommandDocument::Write(refusal.empty() ? answer(m) : ErrorReply(lineNumber, refusal)));
        // Tested after the reply is written, so the line that caused the failure still gets its
        // answer. The failure is kept by the host and stops all further forwards, so going on
        // would be pointless.
        if (!road.host->failure().empty()) {
          Fail(road.host->failure());
          status = 1;
          ended = true;
        }
      },
      [&] { ended = true; });
  while (!ended)
    g_main_context_iteration(road.container->context(), TRUE);
  return status;
}

int HostCommands::serve(HostOptions const& options) {
  std::string why;
  // Asked before the road is opened, so that a second serve ends without loading the extension.
  // False with a reason in why means that the bus could not be asked, which is a different failure
  // from a name already taken.
  if (SessionService::NameHasOwner(why)) {
    return Fail(std::string(SessionService::kBusName) +
                " already has an owner on the session bus: another ondrel-host serve is running");
  }
  if (!why.empty())
    return Fail("serve needs a session bus (" + why + ")");
  Road road;
  if (!road.open(options, mExecutableDir, stderr))
    return kExitFailure;
  SessionService::Settings settings;
  settings.idleExitSeconds = options.idleExitSeconds;
  return SessionService(road, settings).run();
}

}  // namespace ondrel::host
