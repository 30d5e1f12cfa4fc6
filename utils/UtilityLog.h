// Internal: routes one utility log line as utils/UtilityLogger.h describes. The host's log
// function receives the line's own format and arguments, so arguments must be plain C values
// (numbers, C strings, pointers).
#pragma once

#include <type_traits>

#include "utils/UtilityLogger.h"

namespace ondrel::internal {

ArvoUtils::LogFunctionPtr UtilityLogFunction();
ArvoUtils::UtilityLogger* UtilityLoggerObject();
void LogToObject(ArvoUtils::UtilityLogger* logger, int level, char const* className,
                 char const* format, ...) __attribute__((format(printf, 4, 5)));

// What a utility log line may carry as an argument: numbers, C strings and other pointers.
template <typename T>
inline constexpr bool kIsUtilityLogArgument = std::is_arithmetic_v<T> || std::is_pointer_v<T>;

// `logger` is the per-object or per-call UtilityLogger* (may be null). `format` must be a
// constant of the library. (A line without arguments passes that constant on as it is, which
// clang's format-security check cannot see through the template.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Args>
void UtilityLog(void* logger, int level, char const* className, char const* format, Args... args) {
  static_assert((kIsUtilityLogArgument<Args> && ...), "log arguments must be plain C values");
  if (logger != nullptr) {
    LogToObject(static_cast<ArvoUtils::UtilityLogger*>(logger), level, className, format, args...);
  } else if (ArvoUtils::LogFunctionPtr fn = UtilityLogFunction()) {
    fn(level, "ArvoUtils", className, "", "", format, args...);
  } else if (ArvoUtils::UtilityLogger* object = UtilityLoggerObject()) {
    LogToObject(object, level, className, format, args...);
  }
}
#pragma GCC diagnostic pop

}  // namespace ondrel::internal
