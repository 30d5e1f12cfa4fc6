#include "notification/TrayNotificationData.h"

#include "utils/XMLParser.h"

namespace {

// The record's query paths, made once: the wrapper takes its texts as std::string.
struct RecordPaths {
  std::string receiverId = "/TrayNotificationData/ActionReceiverClientInfo/id";
  std::string receiverVersion = "/TrayNotificationData/ActionReceiverClientInfo/version";
  std::string receiverInstanceId = "/TrayNotificationData/ActionReceiverClientInfo/instanceId";
  std::string onActionMessage = "/TrayNotificationData/onActionMessage";
  std::string context = "/TrayNotificationData/context";
  std::string iconType = "/TrayNotificationData/iconType";
  std::string message = "/TrayNotificationData/message";
  std::string title = "/TrayNotificationData/title";
  std::string localized = "/TrayNotificationData/contextHasLocalizationInfo";
};

RecordPaths const& Paths() {
  static RecordPaths const paths;
  return paths;
}

}  // namespace

TrayNotificationData::TrayNotificationData(std::string const& xml) {
  ArvoUtils::XMLParser parser;
  if (!parser.initWithXMLString(xml)) {
    return;
  }
  RecordPaths const& paths = Paths();
  // A path that matches nothing leaves the field as it is (the default).
  parser.stringValueForXQuery(paths.receiverId, actionReceiverId);
  parser.stringValueForXQuery(paths.receiverVersion, actionReceiverVersion);
  parser.stringValueForXQuery(paths.receiverInstanceId, actionReceiverInstanceId);
  parser.stringValueForXQuery(paths.onActionMessage, onActionMessage);
  parser.stringValueForXQuery(paths.context, context);
  std::string icon;
  parser.stringValueForXQuery(paths.iconType, icon);
  iconType = getIconTypeFromString(icon);
  parser.stringValueForXQuery(paths.message, message);
  parser.stringValueForXQuery(paths.title, title);
  std::string localized;
  parser.stringValueForXQuery(paths.localized, localized);
  contextHasLocalizationInfo = localized == "true";
}

std::string TrayNotificationData::toXmlString() const {
  ArvoUtils::XMLParser parser;
  void* root = nullptr;
  if (!parser.initWithXMLString("<TrayNotificationData/>") || !parser.getRootNode(root)) {
    return {};
  }
  void* receiver = nullptr;
  bool const built = parser.addChildToNode("iconType", getStringOfIconType(iconType), root) &&
                     parser.addChildToNode("title", title, root) &&
                     parser.addChildToNode("message", message, root) &&
                     parser.addChildToNode("onActionMessage", onActionMessage, root) &&
                     parser.addChildToNode("context", context, root) &&
                     parser.addChildToNode("contextHasLocalizationInfo",
                                           contextHasLocalizationInfo ? "true" : "false", root) &&
                     parser.addChildToNode("ActionReceiverClientInfo", "", root, receiver) &&
                     parser.addChildToNode("id", actionReceiverId, receiver) &&
                     parser.addChildToNode("version", actionReceiverVersion, receiver) &&
                     parser.addChildToNode("instanceId", actionReceiverInstanceId, receiver);
  std::string xml;
  if (!built || !parser.getXMLString(xml)) {
    return {};
  }
  return xml;
}

TrayNotificationData::NotificationIconType TrayNotificationData::getIconTypeFromString(
    std::string const& name) {
  if (name == "error") {
    return kIconError;
  }
  if (name == "warning") {
    return kIconWarning;
  }
  if (name == "app") {
    return kIconApp;
  }
  return kIconInfo;
}

std::string TrayNotificationData::getStringOfIconType(NotificationIconType type) {
  switch (type) {
    case kIconWarning:
      return "warning";
    case kIconError:
      return "error";
    case kIconApp:
      return "app";
    default:
      return "info";
  }
}
