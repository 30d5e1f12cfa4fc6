// HostProcess — the host side of the boundary: loads the extension, gives it the arguments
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
// reaches the user. The boundary's callbacks are plain C functions, so one HostProcess at a time
// may be started in a process. route() may be called from any thread (it is serialized);
// everything else from the thread that iterates the container's context.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "host/Container.h"
#include "host/ExtensionLibrary.h"
#include "host/HostMessage.h"
#include "host/LocalizationPeer.h"
#include "host/PreferencesPeer.h"

namespace ondrel::host {

struct HostConfig {
  std::string appletID = "Nimbrel_CoreExt";
  std::string appletVersion = "1.0";
  std::string appletInstanceID = "1";
  std::string appletDIR;
  bool highDPI = false;
  std::string parentName = "OndrelHost";
  std::string parentVersion = "1.0";
  bool verbose = false;  // extension log lines on standard error
};

class HostProcess {
 public:
  HostProcess(HostConfig config, PreferencesPeer& preferences, LocalizationPeer& localization,
              Container& container);
  ~HostProcess();
  HostProcess(HostProcess const&) = delete;
  HostProcess& operator=(HostProcess const&) = delete;

  // Loads the library and calls initialize; false with error().
  bool start(std::string const& libraryPath);
  // Calls finalize once (also done by the destructor).
  void stop();
  std::string const& error() const { return mError; }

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
  static bool IsPeer(HostMessage const& message);

  void setRequesterHandler(std::function<void(HostMessage const&)> handler);
  // Receives every "SendMsgtoNotificationCenter" payload instead of the container; null: the
  // container. Set before messages are delivered.
  void setForwardHandler(std::function<void(std::string const& payload)> handler);
  std::string failure() const;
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
  std::string mError;
  mutable std::recursive_mutex mMutex;
  std::string mFailure;
  std::function<void(HostMessage const&)> mOnRequester;
  std::function<void(std::string const&)> mOnForward;
};

}  // namespace ondrel::host
