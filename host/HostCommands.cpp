// Waiting (for a click, for standard input) is one loop over the container's GMainContext: the
// D-Bus signals, standard input and the timeout are all sources on it, so the extension is
// only ever called from this thread.
#include "host/HostCommands.h"

#include <glib-unix.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "host/CommandDocument.h"
#include "host/Container.h"
#include "host/HostProcess.h"
#include "host/LineReader.h"
#include "host/LocalizationPeer.h"
#include "host/PreferencesPeer.h"
#include "host/PreferencesStore.h"
#include "host/XmlDocument.h"

#ifndef ONDREL_HOST_DEFAULT_SUITE_APP_ID
#define ONDREL_HOST_DEFAULT_SUITE_APP_ID "com.ondrel.suite"
#endif
#ifndef ONDREL_HOST_VERSION
#define ONDREL_HOST_VERSION "0"
#endif

namespace ondrel::host {
namespace {

int Fail(std::string const& why) {
  std::fprintf(stderr, "ondrel-host: %s\n", why.c_str());
  return 1;
}

char const* GetEnv(char const* name) {
  return std::getenv(name);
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

// The extension uses its own panel (or the notification service directly) below 10.8.
bool OlderPlatformRoad() {
  char const* version = std::getenv("ONDREL_SYSTEM_VERSION");
  if (version == nullptr || version[0] == '\0')
    return false;
  int major = 0, minor = 0;
  if (std::sscanf(version, "%d.%d", &major, &minor) < 1)
    return false;
  return major < 10 || (major == 10 && minor < 8);
}

// How long --wait waits without --timeout when the extension shows the notification itself:
// its panel closes on its own and nothing reports that.
constexpr int kOwnPresentationWaitSeconds = 60;

gboolean SetFlag(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

bool Exists(std::string const& path) {
  return access(path.c_str(), F_OK) == 0;
}

// Beside the program in a build tree; <prefix>/share/ondrel/ondrel-applet once installed.
std::string DefaultAppletDir(std::string const& executableDir) {
  std::string const beside = executableDir + "/ondrel-applet";
  std::string const installed = executableDir + "/../share/ondrel/ondrel-applet";
  return !Exists(beside) && Exists(installed) ? installed : beside;
}

// Beside the program in a build tree; <prefix>/<libdir> once installed. A runtime-only
// installation has the versioned name without the development link.
std::string DefaultLibrary(std::string const& executableDir) {
  for (std::string const& dir :
       {executableDir, executableDir + "/" + ONDREL_HOST_LIBDIR_FROM_BINDIR}) {
    for (char const* name : {"/libondrel.so", "/libondrel.so.1"}) {
      if (Exists(dir + name))
        return dir + name;
    }
  }
  return executableDir + "/libondrel.so";
}

// Everything a running host needs, built in dependency order.
struct Road {
  PreferencesStore store;
  std::string configFolder = HostCommands::ConfigFolder();
  PreferencesPeer preferences{store, configFolder};
  std::unique_ptr<LocalizationPeer> localization;
  std::unique_ptr<Container> container;
  std::unique_ptr<HostProcess> host;

  // False with the reason printed.
  bool open(HostOptions const& options, std::string const& executableDir, FILE* terminal) {
    HostConfig config;
    config.appletDIR =
        options.appletDir.empty() ? DefaultAppletDir(executableDir) : options.appletDir;
    char resolved[PATH_MAX];
    struct stat info {};
    if (realpath(config.appletDIR.c_str(), resolved) != nullptr && stat(resolved, &info) == 0 &&
        S_ISDIR(info.st_mode)) {
      config.appletDIR = resolved;
    } else if (!options.appletDir.empty()) {
      Fail("--applet-dir " + options.appletDir + " is not a folder");
      return false;
    }
    char const* scale = std::getenv("GDK_SCALE");
    config.highDPI = scale != nullptr && std::atoi(scale) >= 2;
    config.verbose = options.verbose;
    localization =
        std::make_unique<LocalizationPeer>(config.appletDIR, LocalizationPeer::Languages(&GetEnv));
    container = std::make_unique<Container>(terminal, options.terminal);
    container->start();
    if (options.verbose && !container->onDesktop()) {
      std::fprintf(stderr, "ondrel-host: showing on the terminal: %s\n",
                   container->fallbackReason().c_str());
    }
    host = std::make_unique<HostProcess>(config, preferences, *localization, *container);
    std::string library = options.library;
    if (library.empty())
      library = DefaultLibrary(executableDir);
    if (!host->start(library)) {
      Fail(host->error());
      return false;
    }
    // Opened once the extension is known to load, so that a failed start leaves no files.
    if (!store.open(configFolder)) {
      Fail(store.error());
      return false;
    }
    return true;
  }
  ~Road() {
    host.reset();
    container.reset();
  }
};

HostMessage FromRequester(HostConfig const& config, NotificationRequest const& request) {
  HostMessage m;
  m.targetType = "Applet";
  m.targetID = config.appletID;
  m.targetVersion = config.appletVersion;
  m.sourceID = request.receiverID;
  m.sourceVersion = request.receiverVersion;
  m.sourceInstanceID = request.receiverInstanceID;
  m.requestID = request.requestID;
  m.message = "ShowTrayNotification";
  m.xmlData = request.recordXml();
  return m;
}

void WriteLine(std::string const& document) {
  std::printf("%s\n", document.c_str());
  std::fflush(stdout);
}

// The session's answer to a command document: addressed back to its sender, the peer's or the
// extension's reply text in xmlData.
HostMessage ReplyTo(HostMessage const& m, std::string replyText) {
  HostMessage answer;
  answer.requestID = m.requestID;
  answer.targetType = "Reply";
  answer.targetID = m.sourceID;
  answer.targetVersion = m.sourceVersion;
  answer.targetInstanceID = m.sourceInstanceID;
  answer.sourceID = m.targetID;
  answer.sourceVersion = m.targetVersion;
  answer.sourceInstanceID = m.targetInstanceID;
  answer.message = m.message;
  answer.xmlData = std::move(replyText);
  return answer;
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
    case HostOptions::Command::None:
      break;
  }
  std::fputs(CommandLine::Usage().c_str(), stderr);
  return 2;
}

int HostCommands::prefs(HostOptions const& options) {
  PreferencesStore store;
  if (!store.open(ConfigFolder()))
    return Fail(store.error());
  PreferencesStore::Scope const scope{SuiteAppID(), options.global};
  if (options.command == HostOptions::Command::PrefsSet) {
    store.set(scope, options.key, options.value, options.encrypted, true);
    if (!store.save(scope.appID))
      return Fail(store.error());
    return 0;
  }
  std::string value;
  bool found = false;
  if (!store.get(scope, options.key, value, found))
    return Fail(store.error());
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

int HostCommands::notify(HostOptions const& options) {
  Road road;
  if (!road.open(options, mExecutableDir, stdout))
    return 1;
  NotificationRequest request = options.notification;
  if (options.wait && request.onClick.empty())
    request.onClick = "NotificationClicked";
  // On the older platform roads the extension shows the notification itself and reports its
  // click from its own thread.
  std::atomic<bool> clicked{false};
  GMainContext* const context = road.container->context();
  road.host->setRequesterHandler([&clicked, context](HostMessage const& m) {
    std::printf("command: %s\ncontext: %s\n", m.message.c_str(), m.xmlData.c_str());
    std::fflush(stdout);
    clicked = true;
    g_main_context_wakeup(context);
  });
  road.host->deliver(FromRequester(road.host->config(), request));
  if (!road.host->failure().empty())
    return Fail(road.host->failure());
  if (!options.wait)
    return 0;
  bool const ownPresentation = OlderPlatformRoad();
  if (road.container->shown() == 0 && !ownPresentation) {
    std::fprintf(stderr, "ondrel-host: nothing was shown (notifications are switched off)\n");
    return 0;
  }
  int timeoutSeconds = options.timeoutSeconds;
  if (road.container->shown() == 0 && timeoutSeconds == 0)
    timeoutSeconds = kOwnPresentationWaitSeconds;
  bool ended = false;
  std::unique_ptr<InputWatch> input;
  if (road.container->shown() > 0 && !road.container->onDesktop()) {
    if (isatty(STDIN_FILENO))
      std::printf("(press Enter to click)\n");
    std::fflush(stdout);
    input = std::make_unique<InputWatch>(
        context, [&](std::string const&) { road.container->click(); }, [&] { ended = true; });
  }
  bool timedOut = false;
  GSource* timeout = nullptr;
  if (timeoutSeconds > 0) {
    timeout = g_timeout_source_new_seconds(static_cast<guint>(timeoutSeconds));
    g_source_set_callback(timeout, &SetFlag, &timedOut, nullptr);
    g_source_attach(timeout, road.container->context());
  }
  while (!clicked && !ended && !timedOut && !road.container->lastClosed()) {
    g_main_context_iteration(road.container->context(), TRUE);
  }
  if (timeout != nullptr) {
    g_source_destroy(timeout);
    g_source_unref(timeout);
  }
  if (!road.host->failure().empty())
    return Fail(road.host->failure());
  if (timedOut)
    std::fprintf(stderr, "ondrel-host: no click within the timeout\n");
  return 0;
}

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
  bool const ownPresentation = OlderPlatformRoad();
  road.host->setRequesterHandler([&](HostMessage const& m) {
    HostMessage out = m;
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
    int const shownBefore = road.container->shown();
    auto reply = HostProcess::IsPeer(m) ? road.host->route(m) : road.host->deliver(m);
    if (!HostProcess::IsPeer(m) && m.message == "ShowTrayNotification" &&
        (ownPresentation || road.container->shown() > shownBefore)) {
      std::lock_guard lock(clickMutex);
      clickRequestID = m.requestID;
    }
    return ReplyTo(m, reply.value_or(std::string()));
  };
  InputWatch input(
      road.container->context(),
      [&](LineReader::Line const& line) {
        ++lineNumber;
        if (ended)
          return;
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
        if (!refusal.empty()) {
          std::fprintf(stderr, "ondrel-host: line %zu is %s\n", lineNumber, refusal.c_str());
          status = 1;
        }
        WriteLine(
            CommandDocument::Write(refusal.empty() ? answer(m) : ErrorReply(lineNumber, refusal)));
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

}  // namespace ondrel::host
