// The C boundary: argument checks, logging and conversion, nothing else. No exception leaves
// these functions.
#include "extension/ExtensionLog.h"
#include "extension/HostInterface.h"
#include "extension/MessageObject.h"
#include "extension/ProcessMessageManager.h"
#include "extension/ProcessMessageOutput.h"

namespace {
char const kModuleNameText[] = "Ondrel";
}  // namespace

extern "C" {

ONDREL_C_EXPORT char const* kModuleName = kModuleNameText;
ONDREL_C_EXPORT LogMessageFnPtr kLogMessageFnPtr = nullptr;

ONDREL_C_EXPORT bool initialize(char const* argumentsXml, InitializationStructure* init) {
  if (argumentsXml == nullptr || init == nullptr)
    return false;
  try {
    // Stored before the first log line, because ExtensionLog reads this global and stays silent
    // while it is null.
    kLogMessageFnPtr = init->logMessageFnPtr;
    ondrel::internal::ExtensionLog(30, "", "Initialize called: %s", argumentsXml);
    return GetMessageManager()->initialize(argumentsXml, init);
  } catch (...) {
    return false;
  }
}

ONDREL_C_EXPORT char const* processMessage(MessageStruct* record, ReleaseFnPtr* release) {
  // A null slot is refused before anything is written to it; after that it is cleared, so the
  // "InvalidArguments" literal below leaves the host nothing to release.
  if (release == nullptr)
    return "InvalidArguments";
  *release = nullptr;
  if (!MessageObject::IsValidMessageStruct(record))
    return "InvalidArguments";
  try {
    MessageObject message(*record);
    ProcessMessageOutput output;
    // Looks up without creating, so an unknown instance identifier falls back to the library's
    // manager.
    ProcessMessageManager* manager =
        ProcessMessageManager::getInstance(message.targetInstanceID, false);
    if (manager == nullptr)
      manager = GetMessageManager();
    // The result is ignored: when no handler ran, the reply is whatever the untouched output
    // yields.
    manager->processMessage(message.message, message.xmlData, output, message);
    return output.GetOutput(release);
  } catch (...) {
    *release = nullptr;
    // The slot was cleared again because this text is a literal and must not reach a release
    // function.
    return "";
  }
}

ONDREL_C_EXPORT bool finalize(char const* argument) {
  if (argument == nullptr)
    return false;
  try {
    ondrel::internal::ExtensionLog(30, "", "Finalize called: %s", argument);
    return GetMessageManager()->finalize(argument);
  } catch (...) {
    return false;
  }
}

}  // extern "C"
