// Each request document is built with the XML wrapper from "<zelprefs/>"; the children are
// given as (name, text) pairs so the order of each command's table is visible in one place.
#include "prefs/PrefsManagerWrapper.h"

#include <initializer_list>
#include <utility>

#include "extension/MessageObject.h"
#include "utils/XMLParser.h"

namespace {

// A child of the request: its name and its text (not copied).
struct Child {
  char const* name;
  std::string const& text;
};

char const* boolText(bool value) {
  return value ? "true" : "false";
}

// The request document with `children` under the root, then "global" when asked for.
bool buildRequest(std::initializer_list<Child> children, bool withGlobal, std::string& xml) {
  ArvoUtils::XMLParser parser;
  void* root = nullptr;
  if (!parser.initWithXMLString("<zelprefs/>") || !parser.getRootNode(root)) {
    return false;
  }
  for (Child const& child : children) {
    if (!parser.addChildToNode(child.name, child.text, root)) {
      return false;
    }
  }
  if (withGlobal && !parser.addChildToNode("global", "true", root)) {
    return false;
  }
  return parser.getXMLString(xml);
}

}  // namespace

PrefsManagerWrapper::PrefsManagerWrapper(ExternalGatewayBase* gateway, PrefsManagerClientInfo& info)
    : mGateway(gateway), mClientInfo(info) {}

bool PrefsManagerWrapper::getValue(std::string const& key, std::string const& defaultValue,
                                   std::string& value, bool global) {
  std::string xml;
  if (!buildRequest({{"appID", mClientInfo.appID},
                     {"key", key},
                     {"default", defaultValue},
                     {"encrypted", boolText(mClientInfo.encrypted)}},
                    global, xml)) {
    return false;
  }
  std::string reply;
  sendMessageFromClient("GetValue", xml, reply);
  value = std::move(reply);
  return true;
}

bool PrefsManagerWrapper::setValue(std::string const& key, std::string const& value, bool persist,
                                   bool global) {
  std::string xml;
  if (!buildRequest({{"appID", mClientInfo.appID},
                     {"key", key},
                     {"value", value},
                     {"encrypted", boolText(mClientInfo.encrypted)},
                     {"persist", boolText(persist)}},
                    global, xml)) {
    return false;
  }
  std::string reply;
  sendMessageFromClient("SetValue", xml, reply);
  return reply == "Success";
}

bool PrefsManagerWrapper::save(bool /*global*/) {
  std::string xml;
  if (!buildRequest({{"appID", mClientInfo.appID}}, false, xml)) {
    return false;
  }
  std::string reply;
  sendMessageFromClient("Save", xml, reply);
  return reply == "Success";
}

bool PrefsManagerWrapper::clearPrefCache(bool global) {
  std::string xml;
  if (!buildRequest({{"appID", mClientInfo.appID}, {"encrypted", boolText(mClientInfo.encrypted)}},
                    global, xml)) {
    return false;
  }
  std::string reply;
  sendMessageFromClient("ClearPrefCache", xml, reply);
  return true;
}

bool PrefsManagerWrapper::getTAVOConfigXmlPath(std::string& reply) {
  std::string xml;
  if (!buildRequest({{"appID", mClientInfo.appID}}, false, xml)) {
    return false;
  }
  std::string answer;
  sendMessageFromClient("GetLocalConfigXmlPath", xml, answer);
  reply = std::move(answer);
  return true;
}

void PrefsManagerWrapper::sendMessageFromClient(std::string const& command,
                                                std::string const& xmlData, std::string& reply) {
  MessageObject message;
  message.targetType = "Applet";
  message.targetID = mClientInfo.serviceID;
  message.targetVersion = mClientInfo.serviceVersion;
  message.sourceID = mClientInfo.clientID;
  message.sourceVersion = mClientInfo.clientVersion;
  message.sourceInstanceID = mClientInfo.clientInstanceID;
  message.isAsync = false;
  message.message = command;
  message.xmlData = xmlData;
  reply = mGateway != nullptr ? mGateway->sendMessageToHost(message) : std::string();
}
