// A folder swapped for a link the moment it is made. This program's own mkdir and mkdirat stand
// in for the C library's: when a test names a target, the new folder is moved aside at once and
// a link to the target put in its place, as another process could do between the creation and
// whatever follows it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "tests/support/TempFolder.h"
#include "utils/FileUtils.h"

namespace {

std::atomic<const char*> gSwapTarget{nullptr};

int MakeAndSwap(int folder, const char* path, mode_t mode) {
  int const made = static_cast<int>(syscall(SYS_mkdirat, folder, path, mode));
  const char* const target = gSwapTarget.load();
  if (made == 0 && target != nullptr) {
    std::string const aside = std::string(path) + ".aside";
    if (renameat(folder, path, folder, aside.c_str()) != 0 || symlinkat(target, folder, path) != 0)
      abort();
  }
  return made;
}

}  // namespace

extern "C" int mkdirat(int folder, const char* path, mode_t mode) {
  return MakeAndSwap(folder, path, mode);
}

extern "C" int mkdir(const char* path, mode_t mode) {
  return MakeAndSwap(AT_FDCWD, path, mode);
}

namespace {

using ArvoUtils::FileUtils;
using ondrel::testing::ReadFile;
using ondrel::testing::TempFolder;

TEST(FileUtilsCreateDirectory, WhatTakesTheNewFoldersPlaceIsNotChanged) {
  TempFolder temp;
  std::string const target = temp.write("target", "root's");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  gSwapTarget = target.c_str();
  bool const made = FileUtils::CreateDirectoryAtPath(temp.at("new"), true, nullptr);
  gSwapTarget = nullptr;
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(target), "root's");
  EXPECT_FALSE(made) << "the folder it made is not there any more";
}

}  // namespace
