// ProcessMessageManager — base class of the extension's message manager.
//
// It holds the extension's identity from the arguments document, the host gateway through which
// everything is sent, and the process-wide handler maps that route command names to member
// functions. A concrete manager (Nimbrel) derives from it and registers its handlers in its own
// initialize. A registry of further manager instances, keyed by instance identifier, lets a
// message reach a manager other than the main one; it owns the managers in it.
//
// Threads: the handler maps are written in initialize, before the host sends messages, and only
// read afterwards; processMessage may then run on many threads at once. initialize, finalize,
// getInstance(…, true) and removeInstance change shared state and must not overlap a dispatch.
// The sending operations run on the caller's thread and block it for the host's call.
#pragma once

#include <map>
#include <string>

#include "extension/ClassFunctionMapper.h"
#include "extension/Export.h"
#include "extension/ExternalGatewayBase.h"
#include "extension/HostInterface.h"
#include "extension/MessageObject.h"
#include "extension/ProcessMessageOutput.h"

class ONDREL_EXPORT ProcessMessageManager {
 public:
  using PayloadMapper = ArvoUtils::ClassFunctionMapper<ProcessMessageOutput, std::string const&,
                                                       ProcessMessageManager>;
  using MessageObjectMapper =
      ArvoUtils::ClassFunctionMapper<ProcessMessageOutput, MessageObject const&,
                                     ProcessMessageManager>;

  ProcessMessageManager();
  virtual ~ProcessMessageManager();
  ProcessMessageManager(ProcessMessageManager const&) = delete;
  ProcessMessageManager& operator=(ProcessMessageManager const&) = delete;

  // Registers the host, points the utility logger at the host's log callback and reads the
  // identity from the arguments document (root CommandLineArguments); fields the document lacks
  // keep their values. Returns true.
  virtual bool initialize(char const* argumentsXml, InitializationStructure* init);
  // Deletes every registered instance and empties the registry. Returns false.
  virtual bool finalize(char const* argument);
  // Dispatch: the payload map (bound to this manager, then to its own object), then the
  // message-record map. Returns whether a handler ran; `output` is unchanged otherwise.
  virtual bool processMessage(std::string const& message, std::string const& xmlData,
                              ProcessMessageOutput& output, MessageObject const& messageObject);
  virtual ExternalGatewayBase* getExternalGateway();

  // Sending; every operation returns the reply text (empty for none). sendMessage fills the
  // empty sender fields of the caller's object from this manager's identity.
  virtual std::string sendMessage(MessageObject& message);
  virtual std::string sendSyncMessageToCore(std::string const& message, std::string const& xmlData);
  virtual std::string sendAsyncMessageToCore(std::string const& message,
                                             std::string const& xmlData);
  virtual std::string sendSyncMessageToContainer(std::string const& message,
                                                 std::string const& xmlData);
  virtual std::string sendAsyncMessageToContainer(std::string const& message,
                                                  std::string const& xmlData);
  virtual std::string sendSyncMessageToApplet(std::string const& targetID,
                                              std::string const& targetVersion,
                                              std::string const& message,
                                              std::string const& xmlData);
  virtual std::string sendAsyncMessageToApplet(std::string const& targetID,
                                               std::string const& targetVersion,
                                               std::string const& message,
                                               std::string const& xmlData);
  // To the parent component, looked up once through the core ("GetAppletRelation").
  virtual std::string sendMessageToParent(MessageObject const& message);
  virtual std::string sendMessageToParent(std::string const& message, std::string const& xmlData,
                                          bool isAsync);
  // A new manager for the instance registry; the base makes none.
  virtual ProcessMessageManager* createInstance();

  // The registered manager for an instance identifier; with `create`, a new one is made through
  // GetMessageManager()->createInstance() and registered (under a GUID when the name is empty).
  static ProcessMessageManager* getInstance(std::string const& instanceID, bool create);
  [[nodiscard]] static bool removeInstance(std::string const& instanceID);
  [[nodiscard]] static bool removeInstance(ProcessMessageManager* manager);
  // The extension's resource folder: <dir>/<name>UI.bundle/Contents/Resources when it exists,
  // else <dir>/resource.
  std::string getResourceDir() const;

  static std::map<std::string, PayloadMapper::ClassData> mFunctionMapper;
  static std::map<std::string, MessageObjectMapper::ClassData> mFunctionMessageObjectMapper;
  static std::map<std::string, ProcessMessageManager*> mInstances;

  bool mIsHighDPI = false;
  std::string mAppletID;
  std::string mAppletVersion;
  std::string mAppletInstanceID;
  std::string mAppletDIR;
  ExternalGatewayBase mExternalGateway;
  std::string mRelativeName;
  std::string mRelativeVersion;
};

// The library's one message manager (the notification manager), created on first use and
// destroyed when the library is unloaded. Declared by the frame, which calls it (the entry
// points, getInstance), and defined where the library assembles its manager, the top of the
// library (presentation/GetMessageManager.cpp): the frame never names the concrete manager.
ONDREL_EXPORT ProcessMessageManager* GetMessageManager();
