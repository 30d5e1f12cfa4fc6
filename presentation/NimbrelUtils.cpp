// The bridge keeps its process-wide objects in this file: the instance behind a mutex (several
// request threads may ask for it first at once), and the controller behind a second mutex that
// serializes each reconfigure-and-show sequence. The event handler and the contract are made
// once and never released, so a click the controller reports late still finds them.
#include "presentation/NimbrelUtils.h"

#include <utf8proc.h>

#include <memory>
#include <optional>
#include <string>

#include "extension/ExtensionLog.h"
#include "notification/Nimbrel.h"
#include "presentation/GSProcessInfoAdditions.h"
#include "presentation/NotificationController.h"
#include "presentation/TrayNotificationEventHandler.h"
#include "utils/Mutex.h"
#include "utils/MutexLock.h"
#include "utils/ThreadAnnotations.h"
#include "utils/XMLParser.h"

namespace {

constexpr char kAppName[] = "Plenora";
// The container's command, spelled as the container spells it ("Msgto", lower-case "to").
constexpr char kContainerCommand[] = "SendMsgtoNotificationCenter";
constexpr char kStyleFull[] = "TrayNotificationView";
constexpr char kStyleSingle[] = "TrayNotificationViewCorvaneStyle2";
constexpr unsigned kControllerMode =
    NotificationController::kTrayModeGrowl | NotificationController::kTrayModePanel;

ondrel::internal::Mutex gInstanceMutex;
NimbrelUtils* gInstance GUARDED_BY(gInstanceMutex) = nullptr;

// Never destroyed at exit: a desktop controller may still have its UI thread running then.
// Only a new bridge replaces it (and destroys the one before).
ondrel::internal::Mutex gControllerMutex;
NotificationController* gController GUARDED_BY(gControllerMutex) = nullptr;

TrayNotificationEventHandler* eventHandler() {
  static TrayNotificationEventHandler* const handler = new TrayNotificationEventHandler();
  return handler;
}

TrayMessageContract* clickContract() {
  static NimbrelUtilsMac* const contract = new NimbrelUtilsMac();
  return contract;
}

// The platform string of a text: none for text that is not valid UTF-8.
std::optional<std::string> platformString(std::string const& text) {
  auto const* bytes = reinterpret_cast<utf8proc_uint8_t const*>(text.data());
  utf8proc_ssize_t remaining = static_cast<utf8proc_ssize_t>(text.size());
  while (remaining > 0) {
    utf8proc_int32_t codepoint = 0;
    utf8proc_ssize_t const used = utf8proc_iterate(bytes, remaining, &codepoint);
    if (used <= 0) {
      return std::nullopt;
    }
    bytes += used;
    remaining -= used;
  }
  return text;
}

bool isEmpty(std::optional<std::string> const& text) {
  return !text || text->empty();
}

}  // namespace

void NimbrelUtilsMac::onTrayAction() {
  Nimbrel::GetInstance().triggerClickAction();
}

NimbrelUtils::NimbrelUtils() {
  if (GSProcessInfoAdditions::compareWithSystemVersion("10.8") >= 0) {
    return;
  }
  mUseController = true;
  NotificationControllerContext context;
  context.resourceFolder = [] { return Nimbrel::GetInstance().getResourceDir(); };
  context.compareWithSystemVersion = &GSProcessInfoAdditions::compareWithSystemVersion;
  std::unique_ptr<NotificationController> controller = NotificationController::make(context);
  if (controller && !controller->initWithName(kAppName, kControllerMode, kStyleSingle)) {
    controller.reset();
  }
  mContract = clickContract();
  eventHandler()->initWithParent(mContract);
  ondrel::internal::MutexLock lock(gControllerMutex);
  delete gController;
  gController = controller.release();
  if (gController) {
    gController->setDelegate(eventHandler());
  } else {
    ondrel::internal::ExtensionLog(20, "NimbrelUtils",
                                   "NimbrelUtils: no notification controller available");
  }
}

NimbrelUtils* NimbrelUtils::GetInstance() {
  ondrel::internal::MutexLock lock(gInstanceMutex);
  if (gInstance == nullptr) {
    gInstance = new NimbrelUtils();
  }
  return gInstance;
}

bool NimbrelUtils::FreeInstance() {
  ondrel::internal::MutexLock lock(gInstanceMutex);
  if (gInstance == nullptr) {
    return false;
  }
  delete gInstance;
  gInstance = nullptr;
  return true;
}

void NimbrelUtils::onTrayAction() {
  Nimbrel::GetInstance().triggerClickAction();
}

void NimbrelUtils::showTrayNotificationOS(TrayNotificationData& record) {
  if (mUseController) {
    showWithController(record);
  } else {
    forwardToContainer(record);
  }
}

void NimbrelUtils::forwardToContainer(TrayNotificationData const& record) {
  std::string title = record.title;
  std::string message = record.message;
  if (title.empty()) {
    if (message.empty()) {
      return;
    }
    title = kAppName;
  } else if (message.empty()) {
    message = title;
    title = kAppName;
  }
  ArvoUtils::XMLParser parser;
  void* root = nullptr;
  std::string payload;
  // A payload that cannot be built whole is not sent at all.
  if (!parser.initWithXMLString("<data/>") || !parser.getRootNode(root) ||
      !parser.addChildToNode("title", title, root) ||
      !parser.addChildToNode("message", message, root) || !parser.getXMLString(payload)) {
    ondrel::internal::ExtensionLog(20, "NimbrelUtils",
                                   "NimbrelUtils: notification centre payload not built");
    return;
  }
  Nimbrel::GetInstance().sendMessageToAppletFromTray("ZelContainer_BL", "1.0", "", payload,
                                                     kContainerCommand, true);
}

void NimbrelUtils::showWithController(TrayNotificationData const& record) {
  std::optional<std::string> title = platformString(record.title);
  std::optional<std::string> message = platformString(record.message);
  bool const hasTitle = !isEmpty(title);
  bool const hasMessage = !isEmpty(message);
  if (!hasTitle && !hasMessage) {
    return;
  }
  char const* style = kStyleSingle;
  if (hasTitle && hasMessage) {
    style = kStyleFull;
  } else if (hasTitle) {
    message = std::move(title);
    title = std::string();
  }

  ondrel::internal::MutexLock lock(gControllerMutex);
  if (!gController) {
    return;
  }
  gController->setDelegate(nullptr);
  bool const configured = gController->initWithName(kAppName, kControllerMode, style);
  eventHandler()->initWithParent(mContract);
  gController->setDelegate(eventHandler());
  if (!configured) {
    // The style could not be loaded: there is no panel to show this notification in.
    ondrel::internal::ExtensionLog(20, "NimbrelUtils",
                                   "NimbrelUtils: notification controller not configured");
    return;
  }
  gController->showMessage(message, title, "", false, true);
}
