// Library versions from 32-bit Mach-O files (fixtures written by scripts/make-macho-fixtures.py)
// and bundle executables.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "tests/support/ChildLimits.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempFolder.h"
#include "utils/FileUtils.h"
#include "utils/FileUtilsInternal.h"

using ArvoUtils::FileUtils;
using ondrel::testing::ReadFile;
using ondrel::testing::RecordingLogger;
using ondrel::testing::TempFolder;
using ::testing::ElementsAre;

namespace {

// Checks how a version is read out of 32-bit Mach-O files and how a bundle's executable is found
// through its Info.plist. The fixture tests go through FileUtils::GetDynamicLibraryVersion and
// compare its result, the version fields it writes and the single line it logs. The truncation and
// corruption tests hand the internal parser a memory buffer instead, and the tests with a
// shrinking file run in child processes, where a fatal signal ends only the child. The bundle
// tests build their folders in a TempFolder and check that a refused bundle leaves the output
// string as it was.
std::string Fixture(const std::string& name) {
  return std::string(ONDREL_TEST_DATA_DIR) + "/files/macho/" + name;
}

// No expected version below has a negative field of its own, so a field that still holds one of
// these values was not written. All four differ, which also shows a value that landed in the wrong
// field.
StringUtils::PackageVersion Preset() {
  return {-1, -2, -3, -4};
}

bool SameVersion(const StringUtils::PackageVersion& a, const StringUtils::PackageVersion& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.build == b.build;
}

TEST(FileUtilsLibraryVersion, ReadsTheVersionFields) {
  // Where expected repeats a Preset value, the call must leave that field alone:
  // two-sections.dylib gives {1, 1, -3, -4}, so major and minor are written while patch and build
  // are kept.
  struct Case {
    const char* file;
    StringUtils::PackageVersion expected;
  } const cases[] = {
      {"version-3.7.15.dylib", {3, 7, 15, -4}},  // the fourth field keeps its value
      {"version-four-fields.dylib", {10, 2, 0, 77}},
      {"version-text-field.dylib", {2, 0, -3, -4}},
      {"version-binary-plist.dylib", {5, 1, -3, -4}},
      {"two-sections.dylib", {1, 1, -3, -4}},      // the first section counts
      {"version-with-nul.dylib", {4, 2, -3, -4}},  // read up to the NUL inside the string
  };
  for (auto const& c : cases) {
    RecordingLogger log;
    auto version = Preset();
    EXPECT_TRUE(FileUtils::GetDynamicLibraryVersion(Fixture(c.file), version, &log)) << c.file;
    EXPECT_TRUE(SameVersion(version, c.expected))
        << c.file << ": " << version.major << "." << version.minor << "." << version.patch << "."
        << version.build;
    // ElementsAre allows exactly one line, which is also what makes Lines()[0] below valid.
    EXPECT_THAT(log.Texts(),
                ElementsAre("Version for the dylib " + Fixture(c.file) + " successfully obtained"));
    EXPECT_EQ(log.Lines()[0].level, 30);
  }
}

TEST(FileUtilsLibraryVersion, MalformedOrForeignFilesFailCleanly) {
  const char* const files[] = {
      "macho-64.dylib",
      "universal.dylib",
      "empty.dylib",
      "truncated-header.dylib",
      "no-version-key.dylib",
      "version-not-string.dylib",
      "plist-array.dylib",
      "plist-garbage.dylib",
      "xml-with-nul.dylib",
      "plist-empty.dylib",
      "wrong-segment.dylib",
      "wrong-section.dylib",
      "section-outside-file.dylib",
      "section-too-long.dylib",
      "command-size-zero.dylib",
      "command-past-end.dylib",
      "too-many-commands.dylib",
      "sections-past-command.dylib",
  };
  for (const char* file : files) {
    RecordingLogger log;
    auto version = Preset();
    EXPECT_FALSE(FileUtils::GetDynamicLibraryVersion(Fixture(file), version, &log)) << file;
    // A failed read must not leave a half-written version, so all four fields are compared with
    // the preset.
    EXPECT_TRUE(SameVersion(version, Preset())) << file;
    // The empty file fails one step earlier than the others, when it is mapped, and so has a
    // message of its own. The two spaces before "version" belong to the compared text.
    std::string const expected =
        std::string(file) == "empty.dylib"
            ? "Error Failed map the dylib " + Fixture(file) + " while getting its version"
            : "Error Failed to get the dylib " + Fixture(file) + "  version";
    EXPECT_THAT(log.Texts(), ElementsAre(expected)) << file;
    EXPECT_EQ(log.Lines()[0].level, 50);
  }
}

TEST(FileUtilsLibraryVersion, MissingFileCannotBeOpened) {
  RecordingLogger log;
  auto version = Preset();
  EXPECT_FALSE(FileUtils::GetDynamicLibraryVersion("/nonexistent/lib.dylib", version, &log));
  EXPECT_THAT(log.Texts(), ElementsAre("Error Failed open the dylib /nonexistent/lib.dylib while "
                                       "getting its version"));
}

TEST(FileUtilsLibraryVersion, PipesAndFoldersCannotBeMapped) {
  TempFolder temp;
  // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang the
  // test here. The expected message shows that opening succeeds and mapping is refused.
  ASSERT_EQ(mkfifo(temp.at("pipe").c_str(), 0600), 0);
  for (std::string const& path : {temp.at("pipe"), temp.path()}) {
    RecordingLogger log;
    auto version = Preset();
    EXPECT_FALSE(FileUtils::GetDynamicLibraryVersion(path, version, &log)) << path;
    EXPECT_THAT(log.Texts(),
                ElementsAre("Error Failed map the dylib " + path + " while getting its version"));
  }
}

TEST(FileUtilsLibraryVersion, EveryTruncationOfAGoodFileIsSafe) {
  std::string const good = ReadFile(Fixture("version-3.7.15.dylib"));
  // Guards the loop below, which would pass without trying a single size if the fixture came back
  // empty.
  ASSERT_GT(good.size(), 100u);
  auto const* bytes = reinterpret_cast<const unsigned char*>(good.data());
  // Covers each proper prefix, from nothing up to one byte short of the whole file. At size 0 the
  // vector's data() may be null, so the parser has to cope with that too.
  for (size_t size = 0; size < good.size(); ++size) {
    // A copy of exactly `size` bytes, so that a read past the end is caught by ASan.
    std::vector<unsigned char> cut(bytes, bytes + size);
    EXPECT_FALSE(ondrel::internal::MachOBundleVersion(cut.data(), cut.size())) << size;
  }
  // The uncut file still yields its version, so the failures above come from the cuts and not from
  // a bad fixture.
  EXPECT_EQ(ondrel::internal::MachOBundleVersion(bytes, good.size()), "3.7.15");
}

TEST(FileUtilsLibraryVersion, CorruptedHeadersNeverCrash) {
  std::string const good = ReadFile(Fixture("version-3.7.15.dylib"));
  // With a fixed seed mt19937 gives the same sequence on each run, so a crash in some round can be
  // reproduced.
  std::mt19937 random(12345);
  // The sum is 28 + 24 + 56 + 136 = 244, so the writes below hit offsets 4 to 243. The first four
  // bytes, the magic number, stay intact; otherwise many rounds would end at the first check. The
  // fixture must be at least 244 bytes long.
  size_t const structure = 28 + 24 + 56 + 68 * 2;  // header, commands, section records
  int found = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<unsigned char> data(good.begin(), good.end());
    for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
      data[4 + random() % (structure - 4)] = static_cast<unsigned char>(random());
    }
    // Either outcome is fine for a single round; what counts is that the parser returns at all.
    if (ondrel::internal::MachOBundleVersion(data.data(), data.size()))
      ++found;
  }
  // Bytes that the reader does not use leave the version readable in many rounds.
  EXPECT_GT(found, 0);
}

// ---- Files that shrink while they are read

TEST(FileUtilsLibraryVersion, AFileShorterThanItsSizeSaidFailsCleanly) {
  TempFolder temp;
  std::string const good = ReadFile(Fixture("version-3.7.15.dylib"));
  std::string const file = temp.write("lib.dylib", good);
  // The size is the one taken before another process cut the file; each cut in a child, where
  // a read past the file's end could only end the child.
  for (off_t const cut : {off_t{0}, off_t{20}, off_t{28 + 8}, static_cast<off_t>(good.size() / 2),
                          static_cast<off_t>(good.size() - 1)}) {
    // The child of the previous round cut the real file, so it is written whole again.
    temp.write("lib.dylib", good);
    // The reader is told the old size although the file is already shorter. Exit code 2 means the
    // setup failed, 1 that a version was returned after all.
    EXPECT_EXIT(
        {
          int const fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
          if (fd < 0 || truncate(file.c_str(), cut) != 0)
            _exit(2);
          bool const none = !ondrel::internal::MachOBundleVersionOfFile(fd, good.size());
          _exit(none ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "cut at " << cut;
  }
}

TEST(FileUtilsLibraryVersion, TruncationDuringTheReadNeverEndsTheCaller) {
  TempFolder temp;
  std::string const good = ReadFile(Fixture("version-3.7.15.dylib"));
  std::string const file = temp.write("lib.dylib", good);
  EXPECT_EXIT(
      {
        ondrel::testing::LimitThisProcess(1u << 30, 60);
        std::atomic<bool> stop{false};
        std::thread cutter([&] {
          int const fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
          // The same file swings between empty and complete while the other thread reads it.
          // pwrite names offset 0 itself, so the descriptor's own position does not matter.
          while (!stop.load()) {
            [[maybe_unused]] int const cut = ftruncate(fd, 0);
            [[maybe_unused]] ssize_t const n = pwrite(fd, good.data(), good.size(), 0);
          }
          close(fd);
        });
        int read = 0;
        for (int i = 0; i < 20000; ++i) {
          auto version = Preset();
          // A single call may succeed or fail, depending on when it meets the file. At least one
          // success is required at the end, or a reader that fails on everything would pass.
          read += FileUtils::GetDynamicLibraryVersion(file, version, nullptr) ? 1 : 0;
        }
        stop = true;
        cutter.join();
        _exit(read > 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- GetBundleExecutablePath

std::string InfoPlist(const std::string& executableEntry) {
  // The entry is inserted unescaped, so a case can supply another key or a value that is not a
  // string.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
         executableEntry + "</dict></plist>\n";
}

TEST(FileUtilsBundle, ExecutableFromInfoPlist) {
  TempFolder temp;
  temp.write("Tool.app/Contents/Info.plist",
             InfoPlist("<key>CFBundleExecutable</key><string>tool</string>"));
  temp.write("Tool.app/Contents/MacOS/tool", "#!/bin/sh\n");
  std::string executable = "unchanged";
  // The trailing slash must not show up doubled in the resulting path.
  EXPECT_TRUE(FileUtils::GetBundleExecutablePath(temp.at("Tool.app/"), executable));
  EXPECT_EQ(executable, temp.at("Tool.app/Contents/MacOS/tool"));
}

TEST(FileUtilsBundle, NotABundleOrNoUsableExecutable) {
  TempFolder temp;
  // From escapes/Contents/MacOS, three steps up lead to the temp folder, so "../../../outside"
  // names this existing file. That case must therefore be refused for leaving the bundle, not for
  // a missing file.
  temp.write("outside", "x");
  struct Case {
    const char* name;
    std::string plist;
    // True in all cases but one, so that a refusal is due to the plist; only "missing-file" pairs
    // a good plist with an absent executable.
    bool writeExecutable;
  } const cases[] = {
      {"no-plist", "", true},
      {"garbage", "not a plist", true},
      {"array", "<plist version=\"1.0\"><array/></plist>", true},
      {"no-key", InfoPlist("<key>CFBundleName</key><string>x</string>"), true},
      {"number", InfoPlist("<key>CFBundleExecutable</key><integer>3</integer>"), true},
      {"missing-file", InfoPlist("<key>CFBundleExecutable</key><string>tool</string>"), false},
      {"escapes", InfoPlist("<key>CFBundleExecutable</key><string>../../../outside</string>"),
       true},
      {"dots", InfoPlist("<key>CFBundleExecutable</key><string>..</string>"), true},
      {"empty", InfoPlist("<key>CFBundleExecutable</key><string></string>"), true},
  };
  for (auto const& c : cases) {
    std::string const bundle = temp.folder(c.name);
    if (!c.plist.empty())
      temp.write(std::string(c.name) + "/Contents/Info.plist", c.plist);
    if (c.writeExecutable)
      temp.write(std::string(c.name) + "/Contents/MacOS/tool", "x");
    std::string executable = "unchanged";
    EXPECT_FALSE(FileUtils::GetBundleExecutablePath(bundle, executable)) << c.name;
    EXPECT_EQ(executable, "unchanged") << c.name;
  }
  std::string executable = "unchanged";
  EXPECT_FALSE(FileUtils::GetBundleExecutablePath("", executable));
}

}  // namespace
