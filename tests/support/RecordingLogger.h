// RecordingLogger — a UtilityLogger that records every line it is given, formatted.
// Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "utils/UtilityLogger.h"

namespace ondrel::testing {

// One log call; a null context or className is stored as an empty string, so the two cases look
// alike here.
struct UtilityLine {
  int level = 0;
  std::string context;
  std::string className;
  std::string text;
};

class RecordingLogger : public ArvoUtils::UtilityLogger {
 public:
  void LogMessage(int level, char const* context, char const* className, char const* format,
                  va_list args) override;

  std::vector<UtilityLine> Lines() const;
  std::vector<std::string> Texts() const;
  bool Has(std::string const& text) const;
  void Clear();

 private:
  // Mutable so that the const queries can lock it too.
  mutable std::mutex mMutex;
  // Ordered by when each call took the lock.
  std::vector<UtilityLine> mLines;
};

}  // namespace ondrel::testing
