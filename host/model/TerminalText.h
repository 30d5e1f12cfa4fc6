// TerminalText — text as it may be printed on a terminal, which would otherwise act on the
// control characters of outside text: C0/C1 controls except newline and tab become U+FFFD,
// invalid UTF-8 is replaced, and line breaks are indented under the first line. Stateless; any
// thread.
#pragma once

#include <string>

namespace ondrel::host {

class TerminalText {
 public:
  static std::string Safe(std::string const& text);
};

}  // namespace ondrel::host
