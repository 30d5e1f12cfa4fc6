// Creating, removing, renaming, copying and listing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tests/support/RecordingLogger.h"
#include "tests/support/TempFolder.h"
#include "tests/utils/files/StandInUser.h"
#include "utils/FileUtils.h"

using ArvoUtils::FileUtils;
using ondrel::testing::ReadFile;
using ondrel::testing::RecordingLogger;
using ondrel::testing::TempFolder;
using ondrel::testing::UnusedUserId;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// Runs the FileUtils calls that change or list folders on real files below a TempFolder, then
// compares return values, the state left on disk and the lines caught by a RecordingLogger. The
// helpers look at the disk with lstat, so a symbolic link counts as itself and a dangling one
// still exists. Tests that change owners or mount something need root and are skipped without it.
// The mount test also forks, which keeps its mounts out of the test process. Where several cases
// create entries in one temp folder, their names have to differ.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// A link that leads to a folder gives false here; the copy test relies on this to tell a copied
// link from a copied folder.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Keeps the set-id and sticky bits along with the permissions. A missing path gives 0, the same as
// a file with no permissions at all.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The umask belongs to the whole process, so a changed one would leak into later tests. Restoring
// it in the destructor also covers an ASSERT that leaves the test early.
class ScopedUmask {
 public:
  // umask() sets the new mask and returns the previous one, so one call does both.
  explicit ScopedUmask(mode_t mask) : mOld(umask(mask)) {}
  ~ScopedUmask() { umask(mOld); }

 private:
  mode_t mOld;
};

// ---- CreateDirectoryAtPath

TEST(FileUtilsCreateDirectory, CreatesEveryMissingLevel) {
  TempFolder temp;
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(temp.at("a/b/c"), false, nullptr));
  EXPECT_TRUE(IsFolder(temp.at("a")));
  EXPECT_TRUE(IsFolder(temp.at("a/b/c")));
  // A folder that is already there counts as success.
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(temp.at("a/b/c"), false, nullptr));  // exists
  // The slash at the end must not be taken for one more level with an empty name.
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(temp.at("a/b/d/"), false, nullptr));
  EXPECT_TRUE(IsFolder(temp.at("a/b/d")));
}

TEST(FileUtilsCreateDirectory, RefusesWhatIsNotAFolder) {
  TempFolder temp;
  std::string const file = temp.write("file");
  EXPECT_FALSE(FileUtils::CreateDirectoryAtPath(file, false, nullptr));
  // Here the obstacle is in the middle of the path: a regular file stands where a parent folder is
  // needed.
  EXPECT_FALSE(FileUtils::CreateDirectoryAtPath(file + "/below", false, nullptr));
  EXPECT_FALSE(Exists(file + "/below"));
  EXPECT_FALSE(FileUtils::CreateDirectoryAtPath("", false, nullptr));
}

TEST(FileUtilsCreateDirectory, OverlongPathFailsWithoutRecursingThroughIt) {
  TempFolder temp;
  std::string path = temp.path();
  // Each "/a" adds two bytes, so this makes nearly 100,000 levels, far beyond the longest path the
  // system takes. One recursive call per level could exhaust the stack.
  while (path.size() < 200000)
    path += "/a";
  EXPECT_FALSE(FileUtils::CreateDirectoryAtPath(path, true, nullptr));
  // Not even the first level may exist, so the path has to be refused before anything is created.
  EXPECT_FALSE(FileUtils::PathExists(temp.at("a"), nullptr));
}

TEST(FileUtilsCreateDirectory, UmaskAppliesUnlessPermissionsAreSet) {
  TempFolder temp;
  // This mask removes all group and other bits: 0777 & ~077 = 0700. A mode merely passed to mkdir
  // could not come out as 0775 under it, so the second half shows that the permissions are set
  // apart from the creation, on the intermediate folder as well.
  ScopedUmask mask(077);
  ASSERT_TRUE(FileUtils::CreateDirectoryAtPath(temp.at("plain/inner"), false, nullptr));
  EXPECT_EQ(ModeOf(temp.at("plain")), 0700u);
  EXPECT_EQ(ModeOf(temp.at("plain/inner")), 0700u);
  ASSERT_TRUE(FileUtils::CreateDirectoryAtPath(temp.at("set/inner"), true, nullptr));
  EXPECT_EQ(ModeOf(temp.at("set")), 0775u);
  EXPECT_EQ(ModeOf(temp.at("set/inner")), 0775u);
}

TEST(FileUtilsCreateDirectory, SetPermissionsGivesTheParentsOwner) {
  if (geteuid() != 0)
    GTEST_SKIP() << "changing owners needs root";
  TempFolder temp;
  std::string const parent = temp.folder("owned");
  // The test runs as root, so a new folder would belong to user 0 by itself; 65534 on the child
  // can only have been passed on from the parent.
  ASSERT_EQ(chown(parent.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(FileUtils::CreateDirectoryAtPath(parent + "/child", true, nullptr));
  struct stat info {};
  ASSERT_EQ(stat((parent + "/child").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  // Without the permissions flag the new folder keeps its creator as owner, even below the same
  // parent.
  ASSERT_TRUE(FileUtils::CreateDirectoryAtPath(parent + "/plain", false, nullptr));
  ASSERT_EQ(stat((parent + "/plain").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
}

// ---- DeleteDirectoryAtPath, DeleteFileAtPath

TEST(FileUtilsDeleteDirectory, NonRecursiveRefusesAFolderWithEntries) {
  TempFolder temp;
  temp.write("full/file");
  RecordingLogger log;
  // Passed because the call takes a string here; no test in this group looks at what it holds
  // afterwards.
  std::string ignored;
  EXPECT_FALSE(
      FileUtils::DeleteDirectoryAtPath(temp.at("full"), ignored, false, false, &log, true));
  EXPECT_TRUE(Exists(temp.at("full/file")));
  // This refusal is silent even though the last argument is true, unlike the failure on a missing
  // folder further down.
  EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST(FileUtilsDeleteDirectory, RemovesAndReportsSuccessWhenAsked) {
  TempFolder temp;
  temp.write("full/a/b/file");
  temp.write("full/.hidden");
  temp.folder("empty");
  RecordingLogger log;
  std::string ignored;
  EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(temp.at("full"), ignored, true, false, &log, true));
  EXPECT_TRUE(
      FileUtils::DeleteDirectoryAtPath(temp.at("empty"), ignored, false, false, &log, true));
  EXPECT_FALSE(Exists(temp.at("full")));
  EXPECT_FALSE(Exists(temp.at("empty")));
  auto const lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text,
            "Successfully deleted directory from path: " + temp.at("full") + ". Recursive: 1");
  EXPECT_EQ(lines[0].level, 30);
  EXPECT_EQ(lines[0].className, "FileUtils");
  EXPECT_EQ(lines[1].text,
            "Successfully deleted directory from path: " + temp.at("empty") + ". Recursive: 0");

  temp.folder("quiet");
  EXPECT_TRUE(
      FileUtils::DeleteDirectoryAtPath(temp.at("quiet"), ignored, true, false, &log, false));
  // Still the two lines from before: with false as the last argument a successful removal is not
  // logged.
  EXPECT_EQ(log.Lines().size(), 2u);
}

TEST(FileUtilsDeleteDirectory, FailureIsLoggedWithTheErrorText) {
  TempFolder temp;
  RecordingLogger log;
  std::string ignored;
  // A missing folder is a failure here, whereas DeleteFileAtPath below reports success for a
  // missing path.
  EXPECT_FALSE(
      FileUtils::DeleteDirectoryAtPath(temp.at("missing"), ignored, true, false, &log, true));
  EXPECT_THAT(log.Texts(),
              ElementsAre(std::string("Failed to remove file. Error: ") + std::strerror(ENOENT)));
  EXPECT_EQ(log.Lines()[0].level, 40);
  // Emptied so that the next check sees only what the call with no path logs, which is nothing.
  log.Clear();
  EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath("", ignored, true, false, &log, true));
  EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST(FileUtilsDeleteDirectory, LinksAreRemovedNeverFollowed) {
  TempFolder temp;
  std::string const outsideFile = temp.write("outside/keep.txt", "keep");
  temp.write("tree/sub/file");
  ASSERT_EQ(symlink(temp.at("outside").c_str(), temp.at("tree/sub/to-folder").c_str()), 0);
  ASSERT_EQ(symlink(outsideFile.c_str(), temp.at("tree/to-file").c_str()), 0);
  // Relative to tree/sub, ".." is the tree itself, so a removal that followed this link would walk
  // in circles.
  ASSERT_EQ(symlink("..", temp.at("tree/sub/loop").c_str()), 0);
  ASSERT_EQ(symlink(temp.at("outside").c_str(), temp.at("link-to-outside").c_str()), 0);
  std::string ignored;

  EXPECT_TRUE(
      FileUtils::DeleteDirectoryAtPath(temp.at("tree"), ignored, true, false, nullptr, false));
  EXPECT_FALSE(Exists(temp.at("tree")));
  // Here the given path is itself a link to a folder. The link goes, and the folder it leads to
  // keeps its content, which the last line checks for both calls.
  EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(temp.at("link-to-outside"), ignored, true, false,
                                               nullptr, false));
  EXPECT_FALSE(Exists(temp.at("link-to-outside")));
  EXPECT_EQ(ReadFile(outsideFile), "keep");
}

// Mounts below the tree, in a child with a mount namespace of its own (the mounts end with
// it): another file system, and another folder of the same one bound into the tree.
TEST(FileUtilsDeleteDirectory, StaysOnTheTreesOwnMount) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting needs root";
  TempFolder temp;
  std::string const tree = temp.folder("tree");
  std::string const elsewhere = temp.write("elsewhere/keep", "keep");
  // The two rounds need different detection. A tmpfs has a device number of its own, but a bound
  // folder shares the device of the tree, so comparing st_dev would notice only the first.
  for (bool bind : {false, true}) {
    std::string const mountPoint = temp.folder(bind ? "tree/bound" : "tree/mounted");
    // Written in each round, since the removal in the first one is free to delete it before it
    // meets the mount.
    temp.write("tree/file");
    pid_t const child = fork();
    if (child == 0) {
      // A new namespace starts with the propagation settings of the old one, so without MS_PRIVATE
      // the mounts made here could spread back to the host. Exit code 77 tells the parent that the
      // environment does not allow the test, which then skips instead of failing.
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
        _exit(77);
      bool const mounted = bind ? mount(temp.at("elsewhere").c_str(), mountPoint.c_str(), nullptr,
                                        MS_BIND, nullptr) == 0
                                : mount("none", mountPoint.c_str(), "tmpfs", 0, nullptr) == 0;
      if (!mounted)
        _exit(77);
      std::string const kept = mountPoint + "/keep";
      // A fresh tmpfs is empty, so its file can only be made after mounting. The bound folder
      // already shows elsewhere/keep under the same name.
      if (!bind && !FileUtils::CreateFileWithContentAtPath(kept, "keep", nullptr))
        _exit(2);
      RecordingLogger log;
      std::string ignored;
      bool const removed = FileUtils::DeleteDirectoryAtPath(tree, ignored, true, false, &log, true);
      std::string const expected = std::string("Failed to remove file. Error: ") + strerror(EXDEV);
      // Expectations that fail in the child would not reach the parent's results, so the exit code
      // carries the finding: 3 if the call claimed success, 4 if the file behind the mount was
      // lost, 5 if the log differs from the one EXDEV line.
      _exit(removed                                             ? 3
            : ReadFile(kept) != "keep"                          ? 4
            : log.Texts() != std::vector<std::string>{expected} ? 5
                                                                : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77)
      GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << (bind ? "bound folder" : "other file system");
    // The mount has ended with the child, so this sees the plain folder beneath it. It could not
    // be removed while something was mounted on it, and it must not have vanished with the tree.
    EXPECT_TRUE(Exists(mountPoint)) << "a mount point is not the tree's to remove";
  }
  EXPECT_EQ(ReadFile(elsewhere), "keep");
}

TEST(FileUtilsDeleteFile, RemovesFilesAndEmptyFoldersOnly) {
  TempFolder temp;
  std::string const file = temp.write("file");
  std::string const empty = temp.folder("empty");
  std::string const full = temp.write("full/inner");
  ASSERT_EQ(symlink("nowhere", temp.at("dangling").c_str()), 0);
  // The result says whether the path is gone afterwards, so a missing one counts as true. An empty
  // folder is removed like a file, a folder with entries is refused and kept, and a dangling link
  // is removed although its target does not exist.
  struct Case {
    std::string path;
    bool result;
    bool remains;
  } const cases[] = {
      {temp.at("missing"), true, false},
      {file, true, false},
      {empty, true, false},
      {temp.at("full"), false, true},
      {temp.at("dangling"), true, false},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(FileUtils::DeleteFileAtPath(c.path, false, nullptr), c.result) << c.path;
    EXPECT_EQ(Exists(c.path), c.remains) << c.path;
  }
  EXPECT_TRUE(Exists(full));
}

// ---- RenamePathToPath

TEST(FileUtilsRename, RenamesOrLogsTheError) {
  TempFolder temp;
  std::string const from = temp.write("from", "content");
  RecordingLogger log;
  EXPECT_TRUE(FileUtils::RenamePathToPath(from, temp.at("to"), false, &log));
  EXPECT_EQ(ReadFile(temp.at("to")), "content");
  EXPECT_FALSE(Exists(from));
  EXPECT_THAT(log.Texts(), IsEmpty());

  // The first rename has moved the file away, so the same source now fails with ENOENT. The
  // message carries both the number and its text.
  EXPECT_FALSE(FileUtils::RenamePathToPath(from, temp.at("again"), false, &log));
  EXPECT_THAT(log.Texts(), ElementsAre("Failed to rename Error code (" + std::to_string(ENOENT) +
                                       ":" + std::strerror(ENOENT) + ") the directory from " +
                                       from + " to " + temp.at("again") + "."));
  EXPECT_EQ(log.Lines()[0].level, 50);
}

// ---- CopyFileFromSourceToDestination

TEST(FileUtilsCopy, ExistingDestinationNeedsOverwrite) {
  TempFolder temp;
  std::string const source = temp.write("source", "new");
  std::string const destination = temp.write("destination", "old");
  RecordingLogger log;
  // The third argument allows overwriting. Without it the old content has to survive, and the
  // refusal is logged as a failed copy.
  EXPECT_FALSE(
      FileUtils::CopyFileFromSourceToDestination(source, destination, false, false, false, &log));
  EXPECT_EQ(ReadFile(destination), "old");
  EXPECT_THAT(log.Texts(), ElementsAre("Error Failed to copy src file '" + source +
                                       "' to dst file '" + destination + "'."));
  log.Clear();
  EXPECT_TRUE(
      FileUtils::CopyFileFromSourceToDestination(source, destination, true, false, false, &log));
  EXPECT_EQ(ReadFile(destination), "new");
  EXPECT_EQ(ReadFile(source), "new");
  EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST(FileUtilsCopy, CreatesTheDestinationFolderAndKeepsTheMode) {
  TempFolder temp;
  std::string const source = temp.write("script.sh", "#!/bin/sh\n");
  // Neither 0644 nor 0755, the usual results of creating a file under a umask of 022, so 0751 on
  // the copy must come from the source.
  ASSERT_EQ(chmod(source.c_str(), 0751), 0);
  std::string const destination = temp.at("new/deeper/script.sh");
  EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(source, destination, false, false, false,
                                                         nullptr));
  EXPECT_EQ(ReadFile(destination), "#!/bin/sh\n");
  EXPECT_EQ(ModeOf(destination), 0751u);
}

TEST(FileUtilsCopy, OverwriteNeverDeletesAFolderWithEntries) {
  TempFolder temp;
  std::string const source = temp.write("source", "x");
  temp.write("busy/keep", "keep");
  RecordingLogger log;
  EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(source, temp.at("busy"), true, false,
                                                          false, &log));
  // The message is about deleting, and it is the only one: once the destination cannot be cleared,
  // no copy is attempted that would log a second failure.
  EXPECT_THAT(log.Texts(),
              ElementsAre("Unable to delete destination file '" + temp.at("busy") + "'."));
  EXPECT_EQ(ReadFile(temp.at("busy/keep")), "keep");

  // A folder as source: the existing destination stays and the copy fails.
  temp.write("folder/inner", "in");
  std::string const other = temp.write("other", "other");
  // A plain file could be deleted to make room, so the order matters here: if the destination went
  // first and the copy then failed, its content would be lost.
  EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(temp.at("folder"), other, true, false,
                                                          false, nullptr));
  EXPECT_EQ(ReadFile(other), "other");
}

TEST(FileUtilsCopy, CopiesWholeFoldersWithLinksAsLinks) {
  TempFolder temp;
  temp.write("tree/a.txt", "a");
  temp.write("tree/sub/b.txt", "b");
  temp.folder("tree/empty");
  ASSERT_EQ(chmod(temp.at("tree/sub").c_str(), 0750), 0);
  ASSERT_EQ(symlink("../a.txt", temp.at("tree/sub/link").c_str()), 0);
  // This link points at the temp folder, which holds both the tree and its copy. Following it
  // would copy the copy into itself.
  ASSERT_EQ(symlink(temp.path().c_str(), temp.at("tree/up").c_str()), 0);

  ASSERT_TRUE(FileUtils::CopyFileFromSourceToDestination(temp.at("tree"), temp.at("copy"), false,
                                                         false, false, nullptr));
  EXPECT_EQ(ReadFile(temp.at("copy/a.txt")), "a");
  EXPECT_EQ(ReadFile(temp.at("copy/sub/b.txt")), "b");
  EXPECT_TRUE(IsFolder(temp.at("copy/empty")));
  EXPECT_EQ(ModeOf(temp.at("copy/sub")), 0750u);
  // readlink does not end its result with a NUL. The zeroed array and the size reduced by one
  // leave one in place for the string comparison.
  char target[256] = {};
  ASSERT_GT(readlink(temp.at("copy/sub/link").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "../a.txt");
  EXPECT_FALSE(IsFolder(temp.at("copy/up")));  // still a link, not a copy of the temp folder
}

TEST(FileUtilsCopy, FolderIntoItselfFailsAndLeavesNothing) {
  TempFolder temp;
  temp.write("tree/file", "x");
  // The destination lies inside the source, so a walk over the tree would meet its own output and
  // nest it again: tree/inside/inside and so on. Not even the empty target folder may be left
  // over.
  EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(temp.at("tree"), temp.at("tree/inside"),
                                                          false, false, false, nullptr));
  EXPECT_FALSE(Exists(temp.at("tree/inside")));
  EXPECT_EQ(ReadFile(temp.at("tree/file")), "x");
}

TEST(FileUtilsCopy, SetIdBitsStayOnlyWhereOwnerAndGroupStay) {
  if (geteuid() != 0)
    GTEST_SKIP() << "files of another user need root";
  // One number serves as both user and group id in the cases below.
  gid_t const user = UnusedUserId();
  // The copy belongs to root, who runs the test. If a user's 04755 program kept its set-user bit,
  // the copy would run as root, so 0755 is expected. With owner and group 0 nothing changes hands,
  // and 06711 stays whole. The same goes for the set-group bit on folders, while the sticky bit
  // grants no identity and stays in either case: 01777 remains 01777.
  struct Case {
    const char* name;
    bool folder;
    mode_t mode;
    uid_t owner;
    gid_t group;
    mode_t expected;
  } const cases[] = {
      {"user-setuid", false, 04755, user, 0, 0755},
      {"user-setgid", false, 02755, 0, user, 0755},
      {"user-both", false, 06711, user, user, 0711},
      {"user-plain", false, 0750, user, user, 0750},
      {"root-setuid", false, 04755, 0, 0, 04755},
      {"root-both", false, 06711, 0, 0, 06711},
      {"folder-user-setgid", true, 02775, user, user, 0775},
      {"folder-user-sticky", true, 01777, user, user, 01777},
      {"folder-root-setgid", true, 03775, 0, 0, 03775},
  };
  TempFolder temp;
  for (auto const& c : cases) {
    std::string const source = c.folder ? temp.folder(c.name) : temp.write(c.name, "#!/bin/sh\n");
    ASSERT_EQ(chown(source.c_str(), c.owner, c.group), 0) << c.name;
    ASSERT_EQ(chmod(source.c_str(), c.mode), 0) << c.name;  // after chown, which clears set-id
    // The folder "copies" does not exist at first; the first copy creates it as a missing parent.
    std::string const copy = temp.at(std::string("copies/") + c.name);
    ASSERT_TRUE(
        FileUtils::CopyFileFromSourceToDestination(source, copy, false, false, false, nullptr))
        << c.name;
    struct stat info {};
    ASSERT_EQ(lstat(copy.c_str(), &info), 0) << c.name;
    EXPECT_EQ(info.st_mode & 07777, c.expected) << c.name;
    EXPECT_EQ(info.st_uid, 0u) << c.name;  // the copier's
  }
}

TEST(FileUtilsCopy, MissingSourceFails) {
  TempFolder temp;
  RecordingLogger log;
  // Overwriting is allowed, yet a missing source must still fail, with one logged line and nothing
  // made at the destination.
  EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(temp.at("missing"), temp.at("to"), true,
                                                          false, false, &log));
  EXPECT_FALSE(Exists(temp.at("to")));
  EXPECT_EQ(log.Lines().size(), 1u);
}

// ---- Listing

std::vector<std::string> Relative(const TempFolder& temp, std::vector<std::string> paths) {
  // Cuts the temp folder's path and the slash after it. Each path must lie below that folder,
  // since substr throws when the start is past the end of a shorter string.
  for (auto& p : paths)
    p = p.substr(temp.path().size() + 1);
  return paths;
}

TEST(FileUtilsListing, RecursiveListsEverythingInPreOrder) {
  TempFolder temp;
  temp.write("top.txt");
  temp.write(".dot");
  temp.write("sub/inner.txt");
  temp.write("sub/deeper/leaf");
  // From sub, ".." is the listed folder again. The link has to appear once as an entry with
  // nothing listed below it, or the listing would go round in circles.
  ASSERT_EQ(symlink("..", temp.at("sub/loop").c_str()), 0);

  std::vector<std::string> paths = {"kept"};
  EXPECT_TRUE(FileUtils::GetFilePathsAtPath(temp.path(), paths, true, nullptr));
  ASSERT_EQ(paths.front(), "kept");  // appended, not cleared
  // "kept" is not below the temp folder and would make Relative throw, so it is taken out first.
  paths.erase(paths.begin());
  auto const relative = Relative(temp, paths);
  // The file system decides the order of entries within a folder, so the names are compared
  // without order. Only the order of a folder and its content is checked, further down.
  EXPECT_THAT(relative, UnorderedElementsAre(".dot", "top.txt", "sub", "sub/inner.txt", "sub/loop",
                                             "sub/deeper", "sub/deeper/leaf"));
  auto position = [&](const std::string& p) {
    return std::find(relative.begin(), relative.end(), p) - relative.begin();
  };
  EXPECT_LT(position("sub"), position("sub/inner.txt"));
  EXPECT_LT(position("sub"), position("sub/deeper"));
  EXPECT_LT(position("sub/deeper"), position("sub/deeper/leaf"));
}

TEST(FileUtilsListing, NonRecursiveListsOnlyTopLevelFiles) {
  TempFolder temp;
  temp.write("file.txt");
  temp.write("sub/inner.txt");
  ASSERT_EQ(symlink("sub", temp.at("sublink").c_str()), 0);
  std::vector<std::string> paths;
  // The slash at the end must not be doubled in the results, which are compared with paths made by
  // temp.at().
  EXPECT_TRUE(FileUtils::GetFilePathsAtPath(temp.path() + "/", paths, false, nullptr));
  // The link leads to a folder but is listed like a file, since it is judged as a link; the real
  // folder is left out.
  EXPECT_THAT(paths, UnorderedElementsAre(temp.at("file.txt"), temp.at("sublink")));
}

TEST(FileUtilsListing, AListingCutAtItsDepthLimitSaysSo) {
  TempFolder temp;
  auto const chain = [&temp](const std::string& top, int levels) {
    std::string path = temp.folder(top);
    for (int level = 0; level < levels; ++level) {
      path += "/d";
      // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda returns
      // a string.
      EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << level;
    }
    return temp.at(top);
  };
  // 256 levels below the listed folder are listed whole; a folder below them is not.
  struct Case {
    int levels;
    bool whole;
    // With 257 levels the last folder is still named but no longer entered, so 257 paths come back
    // along with false, even though that folder is empty. With 300 levels the listing stops at the
    // same place, again after 257.
    size_t listed;
  } const cases[] = {{256, true, 256}, {257, false, 257}, {300, false, 257}};
  for (auto const& c : cases) {
    std::string const top = chain("tree-" + std::to_string(c.levels), c.levels);
    for (bool byExtension : {false, true}) {
      RecordingLogger log;
      std::vector<std::string> paths;
      bool const result =
          byExtension ? FileUtils::GetFilePathsWithExtensionAtPath(top, "d", paths, true, &log)
                      : FileUtils::GetFilePathsAtPath(top, paths, true, &log);
      EXPECT_EQ(result, c.whole) << c.levels;
      // The folders are named "d" with no dot, so none has the extension "d" and the filtered list
      // stays empty. The limit is reported all the same, so an empty result with false does not
      // mean that nothing matches.
      EXPECT_EQ(paths.size(), byExtension ? 0u : c.listed) << c.levels;
      if (c.whole) {
        EXPECT_THAT(log.Texts(), IsEmpty());
      } else {
        EXPECT_THAT(log.Texts(),
                    ElementsAre("Listing of " + top + " stopped at its limit of 256 levels"));
        EXPECT_EQ(log.Lines()[0].level, 40);
      }
    }
    std::vector<std::string> topOnly;
    EXPECT_TRUE(FileUtils::GetFilePathsAtPath(top, topOnly, false, nullptr));  // never descends
  }
}

TEST(FileUtilsListing, MissingFolderGivesNothing) {
  TempFolder temp;
  std::vector<std::string> paths;
  // A missing folder gives true and no paths, so a caller cannot tell it from an empty one by the
  // result.
  EXPECT_TRUE(FileUtils::GetFilePathsAtPath(temp.at("missing"), paths, true, nullptr));
  EXPECT_TRUE(
      FileUtils::GetFilePathsWithExtensionAtPath(temp.at("missing"), "txt", paths, true, nullptr));
  EXPECT_THAT(paths, IsEmpty());
}

TEST(FileUtilsListing, ByExtension) {
  TempFolder temp;
  temp.write("a.txt");
  temp.write(".txt");
  temp.write("a.TXT");
  temp.write("atxt");
  temp.write("sub/b.txt");
  temp.write("dir.txt/c.md");
  // The extension may be given with or without its dot, and case counts. ".txt" as a whole name
  // has no extension, and "atxt" has no dot. The folder dir.txt matches only in a recursive
  // listing, which also goes into it, as the "md" case shows.
  struct Case {
    const char* extension;
    bool recursive;
    std::vector<std::string> expected;
  } const cases[] = {
      {"txt", false, {"a.txt"}},
      {".txt", false, {"a.txt"}},
      {"txt", true, {"a.txt", "sub/b.txt", "dir.txt"}},
      {".txt", true, {"a.txt", "sub/b.txt", "dir.txt"}},
      {"md", true, {"dir.txt/c.md"}},
      {"TXT", false, {"a.TXT"}},
  };
  for (auto const& c : cases) {
    std::vector<std::string> paths;
    EXPECT_TRUE(FileUtils::GetFilePathsWithExtensionAtPath(temp.path(), c.extension, paths,
                                                           c.recursive, nullptr));
    EXPECT_THAT(Relative(temp, paths), ::testing::UnorderedElementsAreArray(c.expected))
        << c.extension << " recursive=" << c.recursive;
  }
}

TEST(FileUtilsMode, SetModeUsesTheLowSixteenBits) {
  TempFolder temp;
  std::string const file = temp.write("file");
  EXPECT_TRUE(FileUtils::SetMode(file, 0640));
  EXPECT_EQ(ModeOf(file), 0640u);
  // The added bit lies just above the low sixteen: 0x10000 & 0xFFFF is 0, so only 0604 is left to
  // apply.
  EXPECT_TRUE(FileUtils::SetMode(file, 0x10000 | 0604));
  EXPECT_EQ(ModeOf(file), 0604u);
  EXPECT_FALSE(FileUtils::SetMode(temp.at("missing"), 0600));
}

}  // namespace
