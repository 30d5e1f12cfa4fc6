/*
 * Tests URL encoding and decoding, both of which rewrite the given string in place and report
 * success. Fixture rows supply reference results, with bytes written in hex so that any input fits
 * on a text line, and short examples show the rules directly. Invalid UTF-8 must be refused in
 * both directions with the string left unchanged.
 */
#include <gtest/gtest.h>

#include "tests/support/FixtureFiles.h"
#include "utils/StringUtils.h"

namespace {

using ondrel::testing::FromHex;
using ondrel::testing::ReadFixtureRows;

const char* const kInvalidUtf8[] = {
    "\xFF",
    "a\xC3",
    "\xC3(",
    "\xED\xA0\x80",  // surrogate
    "\xC0\xAF",      // overlong "/"
    "\xE0\x80\xAF",
    "\xF4\x90\x80\x80",  // above U+10FFFF
    "\x80",
    "abcdefgh\xF0\x9F\x98",
    "\xF8\x88\x80\x80\x80",
};

TEST(UrlCoding, EncodingMatchesPythonQuoteWithTheMarksSafe) {
  for (const auto& row : ReadFixtureRows("url_encode.tsv")) {
    std::string text = FromHex(row.first);
    ASSERT_TRUE(StringUtils::GetURLEncodedString(text)) << row.first;
    EXPECT_EQ(text, row.second) << row.first;
    ASSERT_TRUE(StringUtils::GetURLDecodedString(text));
    EXPECT_EQ(text, FromHex(row.first));
  }
}

TEST(UrlCoding, EncodingExamples) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  // A literal "+" has to become "%2B" because the decoder turns a bare "+" into a blank. "%" is
  // escaped for the same reason, or decoding could take it for the start of an escape.
  const Case cases[] = {
      {"a b&c", "a%20b%26c"},        {"a/b", "a%2Fb"}, {"Abc-._", "Abc-._"}, {"100%", "100%25"},
      {"\xE2\x82\xAC", "%E2%82%AC"}, {"", ""},         {"+", "%2B"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_TRUE(StringUtils::GetURLEncodedString(text));
    EXPECT_EQ(text, c.encoded);
  }
}

TEST(UrlCoding, DecodingMatchesPythonUnquote) {
  for (const auto& row : ReadFixtureRows("url_decode.tsv")) {
    const std::string input = FromHex(row.first);
    std::string text = input;
    const bool ok = StringUtils::GetURLDecodedString(text);
    // The second column is the word INVALID for input that must be refused, "-" for an empty
    // result, and otherwise the expected bytes in hex.
    if (row.second == "INVALID") {
      EXPECT_FALSE(ok) << input;
      EXPECT_EQ(text, input);
    } else {
      EXPECT_TRUE(ok) << input;
      EXPECT_EQ(text, row.second == "-" ? std::string() : FromHex(row.second)) << input;
    }
  }
}

TEST(UrlCoding, DecodingExamples) {
  std::string text = "a+b%20c";
  EXPECT_TRUE(StringUtils::GetURLDecodedString(text));
  EXPECT_EQ(text, "a b c");
  text = "%E2%82%AC";
  EXPECT_TRUE(StringUtils::GetURLDecodedString(text));
  EXPECT_EQ(text, "\xE2\x82\xAC");
  // A "%" without two hex digits after it is kept as it stands and is no error.
  text = "%41%";
  EXPECT_TRUE(StringUtils::GetURLDecodedString(text));
  EXPECT_EQ(text, "A%");
}

TEST(UrlCoding, InvalidUtf8IsRefusedAndLeftAlone) {
  for (const char* bad : kInvalidUtf8) {
    SCOPED_TRACE(bad);
    std::string text = bad;
    EXPECT_FALSE(StringUtils::GetURLEncodedString(text));
    EXPECT_EQ(text, bad);
    EXPECT_FALSE(StringUtils::GetURLDecodedString(text));
    EXPECT_EQ(text, bad);
  }
  // Escapes that decode to a broken sequence.
  for (const char* escaped : {"%FF", "a%C3", "%ED%A0%80", "%C0%AF", "%F4%90%80%80"}) {
    // These inputs are plain ASCII, so the check has to look at the decoded bytes, and the
    // original escapes must still be there after the refusal.
    std::string text = escaped;
    EXPECT_FALSE(StringUtils::GetURLDecodedString(text)) << escaped;
    EXPECT_EQ(text, escaped);
  }
}

}  // namespace
