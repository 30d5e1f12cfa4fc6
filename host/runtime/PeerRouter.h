// PeerRouter — the host side of the boundary: loads the extension, gives it the arguments
// document and the initialization record, delivers messages to it, and routes every record it
// sends to the peer components:
//   targetType "Core"               "GetAppletRelation": the parent named in HostConfig;
//   "ZelPrefs_CoreExt"              PreferencesPeer;
//   "Linguel_CoreExt"               LocalizationPeer ("LocalizeData");
//   "ZelContainer_BL"               Container ("SendMsgtoNotificationCenter");
//   any other "Applet"              the requester handler (the command line or the session).
// A click that the container reports for a forward with nothing expected is delivered to the
// extension as "handleOSClick" (click()). A forward handler, when set, takes the container's
// forwards in its place (on the thread that sends them, which is the one delivering).
//
// The first failure of a peer (unreadable preferences, a dictionary that does not parse) is kept
// in failure(); from then on the container shows nothing, so that no half-prepared notification
// reaches the user. The boundary's callbacks are plain C functions, so one PeerRouter at a time
// may be started in a process.
//
// Threads. deliver(), route() and click() may be called from any thread, at once: the
// preferences peer is taken one call at a time (it is not synchronized itself), the
// localization peer locks for itself, and the handlers run one at a time, each to its end
// before a set...Handler() that replaces it returns, so that no handler outlives what it writes
// to. The container (without a forward handler) is reached from the thread that delivers, which
// must then be the one that iterates the container's context; start() and stop() from one
// thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/model/HostConfig.h"
#include "host/model/HostMessage.h"
#include "host/model/Locking.h"
#include "host/peers/container/Container.h"
#include "host/peers/l10n/LocalizationPeer.h"
#include "host/peers/prefs/PreferencesPeer.h"
#include "host/runtime/ExtensionLibrary.h"

namespace ondrel::host {

class PeerRouter {
 public:
  PeerRouter(HostConfig config, PreferencesPeer& preferences, LocalizationPeer& localization,
             Container& container);
  ~PeerRouter();
  PeerRouter(PeerRouter const&) = delete;
  PeerRouter& operator=(PeerRouter const&) = delete;

  // Loads the library and calls initialize.
  Result start(std::string const& libraryPath);
  // Calls finalize once (also done by the destructor).
  void stop();

  // The arguments document for initialize.
  static std::string ArgumentsDocument(HostConfig const& config);

  // A message to the extension; its reply, or nullopt for none.
  std::optional<std::string> deliver(HostMessage message);
  // A click on the extension's notification, delivered as "handleOSClick" with the payload
  // <osClick><action>ACTION</action></osClick>.
  void click(std::string const& action);
  // A message from the extension (or the session) to a peer; the peer's reply.
  std::optional<std::string> route(HostMessage const& message);
  // True when route() answers the message itself rather than the extension.
  [[nodiscard]] static bool IsPeer(HostMessage const& message);

  void setRequesterHandler(std::function<void(HostMessage const&)> handler)
      HOST_EXCLUDES(mHandlersMutex);
  // Receives every "SendMsgtoNotificationCenter" payload instead of the container; null: the
  // container. Set before messages are delivered.
  void setForwardHandler(std::function<void(std::string const& payload)> handler)
      HOST_EXCLUDES(mHandlersMutex);
  std::string failure() const HOST_EXCLUDES(mFailureMutex);
  HostConfig const& config() const { return mConfig; }

 private:
  static char const* Send(MessageStruct* record, ReleaseFnPtr* release);
  static void Log(int level, char const* module, char const* className, char const*, char const*,
                  char const* format, ...);

  HostConfig mConfig;
  PreferencesPeer& mPreferences;
  LocalizationPeer& mLocalization;
  Container& mContainer;
  ExtensionLibrary mLibrary;
  bool mStarted = false;
  void fail(std::string const& why) HOST_EXCLUDES(mFailureMutex);
  std::optional<std::string> routePreferences(HostMessage const& m)
      HOST_EXCLUDES(mPreferencesMutex);
  std::optional<std::string> routeLocalization(HostMessage const& m);
  void routeForward(std::string const& payload) HOST_EXCLUDES(mHandlersMutex);

  Mutex mPreferencesMutex;  // held for each call of mPreferences
  Mutex mHandlersMutex;
  std::function<void(HostMessage const&)> mOnRequester HOST_GUARDED_BY(mHandlersMutex);
  std::function<void(std::string const&)> mOnForward HOST_GUARDED_BY(mHandlersMutex);
  mutable Mutex mFailureMutex;
  std::string mFailure HOST_GUARDED_BY(mFailureMutex);
};

}  // namespace ondrel::host
