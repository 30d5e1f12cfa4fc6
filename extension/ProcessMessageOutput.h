// ProcessMessageOutput — the reply of one handler: owned text, or a pointer to constant text
// that lives as long as the library (a string literal). The literal, when set, takes
// precedence. Copyable; a copy shares the literal pointer. Not synchronized: one thread at a time.
#pragma once

#include <string>

#include "extension/Export.h"
#include "extension/HostInterface.h"

class ONDREL_EXPORT ProcessMessageOutput {
 public:
  ProcessMessageOutput() = default;
  // Keeps the pointer; `literal` must outlive the library's use of the reply.
  explicit ProcessMessageOutput(char const* literal) : mOutputLiteral(literal) {}
  explicit ProcessMessageOutput(std::string const& text) : mOutputStr(text) {}

  // The reply for the host. A literal is returned as is and *release is null; a non-empty
  // string is returned as a malloc'ed copy with *release = releaseOutputBuffer; an empty one as
  // a constant empty text with *release null.
  char const* GetOutput(ReleaseFnPtr* release) const;
  bool HasOutputData() const;
  std::string GetOutputStr() const;

  // Frees a reply handed out by GetOutput; null is fine. Always true.
  static bool releaseOutputBuffer(void const* text);

  std::string mOutputStr;
  char const* mOutputLiteral = nullptr;
};
