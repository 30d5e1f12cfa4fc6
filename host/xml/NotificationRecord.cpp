/*
 * Builds the tray record for a notification, and recovers the requester's own context from the
 * payload that comes back with a click. When localization is requested, Write first serialises a
 * separate request document and stores its markup as text in the record's context, so it has to be
 * parsed again after the record itself. No state is kept between calls.
 */
#include "host/xml/NotificationRecord.h"

#include "host/xml/XmlDocument.h"

namespace ondrel::host {

std::string NotificationRecord::Write(NotificationRequest const& r) {
  std::string context = r.context;
  bool const request = r.localizationRequest();
  if (request) {
    XmlDocument doc;
    doc.create("request");
    xmlNodePtr root = doc.root();
    XmlDocument::addChild(root, "requestid", r.requestID);
    XmlDocument::addChild(root, "context", r.context);
    // Values without localize also lead here: both parts are then marked "0", though key and label
    // still hold the same text.
    char const* translatable = r.localize ? "1" : "0";
    xmlNodePtr t = XmlDocument::addChild(root, "title", {});
    XmlDocument::addChild(t, "key", r.title);
    XmlDocument::addChild(t, "label", r.title);
    XmlDocument::addChild(t, "translatable", translatable);
    xmlNodePtr m = XmlDocument::addChild(root, "message", {});
    XmlDocument::addChild(m, "key", r.message);
    XmlDocument::addChild(m, "label", r.message);
    XmlDocument::addChild(m, "translatable", translatable);
    xmlNodePtr replacements = XmlDocument::addChild(m, "replacements", {});
    for (auto const& value : r.values)
      XmlDocument::addChild(replacements, "replacement", value);
    context = doc.toString();
  }
  XmlDocument record;
  record.create("TrayNotificationData");
  xmlNodePtr root = record.root();
  XmlDocument::addChild(root, "iconType", r.icon);
  XmlDocument::addChild(root, "title", r.title);
  XmlDocument::addChild(root, "message", r.message);
  XmlDocument::addChild(root, "onActionMessage", r.onClick);
  XmlDocument::addChild(root, "context", context);
  // Tells the reader which form context has, since a caller's own text could look like a request
  // document too.
  XmlDocument::addChild(root, "contextHasLocalizationInfo", request ? "true" : "false");
  xmlNodePtr receiver = XmlDocument::addChild(root, "ActionReceiverClientInfo", {});
  XmlDocument::addChild(receiver, "id", r.receiverID);
  XmlDocument::addChild(receiver, "version", r.receiverVersion);
  XmlDocument::addChild(receiver, "instanceId", r.receiverInstanceID);
  return record.toString();
}

std::string NotificationRecord::RequesterContext(std::string const& payload) {
  XmlDocument doc;
  if (doc.parse(payload) &&
      xmlStrcmp(doc.root()->name, reinterpret_cast<xmlChar const*>("notificationContext")) == 0) {
    // A notificationContext without a requestContext gives an empty string; only unparsable text
    // or another root falls back to the payload.
    return doc.textOr("/notificationContext/requestContext");
  }
  return payload;
}

}  // namespace ondrel::host
