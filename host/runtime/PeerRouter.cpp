/*
 * Carries messages both ways between the host and the extension. deliver() and click() pass
 * records in; the extension's own come back through Send(), which finds the started router in
 * gActive and hands them to route(), where target type and id pick the peer. The first failure a
 * peer reports is kept and stops later forwards. Preferences, handlers and the failure text have a
 * mutex each. start() must have loaded the library before deliver() can get a reply.
 */
#include "host/runtime/PeerRouter.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "host/model/TerminalText.h"
#include "host/xml/XmlDocument.h"

namespace ondrel::host {
namespace {

// The callbacks receive no pointer to a router, so the one they serve and the log settings are
// process-wide.
PeerRouter* gActive = nullptr;
bool gVerbose = false;
bool gVerboseToTerminal = false;

// A log text as it may reach standard error: with its control characters made visible when
// that is a terminal, which would otherwise act on them.
std::string ForStderr(std::string const& text) {
  return gVerboseToTerminal ? TerminalText::Safe(text) : text;
}

char const kPreferences[] = "ZelPrefs_CoreExt";
char const kLocalization[] = "Linguel_CoreExt";
char const kContainer[] = "ZelContainer_BL";

}  // namespace

PeerRouter::PeerRouter(HostConfig config, PreferencesPeer& preferences,
                       LocalizationPeer& localization, Container& container)
    : mConfig(std::move(config)),
      mPreferences(preferences),
      mLocalization(localization),
      mContainer(container) {
  mContainer.setClickHandler([this](std::string const& action) { click(action); });
}

void PeerRouter::click(std::string const& action) {
  XmlDocument payload;
  payload.create("osClick");
  XmlDocument::addChild(payload.root(), "action", action);
  HostMessage click;
  click.targetType = "Applet";
  click.targetID = mConfig.appletID;
  click.targetVersion = mConfig.appletVersion;
  click.sourceID = kContainer;
  click.sourceVersion = "1.0";
  click.message = "handleOSClick";
  click.xmlData = payload.toString();
  deliver(click);
}

PeerRouter::~PeerRouter() {
  // Finalized while gActive still points here, so that records sent during finalize are still
  // routed. The click handler captures this router and must be cleared before it goes.
  stop();
  mContainer.setClickHandler(nullptr);
  if (gActive == this)
    gActive = nullptr;
}

std::string PeerRouter::ArgumentsDocument(HostConfig const& config) {
  XmlDocument doc;
  doc.create("CommandLineArguments");
  XmlDocument::addChild(doc.root(), "appletID", config.appletID);
  XmlDocument::addChild(doc.root(), "appletVersion", config.appletVersion);
  XmlDocument::addChild(doc.root(), "appletInstanceID", config.appletInstanceID);
  XmlDocument::addChild(doc.root(), "appletDIR", config.appletDIR);
  XmlDocument::addChild(doc.root(), "isHighDPI", config.highDPI ? "1" : "0");
  return doc.toString();
}

Result PeerRouter::start(std::string const& libraryPath) {
  if (gActive != nullptr && gActive != this)
    return Result::Failure("another host is already started in this process");
  if (Result loaded = mLibrary.load(libraryPath); !loaded)
    return loaded;
  // Set before initialize, because the extension may send or log from within that call, and Send()
  // answers null without an active router.
  gActive = this;
  gVerbose = mConfig.verbose;
  gVerboseToTerminal = isatty(STDERR_FILENO) == 1;
  InitializationStructure init{};
  init.header = 1;
  init.sendMessageFnPtr = &PeerRouter::Send;
  init.logMessageFnPtr = &PeerRouter::Log;
  if (!mLibrary.initialize(ArgumentsDocument(mConfig), init))
    return Result::Failure("the extension " + libraryPath + " refused to initialize");
  // Set only after initialize accepts, so that stop() does not finalize an extension that refused.
  mStarted = true;
  return Result::Ok();
}

void PeerRouter::stop() {
  if (!mStarted)
    return;
  // Cleared first, so that a second stop(), such as the destructor's, does not finalize again.
  mStarted = false;
  (void)mLibrary.finalize("ondrel-host");  // nothing more to do either way
}

std::optional<std::string> PeerRouter::deliver(HostMessage message) {
  if (message.targetType.empty())
    message.targetType = "Applet";
  return mLibrary.processMessage(message);
}

bool PeerRouter::IsPeer(HostMessage const& m) {
  // "Core" counts whatever the target id, and the three ids count whatever the target type, as in
  // route().
  return m.targetType == "Core" || m.targetID == kPreferences || m.targetID == kLocalization ||
         m.targetID == kContainer;
}

void PeerRouter::setRequesterHandler(std::function<void(HostMessage const&)> handler) {
  MutexLock lock(mHandlersMutex);
  mOnRequester = std::move(handler);
}

void PeerRouter::setForwardHandler(std::function<void(std::string const&)> handler) {
  MutexLock lock(mHandlersMutex);
  mOnForward = std::move(handler);
}

std::string PeerRouter::failure() const {
  MutexLock lock(mFailureMutex);
  return mFailure;
}

void PeerRouter::fail(std::string const& why) {
  MutexLock lock(mFailureMutex);
  // Later failures are dropped; the first is the one reported.
  if (mFailure.empty())
    mFailure = why;
}

std::optional<std::string> PeerRouter::routePreferences(HostMessage const& m) {
  MutexLock lock(mPreferencesMutex);
  auto reply = mPreferences.handle(m.message, m.xmlData);
  // Read under the same lock as the call, so that it cannot mix with another thread's request.
  if (!mPreferences.failure().empty())
    fail(mPreferences.failure());
  return reply;
}

std::optional<std::string> PeerRouter::routeLocalization(HostMessage const& m) {
  if (m.message != "LocalizeData")
    return std::nullopt;
  std::string reply = mLocalization.handle(m.xmlData);
  if (std::string const error = mLocalization.failure(); !error.empty())
    fail(error);
  if (gVerbose) {
    // A refusal is only logged, and only in verbose mode; unlike an error it does not reach
    // fail(), so later forwards still show.
    if (std::string const refusal = mLocalization.refusal(); !refusal.empty()) {
      std::fprintf(stderr, "ondrel-host: localization request refused: %s\n",
                   ForStderr(refusal).c_str());
    }
  }
  return reply;
}

void PeerRouter::routeForward(std::string const& payload) {
  // Checked before the handler is looked up, so a failed peer silences a forward handler as well
  // as the container.
  if (!failure().empty())
    return;
  // The lock is held through the call, so a setForwardHandler() on another thread waits for it to
  // end; the handler itself must not call either setter.
  MutexLock lock(mHandlersMutex);
  if (mOnForward)
    mOnForward(payload);
  else
    (void)mContainer.forward(payload);
}

std::optional<std::string> PeerRouter::route(HostMessage const& m) {
  if (m.targetType == "Core") {
    if (m.message != "GetAppletRelation")
      return std::nullopt;
    XmlDocument reply;
    reply.create("appletRelation");
    XmlDocument::addChild(reply.root(), "relative_name", mConfig.parentName);
    XmlDocument::addChild(reply.root(), "relative_version", mConfig.parentVersion);
    return reply.toString();
  }
  if (m.targetID == kPreferences)
    return routePreferences(m);
  if (m.targetID == kLocalization)
    return routeLocalization(m);
  if (m.targetID == kContainer) {
    if (m.message == "SendMsgtoNotificationCenter")
      routeForward(m.xmlData);
    return std::nullopt;
  }
  if (m.targetType == "Applet") {
    MutexLock lock(mHandlersMutex);
    if (mOnRequester)
      mOnRequester(m);
  }
  return std::nullopt;
}

char const* PeerRouter::Send(MessageStruct* record, ReleaseFnPtr* release) {
  // Nulled first, so that a return without a reply leaves the extension nothing to release.
  if (release != nullptr)
    *release = nullptr;
  if (record == nullptr || gActive == nullptr)
    return nullptr;
  auto reply = gActive->route(HostMessage::FromRecord(*record));
  return reply ? HandOverReply(*reply, release) : nullptr;
}

void PeerRouter::Log(int level, char const* module, char const* className, char const*, char const*,
                     char const* format, ...) {
  if (!gVerbose || format == nullptr)
    return;
  char line[2048];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 2047 characters plus the terminator.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "[%d] %s/%s: %s\n", level, module != nullptr ? module : "",
               className != nullptr ? className : "", ForStderr(line).c_str());
}

}  // namespace ondrel::host
