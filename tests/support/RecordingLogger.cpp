/*
 * Turns each log call into a UtilityLine and appends it to a list that the queries read under the
 * same mutex. Formatting comes before the lock, so threads contend only for the append.
 */
#include "tests/support/RecordingLogger.h"

#include <cstdio>

namespace ondrel::testing {

void RecordingLogger::LogMessage(int level, char const* context, char const* className,
                                 char const* format, va_list args) {
  UtilityLine line;
  line.level = level;
  line.context = context ? context : "";
  line.className = className ? className : "";
  // vsnprintf uses up the list it is given, so measuring works on a copy and args stays intact for
  // the second pass.
  va_list copy;
  va_copy(copy, args);
  int const n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    // For "%d" with 42, n is 2: the buffer grows to 3 for the terminating NUL, then shrinks to 2.
    line.text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(line.text.data(), line.text.size(), format, args);
    line.text.resize(static_cast<size_t>(n));
  }
  std::lock_guard lock(mMutex);
  mLines.push_back(std::move(line));
}

std::vector<UtilityLine> RecordingLogger::Lines() const {
  std::lock_guard lock(mMutex);
  return mLines;
}

std::vector<std::string> RecordingLogger::Texts() const {
  std::lock_guard lock(mMutex);
  std::vector<std::string> out;
  for (auto const& l : mLines)
    out.push_back(l.text);
  return out;
}

// Matches a whole text, not a part of one.
bool RecordingLogger::Has(std::string const& text) const {
  std::lock_guard lock(mMutex);
  for (auto const& l : mLines) {
    if (l.text == text)
      return true;
  }
  return false;
}

void RecordingLogger::Clear() {
  std::lock_guard lock(mMutex);
  mLines.clear();
}

}  // namespace ondrel::testing
