// PrefsManagerWrapper — the client of the suite's preferences component.
//
// Every operation builds a small request document (root "zelprefs", text-only children in a
// fixed order per command), sends it through the host gateway as a synchronous message whose
// command is the operation's name, and interprets the reply text. The wrapper keeps no
// preference values: every getValue asks the component anew.
//
// PrefsManagerClientInfo says on whose behalf the requests go (the source of every message),
// to which component (the target) and under which application identifier; the wrapper copies
// it at construction.
//
// Ownership: the gateway is not owned and must outlive the wrapper. Threads: the wrapper holds
// no mutable state while sending, so its operations may run on several threads at once; each
// blocks its caller until the host returns the reply.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "extension/Export.h"
#include "extension/ExternalGatewayBase.h"

struct ONDREL_EXPORT PrefsManagerClientInfo {
  std::string clientID;          // sourceID of every request
  std::string clientVersion;     // sourceVersion
  std::string clientInstanceID;  // sourceInstanceID
  std::string serviceID;         // targetID: the preferences component
  std::string serviceVersion;    // targetVersion
  std::string appID;             // the appID element of every request document
  bool encrypted = false;        // the encrypted element of the requests that carry it
};

class ONDREL_EXPORT PrefsManagerWrapper {
 public:
  // Stores the gateway and copies the record. Sends nothing.
  PrefsManagerWrapper(ExternalGatewayBase* gateway, PrefsManagerClientInfo& info);
  PrefsManagerWrapper(PrefsManagerWrapper const&) = delete;
  PrefsManagerWrapper& operator=(PrefsManagerWrapper const&) = delete;

  // "GetValue": appID, key, default, encrypted[, global "true"]. `value` receives the reply text
  // unchanged (empty without a reply; `defaultValue` only travels in the request). False, with
  // `value` untouched and nothing sent, only when the request cannot be built.
  [[nodiscard]] bool getValue(std::string const& key, std::string const& defaultValue,
                              std::string& value, bool global);
  // "SetValue": appID, key, value, encrypted, persist[, global "true"]. True exactly when the
  // reply is "Success".
  [[nodiscard]] bool setValue(std::string const& key, std::string const& value, bool persist,
                              bool global);
  // "Save": appID alone; the flag is accepted and does not enter the request. True exactly when
  // the reply is "Success".
  [[nodiscard]] bool save(bool global);
  // "ClearPrefCache": appID, encrypted[, global "true"]. The reply is not read; true once sent.
  [[nodiscard]] bool clearPrefCache(bool global);
  // "GetLocalConfigXmlPath": appID. `reply` receives the reply text; true once sent. (The
  // operation's name differs from the request's; both are part of the interface.)
  [[nodiscard]] bool getTAVOConfigXmlPath(std::string& reply);

  // Local configuration (prefs/PrefsManagerWrapperLocalConfig.cpp). The file whose path the
  // preferences component answers to "GetLocalConfigXmlPath" (in an `output` element) is
  // untrusted input, read in the repairing mode without external entities, DTDs or network,
  // and at most kMaxLocalConfigBytes long: a larger file is refused before it is read.
  // The maps only grow and keep the first value stored under a key. Unlike the requests above,
  // initLocalConfig writes the maps: nothing may read them while it runs on another thread.
  //
  // Loads the file into the namespace and redirection maps. False, with both maps as they
  // were, when there is no usable reply, the path is empty or the file cannot be read or parsed;
  // true when the file was loaded, whatever it held. Calling it again adds what is new.
  [[nodiscard]] bool initLocalConfig();
  // 4 MiB: a thousand times what a configuration of a few dozen redirections takes; a file of
  // that size (32,000 links, 3,200 namespaces) loads in about 120 ms with 60 MB of memory.
  static constexpr std::size_t kMaxLocalConfigBytes = std::size_t{4} << 20;
  // The value of property `name` in namespace `ns`, else `defaultValue` (null gives "").
  std::string getNamespaceProperty(std::string const& ns, std::string const& name,
                                   char const* defaultValue);
  // `url` rewritten by the first redirection rule that matches: the text before "?" as a
  // whole, then scheme and host, then host (with port); unchanged when none matches.
  std::string getRedirectionUrl(std::string const& url);
  // The text up to and including the first "://"; "http://" without one; empty for empty.
  std::string getProtocolFromURL(std::string const& url);
  // The text after the first "://" (or all of it) up to its first "/"; empty for empty.
  std::string getHostNameWithPortFromURL(std::string const& url);

  // Sends one synchronous request to the preferences component and gives back the reply text
  // (empty when the host has no send callback or returns nothing).
  void sendMessageFromClient(std::string const& command, std::string const& xmlData,
                             std::string& reply);

 private:
  ExternalGatewayBase* mGateway;
  PrefsManagerClientInfo mClientInfo;
  std::map<std::string, std::string> mRedirections;                       // from -> to
  std::map<std::string, std::map<std::string, std::string>> mNamespaces;  // ns -> name -> value
};
