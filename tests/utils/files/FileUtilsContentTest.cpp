// Whole-file writes and reads, the hidden flag and opening folders.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "tests/support/ChildLimits.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/utils/files/StandInUser.h"
#include "utils/FileUtils.h"
#include "utils/XMLParser.h"

using ArvoUtils::FileUtils;
using ondrel::testing::ReadFile;
using ondrel::testing::RecordingLogger;
using ondrel::testing::ScopedEnv;
using ondrel::testing::TempFolder;
using ondrel::testing::UnusedUserId;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Exercises whole-file writes, text and byte reads, the parent's .hidden list and the folder
// opener on real files in a temporary folder. Each test judges the outcome from outside, by
// content, mode, owner and the names left in the folder. ModeOf keeps just the permission and
// set-id bits and gives 0 when stat fails, while Names lists the folder so that a leftover
// temporary file shows up as an extra entry. Tests that need a second user skip unless they run as
// root. Dropping privileges or limiting memory happens in a child process, so the test process
// keeps its own identity and limits.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Cuts the folder's length plus one character for the slash, so folder must come without a
// trailing slash: with "/t/x", the path "/t/x/file" loses five characters and leaves "file".
// Nested entries are listed too, as "folder/inner" further down shows. Sorting frees the
// expectations from the order in which the file system returns entries.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> paths;
  EXPECT_TRUE(FileUtils::GetFilePathsAtPath(folder, paths, true, nullptr));
  for (auto& p : paths)
    p = p.substr(folder.size() + 1);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// ---- CreateFileWithContentAtPath

TEST(FileUtilsWrite, WritesBytesAndLeavesNoTemporaryFile) {
  TempFolder temp;
  // The explicit length matters: built from the literal alone, the string would stop at the
  // embedded zero and hold just "a".
  std::string const bytes("a\0b\xff\n", 5);
  EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(temp.at("file"), bytes, nullptr));
  EXPECT_EQ(ReadFile(temp.at("file")), bytes);
  // Empty content is a valid write over an existing file and must leave it present with no bytes.
  EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(temp.at("file"), "", nullptr));
  EXPECT_EQ(ReadFile(temp.at("file")), "");
  EXPECT_THAT(Names(temp.path()), ElementsAre("file"));
}

TEST(FileUtilsWrite, ReplacesTheFileInsteadOfRewritingIt) {
  TempFolder temp;
  std::string const file = temp.write("file", "old content");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  // The second hard link keeps the old inode reachable once "file" names a new one. Writing in
  // place would change what both names show.
  ASSERT_EQ(link(file.c_str(), temp.at("old-link").c_str()), 0);
  EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(file, "new", nullptr));
  EXPECT_EQ(ReadFile(file), "new");
  // The old file was never truncated in place: a reader holding it sees it whole.
  EXPECT_EQ(ReadFile(temp.at("old-link")), "old content");
  // A replacement is a new inode, so 0640 survives only if the writer carries the mode over from
  // the old file.
  EXPECT_EQ(ModeOf(file), 0640u);
}

TEST(FileUtilsWrite, TheNewContentIsNeverReadableByMoreThanTheOld) {
  TempFolder temp;
  // Under this mask a file created with the common mode 0666 would come out as 0644, readable by
  // everyone, so a careless temporary file shows. The mask belongs to the whole process and is put
  // back once the writer thread has ended.
  mode_t const oldMask = umask(022);
  std::string const file = temp.write("secret", "old");
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  int const events = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(events, 0);
  // The watch has to exist before the writer starts. The kernel then queues the creation event,
  // and it cannot be missed however the threads are scheduled.
  ASSERT_GE(inotify_add_watch(events, temp.path().c_str(), IN_CREATE), 0);

  // Long enough to write that the temporary file can be looked at many times meanwhile.
  std::string const content(32u << 20, 's');
  // A plain bool is enough because it is read after join, which orders the writer's store before
  // the read.
  bool written = false;
  std::thread writer(
      [&] { written = FileUtils::CreateFileWithContentAtPath(file, content, nullptr); });
  // An event is followed by its file name, for which 256 bytes hold the longest Linux name of 255
  // plus the terminating zero. The alignment is needed because the bytes are read back as an
  // inotify_event.
  alignas(inotify_event) char buffer[sizeof(inotify_event) + 256];
  ssize_t const n = read(events, buffer, sizeof buffer);
  std::vector<mode_t> modes;
  if (n > static_cast<ssize_t>(sizeof(inotify_event))) {
    std::string const temporary = temp.at(reinterpret_cast<inotify_event*>(buffer)->name);
    // Samples the mode until stat fails, which happens when the temporary name disappears as the
    // finished file takes its final name.
    for (struct stat info{}; stat(temporary.c_str(), &info) == 0;)
      modes.push_back(info.st_mode & 07777);
  }
  writer.join();
  close(events);
  umask(oldMask);
  EXPECT_TRUE(written);
  EXPECT_EQ(ReadFile(file), content);
  // Without a sample the count below would compare 0 with 0 and pass without having checked
  // anything, and modes.front() would read from an empty vector.
  ASSERT_FALSE(modes.empty()) << "the temporary file was never seen";
  // Every sample must be 0600, the first included: a file created wider and narrowed afterwards
  // would be open to others for a moment.
  EXPECT_EQ(std::count(modes.begin(), modes.end(), 0600), static_cast<long>(modes.size()))
      << "first mode seen: " << std::oct << modes.front();
}

TEST(FileUtilsWrite, AnotherOwnersSetIdBitsAreNotKept) {
  if (geteuid() != 0)
    GTEST_SKIP() << "files of another user need root";
  uid_t const user = UnusedUserId();
  TempFolder temp;
  // The writer runs as root here. A user's 04755 must come back as 0755, since the set-id bit was
  // not root's to renew, whereas root's own 04755 stays whole. The 0640 row shows that ordinary
  // bits pass through unchanged.
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    mode_t expected;
  } const cases[] = {
      {"user-setuid", user, 04755, 0755},
      {"user-plain", user, 0640, 0640},
      {"root-setuid", 0, 04755, 04755},
  };
  for (auto const& c : cases) {
    std::string const file = temp.write(c.name, "old");
    // The owner is set before the mode because Linux clears set-id bits of an executable on chown.
    // In the other order the set-id rows would start out as 0755.
    ASSERT_EQ(chown(file.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    ASSERT_TRUE(FileUtils::CreateFileWithContentAtPath(file, "new", nullptr)) << c.name;
    EXPECT_EQ(ModeOf(file), c.expected) << c.name;
  }
}

// Both writers that replace files whole: root replacing a user's file leaves it the user's,
// with its group and mode.
TEST(FileUtilsWrite, RootReplacingAFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0)
    GTEST_SKIP() << "files of another user need root";
  uid_t const user = UnusedUserId();
  // Lambdas without captures convert to plain function pointers, so both writers go through the
  // same four cases, eight runs in all.
  struct Writer {
    const char* name;
    bool (*write)(const std::string& path);
  } const writers[] = {
      {"CreateFileWithContentAtPath",
       [](const std::string& path) {
         return FileUtils::CreateFileWithContentAtPath(path, "<new/>", nullptr);
       }},
      {"writeXMLToFilePathInUTF8",
       [](const std::string& path) {
         ArvoUtils::XMLParser parser;
         return parser.initWithXMLString("<new/>") && parser.writeXMLToFilePathInUTF8(path);
       }},
  };
  // Owner and group vary independently. The two mixed rows catch a writer that restores one of
  // them and leaves the other at root's or the user's default.
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
  } const cases[] = {
      {"the user's, private", user, user, 0600},
      {"the user's, group-readable", user, user, 0640},
      {"the user's, in root's group", user, 0, 0660},
      {"root's, in the user's group", 0, user, 0640},
  };
  for (auto const& writer : writers) {
    for (auto const& c : cases) {
      SCOPED_TRACE(std::string(writer.name) + ": " + c.name);
      // A fresh folder for each run keeps one writer's leftovers out of the listing checked for
      // the next.
      TempFolder temp;
      std::string const file = temp.write("file.xml", "<old/>");
      ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
      ASSERT_TRUE(writer.write(file));
      struct stat info {};
      ASSERT_EQ(stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, c.owner);
      EXPECT_EQ(info.st_gid, c.group);
      EXPECT_EQ(info.st_mode & 07777, c.mode);
      // Searching for the element instead of comparing the whole text lets one check serve both
      // writers, whatever else the XML writer puts around it.
      EXPECT_NE(ReadFile(file).find("<new/>"), std::string::npos);
      EXPECT_THAT(Names(temp.path()), ElementsAre("file.xml"));
    }
  }
}

// A caller that cannot give the new file the old one's owner writes nothing.
TEST(FileUtilsWrite, ACallerThatCannotKeepTheOwnerIsRefused) {
  if (geteuid() != 0)
    GTEST_SKIP() << "a second user needs root";
  uid_t const user = UnusedUserId();
  TempFolder temp;
  // Folder permissions must not be what stops the child, otherwise the test would pass without
  // reaching the question of ownership.
  ASSERT_EQ(chmod(temp.path().c_str(), 0777), 0);  // anyone may rename into it
  std::string const file = temp.write("root.conf", "old");
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  pid_t const child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The user id goes last, because setgroups and setgid need the root rights that setuid gives
    // up.
    bool const switched = setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0;
    // Exit code 2 means the switch failed, 1 that the write wrongly succeeded and 0 that it was
    // refused. Leaving through _exit runs no destructors, so the child cannot disturb the folder
    // that the parent still inspects, nor does it return into the test framework.
    _exit(!switched ? 2 : FileUtils::CreateFileWithContentAtPath(file, "new", nullptr) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the child could not become the user";
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(ReadFile(file), "old");
  EXPECT_THAT(Names(temp.path()), ElementsAre("root.conf"));
}

TEST(FileUtilsWrite, ALinkIsReplacedNotWrittenThrough) {
  TempFolder temp;
  std::string const target = temp.write("elsewhere", "precious");
  ASSERT_EQ(symlink(target.c_str(), temp.at("config").c_str()), 0);
  EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(temp.at("config"), "new", nullptr));
  EXPECT_EQ(ReadFile(target), "precious");
  struct stat info {};
  // lstat looks at the entry itself. stat would follow a surviving link to the regular file behind
  // it and report S_ISREG either way.
  ASSERT_EQ(lstat(temp.at("config").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(ReadFile(temp.at("config")), "new");
}

// Covers an empty path, an existing folder, a missing parent and a path ending in a slash. The
// listing at the end shows that the parent "missing" was not created and that no temporary file
// stayed behind.
TEST(FileUtilsWrite, FailuresLeaveEverythingAsItWas) {
  TempFolder temp;
  temp.write("folder/inner", "kept");
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath("", "x", nullptr));
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(temp.at("folder"), "x", nullptr));
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(temp.at("missing/file"), "x", nullptr));
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(temp.at("folder/"), "x", nullptr));
  EXPECT_THAT(Names(temp.path()), ElementsAre("folder", "folder/inner"));
}

// ---- LoadContentOfFileAtPath (text)

TEST(FileUtilsReadText, DecodesUtf8ThenUtf16) {
  // UTF-8 is tried first and UTF-16 second, so a text counts as undecodable only when both refuse
  // it. The three "is not utf8" rows therefore have odd lengths, 3, 3 and 5 bytes: UTF-16 needs
  // whole pairs, and an even length could let the second attempt accept them. Byte strings
  // containing zeros carry an explicit length so that they are not cut short.
  struct Case {
    const char* name;
    std::string bytes;
    bool result;
    std::string text;
  } const cases[] = {
      {"utf8", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", true, "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
      {"utf8 with mark", "\xEF\xBB\xBFhi", true, "hi"},
      {"empty", "", true, ""},
      {"utf16 little endian", std::string("\xFF\xFEh\0\xFC\0", 6), true, "h\xC3\xBC"},
      {"utf16 big endian", std::string("\xFE\xFF\0h\0\xFC", 6), true, "h\xC3\xBC"},
      {"utf16 surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), true,
       "\xF0\x9F\x98\x80"},
      {"utf16 without mark is big endian", std::string("\xD8\x3D\xDE\x00", 4), true,
       "\xF0\x9F\x98\x80"},
      {"utf16 lone high surrogate", std::string("\xFF\xFE\x3D\xD8", 4), false, ""},
      {"utf16 lone low surrogate",
       std::string("\xFF\xFE\x00\xDE"
                   "a\0",
                   6),
       false, ""},
      {"neither: odd length", "\xFF\xFE\x41", false, ""},
      {"utf8 surrogate is not utf8", "\xED\xA0\x80", false, ""},  // odd length for UTF-16
      {"utf8 overlong is not utf8", "\xC0\xAF\xC0", false, ""},
      {"beyond unicode is not utf8", "\xF4\x90\x80\x80\x41", false, ""},
  };
  TempFolder temp;
  for (auto const& c : cases) {
    std::string const path = temp.write(c.name, c.bytes);
    // The starting value tells an untouched output from a cleared one. The empty file must replace
    // it with "", while a failed decode has to leave it alone.
    std::string content = "before";
    EXPECT_EQ(FileUtils::LoadContentOfFileAtPath(path, content, nullptr), c.result) << c.name;
    EXPECT_EQ(content, c.result ? c.text : "before") << c.name;
  }
}

TEST(FileUtilsReadText, MissingPathOrFolderFails) {
  TempFolder temp;
  std::string content = "before";
  EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(temp.at("missing"), content, nullptr));
  // Linux lets a folder be opened for reading and refuses the read itself, so this failure arises
  // at a later step than the missing path's.
  EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(temp.path(), content, nullptr));
  EXPECT_EQ(content, "before");
}

TEST(FileUtilsReadText, PipesAndDevicesAreNotText) {
  TempFolder temp;
  ASSERT_EQ(mkfifo(temp.at("pipe").c_str(), 0600), 0);  // no writer: a blocking open would hang
  // /dev/zero has no end, so a reader that collects bytes until end of file would never return.
  for (std::string const& path : {temp.at("pipe"), std::string("/dev/zero")}) {
    std::string content = "before";
    EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(path, content, nullptr)) << path;
    EXPECT_EQ(content, "before");
  }
  // The byte reader treats the same pipe differently: it succeeds with nothing read and still
  // drops the old 'x'. It too must return without waiting for a writer.
  std::vector<char> bytes = {'x'};
  EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(temp.at("pipe"), 100, bytes, nullptr));
  EXPECT_TRUE(bytes.empty());
}

// ---- LoadContentOfFileAtPath (bytes)

TEST(FileUtilsReadBytes, ReadsAtMostMaxBytes) {
  TempFolder temp;
  std::string const ten = temp.write("ten", "0123456789");
  std::string const empty = temp.write("empty", "");
  // maxBytes is an upper bound and a shorter file is no error: from ten bytes, 4 gives "0123" and
  // 1000 gives all ten. A limit of 0 succeeds with no bytes.
  struct Case {
    std::string path;
    unsigned long maxBytes;
    std::string expected;
  } const cases[] = {
      {ten, 4, "0123"}, {ten, 10, "0123456789"}, {ten, 1000, "0123456789"},
      {ten, 0, ""},     {empty, 10, ""},
  };
  for (auto const& c : cases) {
    // The two old characters show that content is replaced, since appending would give "xy0123" in
    // the first case.
    std::vector<char> content = {'x', 'y'};
    EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(c.path, c.maxBytes, content, nullptr));
    EXPECT_EQ(std::string(content.begin(), content.end()), c.expected) << c.maxBytes;
  }
  std::vector<char> content = {'x'};
  EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(temp.at("missing"), 4, content, nullptr));
  // On failure the byte reader empties its output, unlike the text reader, which keeps the old
  // value.
  EXPECT_TRUE(content.empty());
}

TEST(FileUtilsReadBytes, AFileLargerThanMemoryAllowsIsAFailure) {
  if (!ondrel::testing::kAddressSpaceCanBeLimited)
    GTEST_SKIP() << "needs a limit on the address space, which the sanitizers' shadow takes";
  TempFolder temp;
  std::string const sparse = temp.write("sparse", "");
  // Growing the file leaves a hole, so 4 GiB cost hardly any disk space yet can never fit into the
  // 256 MiB allowed below.
  std::filesystem::resize_file(sparse, 4ull << 30);
  // The limit applies to the child that EXPECT_EXIT starts. The second read runs because the first
  // fails, and its -1 becomes the largest unsigned long, so maxBytes does not shorten it. The
  // child exits with 0 only if both reads failed, the text was kept and the byte vector stayed
  // empty.
  EXPECT_EXIT(
      {
        ondrel::testing::LimitThisProcess(256u << 20, 60);
        std::string text = "kept";
        std::vector<char> bytes;
        bool const anyRead = FileUtils::LoadContentOfFileAtPath(sparse, text, nullptr) ||
                             FileUtils::LoadContentOfFileAtPath(
                                 sparse, static_cast<unsigned long>(-1), bytes, nullptr);
        _exit(!anyRead && text == "kept" && bytes.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- HideDirectoryAtPath, UnHideDirectoryAtPath

TEST(FileUtilsHidden, HidingListsTheNameOnceInTheParent) {
  TempFolder temp;
  std::string const folder = temp.folder("parent/Secret Stuff");
  // The list deliberately lacks a final newline. The old last line has to be ended before the name
  // is added, or the two would merge into "keep meSecret Stuff".
  temp.write("parent/.hidden", "other\nkeep me");
  EXPECT_TRUE(FileUtils::HideDirectoryAtPath(folder, nullptr));
  // A trailing slash names the same folder, so this call must find the existing line and not add
  // another.
  EXPECT_TRUE(FileUtils::HideDirectoryAtPath(folder + "/", nullptr));
  EXPECT_EQ(ReadFile(temp.at("parent/.hidden")), "other\nkeep me\nSecret Stuff\n");

  EXPECT_TRUE(FileUtils::UnHideDirectoryAtPath(folder, nullptr));
  EXPECT_EQ(ReadFile(temp.at("parent/.hidden")), "other\nkeep me\n");
  // Removing a name that is no longer listed counts as success and leaves the other lines alone.
  EXPECT_TRUE(FileUtils::UnHideDirectoryAtPath(folder, nullptr));
  EXPECT_EQ(ReadFile(temp.at("parent/.hidden")), "other\nkeep me\n");
}

TEST(FileUtilsHidden, CreatesTheListWhenMissing) {
  TempFolder temp;
  std::string const folder = temp.folder("cache");
  EXPECT_TRUE(FileUtils::HideDirectoryAtPath(folder, nullptr));
  EXPECT_EQ(ReadFile(temp.at(".hidden")), "cache\n");
}

TEST(FileUtilsHidden, OnlyExistingFoldersAndTheLineSaysSo) {
  TempFolder temp;
  std::string const file = temp.write("file");
  // A regular file is refused just like a missing path, and both hiding and unhiding log the same
  // single line.
  for (auto const& path : {file, temp.at("missing")}) {
    for (bool hide : {true, false}) {
      RecordingLogger log;
      bool const result = hide ? FileUtils::HideDirectoryAtPath(path, &log)
                               : FileUtils::UnHideDirectoryAtPath(path, &log);
      EXPECT_FALSE(result) << path;
      EXPECT_THAT(log.Texts(),
                  ElementsAre("Directory to open not present at location '" + path + "'"));
      EXPECT_EQ(log.Lines()[0].level, 40);
    }
  }
  EXPECT_THAT(Names(temp.path()), ElementsAre("file"));
}

// ---- OpenDirectoryAtPath

class FileUtilsOpen : public ::testing::Test {
 protected:
  // Puts a script in place of the real opener that appends each argument it gets to the record on
  // a line of its own, so the record shows both how often it ran and how the arguments were split.
  // mRecord must be set first because its path is written into the script. The tests read the
  // record right after the call, so the script must have finished by then.
  void SetUp() override {
    mRecord = mTemp.at("record");
    std::string const tool =
        mTemp.write("open-tool", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                     mRecord + "'\n");
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    mEnv.set("ONDREL_OPEN_TOOL", tool);
  }
  // Members are destroyed in reverse order, so the environment object goes before the folder its
  // setting points into.
  TempFolder mTemp;
  ScopedEnv mEnv;
  std::string mRecord;
};

TEST_F(FileUtilsOpen, RunsTheOpenerWithThePathAsItsOnlyArgument) {
  // Passed through a shell, this name would be split at the spaces and the semicolon and its
  // $(...) would run. One unchanged line in the record rules that out.
  std::string const folder = mTemp.folder("with space; $(echo no)");
  EXPECT_TRUE(FileUtils::OpenDirectoryAtPath(folder, nullptr));
  EXPECT_EQ(ReadFile(mRecord), folder + "\n");
}

TEST_F(FileUtilsOpen, RelativePathsCannotPassForOptions) {
  std::string const folder = mTemp.folder("-n");
  // The working directory belongs to the whole process, so the test moves to "/" again before the
  // temporary folder goes away.
  ASSERT_EQ(chdir(mTemp.path().c_str()), 0);
  EXPECT_TRUE(FileUtils::OpenDirectoryAtPath("-n", nullptr));
  ASSERT_EQ(chdir("/"), 0);
  // The leading "./" keeps a folder named "-n" from being read as an option by the opener.
  EXPECT_EQ(ReadFile(mRecord), "./-n\n");
}

TEST_F(FileUtilsOpen, MissingFolderIsLoggedAndNotOpened) {
  RecordingLogger log;
  EXPECT_FALSE(FileUtils::OpenDirectoryAtPath(mTemp.at("missing"), &log));
  EXPECT_THAT(log.Texts(), ElementsAre("Directory to open not present at location '" +
                                       mTemp.at("missing") + "'"));
  // An empty record means that the script was not started at all.
  EXPECT_EQ(ReadFile(mRecord), "");
}

}  // namespace
