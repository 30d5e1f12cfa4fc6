// Path texts and single-path questions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/TempFolder.h"
#include "utils/FileUtils.h"

using ArvoUtils::FileUtils;
using ondrel::testing::TempFolder;

namespace {

// Checks FileUtils helpers that take one path: joining, splitting, trimming, standardizing and
// resolving it, and asking whether it exists, is a folder, is empty or how large it is. Most tests
// walk a table of rows and stream the path into the failure text, so a failing row names itself.
// The first tests work on path texts alone; the last ones build a TempFolder with files, folders
// and links. Tests whose result depends on HOME share a fixture that replaces it and puts it back,
// because the environment belongs to the whole process.
struct AppendCase {
  const char* path;
  const char* component;
  bool result;
  const char* expected;
};

// The path keeps its own trailing slashes, the component loses its leading ones, and a slash is
// added where the path has none: "a//" and "//b/" give "a//b/", while "a" and "///" give "a/". An
// empty path or component is refused and leaves the path as it was.
TEST(FileUtilsPaths, AppendPathJoinsWithOneSeparator) {
  AppendCase const cases[] = {
      {"a", "/b", true, "a/b"},       {"a/", "b", true, "a/b"},   {"a", "///", true, "a/"},
      {"/a", "/b/c", true, "/a/b/c"}, {"/", "etc", true, "/etc"}, {"a//", "//b/", true, "a//b/"},
      {"", "b", false, ""},           {"a", "", false, "a"},
  };
  for (auto const& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(FileUtils::AppendPath(path, c.component, nullptr), c.result)
        << c.path << " + " << c.component;
    EXPECT_EQ(path, c.expected) << c.path << " + " << c.component;
  }
}

TEST(FileUtilsPaths, GetFileNameFromPathTakesTextAfterLastSlash) {
  struct Case {
    const char* path;
    const char* expected;
  } const cases[] = {
      {"dir/file.txt", "file.txt"},
      {"/a/b/c", "c"},
      {"/a/b/", ""},
      {"/", ""},
      {"file.txt", "kept"},  // no separator: name left as it was
      {"", "kept"},
  };
  for (auto const& c : cases) {
    std::string name = "kept";
    EXPECT_TRUE(FileUtils::GetFileNameFromPath(c.path, name, nullptr)) << c.path;
    EXPECT_EQ(name, c.expected) << c.path;
  }
}

// Even the root is stripped, so "/" becomes an empty text and still counts as success. Only the
// empty input returns false.
TEST(FileUtilsPaths, RemoveSeparatorAtEndStripsEveryTrailingSlash) {
  struct Case {
    const char* path;
    bool result;
    const char* expected;
  } const cases[] = {
      {"/a/b///", true, "/a/b"}, {"a//", true, "a"}, {"/", true, ""},
      {"a/b", true, "a/b"},      {"", false, ""},
  };
  for (auto const& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(FileUtils::RemoveSeparatorAtEnd(path), c.result) << c.path;
    EXPECT_EQ(path, c.expected) << c.path;
  }
}

// As with dirname, a trailing slash does not count as a level: "/a/b/" gives "/a". A name without
// a slash gives ".", and the root is its own parent.
TEST(FileUtilsPaths, GetParentDirectoryIsPosixDirname) {
  struct Case {
    const char* path;
    const char* expected;
  } const cases[] = {
      {"/a/b", "/a"}, {"/a/b/", "/a"}, {"a", "."}, {"/", "/"}, {"a/b", "a"}, {"/a", "/"},
  };
  for (auto const& c : cases) {
    std::string path = c.path;
    EXPECT_TRUE(FileUtils::GetParentDirectory(path)) << c.path;
    EXPECT_EQ(path, c.expected) << c.path;
  }
  // Here the helper differs from dirname, which gives "." for an empty text.
  std::string empty;
  EXPECT_FALSE(FileUtils::GetParentDirectory(empty));
  EXPECT_EQ(empty, "");
}

class FileUtilsPathsWithHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text behind getenv may change or vanish with the next setenv, so it is copied before
    // HOME is replaced.
    char const* old = std::getenv("HOME");
    mHadHome = old != nullptr;
    if (mHadHome)
      mOldHome = old;
    setenv("HOME", "/home/tester", 1);
  }
  void TearDown() override {
    if (mHadHome) {
      setenv("HOME", mOldHome.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  // Tells an unset HOME from an empty one, so that TearDown removes the variable instead of
  // leaving it set to an empty text.
  bool mHadHome = false;
  std::string mOldHome;
};

// At the root a ".." is dropped, so "/a/../../b" becomes "/b". The home folder replaces a "~" that
// stands alone or before a slash; "~other/x" stays as it is.
TEST_F(FileUtilsPathsWithHome, ConvertPathToOSPathStandardizes) {
  struct Case {
    const char* path;
    const char* expected;
  } const cases[] = {
      {"C:\\dir\\sub\\", "C:/dir/sub"},
      {"\\a\\.\\b\\..\\c", "/a/c"},
      {"/a//b/./c/", "/a/b/c"},
      {"/a/../../b", "/b"},
      {"/..", "/"},
      {"rel/../x", "rel/../x"},  // ".." stays in a relative path
      {"./a", "a"},
      {"~", "/home/tester"},
      {"~/Documents//x", "/home/tester/Documents/x"},
      {"~other/x", "~other/x"},
      {"/", "/"},
      {"", ""},
  };
  for (auto const& c : cases) {
    std::string path = c.path;
    EXPECT_TRUE(FileUtils::ConvertPathToOSPath(path)) << c.path;
    EXPECT_EQ(path, c.expected) << c.path;
  }
}

TEST_F(FileUtilsPathsWithHome, BackslashesGiveTheSameResultAsSlashes) {
  std::string backslashed = "~\\a\\\\b\\.\\c\\";
  std::string slashed = "~/a//b/./c/";
  FileUtils::ConvertPathToOSPath(backslashed);
  FileUtils::ConvertPathToOSPath(slashed);
  EXPECT_EQ(backslashed, slashed);
  EXPECT_EQ(slashed, "/home/tester/a/b/c");
}

TEST(FileUtilsPaths, GetAbsoluteFilePathResolvesLinksAndDots) {
  TempFolder temp;
  // The temporary folder may itself lie below a link, so the expected text is built from its
  // resolved path.
  std::string realTemp;
  ASSERT_TRUE(FileUtils::getAbsoluteFilePath(temp.path(), realTemp));
  temp.write("real/file", "x");
  ASSERT_EQ(symlink("real", temp.at("link").c_str()), 0);

  std::string absolute;
  // The ".." is taken after the link is followed: "link" leads to "real", whose parent is the
  // temporary folder again.
  EXPECT_TRUE(FileUtils::getAbsoluteFilePath(temp.at("link/./../real/file"), absolute));
  EXPECT_EQ(absolute, realTemp + "/real/file");

  // A path that cannot be resolved is handed back unchanged. The variable still holds the earlier
  // result, so the comparison also proves that it was written.
  std::string const missing = temp.at("missing/../file");
  EXPECT_FALSE(FileUtils::getAbsoluteFilePath(missing, absolute));
  EXPECT_EQ(absolute, missing);
}

TEST(FileUtilsPaths, PathExistsFollowsLinksAndTellsFolders) {
  TempFolder temp;
  std::string const file = temp.write("file");
  std::string const dir = temp.folder("dir");
  ASSERT_EQ(symlink("dir", temp.at("dirlink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", temp.at("dangling").c_str()), 0);

  struct Case {
    std::string path;
    bool exists;
    bool isDirectory;
  } const cases[] = {
      {file, true, false},
      {dir, true, true},
      {temp.at("dirlink"), true, true},
      {temp.at("dangling"), false, false},
      {temp.at("missing"), false, false},
      {"", false, false},
  };
  for (auto const& c : cases) {
    bool isDirectory = !c.isDirectory;  // must be overwritten either way
    EXPECT_EQ(FileUtils::PathExists(c.path, isDirectory, nullptr), c.exists) << c.path;
    EXPECT_EQ(isDirectory, c.isDirectory) << c.path;
    EXPECT_EQ(FileUtils::PathExists(c.path, nullptr), c.exists) << c.path;
  }
}

TEST(FileUtilsPaths, IsDirectoryEmptyIgnoresOnlyALoneDsStore) {
  TempFolder temp;
  temp.folder("empty");
  temp.write("store/.DS_Store");
  temp.write("storeAndMore/.DS_Store");
  temp.write("storeAndMore/.hidden");
  temp.folder("subfolder/inner");
  std::string const file = temp.write("file");

  EXPECT_TRUE(FileUtils::isDirectoryEmpty(temp.at("empty")));
  EXPECT_TRUE(FileUtils::isDirectoryEmpty(temp.at("store")));
  // Any other entry beside .DS_Store makes the folder count as filled, hidden ones included.
  EXPECT_FALSE(FileUtils::isDirectoryEmpty(temp.at("storeAndMore")));
  EXPECT_FALSE(FileUtils::isDirectoryEmpty(temp.at("subfolder")));
  // False also covers paths that are no readable folder, so it does not prove that there is
  // something inside.
  EXPECT_FALSE(FileUtils::isDirectoryEmpty(file));
  EXPECT_FALSE(FileUtils::isDirectoryEmpty(temp.at("missing")));
  EXPECT_FALSE(FileUtils::isDirectoryEmpty(""));
}

TEST(FileUtilsPaths, GetFileSizeReportsBytesOrZero) {
  TempFolder temp;
  std::string const file = temp.write("ten", "0123456789");
  ASSERT_EQ(symlink("ten", temp.at("link").c_str()), 0);

  unsigned long long size = 99;
  EXPECT_TRUE(FileUtils::GetFileSize(file, size));
  EXPECT_EQ(size, 10u);
  size = 99;
  // The size is that of the target: the link's own size would be 3, the length of "ten".
  EXPECT_TRUE(FileUtils::GetFileSize(temp.at("link"), size));
  EXPECT_EQ(size, 10u);
  size = 99;
  EXPECT_FALSE(FileUtils::GetFileSize(temp.at("missing"), size));
  EXPECT_EQ(size, 0u);
}

}  // namespace
