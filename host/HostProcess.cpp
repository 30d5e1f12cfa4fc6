/*
 * Connects the extension's C callbacks to one host object and carries messages both ways. start()
 * loads the library and registers Send and Log, deliver() passes messages in, and what the
 * extension sends comes back through Send to route(), which picks a peer, the container or the
 * requester handler. The callbacks carry no object pointer, so they find the started host through
 * a file-wide pointer. route() and the handler setters share one mutex, which also guards the
 * first recorded failure.
 */
#include "host/HostProcess.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "host/XmlDocument.h"

namespace ondrel::host {
namespace {

HostProcess* gActive = nullptr;
bool gVerbose = false;
bool gVerboseToTerminal = false;

// A log text as it may reach standard error: with its control characters made visible when
// that is a terminal, which would otherwise act on them.
std::string ForStderr(std::string const& text) {
  return gVerboseToTerminal ? Container::TerminalSafe(text) : text;
}

char const kPreferences[] = "ZelPrefs_CoreExt";
char const kLocalization[] = "Linguel_CoreExt";
char const kContainer[] = "ZelContainer_BL";

}  // namespace

HostProcess::HostProcess(HostConfig config, PreferencesPeer& preferences,
                         LocalizationPeer& localization, Container& container)
    : mConfig(std::move(config)),
      mPreferences(preferences),
      mLocalization(localization),
      mContainer(container) {
  // Captures this, so the destructor has to clear the handler: the container is only referenced
  // and may outlive the host.
  mContainer.setClickHandler([this](std::string const& action) { click(action); });
}

void HostProcess::click(std::string const& action) {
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
  // The extension's direct reply is dropped; a command resulting from the click arrives
  // separately, through Send and the requester handler.
  deliver(click);
}

HostProcess::~HostProcess() {
  // The extension is finalized while gActive and the click handler are still in place, so messages
  // it sends on its way out are still routed.
  stop();
  mContainer.setClickHandler(nullptr);
  if (gActive == this)
    gActive = nullptr;
}

std::string HostProcess::ArgumentsDocument(HostConfig const& config) {
  XmlDocument doc;
  doc.create("CommandLineArguments");
  XmlDocument::addChild(doc.root(), "appletID", config.appletID);
  XmlDocument::addChild(doc.root(), "appletVersion", config.appletVersion);
  XmlDocument::addChild(doc.root(), "appletInstanceID", config.appletInstanceID);
  XmlDocument::addChild(doc.root(), "appletDIR", config.appletDIR);
  XmlDocument::addChild(doc.root(), "isHighDPI", config.highDPI ? "1" : "0");
  return doc.toString();
}

bool HostProcess::start(std::string const& libraryPath) {
  if (gActive != nullptr && gActive != this) {
    mError = "another host is already started in this process";
    return false;
  }
  if (!mLibrary.load(libraryPath)) {
    mError = mLibrary.error();
    return false;
  }
  // Set before initialize(), because the extension may send messages or log from inside that call.
  // If it refuses, mStarted stays false and finalize is not called; the destructor clears the
  // pointer.
  gActive = this;
  gVerbose = mConfig.verbose;
  gVerboseToTerminal = isatty(STDERR_FILENO) == 1;
  InitializationStructure init{};
  init.header = 1;
  init.sendMessageFnPtr = &HostProcess::Send;
  init.logMessageFnPtr = &HostProcess::Log;
  if (!mLibrary.initialize(ArgumentsDocument(mConfig), init)) {
    mError = "the extension " + libraryPath + " refused to initialize";
    return false;
  }
  mStarted = true;
  return true;
}

void HostProcess::stop() {
  if (!mStarted)
    return;
  // Cleared before finalize, so a repeated stop(), such as the destructor's after an explicit one,
  // does nothing.
  mStarted = false;
  mLibrary.finalize("ondrel-host");
}

std::optional<std::string> HostProcess::deliver(HostMessage message) {
  if (message.targetType.empty())
    message.targetType = "Applet";
  return mLibrary.processMessage(message);
}

bool HostProcess::IsPeer(HostMessage const& m) {
  return m.targetType == "Core" || m.targetID == kPreferences || m.targetID == kLocalization ||
         m.targetID == kContainer;
}

void HostProcess::setRequesterHandler(std::function<void(HostMessage const&)> handler) {
  std::lock_guard lock(mMutex);
  mOnRequester = std::move(handler);
}

void HostProcess::setForwardHandler(std::function<void(std::string const&)> handler) {
  std::lock_guard lock(mMutex);
  mOnForward = std::move(handler);
}

std::string HostProcess::failure() const {
  std::lock_guard lock(mMutex);
  return mFailure;
}

std::optional<std::string> HostProcess::route(HostMessage const& m) {
  // Held while peers and handlers run, which serializes them across threads. The mutex is
  // recursive so that a handler may call failure() or route() on the same thread without blocking
  // itself.
  std::lock_guard lock(mMutex);
  if (m.targetType == "Core") {
    if (m.message != "GetAppletRelation")
      return std::nullopt;
    XmlDocument reply;
    reply.create("appletRelation");
    XmlDocument::addChild(reply.root(), "relative_name", mConfig.parentName);
    XmlDocument::addChild(reply.root(), "relative_version", mConfig.parentVersion);
    return reply.toString();
  }
  if (m.targetID == kPreferences) {
    auto reply = mPreferences.handle(m.message, m.xmlData);
    // Only the first failure is kept; later ones do not replace it.
    if (mFailure.empty() && !mPreferences.error().empty())
      mFailure = mPreferences.error();
    return reply;
  }
  if (m.targetID == kLocalization) {
    if (m.message != "LocalizeData")
      return std::nullopt;
    std::string reply = mLocalization.handle(m.xmlData);
    if (mFailure.empty())
      mFailure = mLocalization.error();
    if (gVerbose && !mLocalization.refusal().empty()) {
      std::fprintf(stderr, "ondrel-host: localization request refused: %s\n",
                   ForStderr(mLocalization.refusal()).c_str());
    }
    return reply;
  }
  if (m.targetID == kContainer) {
    // Once a failure is recorded the forward is dropped silently: the sender gets no reply either
    // way.
    if (m.message == "SendMsgtoNotificationCenter" && mFailure.empty()) {
      if (mOnForward)
        mOnForward(m.xmlData);
      else
        mContainer.forward(m.xmlData);
    }
    return std::nullopt;
  }
  if (m.targetType == "Applet" && mOnRequester)
    mOnRequester(m);
  return std::nullopt;
}

char const* HostProcess::Send(MessageStruct* record, ReleaseFnPtr* release) {
  // Cleared first, so a caller given no reply does not find an old release function there.
  if (release != nullptr)
    *release = nullptr;
  if (record == nullptr || gActive == nullptr)
    return nullptr;
  auto reply = gActive->route(HostMessage::FromRecord(*record));
  // Tests whether there is a reply, not whether it has text: an empty string is still handed over,
  // and only nullopt becomes null.
  return reply ? HandOverReply(*reply, release) : nullptr;
}

void HostProcess::Log(int level, char const* module, char const* className, char const*,
                      char const*, char const* format, ...) {
  if (!gVerbose || format == nullptr)
    return;
  // Longer messages are cut to 2047 characters and the terminator.
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "[%d] %s/%s: %s\n", level, module != nullptr ? module : "",
               className != nullptr ? className : "", ForStderr(line).c_str());
}

}  // namespace ondrel::host
