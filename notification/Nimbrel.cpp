// The request road runs on the host's request thread and sends synchronously through the
// manager's gateway; the only state it writes is the click target, which it swaps in whole
// under the lock. Clicks copy the target under the lock and send outside it.
#include "notification/Nimbrel.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "extension/ExtensionLog.h"
#include "extension/MessageObject.h"
#include "notification/MessagePlaceholders.h"
#include "utils/MutexLock.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser.h"

#ifndef ONDREL_DEFAULT_SUITE_APP_ID
#error "ONDREL_DEFAULT_SUITE_APP_ID must be defined by the build"
#endif

namespace {

constexpr char kClassName[] = "Nimbrel";
constexpr char kLocalizationKeyPrefix[] = "$$$/TAVO/vesk/";
constexpr char kAcceptedAction[] = "APPLET_ALERT_ACCEPTED";
constexpr char kUndefinedReply[] = "<undefined/>";

// The texts of more than 15 bytes (longer than a string holds without an allocation) that the
// request road hands to the XML wrapper and the preferences client, which take std::string:
// made once instead of at every request.
struct RoadTexts {
  std::string requestID = "/request/requestid";
  std::string requestContext = "/request/context";
  std::string titleKey = "/request/title/key";
  std::string titleLabel = "/request/title/label";
  std::string titleTranslatable = "/request/title/translatable";
  std::string messageKey = "/request/message/key";
  std::string replacements = "/request/message/replacements/replacement";
  std::string messageLabel = "/request/message/label";
  std::string messageTranslatable = "/request/message/translatable";
  std::string contextSkeleton = "<notificationContext/>";
  std::string translateMessage = "translateMessage";
  std::string notificationType = "notificationType";
  std::string contextTranslateTitle = "/notificationContext/translateTitle";
  std::string contextTranslateMessage = "/notificationContext/translateMessage";
  std::string contextMessageLabel = "/notificationContext/messageLabel";
  std::string contextTitleLabel = "/notificationContext/titleLabel";
  std::string contextValues = "/notificationContext/messageValues/value";
  std::string localizeSkeleton = "<localize></localize>";
  std::string localizedText = "/localizedData/data";
  std::string showNotifications = "showNotifications";
  std::string yes = "true";
};

RoadTexts const& Texts() {
  static RoadTexts const texts;
  return texts;
}

std::string suiteAppID() {
  char const* setting = std::getenv("ONDREL_SUITE_APP_ID");
  if (setting != nullptr && setting[0] != '\0') {
    return setting;
  }
  return ONDREL_DEFAULT_SUITE_APP_ID;
}

// Fills the placeholders of `message` from the notificationContext's values in order. False
// when the result would be too large; `message` is then unchanged.
bool fillPlaceholders(ArvoUtils::XMLParser& context, std::string& message) {
  int count = 0;
  void* list = context.getNodeListForXQuery(Texts().contextValues, &count);
  if (list == nullptr) {
    return true;
  }
  std::vector<std::string> values(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    context.getNodeValueAtIndexFromNodeList(list, i, values[static_cast<std::size_t>(i)]);
  }
  return ondrel::internal::MessagePlaceholders::Fill(message, values);
}

// fillNotificationData, with the notificationContext built in `notificationContext` (an empty
// wrapper), where it stays for the caller to read.
bool buildNotificationData(bool isError, std::string const& requestXml, TrayNotificationData& data,
                           ArvoUtils::XMLParser& notificationContext) {
  ArvoUtils::XMLParser request;
  if (!request.initWithXMLString(requestXml)) {
    return false;
  }
  RoadTexts const& texts = Texts();
  std::string requestID, requestContext, titleKey, titleLabel, titleTranslatable, messageKey;
  std::string messageLabel, messageTranslatable;
  request.stringValueForXQuery(texts.requestID, requestID);
  request.stringValueForXQuery(texts.requestContext, requestContext);
  request.stringValueForXQuery(texts.titleKey, titleKey);
  request.stringValueForXQuery(texts.titleLabel, titleLabel);
  request.stringValueForXQuery(texts.titleTranslatable, titleTranslatable);
  request.stringValueForXQuery(texts.messageKey, messageKey);
  int replacementCount = 0;
  void* replacements = request.getNodeListForXQuery(texts.replacements, &replacementCount);
  request.stringValueForXQuery(texts.messageLabel, messageLabel);
  request.stringValueForXQuery(texts.messageTranslatable, messageTranslatable);

  bool const translateTitle = titleTranslatable == "1";
  bool const translateMessage = messageTranslatable == "1";

  // The notificationContext is built completely before `data` is touched, so a failure leaves
  // the record as it came.
  void* root = nullptr;
  void* messageValues = nullptr;
  bool built =
      notificationContext.initWithXMLString(texts.contextSkeleton) &&
      notificationContext.getRootNode(root) &&
      notificationContext.addChildToNode("translateTitle", translateTitle ? "1" : "0", root) &&
      notificationContext.addChildToNode("titleLabel", titleLabel, root) &&
      notificationContext.addChildToNode(texts.translateMessage, translateMessage ? "1" : "0",
                                         root) &&
      notificationContext.addChildToNode("messageLabel", messageLabel, root) &&
      notificationContext.addChildToNode("requestid", requestID, root) &&
      notificationContext.addChildToNode("requestContext", requestContext, root) &&
      notificationContext.addChildToNode(texts.notificationType, isError ? "error" : "info",
                                         root) &&
      notificationContext.addChildToNode("messageValues", "", root, messageValues);
  if (built && replacements != nullptr) {
    for (int i = 0; built && i < replacementCount; ++i) {
      std::string value;
      request.getNodeValueAtIndexFromNodeList(replacements, i, value);
      built = notificationContext.addChildToNode("value", value, messageValues);
    }
  }
  std::string contextXml;
  if (!built || !notificationContext.getXMLString(contextXml)) {
    ondrel::internal::ExtensionLog(20, kClassName,
                                   "Nimbrel:fillNotificationData: notificationContext not built");
    return false;
  }

  data.iconType = isError ? TrayNotificationData::kIconError : TrayNotificationData::kIconInfo;
  data.title = translateTitle ? titleKey : titleLabel;
  data.message = translateMessage ? messageKey : messageLabel;
  data.context = std::move(contextXml);
  return true;
}

}  // namespace

Nimbrel& Nimbrel::GetInstance() {
  static Nimbrel instance;
  return instance;
}

Nimbrel::Nimbrel() = default;

Nimbrel::~Nimbrel() {
  delete mPrefsManagerWrapper.exchange(nullptr);
}

void Nimbrel::setPresenter(TrayNotificationPresenter* presenter) {
  mPresenter.store(presenter);
}

bool Nimbrel::initialize(char const* argumentsXml, InitializationStructure* init) {
  ondrel::internal::ExtensionLog(10, kClassName, "Nimbrel initialize called");
  ProcessMessageManager::initialize(argumentsXml, init);
  mDictionaryPath = mAppletDIR + "/Resources/Nimbrel/Dictionary";
  mFunctionMapper["ShowTrayNotification"] = PayloadMapper::ClassData{
      static_cast<PayloadMapper::Function>(&Nimbrel::ShowTrayNotification), nullptr};
  mFunctionMapper["handleOSClick"] = PayloadMapper::ClassData{
      static_cast<PayloadMapper::Function>(&Nimbrel::handleOSClick), nullptr};
  getPrefsManagerWrapper();
  ondrel::internal::ExtensionLog(30, kClassName, "Nimbrel Initialized");
  return true;
}

PrefsManagerWrapper* Nimbrel::getPrefsManagerWrapper() {
  if (PrefsManagerWrapper* existing = mPrefsManagerWrapper.load()) {
    return existing;
  }
  ondrel::internal::MutexLock lock(mPrefsMutex);
  if (PrefsManagerWrapper* existing = mPrefsManagerWrapper.load()) {
    return existing;
  }
  PrefsManagerClientInfo info;
  info.clientID = mAppletID;
  info.clientVersion = mAppletVersion;
  info.clientInstanceID = mAppletInstanceID;
  info.serviceID = "ZelPrefs_CoreExt";
  info.serviceVersion = "1.0";
  info.appID = suiteAppID();
  info.encrypted = false;
  auto* wrapper = new PrefsManagerWrapper(getExternalGateway(), info);
  mPrefsManagerWrapper.store(wrapper);
  return wrapper;
}

ProcessMessageOutput Nimbrel::ShowTrayNotification(std::string const& xmlData) {
  ondrel::internal::ExtensionLog(30, kClassName, "Nimbrel:ShowTrayNotification:Message - %s",
                                 xmlData.c_str());
  std::string value;
  (void)getPrefsManagerWrapper()->getValue(Texts().showNotifications, Texts().yes, value, false);
  if (value == "true") {
    TrayNotificationData data(xmlData);
    (void)GetInstance().showTrayNotificationInternal(data);
  }
  return ProcessMessageOutput("Success");
}

ProcessMessageOutput Nimbrel::handleOSClick(std::string const& xmlData) {
  ondrel::internal::ExtensionLog(10, kClassName, "handleOSClick - %s", xmlData.c_str());
  GetInstance().triggerClickAction();
  return ProcessMessageOutput("Success");
}

bool Nimbrel::fillNotificationData(bool isError, std::string const& requestXml,
                                   TrayNotificationData& data) {
  ArvoUtils::XMLParser notificationContext;
  return buildNotificationData(isError, requestXml, data, notificationContext);
}

std::string Nimbrel::getLocalizedData(std::string const& key) {
  ArvoUtils::XMLParser document;
  void* root = nullptr;
  void* localizeData = nullptr;
  std::string xml;
  if (!document.initWithXMLString(Texts().localizeSkeleton) || !document.getRootNode(root) ||
      !document.addChildToNode("appletID", "Nimbrel_CoreExt", root) ||
      !document.addChildToNode("appletVersion", "1.0", root) ||
      !document.addChildToNode("path", mDictionaryPath, root) ||
      !document.addChildToNode("localizeData", "", root, localizeData) ||
      !document.addChildToNode("data", key, localizeData) || !document.getXMLString(xml)) {
    return {};
  }

  MessageObject request;
  request.targetType = "Applet";
  request.targetID = "Linguel_CoreExt";
  request.targetVersion = "1.0";
  request.message = "LocalizeData";
  request.isAsync = false;
  request.xmlData = std::move(xml);
  std::string const reply = getExternalGateway()->sendMessageToHost(request);
  if (reply.empty() || reply == kUndefinedReply) {
    return {};
  }
  ArvoUtils::XMLParser answer;
  std::string text;
  if (!answer.initWithXMLString(reply) ||
      !answer.stringValueForXQuery(Texts().localizedText, text)) {
    return {};
  }
  return text;
}

bool Nimbrel::showTrayNotificationInternal(TrayNotificationData& data) {
  TrayNotificationData copy = data;
  // A notificationContext built here is read from the tree it was built in; its text, the
  // same document, goes into the click target.
  ArvoUtils::XMLParser built;
  ArvoUtils::XMLParser parsed;
  bool const fromTree = data.contextHasLocalizationInfo &&
                        buildNotificationData(data.iconType == TrayNotificationData::kIconError,
                                              data.context, copy, built);
  ArvoUtils::XMLParser& context = fromTree ? built : parsed;
  // An empty context is no document: not loaded, so that the parser logs no error for it.
  if (fromTree || (!copy.context.empty() && parsed.initWithXMLString(copy.context))) {
    RoadTexts const& texts = Texts();
    std::string translateTitle, translateMessage, messageLabel, titleLabel;
    context.stringValueForXQuery(texts.contextTranslateTitle, translateTitle);
    context.stringValueForXQuery(texts.contextTranslateMessage, translateMessage);
    context.stringValueForXQuery(texts.contextMessageLabel, messageLabel);
    context.stringValueForXQuery(texts.contextTitleLabel, titleLabel);
    if (translateTitle == "1") {
      copy.title = getLocalizedData(kLocalizationKeyPrefix + copy.title);
      if (copy.title.empty()) {
        copy.title = titleLabel;
      }
    }
    if (translateMessage == "1") {
      copy.message = getLocalizedData(kLocalizationKeyPrefix + copy.message);
      if (copy.message.empty()) {
        copy.message = messageLabel;
      }
    }
    if (!fillPlaceholders(context, copy.message)) {
      ondrel::internal::ExtensionLog(
          20, kClassName,
          "Nimbrel:showTrayNotificationInternal: filled message too large, notification dropped");
      return false;
    }
  }

  if (copy.title.empty()) {
    copy.title = std::move(copy.message);
    copy.message.clear();
    if (copy.title.empty()) {
      return false;
    }
  }

  {
    ondrel::internal::MutexLock lock(mClickTargetMutex);
    mOnActionMessage = copy.onActionMessage;
    mActionContext = copy.context;
    mActionReceiverId = copy.actionReceiverId;
    mActionReceiverVersion = copy.actionReceiverVersion;
    mActionReceiverInstanceId = copy.actionReceiverInstanceId;
  }
  if (TrayNotificationPresenter* presenter = mPresenter.load()) {
    presenter->showTrayNotificationOS(copy);
  }
  return true;
}

void Nimbrel::triggerClickAction() {
  ondrel::internal::ExtensionLog(10, kClassName, "Accept clicked...");
  std::string action = kAcceptedAction;
  actionPerformer(action);
}

void Nimbrel::actionPerformer(std::string& /*actionName*/) {
  MessageObject click;
  {
    ondrel::internal::MutexLock lock(mClickTargetMutex);
    if (mOnActionMessage.empty()) {
      return;
    }
    click.targetID = mActionReceiverId;
    click.targetVersion = mActionReceiverVersion;
    click.targetInstanceID = mActionReceiverInstanceId;
    click.message = mOnActionMessage;
    click.xmlData = mActionContext;
  }
  click.targetType = "Applet";
  click.sourceID = mAppletID;
  click.sourceVersion = mAppletVersion;
  click.sourceInstanceID = mAppletInstanceID;
  click.isAsync = true;
  getExternalGateway()->sendMessageToHost(click);
}

void Nimbrel::sendMessageToAppletFromTray(std::string const& targetID,
                                          std::string const& targetVersion,
                                          std::string const& targetInstanceID,
                                          std::string const& xmlData, std::string const& message,
                                          bool isAsync) {
  MessageObject outgoing;
  outgoing.targetType = "Applet";
  outgoing.targetID = targetID;
  outgoing.targetVersion = targetVersion;
  outgoing.targetInstanceID = targetInstanceID;
  outgoing.sourceID = mAppletID;
  outgoing.sourceVersion = mAppletVersion;
  outgoing.sourceInstanceID = mAppletInstanceID;
  outgoing.xmlData = xmlData;
  outgoing.message = message;
  outgoing.isAsync = isAsync;
  getExternalGateway()->sendMessageToHost(outgoing);
}
