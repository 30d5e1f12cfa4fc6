// TempFolder — a fresh folder of the test's own from mkdtemp below the system's temporary folder
// ($TMPDIR, else /tmp), removed with everything below it when the object goes (symbolic links
// removed, never followed; folders a test made unreadable or read-only opened up first). Small
// fixtures are written inside it. The constructor throws when no folder can be made, which fails
// the test that wanted it.
#pragma once

#include <string>
#include <vector>

namespace ondrel::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(TempFolder const&) = delete;
  TempFolder& operator=(TempFolder const&) = delete;

  std::string const& path() const { return mPath; }
  // path() + "/" + relative.
  std::string at(std::string const& relative) const;
  std::string operator/(std::string const& relative) const { return at(relative); }
  // Writes `content` to `relative`, creating missing folders; returns the full path.
  std::string write(std::string const& relative, std::string const& content = "x") const;
  // Creates the folder `relative` and its parents; returns the full path.
  std::string folder(std::string const& relative) const;
  // The names directly inside the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string mPath;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(std::string const& path);

}  // namespace ondrel::testing
