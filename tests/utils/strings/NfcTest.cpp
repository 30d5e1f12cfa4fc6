/*
 * Checks StringUtils::UTF8ToNFCNative against Unicode conformance data and against a few
 * hand-written cases. A data line is split at semicolons, its hex code points become UTF-8 through
 * Column and Utf8, and Nfc converts each column while also expecting the call to report success.
 * The same line checker serves a committed subset and, where one can be opened, a full system
 * copy. The remaining tests cover embedded zeros and the rule that refused input leaves the output
 * string as it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/FixtureFiles.h"
#include "utils/StringUtils.h"

namespace {

// Encodes by hand, so the expected bytes do not depend on the library under test. U+00E9 takes the
// two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// One column: code points in hex separated by blanks.
std::string Column(const std::string& column) {
  std::istringstream in(column);
  std::string out, hex;
  while (in >> hex)
    out += Utf8(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
  return out;
}

std::string Nfc(const std::string& text) {
  // The seed makes a call that returns true without writing anything show up as a mismatch, even
  // where the expected text is empty.
  std::string out = "unset";
  EXPECT_TRUE(StringUtils::UTF8ToNFCNative(text, out, nullptr));
  return out;
}

// The conformance rules of NormalizationTest.txt for NFC: c2 == NFC(c1) == NFC(c2) == NFC(c3)
// and c4 == NFC(c4) == NFC(c5). Returns the number of lines checked.
int CheckNormalizationLines(std::istream& in) {
  int checked = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == '@')
      continue;
    std::vector<std::string> c;
    // Without a '#', find returns npos and substr keeps the whole line. With one, the blank rest
    // after the last semicolon becomes a sixth, empty column that the checks below ignore.
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string field;
    while (std::getline(fields, field, ';'))
      c.push_back(Column(field));
    if (c.size() < 5) {
      ADD_FAILURE() << "bad line " << line;
      continue;
    }
    EXPECT_EQ(Nfc(c[0]), c[1]) << line;
    EXPECT_EQ(Nfc(c[1]), c[1]) << line;
    EXPECT_EQ(Nfc(c[2]), c[1]) << line;
    EXPECT_EQ(Nfc(c[3]), c[3]) << line;
    EXPECT_EQ(Nfc(c[4]), c[3]) << line;
    ++checked;
  }
  return checked;
}

TEST(Nfc, AgreesWithTheCommittedNormalizationTestLines) {
  std::istringstream in(ondrel::testing::ReadStringFixture("NormalizationTest-subset.txt"));
  // The minimum count keeps an empty or cut-off fixture from passing with nothing compared.
  EXPECT_GT(CheckNormalizationLines(in), 2000);
}

TEST(Nfc, AgreesWithTheSystemNormalizationTestFile) {
  // ONDREL_NORMALIZATION_TEST may name an uncompressed copy elsewhere.
  const char* path = std::getenv("ONDREL_NORMALIZATION_TEST");
  std::ifstream in(path != nullptr ? path : "/usr/share/unicode/NormalizationTest.txt");
  if (!in) {
    GTEST_SKIP() << "/usr/share/unicode/NormalizationTest.txt not present (unicode-data ships "
                    "it compressed); the committed subset is checked instead";
  }
  EXPECT_GT(CheckNormalizationLines(in), 10000);
}

TEST(Nfc, ComposesAndKeepsEmbeddedZeros) {
  EXPECT_EQ(Nfc("e\xCC\x81"), "\xC3\xA9");
  // The explicit lengths are needed because a literal without one would end at the zero byte. Five
  // bytes go in and four come out, as "e" plus its two-byte accent becomes one two-byte letter.
  EXPECT_EQ(Nfc(std::string("a\0e\xCC\x81", 5)), std::string("a\0\xC3\xA9", 4));
  EXPECT_EQ(Nfc(""), "");
  std::string out;
  EXPECT_TRUE(StringUtils::UTF8ToNFCNative("A\xCC\x8A", out, nullptr));
  EXPECT_EQ(out, "\xC3\x85");
}

TEST(Nfc, InvalidUtf8IsRefusedAndLeavesTheOutputAlone) {
  for (const char* bad :
       {"\xFF", "a\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\x80", "e\xCC"}) {
    std::string out = "keep";
    EXPECT_FALSE(StringUtils::UTF8ToNFCNative(std::string(bad), out, nullptr)) << bad;
    EXPECT_EQ(out, "keep");
    EXPECT_FALSE(StringUtils::UTF8ToNFCNative(bad, out, nullptr)) << bad;
    EXPECT_EQ(out, "keep");
  }
  std::string out = "keep";
  EXPECT_FALSE(StringUtils::UTF8ToNFCNative(static_cast<const char*>(nullptr), out, nullptr));
  EXPECT_EQ(out, "keep");
}

}  // namespace
