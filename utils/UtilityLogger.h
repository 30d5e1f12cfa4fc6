// The utility library's logging settings.
//
// Utility code (XMLParser, StringUtils, FileUtils) sends each log line to the first of:
//   1. the logger object of the wrapper or of the call (a UtilityLogger), if there is one;
//   2. the process-wide log function set by SetLogger, with the module name "ArvoUtils";
//   3. the process-wide logger object set by SetLogger;
//   4. nowhere.
// Formats are the library's own constants; outside text only ever travels as an argument.
//
// Threads: SetLogger is meant to be called during initialization; the settings are read on any
// thread afterwards (reads and writes are atomic, so a late call is safe, merely unordered).
#pragma once

#include <cstdarg>

#include "utils/UtilityExport.h"

namespace ArvoUtils {

// A sink for utility log lines. Implementations must be callable from any thread that uses a
// utility object holding them.
class ONDREL_UTILS_EXPORT UtilityLogger {
 public:
  virtual ~UtilityLogger();

  // One line: level, context (always empty from utility code), class name ("XMLParser",
  // "StringUtils" or "FileUtils"), a printf format and its arguments.
  virtual void LogMessage(int level, char const* context, char const* className, char const* format,
                          va_list args) = 0;
};

// The process-wide log function's form: level, module name, class name, two further texts
// (always empty from utility code), a printf format and its arguments. It is the host log
// callback's (LogMessageFnPtr, extension/HostInterface.h), declared here again because the
// utility library includes nothing of the rest of the project; the frame, which hands the
// host's callback over, checks at compile time that the two are the same type.
using LogFunctionPtr = void (*)(int level, char const* moduleName, char const* className,
                                char const* text1, char const* text2, char const* format, ...);

// Stores the process-wide log function (a LogFunctionPtr) and logger object (a UtilityLogger*).
// Either may be null. Always returns true.
ONDREL_UTILS_EXPORT bool SetLogger(void* logFunction, void* loggerObject);

}  // namespace ArvoUtils
