// Waiting (for a click, for standard input) is one loop over the container's GMainContext: the
// D-Bus signals, standard input and the timeout are all sources on it, so the extension is
// only ever called from this thread (NotifyWait, the same wait as through the session service).
#include "host/cli/HostCommands.h"

#include <gio/gio.h>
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
#include <optional>
#include <vector>

#include "host/cli/NotifyWait.h"
#include "host/model/LineReader.h"
#include "host/model/Locking.h"
#include "host/model/TerminalText.h"
#include "host/peers/container/Container.h"
#include "host/peers/prefs/PreferencesLocation.h"
#include "host/peers/prefs/PreferencesStore.h"
#include "host/runtime/InProcessHost.h"
#include "host/runtime/PeerRouter.h"
#include "host/runtime/PlatformVersion.h"
#include "host/service/SessionService.h"
#include "host/xml/CommandDocument.h"
#include "host/xml/NotificationRecord.h"
#include "host/xml/XmlDocument.h"

#ifndef ONDREL_HOST_VERSION
#define ONDREL_HOST_VERSION "0"
#endif

namespace ondrel::host {
namespace {

int Fail(std::string const& why) {
  std::fprintf(stderr, "ondrel-host: %s\n", why.c_str());
  return 1;
}

// Reads standard input on the loop; complete lines go to onLine, end of input to onEnd.
class InputWatch {
 public:
  InputWatch(GMainContext* context, LineReader::Handler onLine, std::function<void()> onEnd)
      : mOnLine(std::move(onLine)), mOnEnd(std::move(onEnd)) {
    mSource = g_unix_fd_source_new(STDIN_FILENO,
                                   static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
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
      n = read(fd, self->mBuffer.data(), self->mBuffer.size());
    } while (n < 0 && errno == EINTR);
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

// What became of the notification notify waits for. The click message may come from the
// extension's own presentation thread (older platform roads); everything else comes on the
// loop's thread.
class WaitedOutcome {
 public:
  explicit WaitedOutcome(GMainContext* context) : mContext(context) {}

  void clickMessage(std::string const& command, std::string const& payload) HOST_EXCLUDES(mMutex) {
    {
      MutexLock lock(mMutex);
      mCommand = command;
      mPayload = payload;
      mClicked = true;
    }
    g_main_context_wakeup(mContext);
  }
  void action(std::string const& name) HOST_EXCLUDES(mMutex) {
    MutexLock lock(mMutex);
    mAction = name;
    mClicked = true;
  }
  void closed(Container::CloseReason reason) HOST_EXCLUDES(mMutex) {
    MutexLock lock(mMutex);
    mClosed = reason;
  }
  bool ended() const HOST_EXCLUDES(mMutex) {
    MutexLock lock(mMutex);
    return mClicked || mClosed.has_value();
  }

  // The ending, once ended(). localized: the click message carries the requester's own
  // context inside a notificationContext.
  NotifyOutcome outcome(bool localized) const HOST_EXCLUDES(mMutex) {
    MutexLock lock(mMutex);
    NotifyOutcome o;
    if (!mClicked) {
      o.ending = Container::EndingOf(*mClosed);
      return o;
    }
    o.ending = NotificationEnding::Kind::Clicked;
    o.command = mCommand;
    o.context = localized ? NotificationRecord::RequesterContext(mPayload) : mPayload;
    o.action = mAction;
    o.payload = mPayload;
    return o;
  }

 private:
  GMainContext* mContext;
  mutable Mutex mMutex;
  bool mClicked HOST_GUARDED_BY(mMutex) = false;
  std::string mCommand HOST_GUARDED_BY(mMutex);
  std::string mPayload HOST_GUARDED_BY(mMutex);
  std::string mAction HOST_GUARDED_BY(mMutex);
  std::optional<Container::CloseReason> mClosed HOST_GUARDED_BY(mMutex);
};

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

// The extension keeps one click target, that of the last notification it showed: its click
// answers that request. On the older roads the extension shows notifications itself, so the
// last "ShowTrayNotification" it was given stands for it. Clicks may come from the extension's
// own thread.
class ClickTarget {
 public:
  void shown(std::string const& requestID) HOST_EXCLUDES(mMutex) {
    MutexLock lock(mMutex);
    mRequestID = requestID;
  }
  // A click message without a request id answers the last shown notification's request.
  HostMessage addressed(HostMessage const& m) HOST_EXCLUDES(mMutex) {
    HostMessage out = m;
    if (out.requestID.empty()) {
      MutexLock lock(mMutex);
      out.requestID = mRequestID;
    }
    return out;
  }

 private:
  Mutex mMutex;
  std::string mRequestID HOST_GUARDED_BY(mMutex);
};

// The session's input lines: one reply each, in order (see HostCommands.h); on the loop.
class SessionLines {
 public:
  SessionLines(InProcessHost& host, ClickTarget& clickTarget)
      : mHost(host), mClickTarget(clickTarget) {}

  void read(LineReader::Line const& line) {
    ++mLineNumber;
    if (mEnded)
      return;
    if (!line.tooLong && line.text.find_first_not_of(" \t") == std::string_view::npos) {
      mHost.container->click();
      return;
    }
    HostMessage m;
    std::string const refusal = Refusal(line, m);
    if (!refusal.empty()) {
      std::fprintf(stderr, "ondrel-host: line %zu is %s\n", mLineNumber, refusal.c_str());
      mStatus = 1;
    }
    WriteLine(
        CommandDocument::Write(refusal.empty() ? answer(m) : ErrorReply(mLineNumber, refusal)));
    if (!mHost.router->failure().empty()) {
      Fail(mHost.router->failure());
      mStatus = 1;
      mEnded = true;
    }
  }
  void end() { mEnded = true; }
  bool ended() const { return mEnded; }
  int status() const { return mStatus; }

 private:
  // Why the line is no request (empty when it is one, read into `m`).
  static std::string Refusal(LineReader::Line const& line, HostMessage& m) {
    if (line.tooLong)
      return "longer than " + std::to_string(LineReader::kMaxLineBytes) + " bytes";
    if (!CommandDocument::Read(std::string(line.text), m))
      return "not a command document";
    return {};
  }

  HostMessage answer(HostMessage const& m) {
    bool const peer = PeerRouter::IsPeer(m);
    int const forwardsBefore = mHost.container->forwards();
    auto const reply = peer ? mHost.router->route(m) : mHost.router->deliver(m);
    if (!peer && m.message == "ShowTrayNotification" &&
        (mOwnPresentation || mHost.container->forwards() > forwardsBefore)) {
      mClickTarget.shown(m.requestID);
    }
    return HostMessage::ReplyTo(m, reply.value_or(std::string()));
  }

  InProcessHost& mHost;
  ClickTarget& mClickTarget;
  bool const mOwnPresentation = PlatformVersion::ExtensionShowsNotifications();
  int mStatus = 0;
  bool mEnded = false;
  size_t mLineNumber = 0;
};

InProcessHost::Options HostSettings(HostOptions const& options) {
  InProcessHost::Options settings;
  settings.library = options.library;
  settings.appletDir = options.appletDir;
  settings.terminal = options.terminal;
  settings.verbose = options.verbose;
  return settings;
}

// Shows `request` through the extension, and waits until the desktop has it (like notify-send,
// notify ends there without --wait); false with the failure printed.
bool Show(InProcessHost& host, NotificationRequest const& request, WaitedOutcome& outcome) {
  Container::Outcome callbacks;
  callbacks.onAction = [&outcome, &host](std::string const& action) {
    outcome.action(action);
    host.router->click(action);
  };
  callbacks.onClosed = [&outcome](Container::CloseReason reason) { outcome.closed(reason); };
  host.container->expect(request.desktop(host.router->config().appletDIR, !request.onClick.empty()),
                         std::move(callbacks));
  host.router->deliver(host.request(request));
  host.container->cancelExpected();
  while (host.container->showing())
    g_main_context_iteration(host.container->context(), TRUE);
  if (!host.router->failure().empty()) {
    Fail(host.router->failure());
    return false;
  }
  return true;
}

// Why nothing was shown, when the extension forwarded nothing: the preference it asks.
std::string WhyUnshown(InProcessHost& host) {
  std::string value;
  bool found = false;
  PreferencesStore::Scope const scope{PreferencesLocation::SuiteAppID(), false};
  if (host.store.get(scope, "showNotifications", value, found) && found && value != "true")
    return NotifyOutcome().why;
  return "the extension showed nothing";
}

// What the user can answer on the terminal, on standard error beside the notification.
void PromptOnTerminal(NotificationRequest const& request) {
  if (!isatty(STDIN_FILENO))
    return;
  std::string what;
  if (!request.onClick.empty())
    what += "press Enter to click it, ";
  if (!request.actions.empty())
    what += "type a button's name to click it, ";
  what += what.empty() ? "end the input to dismiss it" : "or end the input to dismiss it";
  std::fprintf(stderr, "(%s)\n", what.c_str());
}

// Waits for the ending of the notification `id` (0: the extension showed it itself); on the
// terminal, lines of standard input answer it.
NotifyOutcome WaitForEnding(InProcessHost& host, NotificationRequest const& request, uint32_t id,
                            int timeoutSeconds, NotifyWait& wait, WaitedOutcome const& outcome) {
  bool inputEnded = false;
  std::unique_ptr<InputWatch> input;
  if (id != 0 && !host.container->onDesktop()) {
    PromptOnTerminal(request);
    input = std::make_unique<InputWatch>(
        host.container->context(), [&](std::string const& line) { host.container->click(line); },
        [&] { inputEnded = true; });
  }
  NotifyOutcome::Stop const stop =
      wait.until([&] { return outcome.ended() || inputEnded; }, timeoutSeconds);
  if (!host.router->failure().empty())
    return {};  // notify reports the failure
  if (outcome.ended())
    return outcome.outcome(request.localizationRequest());
  (void)host.container->close(id);
  NotifyOutcome ended;
  ended.stop = stop;
  ended.signal = wait.signal();
  ended.ending = NotificationEnding::Kind::Dismissed;  // the end of input
  return ended;
}

// The terminal fallback, said once on standard error (--verbose says it as the host opens).
// A session bus that DBUS_SESSION_BUS_ADDRESS names must be reachable (as the common client has
// it, notify then fails instead of showing the notification on the terminal); an unset address
// is no failure. The connection made stays in `bus` (null for none), so that the container's
// g_bus_get_sync takes the same one.
Result CheckSessionBus(GDBusConnection*& bus) {
  bus = nullptr;
  char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0')
    return Result::Ok();
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus != nullptr) {
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return Result::Ok();
  }
  Result failure =
      Result::Failure("cannot reach the session bus that DBUS_SESSION_BUS_ADDRESS names (" +
                      TerminalText::Safe(error != nullptr ? error->message : "unknown") +
                      "); --terminal shows the notification on the terminal");
  g_clear_error(&error);
  return failure;
}

void SayFallback(InProcessHost const& host, HostOptions const& options) {
  if (!host.container->onDesktop() && !options.terminal) {
    std::fprintf(stderr, "ondrel-host: showing on the terminal: %s\n",
                 host.container->fallbackReason().c_str());
  }
}

}  // namespace

HostCommands::HostCommands(std::string programFolder) : mProgramFolder(std::move(programFolder)) {}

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
    case HostOptions::Command::Config:  // libondrel-host-config.so runs it (HostModule.h)
    case HostOptions::Command::None:
      break;
  }
  std::fputs(CommandLine::Usage().c_str(), stderr);
  return 2;
}

int HostCommands::prefs(HostOptions const& options) {
  PreferencesStore store;
  if (Result const opened = store.open(PreferencesLocation::Folder()); !opened)
    return Fail(opened.error());
  PreferencesStore::Scope const scope{PreferencesLocation::SuiteAppID(), options.global};
  if (options.command == HostOptions::Command::PrefsSet) {
    store.set(scope, options.key, options.value, options.encrypted, true);
    if (Result const saved = store.save(scope.appID); !saved)
      return Fail(saved.error());
    return 0;
  }
  std::string value;
  bool found = false;
  if (Result const read = store.get(scope, options.key, value, found); !read)
    return Fail(read.error());
  if (!found) {
    std::fprintf(stderr, "ondrel-host: %s is not set\n", options.key.c_str());
    return 1;
  }
  std::printf("%s\n", value.c_str());
  return 0;
}

int HostCommands::prefsCheck() {
  PreferencesStore store;
  if (Result const opened = store.open(PreferencesLocation::Folder()); !opened)
    return Fail(opened.error());
  bool sound = false;
  std::string problems;
  if (Result const checked = store.check(sound, problems); !checked)
    return Fail(checked.error());
  if (!sound) {
    std::fprintf(stderr, "ondrel-host: preferences database %s is damaged:\n%s",
                 store.databasePath().c_str(), XmlDocument::SafeText(problems).c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

int HostCommands::notify(HostOptions const& options) {
  GDBusConnection* bus = nullptr;
  if (!options.terminal) {
    if (Result const reached = CheckSessionBus(bus); !reached) {
      std::fprintf(stderr, "ondrel-host: %s\n", reached.error().c_str());
      return kExitFailure;
    }
  }
  InProcessHost host;
  bool const opened = host.open(HostSettings(options), mProgramFolder, stderr);
  if (bus != nullptr)
    g_object_unref(bus);
  if (!opened)
    return kExitFailure;
  NotificationRequest const request = CommandLine::NotifyRequest(options);
  bool const fellBackAtOpen = !host.container->onDesktop();
  if (fellBackAtOpen && !options.verbose)
    SayFallback(host, options);
  GMainContext* const context = host.container->context();
  std::optional<NotifyWait> wait;
  if (options.wait)
    wait.emplace(context);
  WaitedOutcome outcome(context);
  host.router->setRequesterHandler(
      [&outcome](HostMessage const& m) { outcome.clickMessage(m.message, m.xmlData); });
  // The extension's own presentation may report a click until the host is closed: no handler
  // may outlive the outcome it writes to.
  struct Unset {
    PeerRouter& router;
    ~Unset() { router.setRequesterHandler(nullptr); }
  } const unset{*host.router};
  if (!Show(host, request, outcome))
    return kExitFailure;
  if (!fellBackAtOpen)
    SayFallback(host, options);
  uint32_t const id = host.container->lastForwarded();
  bool const ownPresentation = PlatformVersion::ExtensionShowsNotifications();
  if (id == 0 && !ownPresentation) {
    NotifyOutcome unshown;
    unshown.ending = NotificationEnding::Kind::Unshown;
    unshown.why = WhyUnshown(host);
    return unshown.report(options);
  }
  if (options.printId && id != 0 && host.container->onDesktop())
    std::printf("%u\n", id);
  std::fflush(stdout);
  if (!options.wait)
    return kExitSuccess;
  int const timeoutSeconds = id == 0 && options.timeoutSeconds == 0
                                 ? HostOptions::kOwnPresentationWaitSeconds
                                 : options.timeoutSeconds;
  NotifyOutcome const ending = WaitForEnding(host, request, id, timeoutSeconds, *wait, outcome);
  if (!host.router->failure().empty())
    return Fail(host.router->failure());
  return ending.report(options);
}

int HostCommands::session(HostOptions const& options) {
  ClickTarget clickTarget;  // outlives the host: its thread may report clicks until it is gone
  InProcessHost host;
  if (!host.open(HostSettings(options), mProgramFolder, stderr))
    return 1;
  host.router->setRequesterHandler([&clickTarget](HostMessage const& m) {
    WriteLine(CommandDocument::Write(clickTarget.addressed(m)));
  });
  SessionLines lines(host, clickTarget);
  InputWatch input(
      host.container->context(), [&lines](LineReader::Line const& line) { lines.read(line); },
      [&lines] { lines.end(); });
  while (!lines.ended())
    g_main_context_iteration(host.container->context(), TRUE);
  return lines.status();
}

int HostCommands::serve(HostOptions const& options) {
  // One connection for the check, the container and the service (GDBus's shared one lives as
  // long as a reference does): the first call waits for every handshake of the service's start.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus != nullptr)
    g_dbus_connection_set_exit_on_close(bus, FALSE);
  struct Release {
    GDBusConnection* bus;
    ~Release() {
      if (bus != nullptr)
        g_object_unref(bus);
    }
  } const release{bus};
  bool owned = false;
  if (Result const asked = SessionService::NameHasOwner(owned); !asked)
    return Fail("serve needs a session bus (" + asked.error() + ")");
  if (owned) {
    return Fail(std::string(SessionService::kBusName) +
                " already has an owner on the session bus: another ondrel-host serve is running");
  }
  InProcessHost host;
  if (!host.open(HostSettings(options), mProgramFolder, stderr))
    return kExitFailure;
  SessionService::Settings settings;
  settings.idleExitSeconds = options.idleExitSeconds;
  return SessionService(host, settings).run();
}

}  // namespace ondrel::host
