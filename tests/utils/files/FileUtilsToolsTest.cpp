// Outside tools: the runner, the folder copy and disk images, with stand-in scripts that record
// their arguments one per line.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "tests/support/RecordingLogger.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/utils/files/StandInUser.h"
#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"

using ArvoUtils::FileUtils;
using ondrel::testing::ReadFile;
using ondrel::testing::RecordingLogger;
using ondrel::testing::ScopedEnv;
using ondrel::testing::TempFolder;
using ondrel::testing::UnusedUserId;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Drives the parts of FileUtils that call outside programs, with shell scripts in a temporary
// folder that ONDREL_ environment variables name as the tools. A script leaves its arguments in a
// file beside it, so a test can check the command line as well as the result, the output and the
// log. The disk image tests add a prepared mount table and loop device listing and so attach
// nothing; tests that need real privileges skip themselves without root. Argument files grow with
// every run, so a script name reused within one test would mix the arguments of several runs.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// googletest builds a new fixture for every test, so each one starts with an empty folder and no
// scripts of another test.
class ToolsTest : public ::testing::Test {
 protected:
  // A script that appends its arguments to `<name>.args`, prints `output` and exits `status`.
  std::string standIn(const std::string& name, int status, const std::string& output = "") {
    // The output goes through a file that the script prints with cat, so quotes, brackets or very
    // long texts need no shell quoting.
    std::string const data = mTemp.write(name + ".out", output);
    // The quoted "$@" keeps every argument whole, blanks and empty ones included. The folder's
    // path is put between single quotes and must not contain one itself. An argument with a line
    // break would be read back as two.
    std::string script =
        mTemp.write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                              mTemp.at(name + ".args") + "'\ncat '" + data + "'\nexit " +
                              std::to_string(status) + "\n");
    // The mode is set outright, whatever the umask is. It also matters for tests run as root,
    // where a program that its group may write is refused.
    EXPECT_EQ(chmod(script.c_str(), 0755), 0);
    return script;
  }
  std::vector<std::string> argsOf(const std::string& name) {
    return Lines(ReadFile(mTemp.at(name + ".args")));
  }

  // Declared before mEnv and therefore destroyed after it, so the scripts still exist when the
  // environment settings end.
  TempFolder mTemp;
  ScopedEnv mEnv;
};

// ---- RunTool

TEST_F(ToolsTest, RunToolPassesArgumentsVerbatimAndReportsTheStatus) {
  std::string const tool = standIn("tool", 3, "printed");
  // A shell would act on these texts: run touch, split at the semicolon or stumble over the
  // quotes. They must arrive as plain arguments, down to the empty one at the end, which the
  // script records as an empty line.
  std::vector<std::string> const arguments = {"a b", "$(touch pwned)", "; rm -rf /", "'\"", "-x",
                                              ""};
  std::vector<std::string> argv = {tool};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  EXPECT_EQ(ondrel::internal::RunTool(argv, &output), 3);
  EXPECT_EQ(output, "printed");
  EXPECT_THAT(argsOf("tool"), ElementsAreArray(arguments));
  // The name is relative, so a substituted command would have made the file in the current folder.
  EXPECT_NE(access("pwned", F_OK), 0);
}

TEST_F(ToolsTest, RunToolReadsLongOutputToTheEnd) {
  std::string output;
  // Three million bytes are far more than a pipe holds. A runner that waited for the exit before
  // reading would hang, because the tool could not finish writing.
  ASSERT_EQ(ondrel::internal::RunTool({"/usr/bin/head", "-c", "3000000", "/dev/zero"}, &output), 0);
  EXPECT_EQ(output.size(), 3000000u);
}

TEST_F(ToolsTest, RunToolFailsForMissingProgramsAndSignals) {
  std::string output = "x";
  // -1 stands for no exit status at all: the program could not be started, the argument list was
  // empty, or a signal ended it. It cannot be mixed up with a tool's own status, which lies
  // between 0 and 255.
  EXPECT_EQ(ondrel::internal::RunTool({mTemp.at("missing")}, &output), -1);
  EXPECT_EQ(ondrel::internal::RunTool({}, nullptr), -1);
  // The script sends signal 9 to its own shell, so it dies without an exit status.
  std::string const killer = mTemp.write("killer", "#!/bin/sh\nkill -9 $$\n");
  ASSERT_EQ(chmod(killer.c_str(), 0755), 0);
  EXPECT_EQ(ondrel::internal::RunTool({killer}, nullptr), -1);
}

TEST_F(ToolsTest, RunToolStartsWithCleanSignalsAndStandardDescriptors) {
  // The shell reads its own status with builtins only: a child process (grep) would read it
  // while the shell waits for that child, and the shell blocks every signal while it waits.
  std::string const probe =
      mTemp.write("probe",
                  "#!/bin/sh\nwhile IFS= read -r line; do\n  case \"$line\" in Sig[BI][lg][kn]:*) "
                  "printf '%s\\n' \"$line\";; esac\ndone </proc/$$/status\necho out\n");
  ASSERT_EQ(chmod(probe.c_str(), 0755), 0);
  // Blocked and ignored signals pass through fork and exec. Without a reset in the runner the tool
  // would start with SIGUSR1 and SIGTERM blocked and SIGINT ignored.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
  auto* const oldInt = signal(SIGINT, SIG_IGN);
  // The host may run with its standard descriptors closed.
  int const saved[3] = {dup(0), dup(1), dup(2)};
  // With 0, 1 and 2 free, the next descriptors opened get these numbers, so a pipe made by the
  // runner can land on the very numbers that the tool needs for its standard streams.
  close(0);
  close(1);
  close(2);
  std::string output;
  int const status = ondrel::internal::RunTool({probe}, &output);
  // The descriptors come back before anything is checked, because a failure message needs standard
  // output. For the same reason the runner's status is kept in a variable until then.
  for (int fd = 0; fd < 3; ++fd) {
    dup2(saved[fd], fd);
    close(saved[fd]);
  }
  // The signal settings are restored before the first check as well, since a failed ASSERT leaves
  // the test at once.
  signal(SIGINT, oldInt);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_EQ(status, 0);
  // The classic signals (1-31) must be neither blocked nor ignored; the C library keeps a few
  // real-time signals of its own above them.
  auto const lines = Lines(output);
  // The kernel lists SigBlk before SigIgn, and the probe's own "out" comes last.
  ASSERT_EQ(lines.size(), 3u) << output;
  EXPECT_EQ(lines[2], "out");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(lines[i].substr(0, 8), i == 0 ? "SigBlk:\t" : "SigIgn:\t");
    unsigned long long const mask = std::stoull(lines[i].substr(8), nullptr, 16);
    // Signal n is bit n - 1 of the mask, so SIGINT (2) would show as 0x2 and SIGTERM (15) as
    // 0x4000. The lower 31 bits cover signals 1 to 31.
    EXPECT_EQ(mask & 0x7FFFFFFFull, 0u) << lines[i];
  }
}

// ---- utilCopySrcFolderToDstFolder

TEST_F(ToolsTest, FolderCopyPutsTheContentsIntoANewDestination) {
  mTemp.write("source/a.txt", "a");
  mTemp.write("source/sub/b.txt", "b");
  // A copy that named its sources through a "*" pattern would leave this file out.
  mTemp.write("source/.hidden", "h");
  ASSERT_EQ(symlink("a.txt", mTemp.at("source/link").c_str()), 0);
  // Neither the destination nor the two folders above it exist yet, so the copy has to create all
  // three.
  std::string const destination = mTemp.at("made/for/copy");
  EXPECT_TRUE(FileUtils::utilCopySrcFolderToDstFolder(mTemp.at("source"), destination, false));
  EXPECT_EQ(ReadFile(destination + "/a.txt"), "a");
  EXPECT_EQ(ReadFile(destination + "/sub/b.txt"), "b");
  EXPECT_EQ(ReadFile(destination + "/.hidden"), "h");
  struct stat info {};
  // lstat looks at the link itself. With stat, a copied file and a copied link would look the
  // same.
  ASSERT_EQ(lstat((destination + "/link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  // The contents must lie directly in the destination, not in a "source" folder below it.
  EXPECT_NE(access((destination + "/source").c_str(), F_OK), 0);
}

TEST_F(ToolsTest, FolderCopyEndsTheOptionsBeforeThePaths) {
  mEnv.set("ONDREL_COPY_TOOL", standIn("cp", 0));
  std::string const source = mTemp.folder("-source");
  // The paths have to start with a dash to be mistaken for options, so they are relative and the
  // test moves into their folder.
  ASSERT_EQ(chdir(mTemp.path().c_str()), 0);
  bool const result = FileUtils::utilCopySrcFolderToDstFolder("-source", "-dest", false);
  // Leaves the temporary folder before any later check can end the test, so the following tests do
  // not start in a folder that has been removed.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_TRUE(result);
  auto const args = argsOf("cp");
  // Three options come first, then "--" and the two paths. The "/." after the source asks for its
  // contents instead of the folder itself.
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[3], "--");
  EXPECT_EQ(args[4], "-source/.");
  EXPECT_EQ(args[5], "-dest");
}

TEST_F(ToolsTest, FolderCopyFailures) {
  mTemp.folder("source");
  std::string const file = mTemp.write("file");
  EXPECT_FALSE(FileUtils::utilCopySrcFolderToDstFolder(file, mTemp.at("d1"), false));
  EXPECT_FALSE(FileUtils::utilCopySrcFolderToDstFolder(mTemp.at("missing"), mTemp.at("d2"), false));
  mEnv.set("ONDREL_COPY_TOOL", standIn("failing-cp", 1));
  EXPECT_FALSE(FileUtils::utilCopySrcFolderToDstFolder(mTemp.at("source"), mTemp.at("d3"), false));
  mEnv.set("ONDREL_COPY_TOOL", mTemp.at("no-such-tool"));
  EXPECT_FALSE(FileUtils::utilCopySrcFolderToDstFolder(mTemp.at("source"), mTemp.at("d4"), false));
  // When the copy tool cannot be started, no destination folder may be left behind.
  EXPECT_NE(access(mTemp.at("d4").c_str(), F_OK), 0);
}

// ---- MountDmgAtPath, UnmountDmgAtPath

class DiskImageTest : public ToolsTest {
 protected:
  void SetUp() override {
    mImage = mTemp.write("images/package.img", "image");
    // The third field is the device number, the fifth the mount point, and the device name comes
    // after the lone dash and the file system type. A blank in a mount point is written as the
    // octal escape \040, so the entry for /dev/loop3 means "/media/with space".
    mMountInfo = mTemp.write("mountinfo",
                             "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "90 22 7:3 / /media/with\\040space ro,nosuid master:3 - iso9660 "
                             "/dev/loop3 ro\n"
                             "91 22 7:4 / /media/other ro - iso9660 /dev/loop4 ro\n");
    mEnv.set("ONDREL_MOUNTINFO", mMountInfo);
  }
  // An entry for another image always comes first, so a lookup that simply takes the first device
  // fails. The paths are inserted without JSON escaping and must not contain quotes or
  // backslashes.
  std::string listing(const std::string& backFile, const std::string& device) {
    return "{\"loopdevices\": [\n"
           "  {\"name\": \"/dev/loop0\", \"back-file\": \"/elsewhere.img\", \"ro\": true},\n"
           "  {\"name\": \"" +
           device + "\", \"back-file\": \"" + backFile + "\", \"ro\": true}\n]}\n";
  }
  std::string mImage, mMountInfo;
};

TEST_F(DiskImageTest, AttachesReadOnlyAtTheMountPoint) {
  mEnv.set("ONDREL_MOUNT_TOOL", standIn("mount", 0));
  RecordingLogger log;
  // The out parameters start with wrong values, so the checks below prove that the call wrote
  // both.
  std::string mountPoint = "/mnt/-point", mountedAt = "stale";
  bool mountedNow = false;
  EXPECT_TRUE(FileUtils::MountDmgAtPath(mImage, mountPoint, mountedAt, false, mountedNow, &log));
  EXPECT_EQ(mountedAt, "/mnt/-point");
  EXPECT_TRUE(mountedNow);
  EXPECT_THAT(argsOf("mount"),
              ElementsAre("-o", "loop,ro,nosuid,nodev,x-gvfs-hide", "--", mImage, "/mnt/-point"));
  EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST_F(DiskImageTest, FindsWhereAnAttachedImageIsMounted) {
  // A failing mount sends the call on to its second way: find the image's device in the loop
  // listing, then that device in the mount table.
  mEnv.set("ONDREL_MOUNT_TOOL", standIn("mount", 32));
  // losetup reports the resolved path; the caller's spelling differs but means the same file.
  mEnv.set("ONDREL_LOSETUP_TOOL", standIn("losetup", 0, listing(mImage, "/dev/loop3")));
  RecordingLogger log;
  std::string mountPoint = "/mnt/new", mountedAt;
  bool mountedNow = true;
  std::string const spelled = mTemp.path() + "//images/./package.img";
  EXPECT_TRUE(FileUtils::MountDmgAtPath(spelled, mountPoint, mountedAt, false, mountedNow, &log));
  // The image leads to /dev/loop3, and the table gives its mount point with the escape turned back
  // into a blank. The mount point that the caller asked for is not used.
  EXPECT_EQ(mountedAt, "/media/with space");
  // False tells the caller that the image was mounted before this call.
  EXPECT_FALSE(mountedNow);
  EXPECT_THAT(argsOf("losetup"), ElementsAre("--list", "--json"));
  EXPECT_THAT(log.Texts(),
              ElementsAre("NOTE Failed to mount the package dmg. checking if already mounted..."));
  EXPECT_EQ(log.Lines()[0].level, 50);
}

TEST_F(DiskImageTest, ListingFailureIsLogged) {
  mEnv.set("ONDREL_MOUNT_TOOL", standIn("mount", 32));
  // The listing does contain the image, so only the exit status of the tool can be the reason for
  // the failure.
  mEnv.set("ONDREL_LOSETUP_TOOL", standIn("losetup", 1, listing(mImage, "/dev/loop3")));
  RecordingLogger log;
  std::string mountPoint = "/mnt/new", mountedAt = "stale";
  bool mountedNow = true;
  EXPECT_FALSE(FileUtils::MountDmgAtPath(mImage, mountPoint, mountedAt, false, mountedNow, &log));
  EXPECT_EQ(mountedAt, "");
  EXPECT_THAT(log.Texts(),
              ElementsAre("NOTE Failed to mount the package dmg. checking if already mounted...",
                          "Error Failed to find the already mounted location ...."));
}

TEST_F(DiskImageTest, UnusableListingsFindNothing) {
  mEnv.set("ONDREL_MOUNT_TOOL", standIn("mount", 32));
  // Several rows carry the right image or device with one thing wrong around it: a type, the
  // nesting or a missing end. In the last row the text breaks off after the matching path, and a
  // half-read entry must not count as a match. The long run of brackets would exhaust the stack of
  // a parser that recurses without a depth limit.
  std::string const cases[] = {
      "",
      "not json at all",
      "[1, 2, 3]",
      "{\"loopdevices\": {\"name\": \"/dev/loop3\"}}",
      "{\"loopdevices\": [{\"name\": 3, \"back-file\": \"" + mImage + "\"}]}",
      "{\"loopdevices\": [{\"name\": \"/dev/loop3\", \"back-file\": [\"" + mImage + "\"]}]}",
      "{\"loopdevices\": [\"" + mImage + "\", null, 7]}",
      listing(mImage, "/dev/loop9"),              // attached but not mounted
      listing("/other/image.img", "/dev/loop3"),  // another image
      std::string(100000, '['),                   // deep nesting
      "{\"loopdevices\": [{\"name\": \"/dev/loop3\", \"back-file\": \"" + mImage,  // cut short
  };
  int index = 0;
  for (auto const& output : cases) {
    // The number gives every listing a script and output file of its own.
    mEnv.set("ONDREL_LOSETUP_TOOL", standIn("losetup" + std::to_string(index++), 0, output));
    std::string mountPoint = "/mnt/new", mountedAt = "stale";
    bool mountedNow = true;
    EXPECT_FALSE(
        FileUtils::MountDmgAtPath(mImage, mountPoint, mountedAt, false, mountedNow, nullptr))
        << output.substr(0, 80);
    // A failed lookup clears the mount point, so an old value cannot pass for an answer.
    EXPECT_EQ(mountedAt, "") << output.substr(0, 80);
  }
}

TEST_F(DiskImageTest, DetachesOrLogs) {
  mEnv.set("ONDREL_UMOUNT_TOOL", standIn("umount", 0));
  RecordingLogger log;
  EXPECT_TRUE(FileUtils::UnmountDmgAtPath("-mounted", &log));
  // The "--" makes umount take "-mounted" as a path and not as options.
  EXPECT_THAT(argsOf("umount"), ElementsAre("--", "-mounted"));
  EXPECT_THAT(log.Texts(), IsEmpty());
  mEnv.set("ONDREL_UMOUNT_TOOL", standIn("failing-umount", 32));
  EXPECT_FALSE(FileUtils::UnmountDmgAtPath("/media/x", &log));
  EXPECT_THAT(log.Texts(), ElementsAre("Error Failed to unmount"));
  EXPECT_EQ(log.Lines()[0].level, 50);
}

// ---- Tools run as root

TEST_F(ToolsTest, AsRootOnlyProgramsThatAreRootsAloneRun) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the rule is root's";
  uid_t const user = UnusedUserId();
  auto const give = [user](const std::string& path) {
    // lchown changes a link itself. With chown, giving away the link in the last row would give
    // away root's program behind it, and that row would test something else.
    EXPECT_EQ(lchown(path.c_str(), user, user), 0) << path;
  };
  auto const toolWithMode = [this](const std::string& name, mode_t mode) {
    std::string tool = standIn(name, 0);
    // Replaces the 0755 set by the script helper, so the program's own mode is the one thing that
    // differs from an accepted tool.
    EXPECT_EQ(chmod(tool.c_str(), mode), 0);
    return tool;
  };
  auto const toolInFolder = [this](const std::string& folder, mode_t mode) {
    std::string tool = standIn(folder + "/tool", 0);
    // Changes the folder alone; the program in it stays root's with mode 0755.
    EXPECT_EQ(chmod(mTemp.at(folder).c_str(), mode), 0);
    return tool;
  };
  // Each row builds its tool when its turn comes and says whether it may run. Owner, mode and the
  // folders above the resolved program all count. A sticky folder passes although anyone may write
  // to it, because other users cannot rename or remove root's file there. For links the program at
  // the end decides: root's link to a user's program is refused, a user's link to root's program
  // runs.
  struct Case {
    const char* name;
    std::function<std::string()> make;
    bool runs;
  } const cases[] = {
      {"root's", [&] { return standIn("roots", 0); }, true},
      {"a user's",
       [&] {
         std::string tool = standIn("users", 0);
         give(tool);
         return tool;
       },
       false},
      {"writable by its group", [&] { return toolWithMode("group-writable", 0775); }, false},
      {"in a user's folder",
       [&] {
         std::string tool = standIn("theirs/tool", 0);
         give(mTemp.at("theirs"));
         return tool;
       },
       false},
      {"in a folder anyone may write", [&] { return toolInFolder("open", 0777); }, false},
      {"in a sticky folder anyone may write", [&] { return toolInFolder("sticky", 01777); }, true},
      {"a link to a user's program",
       [&] {
         std::string const tool = standIn("linked-users", 0);
         give(tool);
         EXPECT_EQ(symlink(tool.c_str(), mTemp.at("link-to-users").c_str()), 0);
         return mTemp.at("link-to-users");
       },
       false},
      {"a user's link to root's program",
       [&] {
         std::string const tool = standIn("linked-roots", 0);
         std::string link = mTemp.folder("their links") + "/tool";
         give(mTemp.at("their links"));
         EXPECT_EQ(symlink(tool.c_str(), link.c_str()), 0);
         give(link);
         return link;  // what runs is the resolved program, which the user cannot change
       },
       true},
  };
  std::string const refusal = " as root: it or a folder above it is not root's alone";
  for (auto const& c : cases) {
    std::string const tool = c.make();
    std::string const name = tool.substr(mTemp.path().size() + 1);
    std::string resolved;
    // A script records its arguments beside the name it was written under. For the link rows that
    // is the target, so "link-to-users" is checked through "linked-users.args".
    ASSERT_TRUE(FileUtils::getAbsoluteFilePath(tool, resolved));
    mEnv.set("ONDREL_UMOUNT_TOOL", tool);
    RecordingLogger log;
    EXPECT_EQ(FileUtils::UnmountDmgAtPath("/media/x", &log), c.runs) << c.name;
    // A refused tool must not have run at all, so there are no recorded arguments and the text is
    // empty.
    EXPECT_EQ(ReadFile(resolved + ".args"), c.runs ? "--\n/media/x\n" : "") << c.name;
    if (c.runs) {
      EXPECT_THAT(log.Texts(), IsEmpty()) << c.name;
    } else {
      // The message names the tool as it was configured, even if that is a link, and the ordinary
      // unmount error follows it.
      EXPECT_THAT(log.Texts(),
                  ElementsAre("Refusing to run " + tool + refusal, "Error Failed to unmount"))
          << c.name;
    }
  }
}

// A set-user-id root program started by an ordinary user: the user's environment names
// neither the tools nor the home folder. The probe prints what it takes for both.
TEST(FileUtilsToolSettings, ASetUserIdCallersEnvironmentCountsForNothing) {
  if (geteuid() != 0)
    GTEST_SKIP() << "making a set-user-id root program needs root";
  TempFolder temp;
  // Another user will start the probe, so that user needs to be able to pass through this folder.
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  struct statvfs volume {};
  ASSERT_EQ(statvfs(temp.path().c_str(), &volume), 0);
  // On a volume mounted nosuid the kernel ignores the set-user-id bit, and the first row would run
  // without root's rights.
  if ((volume.f_flag & ST_NOSUID) != 0)
    GTEST_SKIP() << "the temporary folder is mounted nosuid";
  uid_t const user = UnusedUserId();
  std::string const probe = temp.at("probe");
  // A copy made by root belongs to root, which the set-user-id bit needs in order to mean root.
  // The built probe keeps its own mode.
  std::filesystem::copy_file(ONDREL_SETTING_PROBE, probe);
  // Both rows use the same user and the same environment; the mode bit is the only difference. The
  // 0755 row shows that the variables do reach the probe and are used when the caller's and the
  // program's rights are the same.
  struct Case {
    mode_t mode;
    std::string expected;
  } const cases[] = {
      {04755, "default\n" + ondrel::internal::HomeFolderOfUser(user) + "\n"},
      {0755, "/their/tool\n/their/home\n"},
  };
  for (auto const& c : cases) {
    ASSERT_EQ(chmod(probe.c_str(), c.mode), 0);
    std::string const output = temp.at("output");
    pid_t const child = fork();
    if (child == 0) {
      // Opened while the child is still root, so the user needs no right to write in the folder.
      // The descriptor stays usable after the change of user and through execve.
      int const out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      gid_t const group = user;
      // The groups go first, because after setresuid the process may no longer change them. Real,
      // effective and saved ids are all set, so nothing of root is left until execve meets the
      // set-user-id bit, which raises the effective id and leaves the real one the user's.
      if (out < 0 || dup2(out, 1) < 0 || setgroups(1, &group) != 0 ||
          setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0) {
        // The child must not fall back into the test program's code, so it ends here. The codes
        // 126 and 127 tell a failed setup from a failed start.
        _exit(126);
      }
      char const* const argv[] = {probe.c_str(), nullptr};
      // This is the probe's complete environment; nothing is taken over from the test program.
      char const* const env[] = {"ONDREL_UMOUNT_TOOL=/their/tool", "HOME=/their/home",
                                 "ASAN_OPTIONS=detect_leaks=0", nullptr};
      execve(probe.c_str(), const_cast<char* const*>(argv), const_cast<char* const*>(env));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(output), c.expected) << std::oct << c.mode;
  }
}

// The real tools on a small ext2 image; needs root and loop devices, else skipped.
TEST_F(ToolsTest, RealImageAttachesOnceAndIsFoundAgain) {
  if (geteuid() != 0)
    GTEST_SKIP() << "attaching images needs root";
  if (access("/usr/sbin/mkfs.ext2", X_OK) != 0)
    GTEST_SKIP() << "no mkfs.ext2";
  // Two MiB of zero bytes (2 << 20 is 2,097,152) give mkfs room for a small file system. It is
  // written to a plain file, which is why -F is passed below.
  std::string const image = mTemp.write("package.img", std::string(2 << 20, '\0'));
  ASSERT_EQ(ondrel::internal::RunTool({"/usr/sbin/mkfs.ext2", "-q", "-F", image}, nullptr), 0);
  std::string mountPoint = mTemp.folder("mount point");
  std::string mountedAt;
  bool mountedNow = false;
  if (!FileUtils::MountDmgAtPath(image, mountPoint, mountedAt, false, mountedNow, nullptr)) {
    GTEST_SKIP() << "no loop devices here";
  }
  // Detaches the image when the test body is left early, before the fixture removes the folder
  // that holds it. After a normal end the image is already unmounted, so this umount fails and its
  // result is ignored.
  struct Detach {
    std::string point;
    ~Detach() { ondrel::internal::RunTool({"/usr/bin/umount", "--", point}, nullptr); }
  } detach{mountPoint};
  EXPECT_TRUE(mountedNow);
  EXPECT_EQ(mountedAt, mountPoint);
  // mkfs.ext2 creates lost+found, so finding it shows that the image's own file system is mounted
  // here and not the plain folder.
  EXPECT_TRUE(FileUtils::isDirectoryEmpty(mountPoint + "/lost+found"));
  // Root passes ordinary permission checks, so a refused write here comes from the read-only
  // mount.
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(mountPoint + "/new", "x", nullptr));

  RecordingLogger log;
  mountedAt.clear();
  // The image is still attached, so the second mount fails and the answer comes from the real loop
  // listing and mount table.
  EXPECT_TRUE(FileUtils::MountDmgAtPath(image, mountPoint, mountedAt, false, mountedNow, &log));
  EXPECT_FALSE(mountedNow);
  EXPECT_EQ(mountedAt, mountPoint);
  EXPECT_THAT(log.Texts(),
              ElementsAre("NOTE Failed to mount the package dmg. checking if already mounted..."));

  EXPECT_TRUE(FileUtils::UnmountDmgAtPath(mountPoint, nullptr));
  // A second unmount finds nothing, which shows that the first one worked and that the repeated
  // call above added no further mount.
  EXPECT_FALSE(FileUtils::UnmountDmgAtPath(mountPoint, nullptr));
}

// Paths are compared in standardized form: "/a/./b.img" and "/a//b.img" both mean "/a/b.img". An
// image can be attached to several loop devices, so all matches are collected in the order of the
// listing.
TEST(FileUtilsLoopDevices, MatchesEveryDeviceOfTheImage) {
  std::string const json =
      "{\"loopdevices\":[{\"name\":\"/dev/loop1\",\"back-file\":\"/a/b.img\"},"
      "{\"name\":\"/dev/loop2\",\"back-file\":\"/a/c.img\"},"
      "{\"name\":\"/dev/loop5\",\"back-file\":\"/a//b.img\"}]}";
  std::vector<std::string> devices;
  ASSERT_TRUE(ondrel::internal::LoopDevicesOfImage(json, "/a/./b.img", devices));
  EXPECT_THAT(devices, ElementsAre("/dev/loop1", "/dev/loop5"));
}

}  // namespace
