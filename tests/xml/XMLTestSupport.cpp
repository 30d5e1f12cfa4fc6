/*
 * Gives tests a scratch folder, raw file bytes, captured stderr and comparable log lines. The
 * folder and the capture get unique names on construction and clean up in their destructors;
 * finish() ends a capture early and hands over its text.
 */
#include "tests/xml/XMLTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ondrel::testing::xml {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "ondrel-xml-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so pattern then holds the folder's real name.
  char* made = ::mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  mPath = pattern;
}

TempFolder::~TempFolder() {
  // With an error code, a failed removal does not throw out of the destructor, which would end the
  // process.
  std::error_code ignored;
  fs::remove_all(mPath, ignored);
}

std::string TempFolder::write(std::string const& name, std::string const& bytes) const {
  std::string const path = file(name);
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // The stream flushes and closes on return, so the caller can open the path at once.
  return path;
}

std::vector<std::string> TempFolder::entries() const {
  std::vector<std::string> names;
  for (auto const& entry : fs::directory_iterator(mPath)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string ReadBytes(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string DataFile(std::string const& name) {
  return std::string(ONDREL_TEST_DATA_DIR) + "/xml/" + name;
}

StderrCapture::StderrCapture() {
  std::string pattern = (fs::temp_directory_path() / "ondrel-stderr-XXXXXX").string();
  int const fd = ::mkstemp(pattern.data());
  mPath = pattern;
  std::fflush(stderr);
  mSaved = ::dup(2);
  ::dup2(fd, 2);
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  finish();
}

std::string StderrCapture::finish() {
  if (mDone)
    return {};
  mDone = true;
  // Text still buffered belongs to the capture, so it must reach the file before descriptor 2 is
  // restored.
  std::fflush(stderr);
  ::dup2(mSaved, 2);
  ::close(mSaved);
  std::string text = ReadBytes(mPath);
  ::unlink(mPath.c_str());
  return text;
}

std::vector<Line> XMLLines(RecordingLogger const& logger) {
  std::vector<Line> lines;
  for (auto const& line : logger.Lines()) {
    // A mismatch fails the test, but the line is still returned.
    EXPECT_EQ(line.className, "XMLParser") << line.text;
    EXPECT_EQ(line.context, "") << line.text;
    lines.push_back({line.level, line.text});
  }
  return lines;
}

}  // namespace ondrel::testing::xml
