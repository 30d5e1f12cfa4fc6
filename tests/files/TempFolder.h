// TempFolder — a fresh folder from mkdtemp, removed with everything below it at the end of the
// test (symbolic links removed, never followed). Helpers write small fixtures inside it.
#pragma once

#include <string>

namespace ondrel::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(TempFolder const&) = delete;
  TempFolder& operator=(TempFolder const&) = delete;

  const std::string& path() const { return mPath; }
  // path() + "/" + relative.
  std::string at(const std::string& relative) const;
  // Writes `content` to `relative`, creating missing folders; returns the full path.
  std::string write(const std::string& relative, const std::string& content = "x") const;
  // Creates the folder `relative` and its parents; returns the full path.
  std::string folder(const std::string& relative) const;

 private:
  std::string mPath;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

}  // namespace ondrel::testing
