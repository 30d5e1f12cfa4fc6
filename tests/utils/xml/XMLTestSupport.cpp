/*
 * Points file descriptor 2 at a temporary file and reads it back once, and reduces recorded log
 * lines to level and text.
 */
#include "tests/utils/xml/XMLTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace ondrel::testing::xml {

namespace fs = std::filesystem;

std::string DataFile(std::string const& name) {
  return std::string(ONDREL_TEST_DATA_DIR) + "/xml/" + name;
}

StderrCapture::StderrCapture() {
  std::string pattern = (fs::temp_directory_path() / "ondrel-stderr-XXXXXX").string();
  int const fd = ::mkstemp(pattern.data());
  mPath = pattern;
  // Flushed before the switch, so text buffered earlier goes to the old target and not into the
  // capture.
  std::fflush(stderr);
  mSaved = ::dup(2);
  ::dup2(fd, 2);
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  finish();
}

std::string StderrCapture::finish() {
  // After an explicit finish() the destructor calls this again; that call gives an empty string
  // and leaves descriptor 2 alone.
  if (mDone)
    return {};
  mDone = true;
  std::fflush(stderr);
  ::dup2(mSaved, 2);
  ::close(mSaved);
  std::string text = ReadFile(mPath);
  ::unlink(mPath.c_str());
  return text;
}

std::vector<Line> XMLLines(RecordingLogger const& logger) {
  std::vector<Line> lines;
  for (auto const& line : logger.Lines()) {
    EXPECT_EQ(line.className, "XMLParser") << line.text;
    EXPECT_EQ(line.context, "") << line.text;
    lines.push_back({line.level, line.text});
  }
  return lines;
}

}  // namespace ondrel::testing::xml
