// Nimbrel — the extension's message manager: the one concrete ProcessMessageManager, and the
// tray notification service.
//
// initialize takes over the host's callbacks and identity (through the base), registers the
// commands "ShowTrayNotification" and "handleOSClick" and creates the preferences client.
// "ShowTrayNotification" asks the preferences component for "showNotifications"; when it is
// "true" the payload (a TrayNotificationData in XML form) is prepared — a localization request
// in its context turned into a notificationContext, title and message localized through the
// localization component, the message's placeholders %1, %2, ... filled — and handed to the
// registered presenter (the presentation bridge, notification/TrayNotificationPresenter.h). The
// click target of the notification shown last is stored; a click ("handleOSClick", or a click
// reported by the bridge) sends its command, asynchronously, with its context, to the component
// the request named. Both handlers always reply "Success".
//
// The single instance is created on first use by a thread-safe one-time construction and
// destroyed by static destruction when the library is unloaded; it owns its preferences client.
//
// Threads: initialize must not overlap message handling. The handlers, triggerClickAction and
// the sending operations may run on many threads at once: the click target is written and read
// as a whole under a lock, so a click sends the complete target of one notification.
#pragma once

#include <atomic>
#include <string>

#include "extension/ProcessMessageManager.h"
#include "notification/TrayNotificationData.h"
#include "notification/TrayNotificationPresenter.h"
#include "prefs/PrefsManagerWrapper.h"
#include "utils/Mutex.h"
#include "utils/ThreadAnnotations.h"

class Nimbrel : public ProcessMessageManager {
 public:
  static Nimbrel& GetInstance();

  ~Nimbrel() override;
  bool initialize(char const* argumentsXml, InitializationStructure* init) override;

  // Handler of "ShowTrayNotification"; the payload is a notification record. Replies "Success".
  ProcessMessageOutput ShowTrayNotification(std::string const& xmlData);
  // Handler of "handleOSClick": a click on the notification shown last. Replies "Success".
  // The command's lower-case first letter, unlike every other command name, is the host's.
  ProcessMessageOutput handleOSClick(std::string const& xmlData);

  // The preferences client, created on first use (on behalf of this extension, for the
  // preferences component "ZelPrefs_CoreExt" 1.0, under the suite application identifier:
  // ONDREL_SUITE_APP_ID from the environment, else the build-time default). Owned by the manager.
  PrefsManagerWrapper* getPrefsManagerWrapper();

  // Rewrites title, message, icon type and context of `data` from the localization request
  // `requestXml` (context becomes a notificationContext document). False, with `data`
  // untouched, when `requestXml` is not XML.
  [[nodiscard]] bool fillNotificationData(bool isError, std::string const& requestXml,
                                          TrayNotificationData& data);
  // The localization component's text for `key`; empty when it has none or does not answer.
  std::string getLocalizedData(std::string const& key);

  // Where prepared notifications go; null (the start) shows nothing. Not owned. May be called
  // on any thread; a request that runs meanwhile uses the presenter before or after.
  void setPresenter(TrayNotificationPresenter* presenter);

  // Prepares a copy of `data` and hands it to the presenter; stores the click target.
  // False (nothing shown, click target unchanged) when there is nothing to show. `data` itself
  // is not changed.
  [[nodiscard]] bool showTrayNotificationInternal(TrayNotificationData& data);
  // A notification was clicked: sends the stored click message (nothing when its command is
  // empty). May be called on any thread.
  void triggerClickAction();
  // Sends the stored click message; the same message for every action name.
  void actionPerformer(std::string& actionName);
  // Sends `message` with `xmlData` to an applet, with this extension as the source.
  void sendMessageToAppletFromTray(std::string const& targetID, std::string const& targetVersion,
                                   std::string const& targetInstanceID, std::string const& xmlData,
                                   std::string const& message, bool isAsync);

 private:
  Nimbrel();

  // The click target: written and read only under mClickTargetMutex, always all five together.
  ondrel::internal::Mutex mClickTargetMutex;
  std::string mOnActionMessage GUARDED_BY(mClickTargetMutex);
  std::string mActionContext GUARDED_BY(mClickTargetMutex);
  std::string mActionReceiverId GUARDED_BY(mClickTargetMutex);
  std::string mActionReceiverVersion GUARDED_BY(mClickTargetMutex);
  std::string mActionReceiverInstanceId GUARDED_BY(mClickTargetMutex);

  std::atomic<TrayNotificationPresenter*> mPresenter{nullptr};
  // The localization component's path of this extension's dictionaries (below its folder), set
  // by initialize.
  std::string mDictionaryPath;

  // Serializes the creation of the preferences client (the pointer itself is atomic: read
  // without it once set).
  ondrel::internal::Mutex mPrefsMutex;
  std::atomic<PrefsManagerWrapper*> mPrefsManagerWrapper{nullptr};
};
