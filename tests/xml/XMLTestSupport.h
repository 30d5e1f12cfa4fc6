// Helpers shared by the XMLParser tests: a private temporary folder, file helpers, stderr
// capture and a line matcher for RecordingLogger.
#pragma once

#include <string>
#include <vector>

#include "tests/support/RecordingLogger.h"

namespace ondrel::testing::xml {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(TempFolder const&) = delete;
  TempFolder& operator=(TempFolder const&) = delete;

  std::string const& path() const { return mPath; }
  std::string file(std::string const& name) const { return mPath + "/" + name; }
  std::string write(std::string const& name, std::string const& bytes) const;
  std::vector<std::string> entries() const;

 private:
  std::string mPath;
};

std::string ReadBytes(std::string const& path);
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
