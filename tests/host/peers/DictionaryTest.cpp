/*
 * Parses gettext catalogs, most of them built in memory, and looks messages up in the result.
 * Sound catalogs must answer in UTF-8 whatever their byte order or charset; cut or corrupt ones
 * must be refused with an error and leave nothing to find. The corrupt ones are made by patching
 * single words of one good catalog, so those tests depend on its exact layout. Random damage then
 * checks the weaker rule that whatever is accepted still gives valid text.
 */
#include "host/peers/l10n/Dictionary.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstring>
#include <random>

#include "tests/support/HostTestSupport.h"

namespace ondrel::host {
namespace {

using testing::BuildCatalog;

// The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
// "e" would join "\xA9" as a third digit.
std::string const kFrench =
    "Compilation termin\xC3\xA9"
    "e";

TEST(Dictionary, FindsTranslationsInEitherByteOrder) {
  for (bool bigEndian : {false, true}) {
    Dictionary d;
    ASSERT_TRUE(testing::Succeeded(
        d.parse(BuildCatalog({{"$$$/k/Build", kFrench}, {"other", "autre"}}, bigEndian), "x.mo")));
    ASSERT_NE(d.find("$$$/k/Build"), nullptr);
    EXPECT_EQ(*d.find("$$$/k/Build"), kFrench);
    EXPECT_EQ(d.find("$$$/k/Missing"), nullptr);
    EXPECT_EQ(d.find(""), nullptr) << "the header entry is not a message";
    // The header entry is in the file too, but is left out of the count.
    EXPECT_EQ(d.size(), 2u);
  }
}

TEST(Dictionary, OtherCharsetsAreConvertedToUtf8) {
  Dictionary d;
  ASSERT_TRUE(testing::Succeeded(
      d.parse(BuildCatalog({{"coffee", "caf\xE9"}}, false, "ISO-8859-1"), "x.mo")));
  ASSERT_NE(d.find("coffee"), nullptr);
  EXPECT_EQ(*d.find("coffee"), "caf\xC3\xA9");
}

TEST(Dictionary, EmptyTranslationCountsAsNoText) {
  Dictionary d;
  ASSERT_TRUE(d.parse(BuildCatalog({{"untranslated", ""}}), "x.mo"));
  EXPECT_EQ(d.find("untranslated"), nullptr);
}

TEST(Dictionary, PluralEntriesGiveTheirSingularForms) {
  Dictionary d;
  // The explicit lengths keep the inner NUL that parts singular from plural: 4 + 1 + 5 = 10 bytes
  // and 5 + 1 + 7 = 13. Without them each string would end at its singular form and the test would
  // prove nothing.
  ASSERT_TRUE(d.parse(
      BuildCatalog({{std::string("file\0files", 10), std::string("Datei\0Dateien", 13)}}), "x.mo"));
  ASSERT_NE(d.find("file"), nullptr);
  EXPECT_EQ(*d.find("file"), "Datei");
}

TEST(Dictionary, EveryTruncationIsRefused) {
  std::string const whole = BuildCatalog({{"a", "b"}, {"key", "value"}});
  // Starts with an empty file and ends with one that lacks only its last byte.
  for (size_t length = 0; length < whole.size(); ++length) {
    Dictionary d;
    Result const parsed = d.parse(whole.substr(0, length), "cut.mo");
    EXPECT_FALSE(parsed) << "length " << length;
    EXPECT_NE(parsed.error().find("cut.mo"), std::string::npos);
  }
}

void PutWord(std::string& bytes, size_t at, uint32_t value) {
  // Writes in the host's byte order, so a patched value reads as given only if the catalog has the
  // same order. The four bytes must lie inside the string.
  std::memcpy(&bytes[at], &value, 4);
}

TEST(Dictionary, CorruptCatalogsAreRefusedWithoutAnswers) {
  std::string const good = BuildCatalog({{"key", "value"}});
  // Layout of the fixture: 7 header words, 2 entries (header entry, "key") per table.
  size_t const originals = 28, translations = 44;
  struct Case {
    char const* name;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh copy of the good catalog, so it carries one fault and no other.
  auto edit = [&](char const* name, auto change) {
    std::string b = good;
    change(b);
    cases.push_back({name, b});
  };
  edit("magic", [](std::string& b) { PutWord(b, 0, 0x12345678); });
  edit("revision", [](std::string& b) { PutWord(b, 4, 2u << 16); });
  edit("count beyond file", [](std::string& b) { PutWord(b, 8, 0x10000000); });
  edit("originals table beyond file", [](std::string& b) { PutWord(b, 12, 0xfffffff0); });
  // Skips the header entry's 8-byte pair and then the length word, which leads to the offset of
  // "key" at byte 40.
  edit("string offset beyond file",
       [&](std::string& b) { PutWord(b, originals + 8 + 4, 0xfffffff0); });
  // Byte 52 holds the length of "value". In 32 bits this length plus one for the terminator comes
  // to 0, so a bounds check done in that width would let it through.
  edit("length wraps around", [&](std::string& b) { PutWord(b, translations + 8, 0xffffffff); });
  edit("missing terminator", [&](std::string& b) {
    // The offset of "value" is read from its table entry at byte 56, so the edit does not rely on
    // where the fixture puts its strings.
    uint32_t at = 0;
    std::memcpy(&at, &b[translations + 8 + 4], 4);
    b[at + 5] = 'X';  // the NUL after "value"
  });
  cases.push_back({"unknown charset", BuildCatalog({{"key", "value"}}, false, "X-NO-SUCH")});
  cases.push_back({"not that charset", BuildCatalog({{"key", "\xFF\xFE"}}, false, "EUC-JP")});
  cases.push_back({"invalid UTF-8", BuildCatalog({{"key", "caf\xE9"}})});
  for (auto const& c : cases) {
    Dictionary d;
    Result const parsed = d.parse(c.bytes, "bad.mo");
    EXPECT_FALSE(parsed) << c.name;
    // A refused catalog must not leave behind the entries read before the fault.
    EXPECT_EQ(d.find("key"), nullptr) << c.name;
    EXPECT_NE(parsed.error().find("does not parse"), std::string::npos) << c.name << parsed.error();
  }
}

TEST(Dictionary, DamagedBytesNeverGiveInvalidText) {
  std::string const good = BuildCatalog({{"alpha", "un"}, {"beta", "deux"}, {"gamma", "trois"}});
  // The fixed seed gives the same damage on every run, so a failure can be repeated.
  std::mt19937 random(20261231);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
    // One to four bytes are overwritten, by round; a byte may by chance get the value it had.
    for (int flips = 1 + round % 4; flips > 0; --flips) {
      bytes[random() % bytes.size()] = static_cast<char>(random());
    }
    Dictionary d;
    if (!d.parse(bytes, "damaged.mo"))
      continue;
    ++accepted;
    for (char const* id : {"alpha", "beta", "gamma"}) {
      // An id may be gone, since the damage can fall on the id itself. Only a text that is found
      // has to be valid.
      if (std::string const* text = d.find(id)) {
        EXPECT_TRUE(g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr));
        EXPECT_EQ(text->find('\0'), std::string::npos);
      }
    }
  }
  // Damage inside the strings keeps the structure valid: some files are still accepted.
  EXPECT_GT(accepted, 0);
}

TEST(Dictionary, ReadsTheBuiltFrenchCatalog) {
  Dictionary d;
  ASSERT_TRUE(testing::Succeeded(
      d.load(std::string(ONDREL_APPLET_DIR) +
             "/Resources/Nimbrel/Dictionary/fr/LC_MESSAGES/Nimbrel_CoreExt.mo")));
  ASSERT_NE(d.find("$$$/TAVO/vesk/Build finished"), nullptr);
  EXPECT_EQ(*d.find("$$$/TAVO/vesk/Build finished"), kFrench);
}

TEST(Dictionary, MissingFileIsAnError) {
  Dictionary d;
  Result const loaded = d.load("/nonexistent/ondrel.mo");
  EXPECT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("/nonexistent/ondrel.mo"), std::string::npos);
}

}  // namespace
}  // namespace ondrel::host
