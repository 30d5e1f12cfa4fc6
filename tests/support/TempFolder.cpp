/*
 * Creates a uniquely named folder, resolves relative names against it for fixtures, and clears it
 * away in the destructor.
 */
#include "tests/support/TempFolder.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ondrel::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  // mkdtemp replaces the six X characters in place, so it needs a writable string.
  std::string pattern = (fs::temp_directory_path() / "ondrel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  mPath = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overloads keep failures from throwing out of the destructor.
  std::error_code ignored;
  fs::permissions(mPath, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(mPath, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, so the second test keeps a link's target from having its
    // permissions changed. A folder is opened up here before the increment descends into it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(mPath, ignored);
}

std::string TempFolder::at(std::string const& relative) const {
  return mPath + "/" + relative;
}

std::string TempFolder::write(std::string const& relative, std::string const& content) const {
  fs::path const full = at(relative);
  fs::create_directories(full.parent_path());
  // The stream closes on return, so the caller finds the content flushed.
  std::ofstream out(full, std::ios::binary);
  out << content;
  return full.string();
}

std::string TempFolder::folder(std::string const& relative) const {
  fs::create_directories(at(relative));
  return at(relative);
}

std::vector<std::string> TempFolder::entries() const {
  std::vector<std::string> names;
  for (auto const& entry : fs::directory_iterator(mPath)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty file sets failbit on text, yet str() still returns "".
  text << in.rdbuf();
  return text.str();
}

}  // namespace ondrel::testing
