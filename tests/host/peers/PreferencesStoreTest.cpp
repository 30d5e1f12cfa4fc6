/*
 * Exercises the preferences store and the peer that answers the extension's documents from it,
 * against real files in a temporary folder. Most tests write through one PreferencesStore, call
 * save, and then read through a second store opened on the same folder, so a value seen there must
 * have come from disk and not from the writer's memory. Others damage the key file or the database
 * between the two steps and check that the failure is reported instead of a value. The peer tests
 * send command documents to handle and compare the exact replies.
 */
#include "host/peers/prefs/PreferencesStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/peers/prefs/PreferencesPeer.h"
#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The false is the scope's global flag, so this names one application's own values; a global scope
// is spelled out as {"a", true} where it is needed.
PreferencesStore::Scope App(std::string id = "com.example.app") {
  return {std::move(id), false};
}

// Folds the two outputs of get into one string, so that an expectation can name absence as
// "<unset>". A read that fails is recorded as a test failure but does not stop the test, so tests
// that expect an error call get directly.
std::string Get(PreferencesStore& store, PreferencesStore::Scope const& scope,
                std::string const& key) {
  std::string value;
  bool found = false;
  EXPECT_TRUE(testing::Succeeded(store.get(scope, key, value, found)));
  return found ? value : "<unset>";
}

TEST(PreferencesStore, SavedValuesSurviveReopeningAndUnsavedOnesDoNot) {
  TempDir dir;
  {
    PreferencesStore store;
    ASSERT_TRUE(testing::Succeeded(store.open(dir.path())));
    // The two flags are encrypted and persist, in that order.
    store.set(App(), "saved", "1", false, true);
    ASSERT_TRUE(testing::Succeeded(store.save("com.example.app")));
    // Marked to persist but set after the save, so it must be lost; "session" below is lost
    // because its persist flag is false. The store that set them still returns both.
    store.set(App(), "pending", "2", false, true);
    store.set(App(), "session", "3", false, false);
    EXPECT_EQ(Get(store, App(), "pending"), "2");
    EXPECT_EQ(Get(store, App(), "session"), "3");
  }
  // The first store was destroyed with its block, so these reads can only be answered from the
  // files.
  PreferencesStore again;
  ASSERT_TRUE(testing::Succeeded(again.open(dir.path())));
  EXPECT_EQ(Get(again, App(), "saved"), "1");
  EXPECT_EQ(Get(again, App(), "pending"), "<unset>");
  EXPECT_EQ(Get(again, App(), "session"), "<unset>");
}

TEST(PreferencesStore, ScopesKeepTheirValuesApart) {
  TempDir dir;
  PreferencesStore store;
  ASSERT_TRUE(store.open(dir.path()));
  store.set(App("a"), "k", "a-value", false, true);
  store.set(App("b"), "k", "b-value", false, true);
  // The same key as application "a" uses, under the same appID but global: it must neither
  // overwrite "a-value" nor be overwritten by it.
  store.set({"a", true}, "k", "global-value", false, true);
  ASSERT_TRUE(store.save("a"));
  ASSERT_TRUE(store.save("b"));
  PreferencesStore reader;
  ASSERT_TRUE(reader.open(dir.path()));
  struct Case {
    PreferencesStore::Scope scope;
    char const* expected;
  } const cases[] = {{App("a"), "a-value"},
                     {App("b"), "b-value"},
                     {{"a", true}, "global-value"},
                     {{"other", true}, "global-value"},
                     {App("c"), "<unset>"}};
  // The global value is found under "other" too, which never set it, so the appID plays no part in
  // a global lookup. Application "c" has no value of its own and gets "<unset>", not the global
  // one.
  for (auto const& c : cases) {
    EXPECT_EQ(Get(reader, c.scope, "k"), c.expected) << c.scope.appID << c.scope.global;
  }
}

TEST(PreferencesStore, SaveWritesOnlyTheNamedApplicationAndGlobalValues) {
  TempDir dir;
  PreferencesStore store;
  ASSERT_TRUE(store.open(dir.path()));
  store.set(App("a"), "k", "a", false, true);
  store.set(App("b"), "k", "b", false, true);
  store.set({"b", true}, "g", "g", false, true);
  // Saving "a" must also write "g", although that global value was set with appID "b", while b's
  // own "k" stays in memory only.
  ASSERT_TRUE(store.save("a"));
  PreferencesStore reader;
  ASSERT_TRUE(reader.open(dir.path()));
  EXPECT_EQ(Get(reader, App("a"), "k"), "a");
  EXPECT_EQ(Get(reader, App("b"), "k"), "<unset>");
  EXPECT_EQ(Get(reader, {"x", true}, "g"), "g");
}

TEST(PreferencesStore, EncryptedValueNeverReachesTheFilesInTheClear) {
  TempDir dir;
  std::string const secret = "correct horse battery staple";
  {
    PreferencesStore store;
    ASSERT_TRUE(store.open(dir.path()));
    store.set(App(), "token", secret, true, true);
    store.set(App(), "plain", "visible-marker", false, true);
    ASSERT_TRUE(testing::Succeeded(store.save("com.example.app")));
    // Read while the store is still open, because SQLite may hold fresh rows in the write-ahead
    // log and normally removes that file when the last connection closes.
    std::string files = ReadFile(dir / "preferences.sqlite") +
                        ReadFile(dir / "preferences.sqlite-wal") +
                        ReadFile(dir / "preferences.key");
    // The control value proves that the search would find a value written in the clear.
    EXPECT_NE(files.find("visible-marker"), std::string::npos);
    EXPECT_EQ(files.find(secret), std::string::npos);
    // Part of the phrase is searched for as well, so that a value split across pages or records
    // would still be noticed.
    EXPECT_EQ(files.find("horse battery"), std::string::npos);
  }
  struct stat key {};
  ASSERT_EQ(stat((dir / "preferences.key").c_str(), &key), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  EXPECT_EQ(key.st_size, 32);
  PreferencesStore reader;
  ASSERT_TRUE(reader.open(dir.path()));
  EXPECT_EQ(Get(reader, App(), "token"), secret);
}

TEST(PreferencesStore, EncryptedValueWithAnotherKeyIsAnErrorNotAValue) {
  TempDir dir;
  {
    PreferencesStore store;
    ASSERT_TRUE(store.open(dir.path()));
    store.set(App(), "token", "s3cret", true, true);
    ASSERT_TRUE(store.save("com.example.app"));
  }
  std::string key = ReadFile(dir / "preferences.key");
  // Flipping one bit keeps the file at its full length, so this tests a wrong key and not a
  // malformed key file.
  key[0] = static_cast<char>(key[0] ^ 1);
  WriteFile(dir / "preferences.key", key);
  PreferencesStore reader;
  // Opening still succeeds; the wrong key shows only when an encrypted value is read.
  ASSERT_TRUE(reader.open(dir.path()));
  std::string value = "untouched";
  bool found = false;
  Result const read = reader.get(App(), "token", value, found);
  EXPECT_FALSE(read);
  // A failed read must leave the caller's string as it was, and the error must name the key that
  // could not be read.
  EXPECT_EQ(value, "untouched");
  EXPECT_NE(read.error().find("token"), std::string::npos);
}

TEST(PreferencesStore, KeyFileReadableByOthersIsRefused) {
  TempDir dir;
  {
    PreferencesStore store;
    ASSERT_TRUE(store.open(dir.path()));
    store.set(App(), "token", "s3cret", true, true);
    ASSERT_TRUE(store.save("com.example.app"));
  }
  // Mode 0644 lets group and others read the key. The content is unchanged, so the refusal rests
  // on the permissions alone, and again comes from get and not from open.
  chmod((dir / "preferences.key").c_str(), 0644);
  PreferencesStore reader;
  ASSERT_TRUE(reader.open(dir.path()));
  std::string value;
  bool found = false;
  Result const read = reader.get(App(), "token", value, found);
  EXPECT_FALSE(read);
  EXPECT_NE(read.error().find("readable by others"), std::string::npos);
}

TEST(PreferencesStore, CorruptDatabaseIsAnErrorAndIsLeftAsItWas) {
  struct Case {
    char const* name;
    // A std::string and not a C string, because the second case contains a NUL. That case is 16
    // bytes of correct SQLite signature, its closing NUL included, and 4080 bytes of filler: 4096
    // in all, so it passes a check of the signature alone.
    std::string bytes;
  } const cases[] = {
      {"text", std::string("this is not a database, just some text\n")},
      {"bad header", std::string("SQLite format 3\0", 16) + std::string(4080, '\x7f')},
  };
  for (auto const& c : cases) {
    TempDir dir;
    WriteFile(dir / "preferences.sqlite", c.bytes);
    PreferencesStore store;
    Result const opened = store.open(dir.path());
    EXPECT_FALSE(opened) << c.name;
    EXPECT_NE(opened.error().find("preferences.sqlite"), std::string::npos) << opened.error();
    // The user's file must not be replaced by a fresh database or altered by the attempt to open
    // it.
    EXPECT_EQ(ReadFile(dir / "preferences.sqlite"), c.bytes) << c.name;
  }
}

TEST(PreferencesStore, ClearCacheReadsValuesSavedByAnotherProcessAgain) {
  TempDir dir;
  PreferencesStore reader, writer;
  ASSERT_TRUE(reader.open(dir.path()));
  ASSERT_TRUE(writer.open(dir.path()));
  writer.set(App(), "k", "old", false, true);
  ASSERT_TRUE(writer.save("com.example.app"));
  // This read also fills the reader's cache, which is why the reader still answers "old" after the
  // second save, until clearCache drops it.
  EXPECT_EQ(Get(reader, App(), "k"), "old");
  writer.set(App(), "k", "new", false, true);
  ASSERT_TRUE(writer.save("com.example.app"));
  EXPECT_EQ(Get(reader, App(), "k"), "old");
  reader.clearCache(App());
  EXPECT_EQ(Get(reader, App(), "k"), "new");
}

TEST(PreferencesStore, CreatesItsFolderAndFilesPrivately) {
  TempDir dir;
  // Two levels that do not exist yet, so open has to create the parent as well.
  std::string const folder = dir / "config/ondrel";
  PreferencesStore store;
  ASSERT_TRUE(testing::Succeeded(store.open(folder)));
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((folder + "/preferences.sqlite").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(PreferencesPeer, AnswersEveryCommandAsTheExtensionExpects) {
  TempDir dir;
  PreferencesStore store;
  ASSERT_TRUE(store.open(dir.path()));
  PreferencesPeer peer(store, dir.path());
  auto doc = [](std::string const& children) { return "<zelprefs>" + children + "</zelprefs>"; };
  std::string const app = "<appID>suite</appID>";
  struct Step {
    char const* command;
    std::string request;
    // No value means that the peer gives no reply, which differs from an empty reply: the empty
    // default is answered with "".
    std::optional<std::string> reply;
  } const steps[] = {
      {"GetValue",
       doc(app + "<key>showNotifications</key><default>true</default><encrypted>false</encrypted>"),
       "true"},
      {"SetValue",
       doc(app + "<key>showNotifications</key><value>false</value><encrypted>false</encrypted>"
                 "<persist>true</persist>"),
       "Success"},
      {"GetValue",
       doc(app + "<key>showNotifications</key><default>true</default><encrypted>false</encrypted>"),
       "false"},
      {"GetValue",
       doc(app + "<key>showNotifications</key><default>true</default><encrypted>false</encrypted>"
                 "<global>true</global>"),
       "true"},
      {"Save", doc(app), "Success"},
      {"ClearPrefCache", doc(app + "<encrypted>false</encrypted>"), std::nullopt},
      {"GetValue", doc(app + "<key>empty</key><default></default>"), ""},
      {"GetValue", "<other><key>k</key></other>", std::nullopt},
      {"GetValue", "not xml", std::nullopt},
      {"Unknown", doc(app), std::nullopt},
  };
  // The steps share one store and depend on their order: the default "true" is returned until
  // SetValue stores "false", and the global lookup after it still gets its own default.
  for (auto const& s : steps) {
    EXPECT_EQ(peer.handle(s.command, s.request), s.reply) << s.command << " " << s.request;
  }
  // Malformed documents and unknown commands go unanswered but do not count as a failure of the
  // peer.
  EXPECT_EQ(peer.failure(), "");
  PreferencesStore reader;
  ASSERT_TRUE(reader.open(dir.path()));
  // Visible to a second store only because the Save step wrote it.
  EXPECT_EQ(Get(reader, {"suite", false}, "showNotifications"), "false");
}

TEST(PreferencesPeer, LocalConfigurationPathIsInTheOutputElement) {
  TempDir dir;
  PreferencesStore store;
  ASSERT_TRUE(store.open(dir.path()));
  // The folder differs from the store's own, which shows that the reply is built from the path
  // given to the peer.
  PreferencesPeer peer(store, "/home/u/.config/ondrel");
  auto reply = peer.handle("GetLocalConfigXmlPath", "<zelprefs><appID>x</appID></zelprefs>");
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("<output>/home/u/.config/ondrel/ZelConfig.xml</output>"), std::string::npos)
      << *reply;
}

}  // namespace
}  // namespace ondrel::host
