// The manager's sending operations: sender identity, target kinds and the parent relation.
#include <map>

#include "extension/ProcessMessageManager.h"
#include "utils/XMLParser.h"

namespace {

// Sets only what all targets share. Applet senders add targetID and targetVersion afterwards, and
// the source fields are left for sendMessage to fill.
MessageObject Addressed(char const* targetType, std::string const& message,
                        std::string const& xmlData, bool isAsync) {
  MessageObject m;
  m.targetType = targetType;
  m.message = message;
  m.xmlData = xmlData;
  m.isAsync = isAsync;
  return m;
}

}  // namespace

// Fills in this manager's identity only where a source field is empty, so a caller can send under
// another identity by setting the fields first. The caller's object itself is changed: sent again
// through a second manager, it would still carry the first one's non-empty identity.
std::string ProcessMessageManager::sendMessage(MessageObject& message) {
  if (message.sourceID.empty())
    message.sourceID = mAppletID;
  if (message.sourceVersion.empty())
    message.sourceVersion = mAppletVersion;
  if (message.sourceInstanceID.empty())
    message.sourceInstanceID = mAppletInstanceID;
  return mExternalGateway.sendMessageToHost(message);
}

std::string ProcessMessageManager::sendSyncMessageToCore(std::string const& message,
                                                         std::string const& xmlData) {
  // A named object is needed, since sendMessage takes a non-const reference and a temporary would
  // not bind to it.
  MessageObject m = Addressed("Core", message, xmlData, false);
  return sendMessage(m);
}

std::string ProcessMessageManager::sendAsyncMessageToCore(std::string const& message,
                                                          std::string const& xmlData) {
  MessageObject m = Addressed("Core", message, xmlData, true);
  return sendMessage(m);
}

std::string ProcessMessageManager::sendSyncMessageToContainer(std::string const& message,
                                                              std::string const& xmlData) {
  MessageObject m = Addressed("Container", message, xmlData, false);
  return sendMessage(m);
}

std::string ProcessMessageManager::sendAsyncMessageToContainer(std::string const& message,
                                                               std::string const& xmlData) {
  // Differs from the sync form only in the isAsync flag; both return whatever the gateway returns.
  MessageObject m = Addressed("Container", message, xmlData, true);
  return sendMessage(m);
}

std::string ProcessMessageManager::sendSyncMessageToApplet(std::string const& targetID,
                                                           std::string const& targetVersion,
                                                           std::string const& message,
                                                           std::string const& xmlData) {
  MessageObject m = Addressed("Applet", message, xmlData, false);
  // Core and Container are addressed by kind alone, while an applet also needs its ID and version.
  m.targetID = targetID;
  m.targetVersion = targetVersion;
  return sendMessage(m);
}

std::string ProcessMessageManager::sendAsyncMessageToApplet(std::string const& targetID,
                                                            std::string const& targetVersion,
                                                            std::string const& message,
                                                            std::string const& xmlData) {
  MessageObject m = Addressed("Applet", message, xmlData, true);
  m.targetID = targetID;
  m.targetVersion = targetVersion;
  return sendMessage(m);
}

// Asks the core for the parent on first use and keeps the answer in mRelativeName and
// mRelativeVersion, so later calls skip the question. An empty name counts as not known yet: as
// long as the core gives none, each call asks again, and the message still goes out with an empty
// targetID.
std::string ProcessMessageManager::sendMessageToParent(MessageObject const& message) {
  if (mRelativeName.empty()) {
    std::string const reply = sendSyncMessageToCore("GetAppletRelation", "");
    ArvoUtils::XMLParser parser;
    (void)parser.initWithXMLString(reply);
    void* root = nullptr;
    (void)parser.getRootNode(root);
    std::map<std::string, std::string> relation = parser.getMapFromNode(root);
    // operator[] gives an empty string for a missing key, so a reply without these entries leaves
    // the fields empty instead of failing.
    mRelativeName = relation["relative_name"];
    mRelativeVersion = relation["relative_version"];
  }
  // The copy keeps the caller's message untouched, as both the target and sendMessage's source
  // fields are written. A targetID or targetVersion set by the caller is replaced, but targetType
  // stays as given.
  MessageObject copy(message);
  copy.targetID = mRelativeName;
  copy.targetVersion = mRelativeVersion;
  return sendMessage(copy);
}

std::string ProcessMessageManager::sendMessageToParent(std::string const& message,
                                                       std::string const& xmlData, bool isAsync) {
  // The temporary binds to the const reference of the other overload, which fills in the parent's
  // ID and version.
  return sendMessageToParent(Addressed("Applet", message, xmlData, isAsync));
}
