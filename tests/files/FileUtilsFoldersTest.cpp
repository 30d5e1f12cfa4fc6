// The table of well-known folders, with every XDG setting pointed into a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/files/ScopedEnv.h"
#include "tests/files/TempFolder.h"
#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"

using ArvoUtils::FileUtils;
using ondrel::testing::ScopedEnv;
using ondrel::testing::TempFolder;

namespace {

// stat follows symbolic links, so a link to a folder counts. A path that doesn't exist gives
// false.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Returns the permission bits including set-ID and sticky bits, or 0 when the path can't be read,
// which no expected mode here equals.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Folds the result and the output path into one string. On success it is the path. On failure it
// is "false:" plus whatever the path holds, so "false:unchanged" proves both that the lookup
// failed and that it did not touch the caller's string.
std::string Lookup(int type, bool* result = nullptr) {
  std::string path = "unchanged";
  bool const ok =
      FileUtils::GetDirectoryPath(static_cast<FileUtils::PathType>(type), path, nullptr);
  if (result)
    *result = ok;
  return ok ? path : "false:" + path;
}

// The system folders and the home exist, while the data, config and state homes are just named, so
// tests can see whether a lookup creates them. Names with spaces check that paths are not split.
class FileUtilsFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    mSystemData = mTemp.folder("system data");
    mSystemConfig = mTemp.folder("system config");
    mHome = mTemp.folder("home");
    mEnv.set("HOME", mHome);
    // The relative entry and the empty one between the colons must be skipped. mSystemData is then
    // the first usable folder and wins over /usr/share behind it.
    mEnv.set("XDG_DATA_DIRS", "relative/ignored::" + mSystemData + ":/usr/share");
    mEnv.set("XDG_CONFIG_DIRS", mSystemConfig);
    mEnv.set("XDG_DATA_HOME", mTemp.at("data home"));
    mEnv.set("XDG_CONFIG_HOME", mTemp.at("config home"));
    mEnv.set("XDG_STATE_HOME", mTemp.at("state/home"));
  }

  // The environment guard is declared after the folder, so it is destroyed before the folder its
  // values point into.
  TempFolder mTemp;
  ScopedEnv mEnv;
  std::string mSystemData, mSystemConfig, mHome;
};

TEST_F(FileUtilsFolders, NumbersWithoutFolderFailAndKeepPath) {
  // Holds gaps inside the numbering as well as values below and above it, so an unknown number
  // must be refused and not used as an index.
  for (int type : {-1, 1, 4, 5, 6, 7, 8, 11, 14, 33, 1000}) {
    bool ok = true;
    EXPECT_EQ(Lookup(type, &ok), "false:unchanged") << type;
  }
}

TEST_F(FileUtilsFolders, LocalAndProcessUserRows) {
  // Each row is a base folder plus fixed names. Type 21 gives mSystemData + "/Corvane/Arvo"
  // although that subfolder was not created: the base has to exist, the rest is simply appended.
  struct Case {
    int type;
    std::string expected;
  } const cases[] = {
      {2, mSystemData},
      {3, mSystemData},
      {31, mSystemConfig},
      {9, mHome},
      {15, "/tmp"},
      {18, mSystemData + "/Corvane"},
      {21, mSystemData + "/Corvane/Arvo"},
      {25, mSystemData + "/Corvane/Arvo/Wendix"},
      {27, mSystemData + "/Corvane/Brannic/TulloRefs"},
      {28, mSystemData + "/Corvane/PeskRefs"},
      {29, mSystemData + "/Corvane/Orvik"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(Lookup(c.type), c.expected) << c.type;
}

TEST_F(FileUtilsFolders, FixedSystemFoldersAnswerByTheirExistence) {
  struct Case {
    int type;
    const char* base;
    const char* names;
  } const cases[] = {
      {0, "/opt", ""},      {24, "/opt", "/Brannic/"},    {30, "/opt", "/Corvane Plenora/"},
      {13, "/var/lib", ""}, {20, "/var/lib", "/Corvane"}, {23, "/var/lib", "/Corvane/Arvo"},
  };
  for (auto const& c : cases) {
    // These bases are fixed and can't be redirected, so the expectation depends on the machine.
    // With /opt present type 24 gives "/opt/Brannic/", including the slash at the end; without it
    // the lookup must fail.
    std::string const expected =
        IsFolder(c.base) ? std::string(c.base) + c.names : std::string("false:unchanged");
    EXPECT_EQ(Lookup(c.type), expected) << c.type;
  }
}

TEST_F(FileUtilsFolders, MissingLocalBaseFailsForItsRows) {
  mEnv.set("XDG_DATA_DIRS", mTemp.at("missing"));
  // This entry exists but is a regular file, so it checks that the base must be a folder and not
  // merely be present.
  mEnv.set("XDG_CONFIG_DIRS", mTemp.write("a file"));
  for (int type : {2, 3, 31, 18, 21, 29})
    EXPECT_EQ(Lookup(type), "false:unchanged") << type;
  EXPECT_FALSE(IsFolder(mTemp.at("missing")));  // local folders are never created
}

TEST_F(FileUtilsFolders, UnsetXdgListsFallBackToSystemDefaults) {
  mEnv.unset("XDG_DATA_DIRS");
  mEnv.unset("XDG_CONFIG_DIRS");
  // The defaults may be absent on a given machine, and then failure is the right answer.
  std::string const data = IsFolder("/usr/local/share") ? "/usr/local/share" : "false:unchanged";
  std::string const config = IsFolder("/etc/xdg") ? "/etc/xdg" : "false:unchanged";
  EXPECT_EQ(Lookup(2), data);
  EXPECT_EQ(Lookup(31), config);
}

// DirectoryPathFor is called directly with a chosen user, because the public lookup would depend
// on who sits at the machine running the tests. The process's own user and no user at all must
// give the same folders.
TEST_F(FileUtilsFolders, ConsoleUserRowsCreateTheDataHome) {
  // Without a seat (or with the process's own user at it) the process's own folders count.
  std::string const dataHome = mTemp.at("data home");
  struct Case {
    int type;
    std::string expected;
  } const cases[] = {
      {12, dataHome},
      {19, dataHome + "/Corvane"},
      {22, dataHome + "/Corvane/Arvo"},
      {26, dataHome + "/Corvane/Arvo/Wendix"},
  };
  for (auto const& c : cases) {
    std::string path;
    ASSERT_TRUE(ondrel::internal::DirectoryPathFor(c.type, path, geteuid())) << c.type;
    EXPECT_EQ(path, c.expected) << c.type;
    // The path is emptied so that the second call can't pass with the first one's result.
    path.clear();
    ASSERT_TRUE(ondrel::internal::DirectoryPathFor(c.type, path, std::nullopt)) << c.type;
    EXPECT_EQ(path, c.expected) << c.type;
  }
  EXPECT_TRUE(IsFolder(dataHome));
  // The data home did not exist before, so the lookup created it, accessible to its owner alone.
  EXPECT_EQ(ModeOf(dataHome), 0700u);
}

TEST_F(FileUtilsFolders, DocumentsComeFromUserDirsOrDefault) {
  std::string path;
  // No user-dirs.dirs exists yet, so the default below the home folder is used and created.
  ASSERT_TRUE(ondrel::internal::DirectoryPathFor(10, path, std::nullopt));
  EXPECT_EQ(path, mHome + "/Documents");
  EXPECT_TRUE(IsFolder(mHome + "/Documents"));

  // The file lies in the folder named by XDG_CONFIG_HOME. The comment and the desktop entry must
  // be passed over, and $HOME is replaced, giving mHome + "/My Files". The entry takes effect on
  // the next lookup, although the default folder exists by now.
  mTemp.write("config home/user-dirs.dirs",
              "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/My Files\"\n");
  ASSERT_TRUE(ondrel::internal::DirectoryPathFor(10, path, std::nullopt));
  EXPECT_EQ(path, mHome + "/My Files");
  EXPECT_TRUE(IsFolder(path));
}

TEST_F(FileUtilsFolders, LogFolderIsCreatedWithParents) {
  // Neither "state" nor "home" below it exists, so the lookup has to create the parent as well.
  std::string const logs = mTemp.at("state/home");
  ASSERT_FALSE(IsFolder(logs));
  EXPECT_EQ(Lookup(32), logs);
  EXPECT_TRUE(IsFolder(logs));
  EXPECT_EQ(ModeOf(logs), 0700u);
  EXPECT_EQ(Lookup(32), logs);  // existing folder is fine

  // The parent is a regular file here, so the folder can't be created. The lookup must report that
  // and leave the path alone.
  mEnv.set("XDG_STATE_HOME", mTemp.write("blocker") + "/logs");
  EXPECT_EQ(Lookup(32), "false:unchanged");
}

TEST_F(FileUtilsFolders, LogFolderDefaultsBelowHome) {
  // Without the setting the folder is .local/state below HOME, and it is again created with its
  // parents.
  mEnv.unset("XDG_STATE_HOME");
  EXPECT_EQ(Lookup(32), mHome + "/.local/state");
  EXPECT_TRUE(IsFolder(mHome + "/.local/state"));
}

TEST(FileUtilsFoldersRunningApplication, PlainExecutableAndItsFolder) {
  std::string executable;
  // The link /proc/self/exe leads to the running program, which gives an expectation that does not
  // depend on the code under test for finding it.
  ASSERT_TRUE(FileUtils::getAbsoluteFilePath("/proc/self/exe", executable));
  std::string application, folder;
  ASSERT_TRUE(FileUtils::GetDirectoryPath(FileUtils::kRunningApplication, application, nullptr));
  ASSERT_TRUE(FileUtils::GetDirectoryPath(FileUtils::kRunningApplicationFolder, folder, nullptr));
  EXPECT_EQ(application, executable);
  // The folder is all before the last slash, without a slash at the end.
  EXPECT_EQ(folder, executable.substr(0, executable.rfind('/')));
}

TEST(FileUtilsFoldersRunningApplication, ExecutableInsideABundleGivesTheBundle) {
  TempFolder temp;
  std::string const executable = temp.write("Tool.app/Contents/MacOS/tool");
  // The path looks like a bundle, but without Contents/Info.plist it is treated as a plain
  // executable. Adding that file is the sole change before the next check.
  EXPECT_EQ(ondrel::internal::ApplicationOfExecutable(executable), executable);  // no Info.plist
  temp.write("Tool.app/Contents/Info.plist", "<plist/>");
  EXPECT_EQ(ondrel::internal::ApplicationOfExecutable(executable), temp.at("Tool.app"));
  // An Info.plist alone is not enough: this path has neither the .app ending nor the MacOS folder,
  // so the executable itself is returned.
  std::string const elsewhere = temp.write("Other/Contents/Linux/tool");
  temp.write("Other/Contents/Info.plist", "<plist/>");
  EXPECT_EQ(ondrel::internal::ApplicationOfExecutable(elsewhere), elsewhere);
}

TEST(FileUtilsFoldersUserDirs, ParsesTheUserDirsFormat) {
  // A null expectation means that the text holds no usable entry. The home folder passed in is
  // "/h", so "$HOME/Docs" becomes "/h/Docs".
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  } const cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/h/Docs"},
      {"  XDG_DOCUMENTS_DIR = \"/srv/docs\"", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"", "/h"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/with \\\"quote\\\"\"", "/h/with \"quote\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"", "/h/b"},
      {"# XDG_DOCUMENTS_DIR=\"$HOME/commented\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"relative/path\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated", std::nullopt},
      {"XDG_DOCUMENTS_DIRS=\"$HOME/other key\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=$HOME/unquoted", std::nullopt},
      {"", std::nullopt},
  };
  // The rows fix these rules: spaces around key and equals sign are allowed, the value needs both
  // quotes, a backslash escapes a quote, and the last matching line wins. After $HOME a slash or
  // the end must follow, so $HOMEWORK is refused. Other values must be absolute, and the key must
  // match completely, so XDG_DOCUMENTS_DIRS is ignored.
  for (auto const& c : cases) {
    EXPECT_EQ(ondrel::internal::UserDirFromConfig(c.text, "XDG_DOCUMENTS_DIR", "/h"), c.expected)
        << c.text;
  }
}

TEST(FileUtilsFoldersConsoleUser, EffectiveUserIsSwitchedAndRestored) {
  // A process without root rights can't take on another user's identity, so the test is skipped
  // instead of failing.
  if (geteuid() != 0)
    GTEST_SKIP() << "switching the effective user needs root";
  uid_t const nobody = 65534;
  TempFolder temp;
  // The folder belongs to root; it is opened to everyone so that the switched user can create
  // something in it.
  ASSERT_EQ(chmod(temp.path().c_str(), 0777), 0);
  // Both results are tried, because the old user must be restored after a failed lookup just as
  // after a successful one.
  for (bool lookupResult : {true, false}) {
    uid_t inside = 0;
    bool sawSwitch = false;
    bool const result = ondrel::internal::WithEffectiveUser(nobody, [&](bool asThatUser) {
      inside = geteuid();
      sawSwitch = asThatUser;
      // The folder is made while the switch is in effect, so its owner, checked below, shows that
      // the file system saw the other user too.
      mkdir(temp.at(lookupResult ? "made-ok" : "made-failing").c_str(), 0700);
      return lookupResult;
    });
    EXPECT_EQ(result, lookupResult);
    EXPECT_TRUE(sawSwitch);
    EXPECT_EQ(inside, nobody);
    EXPECT_EQ(geteuid(), 0u);
  }
  struct stat info {};
  ASSERT_EQ(stat(temp.at("made-ok").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody);
}

// With another user at the seat, the XDG settings and HOME of this process say nothing about that
// user's folders, so the path must be built from the home folder registered for that user.
TEST_F(FileUtilsFolders, AnotherConsoleUserDoesNotGetTheProcessEnvironment) {
  if (geteuid() != 0)
    GTEST_SKIP() << "another user's folders are reached only as root";
  uid_t const nobody = 65534;
  std::string const nobodyHome = ondrel::internal::HomeFolderOfUser(nobody);
  std::string path = "unchanged";
  bool const ok = ondrel::internal::DirectoryPathFor(12, path, nobody);
  EXPECT_EQ(geteuid(), 0u);
  // Whether this user has a usable home differs between machines, so both outcomes are accepted.
  // Success must give the default below that home, and failure must keep the path.
  if (ok) {
    EXPECT_EQ(path, nobodyHome + "/.local/share");
  } else {
    EXPECT_EQ(path, "unchanged");
  }
  // Whatever the outcome, the process's own XDG_DATA_HOME must be neither used nor created.
  EXPECT_FALSE(IsFolder(mTemp.at("data home")));
}

}  // namespace

#ifdef ONDREL_HAVE_SD_LOGIN
#include <systemd/sd-login.h>

TEST(FileUtilsFoldersConsoleUser, SeatQueryIsLoadedFromLibsystemdAndAgreesWithIt) {
  // The function is looked up at run time, and without it the comparison below would not exercise
  // the loaded query.
  ASSERT_NE(ondrel::internal::LoadedSeatGetActive(), nullptr);
  uid_t uid = 0;
  char* session = nullptr;
  std::optional<uid_t> direct;
  // A negative result covers errors and a seat without an active session. direct then stays empty,
  // and ConsoleUserId must be empty as well.
  if (sd_seat_get_active("seat0", &session, &uid) >= 0) {
    // libsystemd allocates the session name and leaves it to the caller to free. Just the user ID
    // is needed here.
    std::free(session);
    direct = uid;
  }
  EXPECT_EQ(ondrel::internal::ConsoleUserId(), direct);
}
#endif
