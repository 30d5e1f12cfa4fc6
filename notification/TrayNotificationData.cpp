#include "notification/TrayNotificationData.h"

#include "utils/XMLParser.h"

TrayNotificationData::TrayNotificationData(std::string const& xml) {
  ArvoUtils::XMLParser parser;
  if (!parser.initWithXMLString(xml)) {
    return;
  }
  // A path that matches nothing leaves the field as it is (the default).
  parser.stringValueForXQuery("/TrayNotificationData/ActionReceiverClientInfo/id",
                              actionReceiverId);
  parser.stringValueForXQuery("/TrayNotificationData/ActionReceiverClientInfo/version",
                              actionReceiverVersion);
  parser.stringValueForXQuery("/TrayNotificationData/ActionReceiverClientInfo/instanceId",
                              actionReceiverInstanceId);
  parser.stringValueForXQuery("/TrayNotificationData/onActionMessage", onActionMessage);
  parser.stringValueForXQuery("/TrayNotificationData/context", context);
  std::string icon;
  parser.stringValueForXQuery("/TrayNotificationData/iconType", icon);
  iconType = getIconTypeFromString(icon);
  parser.stringValueForXQuery("/TrayNotificationData/message", message);
  parser.stringValueForXQuery("/TrayNotificationData/title", title);
  std::string localized;
  parser.stringValueForXQuery("/TrayNotificationData/contextHasLocalizationInfo", localized);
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
