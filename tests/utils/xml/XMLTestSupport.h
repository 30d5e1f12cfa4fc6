// Helpers shared by the XMLParser tests: the data files, stderr capture and a line matcher for
// RecordingLogger (temporary folders: tests/support/TempFolder.h).
#pragma once

#include <string>
#include <vector>

#include "tests/support/RecordingLogger.h"
#include "tests/support/TempFolder.h"

namespace ondrel::testing::xml {

std::string DataFile(std::string const& name);

// Collects what is written to file descriptor 2 while it lives.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string finish();

 private:
  int mSaved = -1;
  std::string mPath;
  bool mDone = false;
};

struct Line {
  int level;
  std::string text;
  bool operator==(Line const&) const = default;
};

// Every line recorded, with the class name checked to be "XMLParser" and the context empty.
std::vector<Line> XMLLines(RecordingLogger const& logger);

}  // namespace ondrel::testing::xml
