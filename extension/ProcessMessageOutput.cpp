/*
 * Gives a handler's reply either to the host, as a raw pointer paired with the function that frees
 * it, or to C++ callers as a string.
 */
#include "extension/ProcessMessageOutput.h"

#include <cstdlib>
#include <cstring>

char const* ProcessMessageOutput::GetOutput(ReleaseFnPtr* release) const {
  *release = nullptr;
  if (mOutputLiteral != nullptr)
    return mOutputLiteral;
  if (mOutputStr.empty())
    return "";
  // malloc matches the free in releaseOutputBuffer; the extra byte holds the terminating NUL.
  char* copy = static_cast<char*>(std::malloc(mOutputStr.size() + 1));
  if (copy == nullptr)
    return "";
  std::memcpy(copy, mOutputStr.c_str(), mOutputStr.size() + 1);
  *release = &ProcessMessageOutput::releaseOutputBuffer;
  return copy;
}

bool ProcessMessageOutput::HasOutputData() const {
  // An empty literal does not count as data here, so the owned string decides.
  if (mOutputLiteral != nullptr && mOutputLiteral[0] != '\0')
    return true;
  return !mOutputStr.empty();
}

std::string ProcessMessageOutput::GetOutputStr() const {
  if (mOutputLiteral != nullptr && mOutputLiteral[0] != '\0')
    return mOutputLiteral;
  return mOutputStr;
}

bool ProcessMessageOutput::releaseOutputBuffer(void const* text) {
  std::free(const_cast<void*>(text));
  return true;
}
