#include "host/peers/prefs/PreferencesPeer.h"

#include "host/xml/XmlDocument.h"

namespace ondrel::host {

PreferencesPeer::PreferencesPeer(PreferencesStore& store, std::string configFolder)
    : mStore(store), mConfigFolder(std::move(configFolder)) {}

std::optional<std::string> PreferencesPeer::handle(std::string const& command,
                                                   std::string const& request) {
  XmlDocument doc;
  if (!doc.parse(request) ||
      xmlStrcmp(doc.root()->name, reinterpret_cast<xmlChar const*>("zelprefs")) != 0) {
    return std::nullopt;
  }
  PreferencesStore::Scope scope{doc.textOr("/zelprefs/appID"),
                                doc.textOr("/zelprefs/global") == "true"};
  bool const encrypted = doc.textOr("/zelprefs/encrypted") == "true";
  std::string const key = doc.textOr("/zelprefs/key");

  if (command == "GetValue") {
    std::string value;
    bool found = false;
    if (Result const read = mStore.get(scope, key, value, found); !read) {
      mFailure = read.error();
      return std::nullopt;
    }
    return found ? value : doc.textOr("/zelprefs/default");
  }
  if (command == "SetValue") {
    mStore.set(scope, key, doc.textOr("/zelprefs/value"), encrypted,
               doc.textOr("/zelprefs/persist") == "true");
    return std::string("Success");
  }
  if (command == "Save") {
    if (Result const saved = mStore.save(scope.appID); !saved) {
      mFailure = saved.error();
      return std::string("Failure");
    }
    return std::string("Success");
  }
  if (command == "ClearPrefCache") {
    mStore.clearCache(scope);
    return std::nullopt;
  }
  if (command == "GetLocalConfigXmlPath") {
    XmlDocument reply;
    reply.create("localConfig");
    XmlDocument::addChild(reply.root(), "output", mConfigFolder + "/ZelConfig.xml");
    return reply.toString();
  }
  return std::nullopt;
}

}  // namespace ondrel::host
