// The preferences store as `ondrel-host` meets it in a user's configuration folder: created by
// several processes at once, reached through symbolic links, read-only, damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/peers/prefs/PreferencesLocation.h"
#include "host/peers/prefs/PreferencesStore.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using testing::ChildOptions;
using testing::ChildProcess;
using testing::Env;
using testing::MakeDirs;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;

std::string const kHost = std::string(ONDREL_HOST_PROGRAM);

// Callers pass only what follows the program name: {"prefs", "get", "k"} runs as kHost --terminal
// prefs get k. The entry for the session bus address stands in for the one the test itself was
// started with, so a run does not depend on the tester's desktop.
RunResult Host(std::string const& xdg, std::vector<std::string> args, bool unprivileged = false) {
  args.insert(args.begin(), {kHost, "--terminal"});
  return testing::Run(args, Env{{"XDG_CONFIG_HOME", xdg}, {"DBUS_SESSION_BUS_ADDRESS", {}}}, {},
                      ChildOptions{{}, unprivileged});
}

// Every entry below folder, with what a link points at, so that a refusal can be shown to
// leave the folder as it was.
std::set<std::string> Listing(std::string const& folder) {
  // Directory iteration has no fixed order; a set makes two listings comparable with ==. It holds
  // names and link targets only, so a change to a file's contents or mode does not show.
  std::set<std::string> out;
  // With an error code, a folder that cannot be opened yields an empty listing instead of an
  // exception. That covers the opening alone: the loop's own steps can still throw.
  std::error_code ignored;
  for (auto const& e : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    std::string entry = e.path().string();
    // The iterator does not descend into linked folders by default, so a link to a folder is one
    // entry, for example "/b/config/ondrel -> /b/elsewhere", and what lies behind it is listed
    // only under its real path.
    if (e.is_symlink())
      entry += " -> " + std::filesystem::read_symlink(e.path()).string();
    out.insert(entry);
  }
  return out;
}

TEST(PreferencesFolder, EightProcessesCreatingTheDatabaseAtOnceAllWrite) {
  // Each round starts from a new empty folder, because the race to create the database exists only
  // while there is none.
  for (int round = 0; round < 10; ++round) {
    TempDir config;
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int i = 0; i < 8; ++i) {
      // All eight are started before the first is waited for, so that they overlap. Each writes a
      // key of its own, k0 to k7, so a write lost to another process shows up as a missing key.
      writers.push_back(std::make_unique<ChildProcess>(
          std::vector<std::string>{kHost, "prefs", "set", "k" + std::to_string(i),
                                   "v" + std::to_string(i)},
          Env{{"XDG_CONFIG_HOME", config.path()}}));
    }
    for (auto& writer : writers) {
      writer->closeInput();
      EXPECT_EQ(writer->wait(), 0) << "round " << round << ": " << writer->err();
      EXPECT_EQ(writer->err(), "") << "round " << round;
    }
    // The comparison is exact, so SQLite's -wal and -shm files must be gone too once the last
    // writer has closed. It has to come before the store is opened below, since an open store may
    // have such files itself.
    std::set<std::string> const expected = {config / "ondrel",
                                            config / "ondrel/preferences.sqlite"};
    EXPECT_EQ(Listing(config.path()), expected) << "no temporary file is left behind";
    PreferencesStore store;
    ASSERT_TRUE(testing::Succeeded(store.open(config / "ondrel")));
    for (int i = 0; i < 8; ++i) {
      std::string value;
      bool found = false;
      // A failed read ends the test, while a key that is merely absent is reported and the loop
      // goes on, so one run shows every lost key of the round.
      ASSERT_TRUE(store.get({PreferencesLocation::SuiteAppID(), false}, "k" + std::to_string(i),
                            value, found));
      EXPECT_TRUE(found && value == "v" + std::to_string(i)) << "round " << round << " k" << i;
    }
  }
}

// Prepares base/config/ondrel/name as a link to an empty file; gives the XDG_CONFIG_HOME.
std::function<std::string(std::string const&)> LinkInFolder(std::string const& name) {
  // The name is captured by copy: the parameter refers to a temporary string made from the literal
  // in the case table, which is gone by the time the returned function runs.
  return [name](std::string const& base) {
    MakeDirs(base + "/config/ondrel");
    // The target lies beside config but still below base, so the listing of base covers both the
    // link and what it points at.
    WriteFile(base + "/target", "");
    EXPECT_EQ(symlink((base + "/target").c_str(), (base + "/config/ondrel/" + name).c_str()), 0);
    return base + "/config";
  };
}

TEST(PreferencesFolder, LinksLeadingToTheFolderAreFollowedLinksAtItsFilesAreRefused) {
  struct Case {
    char const* name;
    // Prepares base; returns the XDG_CONFIG_HOME to use.
    std::function<std::string(std::string const& base)> prepare;
    char const* refusal;  // of "prefs set"; null: it works
    // Adds --encrypted to the command. Only the key case needs it; the other rows leave it out and
    // get false.
    bool encrypted = false;
  } const cases[] = {
      {"XDG_CONFIG_HOME is a link",
       [](std::string const& base) {
         MakeDirs(base + "/real");
         EXPECT_EQ(symlink((base + "/real").c_str(), (base + "/config").c_str()), 0);
         return base + "/config";
       },
       nullptr},
      {"a parent of XDG_CONFIG_HOME is a link",
       [](std::string const& base) {
         MakeDirs(base + "/real/home/.config");
         EXPECT_EQ(symlink((base + "/real/home").c_str(), (base + "/home").c_str()), 0);
         return base + "/home/.config";
       },
       nullptr},
      {"the ondrel folder is a link",
       [](std::string const& base) {
         MakeDirs(base + "/config");
         MakeDirs(base + "/elsewhere");
         EXPECT_EQ(symlink((base + "/elsewhere").c_str(), (base + "/config/ondrel").c_str()), 0);
         return base + "/config";
       },
       nullptr},
      {"the database is a link", LinkInFolder("preferences.sqlite"),
       "preferences.sqlite is a symbolic link"},
      {"its log is a link", LinkInFolder("preferences.sqlite-wal"),
       "preferences.sqlite-wal is a symbolic link"},
      {"its shared-memory file is a link", LinkInFolder("preferences.sqlite-shm"),
       "preferences.sqlite-shm is a symbolic link"},
      {"the database is a folder",
       [](std::string const& base) {
         // The last component is created as a folder too, so the database's own name is taken by a
         // directory.
         MakeDirs(base + "/config/ondrel/preferences.sqlite");
         return base + "/config";
       },
       "preferences.sqlite is not a regular file"},
      {"the key is a link",
       [](std::string const& base) {
         MakeDirs(base + "/config/ondrel");
         // The target has 32 bytes and is private to its owner, so that the refusal expected below
         // is about the link and not about the key's length or mode.
         WriteFile(base + "/key", std::string(32, 'k'));
         chmod((base + "/key").c_str(), 0600);
         EXPECT_EQ(
             symlink((base + "/key").c_str(), (base + "/config/ondrel/preferences.key").c_str()),
             0);
         return base + "/config";
       },
       "preferences.key is a symbolic link", true},
  };
  for (auto const& c : cases) {
    TempDir base;
    std::string const xdg = c.prepare(base.path());
    // Taken after the case has prepared its links and before the host runs, so any difference
    // later is the host's doing.
    std::set<std::string> const before = Listing(base.path());
    std::vector<std::string> set = {"prefs", "set", "k", "v"};
    if (c.encrypted)
      set.push_back("--encrypted");
    RunResult const written = Host(xdg, set);
    if (c.refusal == nullptr) {
      EXPECT_EQ(written.status, 0) << c.name << ": " << written.err;
      // A second process reads the value back through the same link, which shows that the write
      // reached the disk and not just that the command reported success.
      RunResult const read = Host(xdg, {"prefs", "get", "k"});
      EXPECT_EQ(read.status, 0) << c.name << ": " << read.err;
      EXPECT_EQ(read.out, "v\n") << c.name;
      continue;
    }
    EXPECT_EQ(written.status, 1) << c.name;
    EXPECT_NE(written.err.find(c.refusal), std::string::npos) << c.name << ": " << written.err;
    // For the encrypted case only the status and the message are checked, not the folder's
    // contents.
    if (!c.encrypted) {
      EXPECT_EQ(Listing(base.path()), before) << c.name << ": a refusal leaves nothing behind";
    }
  }
}

// A configuration folder that the user running the host cannot write: as root, the host runs
// as nobody and the folder becomes nobody's.
class ReadOnlyFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lets the unprivileged user pass through the temporary folder to reach config.
    chmod(base.path().c_str(), 0755);
    MakeDirs(config);
  }
  // The order matters: the values are written first, as the user running the test, then everything
  // below config is handed over, and only then does ondrel lose its write permission. Mode 0500
  // still lets its owner list and open what is there, but not create, rename or remove entries.
  void seal(bool withDatabase) {
    if (withDatabase) {
      ASSERT_EQ(Host(config, {"prefs", "set", "k", "v"}).status, 0);
      ASSERT_EQ(Host(config, {"prefs", "set", "--encrypted", "token", "s3cret"}).status, 0);
      ASSERT_EQ(Host(config, {"prefs", "set", "showNotifications", "true"}).status, 0);
    } else {
      MakeDirs(config + "/ondrel");
    }
    for (auto const& e : std::filesystem::recursive_directory_iterator(config))
      ASSERT_EQ(lchown(e.path().c_str(), testing::UnprivilegedUid(), testing::UnprivilegedGid()),
                0);
    ASSERT_EQ(chmod((config + "/ondrel").c_str(), 0500), 0);
  }
  RunResult run(std::vector<std::string> args) { return Host(config, std::move(args), true); }
  // The host's own commands, where the unprivileged user can reach the build (a build below a
  // private home folder it cannot); the store's cases below run without it.
  bool hostReachable() { return run({"--version"}).status == 0; }
  // What the store in config/ondrel makes of `step`, in a child as the unprivileged user.
  std::string store(std::function<std::string(PreferencesStore&)> const& step) {
    // The step's answer comes back from the child as text. If the store cannot be opened, the
    // error takes its place, so a failed comparison in a test shows the reason.
    testing::Bounds const bounds;
    auto const outcome = testing::RunBounded(
        [&] {
          PreferencesStore preferences;
          Result const opened = preferences.open(config + "/ondrel");
          return opened ? step(preferences) : opened.error();
        },
        ChildOptions{bounds, true});
    EXPECT_EQ(outcome.overstepped(bounds), "");
    return outcome.said;
  }
  TempDir base;
  // Declared after base because it is built from it, and members are initialized in the order of
  // declaration.
  std::string const config = base / "config";
};

// Folds three outcomes into one string: the error's text, the value, or "<unset>" when the read
// succeeded but found no key.
std::string Value(PreferencesStore& store, std::string const& key) {
  std::string value;
  bool found = false;
  if (Result const read = store.get({PreferencesLocation::SuiteAppID(), false}, key, value, found);
      !read) {
    return read.error();
  }
  return found ? value : "<unset>";
}

// The answer is that of save alone; what set returns is not looked at.
std::string Write(PreferencesStore& store) {
  store.set({PreferencesLocation::SuiteAppID(), false}, "k", "w", false, true);
  Result const saved = store.save(PreferencesLocation::SuiteAppID());
  return saved ? "written" : saved.error();
}

// Every call of store opens a new store in a new child. The second read of k therefore sees what
// is on disk, not a "w" left pending in memory by the failed write.
TEST_F(ReadOnlyFolder, TheStoreReadsItAndOnlyWritesFail) {
  seal(true);
  std::set<std::string> const before = Listing(config);
  EXPECT_EQ(store([](PreferencesStore& s) { return Value(s, "k"); }), "v");
  EXPECT_EQ(store([](PreferencesStore& s) { return Value(s, "token"); }), "s3cret");
  EXPECT_EQ(store([](PreferencesStore& s) {
              bool sound = false;
              std::string problems;
              // The check answers twice: whether it could run at all, and whether the database is
              // sound. Either failure puts its text in the result instead of "sound".
              Result const checked = s.check(sound, problems);
              return checked && sound ? "sound" : checked.error() + problems;
            }),
            "sound");
  EXPECT_EQ(store(&Write), "preferences database " + config +
                               "/ondrel/preferences.sqlite: cannot write: folder " + config +
                               "/ondrel cannot be written (Permission denied)");
  EXPECT_EQ(store([](PreferencesStore& s) { return Value(s, "k"); }), "v");
  EXPECT_EQ(Listing(config), before);
}

TEST_F(ReadOnlyFolder, WithoutADatabaseTheStoreFindsNothingAndMakesNothing) {
  seal(false);
  // "<unset>" rather than an error shows that opening a folder without a database succeeds and
  // that the read simply finds nothing.
  EXPECT_EQ(store([](PreferencesStore& s) { return Value(s, "k"); }), "<unset>");
  EXPECT_NE(store(&Write).find("cannot write"), std::string::npos);
  EXPECT_EQ(Listing(config), std::set<std::string>{config + "/ondrel"});
}

TEST_F(ReadOnlyFolder, ReadingAndShowingWorkOnlyWritesFail) {
  seal(true);
  if (!hostReachable())
    GTEST_SKIP() << "the unprivileged user cannot reach " << kHost;
  std::set<std::string> const before = Listing(config);
  struct Case {
    std::vector<std::string> args;
    int status;
    char const* out;
    char const* err;  // a terminal notification goes to standard error
  } const cases[] = {
      {{"prefs", "get", "k"}, 0, "v\n", ""},
      {{"prefs", "get", "--encrypted", "token"}, 0, "s3cret\n", ""},
      {{"notify", "--title", "read-only"}, 0, "", "[notification] read-only\n"},
      {{"prefs", "check"}, 0, "ok\n", ""},
  };
  for (auto const& c : cases) {
    RunResult const r = run(c.args);
    // The second argument names the case in failure messages, so each row needs at least two.
    EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }
  RunResult const write = run({"prefs", "set", "k", "w"});
  EXPECT_EQ(write.status, 1);
  EXPECT_NE(write.err.find("cannot write: folder " + config + "/ondrel cannot be written"),
            std::string::npos)
      << write.err;
  EXPECT_EQ(run({"prefs", "get", "k"}).out, "v\n");
  EXPECT_EQ(Listing(config), before);
}

TEST_F(ReadOnlyFolder, WithoutADatabaseNothingIsSetAndNothingIsCreated) {
  seal(false);
  if (!hostReachable())
    GTEST_SKIP() << "the unprivileged user cannot reach " << kHost;
  RunResult const get = run({"prefs", "get", "k"});
  // An unset key gives status 1, the same as a failed write below; the message tells them apart.
  EXPECT_EQ(get.status, 1);
  EXPECT_EQ(get.err, "ondrel-host: k is not set\n");
  RunResult const shown = run({"notify", "--title", "read-only"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find("read-only"), std::string::npos);
  RunResult const set = run({"prefs", "set", "k", "v"});
  EXPECT_EQ(set.status, 1);
  EXPECT_NE(set.err.find("cannot write"), std::string::npos) << set.err;
  EXPECT_EQ(Listing(config), std::set<std::string>{config + "/ondrel"});
}

TEST(PreferencesFolder, DamageIsReportedAsCorruptAndFoundByTheCheck) {
  TempDir config;
  {
    // The inner block closes the store before the file is read and overwritten, so that no open
    // connection still holds part of the data.
    PreferencesStore store;
    ASSERT_TRUE(testing::Succeeded(store.open(config / "ondrel")));
    for (int i = 0; i < 300; ++i)
      store.set({PreferencesLocation::SuiteAppID(), false}, "k" + std::to_string(i),
                std::string(60, 'v'), false, true);
    ASSERT_TRUE(testing::Succeeded(store.save(PreferencesLocation::SuiteAppID())));
  }
  EXPECT_EQ(Host(config.path(), {"prefs", "check"}).out, "ok\n");
  std::string const file = config / "ondrel/preferences.sqlite";
  std::string bytes = testing::ReadFile(file);
  // The values alone take 300 × 60 = 18,000 bytes, more than the 16,384 asked for here. The check
  // also keeps the fill below, which starts at byte 4096, inside the buffer.
  ASSERT_GT(bytes.size(), 4u * 4096);
  // Everything after the first page (the header and the schema) is overwritten.
  std::fill(bytes.begin() + 4096, bytes.end(), '\xff');
  WriteFile(file, bytes);
  // The first page is intact, so the file still starts as an SQLite database and the damage is met
  // only in the pages behind it.
  RunResult const check = Host(config.path(), {"prefs", "check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find(file + " is damaged"), std::string::npos) << check.err;
  RunResult const get = Host(config.path(), {"prefs", "get", "k7"});
  EXPECT_EQ(get.status, 1);
  EXPECT_NE(get.err.find(file + ": corrupt"), std::string::npos) << get.err;
  EXPECT_EQ(testing::ReadFile(file), bytes) << "a damaged database is left as it is";
}

}  // namespace
}  // namespace ondrel::host
