#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/support/FixtureFiles.h"
#include "tests/support/RecordingLogger.h"
#include "utils/StringUtils.h"
#include "utils/UtilityLogger.h"

namespace {

using ondrel::testing::FromHex;
using ondrel::testing::ReadFixtureRows;
using ondrel::testing::RecordingLogger;

// Decodes with both forms and checks that they agree; returns nullopt-like flag via `ok`.
std::string DecodeBoth(const std::string& text, bool& ok) {
  std::string viaString = "untouched";
  const bool stringOk =
      StringUtils::DecodeBase64Data(text.data(), static_cast<int>(text.size()), viaString);
  unsigned char* bytes = nullptr;
  int count = -7;
  const bool arrayOk = StringUtils::DecodeBase64Data(text.data(), static_cast<int>(text.size()),
                                                     &bytes, count, nullptr);
  EXPECT_EQ(stringOk, arrayOk) << text;
  ok = stringOk;
  if (!ok) {
    EXPECT_EQ(viaString, "untouched");
    EXPECT_EQ(count, -7);
    EXPECT_EQ(bytes, nullptr);
    return std::string();
  }
  EXPECT_EQ(count, static_cast<int>(viaString.size()));
  if (count > 0) {
    EXPECT_NE(bytes, nullptr);
    if (bytes != nullptr) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(count)),
                viaString);
    }
  } else {
    EXPECT_EQ(bytes, nullptr);
  }
  delete[] bytes;
  return viaString;
}

TEST(Base64, EncodingMatchesPythonAndAppends) {
  for (const auto& row : ReadFixtureRows("base64_encode.tsv")) {
    const std::string data = FromHex(row.first);
    std::string out;
    ASSERT_TRUE(StringUtils::EncodeDataInBase64(data.data(), static_cast<int>(data.size()), out));
    EXPECT_EQ(out, row.second) << row.first;
    std::string appended = "head:";
    StringUtils::EncodeDataInBase64(data.data(), static_cast<int>(data.size()), appended);
    EXPECT_EQ(appended, "head:" + row.second);
  }
}

TEST(Base64, DecodingMatchesPythonAcrossBlanksAndLineBreaks) {
  for (const auto& row : ReadFixtureRows("base64_decode.tsv")) {
    bool ok = false;
    EXPECT_EQ(DecodeBoth(FromHex(row.first), ok), FromHex(row.second)) << row.first;
    EXPECT_TRUE(ok);
  }
  for (const auto& row : ReadFixtureRows("base64_encode.tsv")) {
    bool ok = false;
    EXPECT_EQ(DecodeBoth(row.second, ok), FromHex(row.first));
    EXPECT_TRUE(ok);
  }
}

TEST(Base64, LargeBuffersEncodeAsTheirPiecesAndDecodeBack) {
  // Base64 of a concatenation of pieces whose lengths are multiples of three is the
  // concatenation of the pieces' Base64; the pieces are short enough for the paths the Python
  // fixtures check. Sizes straddle the encoder's internal steps.
  std::mt19937 rng(11);
  for (std::size_t size : {49151u, 49152u, 49153u, 200003u}) {
    std::string data(size, '\0');
    for (char& c : data)
      c = static_cast<char>(rng());
    std::string whole;
    ASSERT_TRUE(StringUtils::EncodeDataInBase64(data.data(), static_cast<int>(size), whole));
    std::string pieces;
    for (std::size_t at = 0; at < size; at += 30) {
      const std::size_t n = std::min<std::size_t>(30, size - at);
      StringUtils::EncodeDataInBase64(data.data() + at, static_cast<int>(n), pieces);
    }
    EXPECT_EQ(whole, pieces) << size;
    bool ok = false;
    EXPECT_EQ(DecodeBoth(whole, ok), data) << size;
    EXPECT_TRUE(ok);
    // Wrapped like MIME (CRLF every 76 characters, plus a blank now and then), so that groups
    // of four data characters straddle whatever slices the decoder reads.
    std::string wrapped;
    for (std::size_t at = 0; at < whole.size(); at += 76) {
      wrapped += whole.substr(at, 76) + (at % 7 == 0 ? " \r\n" : "\r\n");
    }
    EXPECT_EQ(DecodeBoth(wrapped, ok), data) << size;
    EXPECT_TRUE(ok);
    // A broken group far into the text still fails the whole decode.
    wrapped.insert(wrapped.size() - 100, "=");
    DecodeBoth(wrapped, ok);
    EXPECT_FALSE(ok) << size;
  }
}

TEST(Base64, DecodingOddForms) {
  struct Case {
    std::string text;
    bool ok;
    std::string bytes;
  };
  const Case cases[] = {
      {"YW Jj", true, "abc"},      {"YWI", false, ""},
      {"=YWJ", false, ""},         {"Y=JJ", false, ""},
      {"YW=j", false, ""},  // padding in the third place needs padding in the fourth
      {"YWI=", true, "ab"},        {"YQ==", true, "a"},
      {"QQ==QQ==", true, "AA"},  // decoding goes on after a padded group
      {"-YW\r\nJj-", true, "abc"}, {std::string("YW\0Jj", 5), true, "abc"},
      {"YWJjZ", false, ""},        {"YWJj====", false, ""},
      {" \n\t", true, ""},         {"\xff\x80YWJj", true, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool ok = false;
    std::string bytes = DecodeBoth(c.text, ok);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
  // Data characters outside the alphabet (here ":" and "@") count as the value 0, like "A".
  bool okColon = false, okA = false;
  EXPECT_EQ(DecodeBoth(":W@j", okColon), DecodeBoth("AWAj", okA));
  EXPECT_TRUE(okColon && okA);
}

TEST(Base64, LogsInvalidArgumentsAndFailures) {
  RecordingLogger logger;
  std::string out = "keep";
  EXPECT_FALSE(StringUtils::EncodeDataInBase64(nullptr, 3, out, &logger));
  EXPECT_FALSE(StringUtils::EncodeDataInBase64("abc", 0, out, &logger));
  EXPECT_FALSE(StringUtils::DecodeBase64Data(nullptr, 4, out, &logger));
  EXPECT_FALSE(StringUtils::DecodeBase64Data("YWJj", 0, out, &logger));
  EXPECT_FALSE(StringUtils::DecodeBase64Data("YWI", 3, out, &logger));
  unsigned char* bytes = nullptr;
  int count = 0;
  EXPECT_FALSE(StringUtils::DecodeBase64Data("=AAA", 4, &bytes, count, &logger));
  EXPECT_EQ(out, "keep");
  const std::vector<std::string> expected = {"Invalid arguments to utilEncodeDataInBase64.",
                                             "Invalid arguments to utilEncodeDataInBase64.",
                                             "Invalid arguments to utilDecodeBase64Data.",
                                             "Invalid arguments to utilDecodeBase64Data.",
                                             "Failed to decode from base 64.",
                                             "Failed to decode from base 64."};
  EXPECT_EQ(logger.Texts(), expected);
  for (const auto& line : logger.Lines())
    EXPECT_EQ(line.level, 40);
}

TEST(Base64, ArrayFormSetsTheCountWithoutAnArray) {
  int count = -1;
  EXPECT_TRUE(StringUtils::DecodeBase64Data("YWJj", 4, nullptr, count, nullptr));
  EXPECT_EQ(count, 3);
}

TEST(Base64, GuidShortFormMatchesPython) {
  for (const auto& row : ReadFixtureRows("guid_base64.tsv")) {
    std::string guid = row.first;
    ASSERT_TRUE(StringUtils::GUIDToBase64(guid, nullptr)) << row.first;
    EXPECT_EQ(guid, row.second);
    EXPECT_EQ(guid.size(), 22u);
  }
  std::string fresh;
  StringUtils::GUIDString(fresh);
  EXPECT_TRUE(StringUtils::GUIDToBase64(fresh, nullptr));
  EXPECT_EQ(fresh.size(), 22u);
}

TEST(Base64, GuidWithoutDigitsFailsWithBothLines) {
  RecordingLogger perCall;
  RecordingLogger processWide;
  ArvoUtils::SetLogger(nullptr, &processWide);
  std::string guid = "{}";
  const bool ok = StringUtils::GUIDToBase64(guid, &perCall);
  ArvoUtils::SetLogger(nullptr, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(guid, "{}");
  EXPECT_EQ(perCall.Texts(), std::vector<std::string>{"Failed to convert GUID to Base64"});
  EXPECT_EQ(processWide.Texts(),
            std::vector<std::string>{"Invalid arguments to utilEncodeDataInBase64."});
}

}  // namespace
