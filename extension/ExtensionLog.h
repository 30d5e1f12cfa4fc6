// Internal: one log line of the extension through the host's callback (kLogMessageFnPtr), with
// the module name "Ondrel" and two empty texts. Silent while no callback is set. The format is
// passed to the host as is, so it must be a constant of the library; arguments are plain C values.
#pragma once

#include <type_traits>

#include "extension/HostInterface.h"

namespace ondrel::internal {

// What a log line may carry as an argument: numbers, C strings and other pointers.
template <typename T>
inline constexpr bool kIsPlainLogArgument = std::is_arithmetic_v<T> || std::is_pointer_v<T>;

template <typename... Args>
void ExtensionLog(int level, char const* className, char const* format, Args... args) {
  static_assert((kIsPlainLogArgument<Args> && ...), "log arguments must be plain C values");
  if (LogMessageFnPtr fn = kLogMessageFnPtr) {
    fn(level, kModuleName, className, "", "", format, args...);
  }
}

}  // namespace ondrel::internal
