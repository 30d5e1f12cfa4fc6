/*
 * Makes one fresh directory per object with mkdtemp and puts fixtures below it; write() and
 * folder() both build their full paths through at(), and the destructor deletes the whole tree.
 */
#include "tests/files/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ondrel::testing {

TempFolder::TempFolder() {
  // mkdtemp replaces the X characters in place, so it needs this writable string; `made` points
  // into it and is copied to mPath before it goes away.
  std::string pattern = (std::filesystem::temp_directory_path() / "ondrel-files-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  mPath = made;
}

TempFolder::~TempFolder() {
  if (mPath.empty())
    return;
  // Errors land in `ignored` instead of being thrown from the destructor. Owner rights are added
  // back first, because a test may have dropped them and the folder's entries can't be deleted
  // without them.
  std::error_code ignored;
  std::filesystem::permissions(mPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(mPath, ignored);
}

std::string TempFolder::at(const std::string& relative) const {
  return mPath + "/" + relative;
}

std::string TempFolder::write(const std::string& relative, const std::string& content) const {
  std::filesystem::path const full = at(relative);
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary);
  out << content;
  return full.string();
}

std::string TempFolder::folder(const std::string& relative) const {
  std::filesystem::create_directories(at(relative));
  return at(relative);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ondrel::testing
