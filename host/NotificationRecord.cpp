// The notification record of a request, apart from the rest of NotificationRequest, which the
// command line's client uses without an XML library.
#include "host/NotificationRequest.h"

#include "host/XmlDocument.h"

namespace ondrel::host {

std::string NotificationRequest::recordXml() const {
  // The local copy shadows the member. It stays the caller's text, or is replaced by a serialized
  // request that carries this->context inside it.
  std::string context = this->context;
  bool const request = localizationRequest();
  if (request) {
    XmlDocument doc;
    doc.create("request");
    xmlNodePtr root = doc.root();
    XmlDocument::addChild(root, "requestid", requestID);
    XmlDocument::addChild(root, "context", this->context);
    // With values but no localize this is 0: the labels are still sent with their replacements,
    // but not marked for translation.
    char const* translatable = localize ? "1" : "0";
    xmlNodePtr t = XmlDocument::addChild(root, "title", {});
    XmlDocument::addChild(t, "key", title);
    XmlDocument::addChild(t, "label", title);
    XmlDocument::addChild(t, "translatable", translatable);
    xmlNodePtr m = XmlDocument::addChild(root, "message", {});
    XmlDocument::addChild(m, "key", message);
    XmlDocument::addChild(m, "label", message);
    XmlDocument::addChild(m, "translatable", translatable);
    // The order of values must be kept, since the first one fills %1. Without values the element
    // is still written, empty.
    xmlNodePtr replacements = XmlDocument::addChild(m, "replacements", {});
    for (auto const& value : values)
      XmlDocument::addChild(replacements, "replacement", value);
    // The request is serialized while doc is still in scope, and the outer record then holds it as
    // the text of its context element, not as child nodes. contextHasLocalizationInfo tells the
    // reader which form it got.
    context = doc.toString();
  }
  XmlDocument record;
  record.create("TrayNotificationData");
  xmlNodePtr root = record.root();
  XmlDocument::addChild(root, "iconType", icon);
  XmlDocument::addChild(root, "title", title);
  XmlDocument::addChild(root, "message", message);
  XmlDocument::addChild(root, "onActionMessage", onClick);
  XmlDocument::addChild(root, "context", context);
  XmlDocument::addChild(root, "contextHasLocalizationInfo", request ? "true" : "false");
  xmlNodePtr receiver = XmlDocument::addChild(root, "ActionReceiverClientInfo", {});
  XmlDocument::addChild(receiver, "id", receiverID);
  XmlDocument::addChild(receiver, "version", receiverVersion);
  XmlDocument::addChild(receiver, "instanceId", receiverInstanceID);
  return record.toString();
}

}  // namespace ondrel::host
