// The table of well-known folders, with every XDG setting pointed into a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <new>

#include "tests/support/ChildLimits.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/utils/files/StandInUser.h"
#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"

using ArvoUtils::FileUtils;
using ondrel::testing::ScopedEnv;
using ondrel::testing::TempFolder;
using ondrel::testing::UnusedUserId;

namespace {

// Looks up well-known folders by number and checks the path, and where it matters the existence,
// mode and owner of what the lookup creates. FileUtilsFolders points HOME and the XDG variables
// into a temporary folder, and ConsoleUserFolders adds a second user with a home of their own,
// which needs root. Lookup goes through the public call, while DirectoryPathFor takes the console
// user as an argument, so those results do not depend on who is logged in. A failed lookup has to
// leave the caller's path as it was.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Gives 0 when stat fails, so a folder that is missing cannot pass a check for 0700.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Folds result and path into one string. A failure that leaves the path alone reads
// "false:unchanged", and one that overwrites it shows the new text after "false:". Taking an int
// allows numbers for which there is no folder, such as -1 or 1000.
std::string Lookup(int type, bool* result = nullptr) {
  std::string path = "unchanged";
  bool const ok =
      FileUtils::GetDirectoryPath(static_cast<FileUtils::PathType>(type), path, nullptr);
  if (result)
    *result = ok;
  return ok ? path : "false:" + path;
}

class FileUtilsFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    mSystemData = mTemp.folder("system data");
    mSystemConfig = mTemp.folder("system config");
    mHome = mTemp.folder("home");
    mEnv.set("HOME", mHome);
    // The relative entry and the empty one between the colons must be skipped, which makes the
    // folder "system data" the first usable entry. /usr/share behind it shows that the first match
    // wins.
    mEnv.set("XDG_DATA_DIRS", "relative/ignored::" + mSystemData + ":/usr/share");
    mEnv.set("XDG_CONFIG_DIRS", mSystemConfig);
    // These three paths are set but not created, unlike the system folders above, so that the
    // tests can see whether a lookup makes them.
    mEnv.set("XDG_DATA_HOME", mTemp.at("data home"));
    mEnv.set("XDG_CONFIG_HOME", mTemp.at("config home"));
    mEnv.set("XDG_STATE_HOME", mTemp.at("state/home"));
  }

  TempFolder mTemp;
  ScopedEnv mEnv;
  std::string mSystemData, mSystemConfig, mHome;
};

TEST_F(FileUtilsFolders, NumbersWithoutFolderFailAndKeepPath) {
  // -1, 33 and 1000 lie outside the numbers 0 to 32 that the other tests look up, and the rest are
  // gaps in between. Each has to fail and not fall through to a neighbouring row.
  for (int type : {-1, 1, 4, 5, 6, 7, 8, 11, 14, 33, 1000}) {
    bool ok = true;
    EXPECT_EQ(Lookup(type, &ok), "false:unchanged") << type;
  }
}

TEST_F(FileUtilsFolders, LocalAndProcessUserRows) {
  // Only the base folder needs to exist. Nothing in the test makes "Corvane" below the system data
  // folder, yet row 18 succeeds with that path.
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
    // The answer depends on the base alone, and the rest is appended unchecked. With /opt present,
    // row 24 gives "/opt/Brannic/", its trailing slash included, even where that subfolder does
    // not exist.
    std::string const expected =
        IsFolder(c.base) ? std::string(c.base) + c.names : std::string("false:unchanged");
    EXPECT_EQ(Lookup(c.type), expected) << c.type;
  }
}

TEST_F(FileUtilsFolders, MissingLocalBaseFailsForItsRows) {
  mEnv.set("XDG_DATA_DIRS", mTemp.at("missing"));
  // An existing path is not enough: the configuration base is a regular file here and has to fail
  // like the missing data base.
  mEnv.set("XDG_CONFIG_DIRS", mTemp.write("a file"));
  // Rows 18, 21 and 29 are built on the data base, so they must fail with it and not return a path
  // below a folder that is not there.
  for (int type : {2, 3, 31, 18, 21, 29})
    EXPECT_EQ(Lookup(type), "false:unchanged") << type;
  EXPECT_FALSE(IsFolder(mTemp.at("missing")));  // local folders are never created
}

TEST_F(FileUtilsFolders, UnsetXdgListsFallBackToSystemDefaults) {
  mEnv.unset("XDG_DATA_DIRS");
  mEnv.unset("XDG_CONFIG_DIRS");
  // The lookup stops at the first default. Where /usr/local/share is absent the row fails, with no
  // move on to /usr/share.
  std::string const data = IsFolder("/usr/local/share") ? "/usr/local/share" : "false:unchanged";
  std::string const config = IsFolder("/etc/xdg") ? "/etc/xdg" : "false:unchanged";
  EXPECT_EQ(Lookup(2), data);
  EXPECT_EQ(Lookup(31), config);
}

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
    // The home "/elsewhere" is a marker. Since the user id equals the process's own, the answer
    // must come from XDG_DATA_HOME, and a path below "/elsewhere" would show that the account was
    // used instead.
    ondrel::internal::UserAccount const self{geteuid(), getegid(), "/elsewhere"};
    ASSERT_TRUE(ondrel::internal::DirectoryPathFor(c.type, path, self)) << c.type;
    EXPECT_EQ(path, c.expected) << c.type;
    path.clear();
    // No console user at all has to give the same answer as the process's own user.
    ASSERT_TRUE(ondrel::internal::DirectoryPathFor(c.type, path, std::nullopt)) << c.type;
    EXPECT_EQ(path, c.expected) << c.type;
  }
  EXPECT_TRUE(IsFolder(dataHome));
  EXPECT_EQ(ModeOf(dataHome), 0700u);
}

TEST_F(FileUtilsFolders, DocumentsComeFromUserDirsOrDefault) {
  std::string path;
  ASSERT_TRUE(ondrel::internal::DirectoryPathFor(10, path, std::nullopt));
  EXPECT_EQ(path, mHome + "/Documents");
  EXPECT_TRUE(IsFolder(mHome + "/Documents"));

  // The second lookup must see this file although the first has already answered, so the result of
  // an earlier call cannot be reused. $HOME in the file stands for the HOME set by the fixture.
  mTemp.write("config home/user-dirs.dirs",
              "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/My Files\"\n");
  ASSERT_TRUE(ondrel::internal::DirectoryPathFor(10, path, std::nullopt));
  EXPECT_EQ(path, mHome + "/My Files");
  EXPECT_TRUE(IsFolder(path));
}

TEST_F(FileUtilsFolders, LogFolderIsCreatedWithParents) {
  std::string const logs = mTemp.at("state/home");
  // Neither "state" nor "state/home" exists yet, so the lookup has to make the parent as well as
  // the folder itself.
  ASSERT_FALSE(IsFolder(logs));
  EXPECT_EQ(Lookup(32), logs);
  EXPECT_TRUE(IsFolder(logs));
  EXPECT_EQ(ModeOf(logs), 0700u);
  EXPECT_EQ(Lookup(32), logs);  // existing folder is fine

  // "blocker" is a regular file, so no folder can be made below it. That failure must reach the
  // caller with the path left alone.
  mEnv.set("XDG_STATE_HOME", mTemp.write("blocker") + "/logs");
  EXPECT_EQ(Lookup(32), "false:unchanged");
}

TEST_F(FileUtilsFolders, LogFolderDefaultsBelowHome) {
  mEnv.unset("XDG_STATE_HOME");
  EXPECT_EQ(Lookup(32), mHome + "/.local/state");
  EXPECT_TRUE(IsFolder(mHome + "/.local/state"));
}

TEST(FileUtilsFoldersRunningApplication, PlainExecutableAndItsFolder) {
  std::string executable;
  // /proc/self/exe is a link to the running binary, which gives an expected value that does not
  // rely on the lookup under test.
  ASSERT_TRUE(FileUtils::getAbsoluteFilePath("/proc/self/exe", executable));
  std::string application, folder;
  ASSERT_TRUE(FileUtils::GetDirectoryPath(FileUtils::kRunningApplication, application, nullptr));
  ASSERT_TRUE(FileUtils::GetDirectoryPath(FileUtils::kRunningApplicationFolder, folder, nullptr));
  EXPECT_EQ(application, executable);
  // Cutting at the last slash turns "/a/b/tool" into "/a/b".
  EXPECT_EQ(folder, executable.substr(0, executable.rfind('/')));
}

TEST(FileUtilsFoldersRunningApplication, ExecutableInsideABundleGivesTheBundle) {
  TempFolder temp;
  std::string const executable = temp.write("Tool.app/Contents/MacOS/tool");
  // The same path is asked for twice, before and after Info.plist appears, so the changed answer
  // can only be due to that file.
  EXPECT_EQ(ondrel::internal::ApplicationOfExecutable(executable), executable);  // no Info.plist
  temp.write("Tool.app/Contents/Info.plist", "<plist/>");
  EXPECT_EQ(ondrel::internal::ApplicationOfExecutable(executable), temp.at("Tool.app"));
  // Info.plist alone does not make a bundle: without the .app name and the MacOS folder the
  // executable itself is the answer.
  std::string const elsewhere = temp.write("Other/Contents/Linux/tool");
  temp.write("Other/Contents/Info.plist", "<plist/>");
  EXPECT_EQ(ondrel::internal::ApplicationOfExecutable(elsewhere), elsewhere);
}

TEST(FileUtilsFoldersUserDirs, ParsesTheUserDirsFormat) {
  // With home "/h", "$HOME/Docs" becomes "/h/Docs", and when the key occurs twice the later line
  // wins. $HOME counts only as a whole path component, so "$HOMEWORK" gives nothing, as do
  // relative, unquoted and unterminated values. Spaces around the key and the equals sign are
  // accepted.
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
  for (auto const& c : cases) {
    EXPECT_EQ(ondrel::internal::UserDirFromConfig(c.text, "XDG_DOCUMENTS_DIR", "/h"), c.expected)
        << c.text;
  }
}

// ---- Another user at the console: a stand-in with an unused id and a scratch home.

class ConsoleUserFolders : public FileUtilsFolders {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests of this fixture can rely on
  // being root. The base SetUp comes before the rest because the process's own XDG settings must
  // be in place for the tests to notice when they leak into the user's lookup.
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "another user's folders are looked up as that user, which needs root";
    FileUtilsFolders::SetUp();
    uid_t const id = UnusedUserId();
    ASSERT_EQ(chmod(mTemp.path().c_str(), 0755), 0);  // the user can reach their home
    mUser = {id, static_cast<gid_t>(id), mTemp.folder("console home")};
    // mUser has to be filled in by now, since giveToUser takes the ids from it.
    giveToUser(mUser.home);
    ASSERT_EQ(chmod(mUser.home.c_str(), 0700), 0);
  }

  void giveToUser(const std::string& path) {
    ASSERT_EQ(lchown(path.c_str(), mUser.uid, mUser.gid), 0) << path;
  }
  // The user's own user-dirs.dirs.
  std::string writeUserDirs(const std::string& text) {
    std::string config = mTemp.write("console home/.config/user-dirs.dirs", text);
    // Files written by the test belong to root, so both the folder and the file are handed over to
    // look like the user's own.
    giveToUser(mUser.home + "/.config");
    giveToUser(config);
    return config;
  }
  // Every lookup also checks that the effective user and group are root's again, whether or not a
  // folder was found, so each test using it covers the way back too.
  std::string lookup(int type) {
    std::string path = "unchanged";
    bool const ok = ondrel::internal::DirectoryPathFor(type, path, mUser);
    EXPECT_EQ(geteuid(), 0u);
    EXPECT_EQ(getegid(), 0u);
    return ok ? path : "false:" + path;
  }
  std::pair<uid_t, gid_t> ownerOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid};
  }

  ondrel::internal::UserAccount mUser;
};

TEST_F(ConsoleUserFolders, RowsLieBelowTheirHomeAndBelongToThem) {
  std::string const data = mUser.home + "/.local/share";
  struct Case {
    int type;
    std::string expected;
  } const cases[] = {
      {10, mUser.home + "/Documents"},
      {12, data},
      {19, data + "/Corvane"},
      {22, data + "/Corvane/Arvo"},
      {26, data + "/Corvane/Arvo/Wendix"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(lookup(c.type), c.expected) << c.type;
  std::pair<uid_t, gid_t> const theirs{mUser.uid, mUser.gid};
  // ".local" is no row of its own, but it is made on the way to the data folder. It too must be
  // private and the user's, or they would own a folder below a parent of root's.
  for (std::string const& made : {mUser.home + "/Documents", mUser.home + "/.local", data}) {
    EXPECT_EQ(ownerOf(made), theirs) << made;
    EXPECT_EQ(ModeOf(made), 0700u) << made;
  }
  // The process's own XDG settings are not the console user's.
  EXPECT_FALSE(IsFolder(mTemp.at("data home")));
}

TEST_F(ConsoleUserFolders, TheirConfigurationCountsOnlyForTheirOwnFolders) {
  // Refused settings do not make the lookup fail; they lead to this default below the user's home.
  std::string const fallback = mUser.home + "/Documents";
  std::string const rootOnly = mTemp.folder("root only");
  // Lies outside the home but belongs to the user, which shows that ownership decides and not the
  // location.
  std::string const theirsOutside = mTemp.folder("theirs outside");
  giveToUser(theirsOutside);
  ASSERT_EQ(symlink("/etc", (mUser.home + "/etc-link").c_str()), 0);
  giveToUser(mUser.home + "/etc-link");
  // The link and the ".." rows start inside the home but end elsewhere, so judging the text of the
  // path would let them through. The console home lies directly in the temporary folder, hence
  // "$HOME/../root only" is the folder that still belongs to root.
  struct Case {
    std::string configured;
    std::string expected;
  } const cases[] = {
      {"$HOME/Papers", mUser.home + "/Papers"},
      {"$HOME", mUser.home},
      {theirsOutside, theirsOutside},
      {"/etc", fallback},
      {"/", fallback},
      {rootOnly, fallback},
      {"$HOME/etc-link", fallback},
      {"$HOME/../root only", fallback},
      {"$HOME/../not theirs to make", fallback},
  };
  for (auto const& c : cases) {
    writeUserDirs("XDG_DOCUMENTS_DIR=\"" + c.configured + "\"\n");
    EXPECT_EQ(lookup(10), c.expected) << c.configured;
  }
  // Papers did not exist before, so its owner shows that it was created under the user's identity
  // and not root's.
  EXPECT_EQ(ownerOf(mUser.home + "/Papers"), std::make_pair(mUser.uid, mUser.gid));
  EXPECT_FALSE(IsFolder(mTemp.at("not theirs to make")));
}

// Run in a child under a time and memory limit: a lookup that waits on the pipe or reads the
// sparse file whole never comes back.
TEST_F(ConsoleUserFolders, HostileConfigurationFilesAreIgnoredAtOnce) {
  // This first write creates the .config folder and hands it over. The loop then replaces just the
  // file in it.
  std::string const config = writeUserDirs("");
  std::string const secret = mTemp.write("secret", "XDG_DOCUMENTS_DIR=\"/etc\"\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<void()> make;
  } const cases[] = {
      {"pipe", [&] { ASSERT_EQ(mkfifo(config.c_str(), 0600), 0); }},
      {"sparse 4 GiB",
       [&] {
         // The first line is valid, so reading only the beginning of the file would give
         // $HOME/Sparse. The expected Documents shows that an oversized file is ignored as a
         // whole.
         mTemp.write("console home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Sparse\"\n");
         std::filesystem::resize_file(config, 4ull << 30);
       }},
      {"link to a file only root reads",
       [&] { ASSERT_EQ(symlink(secret.c_str(), config.c_str()), 0); }},
      {"folder", [&] { ASSERT_EQ(mkdir(config.c_str(), 0700), 0); }},
  };
  for (auto const& c : cases) {
    // unlink removes a file, pipe or link and rmdir a folder. One of the two calls fails on each
    // pass, which is why their results are not checked.
    unlink(config.c_str());
    rmdir(config.c_str());
    c.make();
    giveToUser(config);
    // The child exits with 0 only if the default folder came back and the effective user is root
    // again. If the lookup hangs or runs out of memory, the child ends differently and the test
    // process goes on.
    EXPECT_EXIT(
        {
          ondrel::testing::LimitThisProcess(512u << 20, 20);
          _exit(lookup(10) == mUser.home + "/Documents" && geteuid() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST_F(ConsoleUserFolders, AHomeWithoutAnAccountEntryHasNoFolders) {
  // An empty home must fail outright. Continuing would build "/.local/share" at the root of the
  // file system or fall back to the process's own data folder.
  mUser.home.clear();
  EXPECT_EQ(lookup(12), "false:unchanged");
  EXPECT_EQ(lookup(19), "false:unchanged");
}

TEST(FileUtilsFoldersConsoleUser, TheThreadRunsAsTheUserAndComesBack) {
  if (geteuid() != 0)
    GTEST_SKIP() << "switching to another user needs root";
  ondrel::internal::UserAccount const user{UnusedUserId(), UnusedUserId(), "/"};
  // With a size of 0 getgroups only reports the number of groups, and the call after it fills a
  // vector of that size.
  std::vector<gid_t> groupsBefore(static_cast<size_t>(getgroups(0, nullptr)));
  ASSERT_EQ(getgroups(static_cast<int>(groupsBefore.size()), groupsBefore.data()),
            static_cast<int>(groupsBefore.size()));
  // Both values are tried to show that the callback's result is passed on and not replaced by the
  // success of the switch.
  for (bool lookupResult : {true, false}) {
    uid_t insideUid = 0;
    gid_t insideGid = 0;
    std::vector<gid_t> insideGroups(8);
    bool sawSwitch = false;
    bool const result = ondrel::internal::AsUserOnThisThread(user, [&](bool asThatUser) {
      sawSwitch = asThatUser;
      insideUid = geteuid();
      insideGid = getegid();
      insideGroups.resize(static_cast<size_t>(getgroups(8, insideGroups.data())));
      return lookupResult;
    });
    EXPECT_EQ(result, lookupResult);
    EXPECT_TRUE(sawSwitch);
    EXPECT_EQ(insideUid, user.uid);
    EXPECT_EQ(insideGid, user.gid);
    // The user's group must be the only one left. Any of root's supplementary groups still present
    // would open files to the lookup that the user cannot reach.
    EXPECT_EQ(insideGroups, std::vector<gid_t>{user.gid});
    EXPECT_EQ(geteuid(), 0u);
    EXPECT_EQ(getegid(), 0u);
  }
  // A lookup that throws still gives the identity back.
  EXPECT_THROW(
      ondrel::internal::AsUserOnThisThread(user, [](bool) -> bool { throw std::bad_alloc(); }),
      std::bad_alloc);
  // The exception leaves the callback before any return, so the identity has to be restored during
  // unwinding too.
  EXPECT_EQ(geteuid(), 0u);
  // Sized like the first list, so the call fails if the process now has more groups than before,
  // and a smaller number fails the comparison of counts.
  std::vector<gid_t> groupsAfter(groupsBefore.size());
  EXPECT_EQ(getgroups(static_cast<int>(groupsAfter.size()), groupsAfter.data()),
            static_cast<int>(groupsAfter.size()));
  EXPECT_EQ(groupsAfter, groupsBefore);
}

TEST_F(FileUtilsFolders, AnotherConsoleUserDoesNotGetTheProcessEnvironment) {
  if (geteuid() != 0)
    GTEST_SKIP() << "another user's folders are reached only as root";
  uid_t const nobody = 65534;
  auto const account = ondrel::internal::AccountOfUser(nobody);
  if (!account)
    GTEST_SKIP() << "no account for nobody";
  std::string path = "unchanged";
  bool const ok = ondrel::internal::DirectoryPathFor(12, path, account);
  EXPECT_EQ(geteuid(), 0u);
  // Whether this account has a usable home depends on the machine, so both outcomes are accepted.
  // Success must give the path below the account's own home, and failure must leave the path
  // alone.
  if (ok) {
    EXPECT_EQ(path, account->home + "/.local/share");
  } else {
    EXPECT_EQ(path, "unchanged");
  }
  // This folder would exist if the process's XDG_DATA_HOME had been applied to the other user.
  EXPECT_FALSE(IsFolder(mTemp.at("data home")));
}

}  // namespace

#ifdef ONDREL_HAVE_SD_LOGIN
#include <systemd/sd-login.h>

TEST(FileUtilsFoldersConsoleUser, SeatQueryIsLoadedFromLibsystemdAndAgreesWithIt) {
  // The function is looked up at run time, so a null pointer means that the library or its symbol
  // could not be loaded.
  ASSERT_NE(ondrel::internal::LoadedSeatGetActive(), nullptr);
  uid_t uid = 0;
  char* session = nullptr;
  std::optional<uid_t> direct;
  // A negative result means that no active user was found. direct then stays empty, and
  // ConsoleUserId must be empty as well.
  if (sd_seat_get_active("seat0", &session, &uid) >= 0) {
    // The library allocates the session name and leaves it to the caller to free.
    std::free(session);
    direct = uid;
  }
  EXPECT_EQ(ondrel::internal::ConsoleUserId(), direct);
}
#endif
