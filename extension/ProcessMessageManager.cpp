/*
 * Routes a named command to a member function through handler maps shared by all managers.
 * initialize connects the gateway and logger to the host and reads the identity; processMessage
 * then searches the payload map first and the message-record map second. finalize destroys the
 * managers held in the registry.
 */
#include "extension/ProcessMessageManager.h"

#include <type_traits>

#include "extension/ExtensionLog.h"
#include "utils/UtilityLogger.h"
#include "utils/XMLParser.h"

// initialize passes the callback as a void pointer, which erases its type, so a mismatch has to be
// caught here at compile time.
static_assert(std::is_same_v<LogMessageFnPtr, ArvoUtils::LogFunctionPtr>,
              "the utility library calls the host's log callback as a function of its own type");

std::map<std::string, ProcessMessageManager::PayloadMapper::ClassData>
    ProcessMessageManager::mFunctionMapper;
std::map<std::string, ProcessMessageManager::MessageObjectMapper::ClassData>
    ProcessMessageManager::mFunctionMessageObjectMapper;
std::map<std::string, ProcessMessageManager*> ProcessMessageManager::mInstances;

ProcessMessageManager::ProcessMessageManager() = default;
ProcessMessageManager::~ProcessMessageManager() = default;

bool ProcessMessageManager::initialize(char const* argumentsXml, InitializationStructure* init) {
  mExternalGateway.registerHost(init);
  ArvoUtils::SetLogger(init != nullptr ? reinterpret_cast<void*>(init->logMessageFnPtr) : nullptr,
                       nullptr);
  // The parse result is ignored, so an unreadable document still makes initialize return true.
  ArvoUtils::XMLParser parser;
  (void)parser.initWithXMLString(argumentsXml != nullptr ? argumentsXml : "");
  parser.stringValueForXQuery("//CommandLineArguments/appletID", mAppletID);
  parser.stringValueForXQuery("//CommandLineArguments/appletVersion", mAppletVersion);
  parser.stringValueForXQuery("//CommandLineArguments/appletInstanceID", mAppletInstanceID);
  parser.stringValueForXQuery("//CommandLineArguments/appletDIR", mAppletDIR);
  std::string highDPI;
  parser.stringValueForXQuery("//CommandLineArguments/isHighDPI", highDPI);
  // Only the exact text "1" turns this on; "true" or a missing element gives false, even when an
  // earlier call had set it.
  mIsHighDPI = highDPI == "1";
  return true;
}

bool ProcessMessageManager::finalize(char const* /*argument*/) {
  for (auto& [name, manager] : mInstances) {
    ProcessMessageManager* doomed = manager;
    // The slot is nulled before the delete, so code run by the destructor finds no dangling
    // pointer in it.
    manager = nullptr;
    delete doomed;
  }
  mInstances.clear();
  return false;
}

bool ProcessMessageManager::processMessage(std::string const& message, std::string const& xmlData,
                                           ProcessMessageOutput& output,
                                           MessageObject const& messageObject) {
  // An entry with a null function counts as absent, and the search moves on to the second map.
  if (auto it = mFunctionMapper.find(message);
      it != mFunctionMapper.end() && it->second.function != nullptr) {
    ProcessMessageManager* target = it->second.object != nullptr ? it->second.object : this;
    output = (target->*(it->second.function))(xmlData);
    return true;
  }
  // Handlers here run only on this manager; an entry bound to an object is passed over.
  if (auto it = mFunctionMessageObjectMapper.find(message);
      it != mFunctionMessageObjectMapper.end() && it->second.object == nullptr &&
      it->second.function != nullptr) {
    output = (this->*(it->second.function))(messageObject);
    return true;
  }
  // The host reads this warning's real text from the arguments after the "MethodNotFound" tag.
  ondrel::internal::ExtensionLog(20, "ProcessMessageManager", "MethodNotFound",
                                 "WARN: %s message is not defined", message.c_str());
  return false;
}

ExternalGatewayBase* ProcessMessageManager::getExternalGateway() {
  return &mExternalGateway;
}

ProcessMessageManager* ProcessMessageManager::createInstance() {
  return nullptr;
}
