/*
 * Holds the process-wide log function and logger object in two atomics, which SetLogger writes and
 * the logging template reads through the getters below whenever a line has no logger of its own.
 */
#include "utils/UtilityLogger.h"

#include <atomic>

#include "utils/UtilityLog.h"

namespace {

std::atomic<ArvoUtils::LogFunctionPtr> arvoUtilsLogMessageFnPtr{nullptr};
std::atomic<ArvoUtils::UtilityLogger*> arvoUtilsLogger{nullptr};

}  // namespace

namespace ArvoUtils {

UtilityLogger::~UtilityLogger() = default;

bool SetLogger(void* logFunction, void* loggerObject) {
  // Two separate stores: a line logged during the call may see the new function together with the
  // old object.
  arvoUtilsLogMessageFnPtr.store(reinterpret_cast<ArvoUtils::LogFunctionPtr>(logFunction),
                                 std::memory_order_release);
  arvoUtilsLogger.store(static_cast<UtilityLogger*>(loggerObject), std::memory_order_release);
  return true;
}

}  // namespace ArvoUtils

namespace ondrel::internal {

ArvoUtils::LogFunctionPtr UtilityLogFunction() {
  return arvoUtilsLogMessageFnPtr.load(std::memory_order_acquire);
}

ArvoUtils::UtilityLogger* UtilityLoggerObject() {
  return arvoUtilsLogger.load(std::memory_order_acquire);
}

// Packs the variadic arguments into the va_list that LogMessage takes; `logger` must not be null.
void LogToObject(ArvoUtils::UtilityLogger* logger, int level, char const* className,
                 char const* format, ...) {
  va_list args;
  va_start(args, format);
  logger->LogMessage(level, "", className, format, args);
  va_end(args);
}

}  // namespace ondrel::internal
