/*
 * Pins down the conversion, formatting, copying and version helpers of StringUtils, mostly through
 * tables of inputs and expected results. Printed numbers and pointers are compared with what
 * snprintf produces, while parsing is checked at its edges: overflow, stray characters, missing
 * digits and misplaced prefixes. Output strings often start with a stale value so that a call
 * which writes nothing is noticed. The StringCopy tests create a fresh RecordingLogger for each
 * case, so the logged lines belong to that one call.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

#include "tests/support/RecordingLogger.h"
#include "utils/StringUtils.h"

namespace {

using ondrel::testing::RecordingLogger;

TEST(StringConversions, NativeAndUtf8FormsAreCopiesAndNullIsEmpty) {
  // The length 7 counts three letters, two bytes for the accented one, the zero and the "x". It
  // carries the text past the embedded zero, which the std::string forms must keep.
  const std::string text("caf\xC3\xA9\0x", 7);
  std::string out = "old";
  EXPECT_TRUE(StringUtils::NativeToUTF8(text, out, nullptr));
  EXPECT_EQ(out, text);
  EXPECT_TRUE(StringUtils::UTF8ToNative(text, out, nullptr));
  EXPECT_EQ(out, text);
  EXPECT_EQ(StringUtils::NativeToUTF8(text, nullptr), text);
  EXPECT_EQ(StringUtils::UTF8ToNative(text, nullptr), text);
  EXPECT_TRUE(StringUtils::NativeToUTF8("abc", out, nullptr));
  EXPECT_EQ(out, "abc");
  // Restoring the old value proves that a null source clears the output and still counts as
  // success. UTF8ToNFCNative differs: it refuses null and leaves the output alone.
  out = "old";
  EXPECT_TRUE(StringUtils::UTF8ToNative(static_cast<const char*>(nullptr), out, nullptr));
  EXPECT_EQ(out, "");
}

TEST(StringConversions, ReadsDecimalLikeTheCLibrary) {
  struct Case {
    const char* text;
    int asInt;
    long long asLong;
  };
  // Parsing stops at the first character that is no decimal digit, so "0x1F" gives 0. Values out
  // of range clamp to the nearest limit: 1099511627776 is 2^40, whose low 32 bits are all zero, so
  // plain truncation to int would give 0 instead of INT_MAX.
  const Case cases[] = {
      {"42", 42, 42},
      {"  -17xyz", -17, -17},
      {"+5", 5, 5},
      {"abc", 0, 0},
      {"", 0, 0},
      {"0x1F", 0, 0},
      {"1099511627776", INT_MAX, 1099511627776LL},
      {"-1099511627776", INT_MIN, -1099511627776LL},
      {"9223372036854775807", INT_MAX, LLONG_MAX},
      {"99999999999999999999", INT_MAX, LLONG_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StringUtils::UTF8ToInt(c.text, nullptr), c.asInt);
    EXPECT_EQ(StringUtils::NativeStringToInt(c.text, nullptr), c.asInt);
    EXPECT_EQ(StringUtils::UTF8ToLong(c.text, nullptr), c.asLong);
  }
}

TEST(StringConversions, NativeStringToLongTakesHexOnlyAtTheFirstCharacter) {
  struct Case {
    const char* text;
    long long value;
  };
  // A leading "0x" or "0X" switches to base 16. With a blank before it the text is read as decimal
  // and stops at the "x", giving 0. A prefix without a valid digit after it gives 0 too.
  const Case cases[] = {
      {"0x1F", 31},
      {"0X1f", 31},
      {" 42abc", 42},
      {"abc", 0},
      {" 0x1F", 0},
      {"", 0},
      {"0x", 0},
      {"0xg", 0},
      {"123456789012", 123456789012LL},
      {"0x123456789A", 0x123456789ALL},
      {"0x7FFFFFFFFFFFFFFF", LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StringUtils::NativeStringToLong(c.text, nullptr), c.value);
  }
}

// The C library's printf is the reference for every printed number.
template <typename T>
std::string Printf(const char* format, T value) {
  // The buffer must hold "%f" of 1e300, which needs 301 digits, the point, six decimals and the
  // terminator, 309 bytes in all. The type of the value must match the format, since it passes
  // through a variadic call.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

TEST(StringConversions, PrintsNumbersAsPrintfDoes) {
  for (int value : {0, -42, 7, INT_MAX, INT_MIN}) {
    std::string out;
    EXPECT_TRUE(StringUtils::IntToNativeString(value, out, nullptr));
    EXPECT_EQ(out, Printf("%d", value));
    EXPECT_EQ(StringUtils::IntToNativeString(value), Printf("%d", value));
    EXPECT_EQ(StringUtils::IntToUTF8(value), Printf("%d", value));
  }
  // Values of 2^40 in size would expose any step that narrows to 32 bits.
  for (long long value : {0LL, 1LL << 40, -(1LL << 40), LLONG_MAX, LLONG_MIN}) {
    std::string out;
    EXPECT_TRUE(StringUtils::LongToNativeString(value, out));
    EXPECT_EQ(out, Printf("%lld", value));
  }
  for (long value : {0L, -1L, LONG_MAX, LONG_MIN}) {
    EXPECT_EQ(StringUtils::LongToUTF8(value), Printf("%ld", value));
  }
  EXPECT_EQ(StringUtils::IntToNativeString(-42), "-42");
}

TEST(StringConversions, PrintsDoublesWithSixDecimalsAsPrintfDoes) {
  // These cover the sign of negative zero, which printf keeps as "-0.000000", values too small for
  // six decimals, and apparent ties such as 5e-7, whose rounding depends on the stored binary
  // value rather than on the decimal text.
  for (double value : {0.5, -1.25, 0.0, -0.0, 1e20, 1.0 / 3.0, 4e-7, 5e-7, 2.5e-6, 123456.7890125,
                       1e300, -1e-300}) {
    std::string out;
    EXPECT_TRUE(StringUtils::DoubleToNativeString(value, out));
    EXPECT_EQ(out, Printf("%f", value)) << value;
  }
  std::string half;
  StringUtils::DoubleToNativeString(0.5, half);
  EXPECT_EQ(half, "0.500000");
}

TEST(StringConversions, PointersPrintAsLowerHexAndReadBack) {
  int local = 0;
  const void* pointers[] = {nullptr, reinterpret_cast<void*>(std::uintptr_t{1}),
                            reinterpret_cast<void*>(std::uintptr_t{0xABCDEF}),
                            reinterpret_cast<void*>(UINTPTR_MAX), &local};
  for (const void* pointer : pointers) {
    std::string text;
    EXPECT_TRUE(StringUtils::PtrToNativeStr(pointer, text, nullptr));
    char expected[64];
    // The reference goes through uintmax_t and "%jx" because the output of "%p" is
    // implementation-defined, particularly for null.
    std::snprintf(expected, sizeof expected, "0x%jx",
                  static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(pointer)));
    EXPECT_EQ(text, expected);
    EXPECT_EQ(StringUtils::NativeStrToPtr(text, nullptr), pointer) << text;
  }
  std::string null;
  StringUtils::PtrToNativeStr(nullptr, null, nullptr);
  EXPECT_EQ(null, "0x0");
  std::string max;
  StringUtils::PtrToNativeStr(reinterpret_cast<void*>(UINTPTR_MAX), max, nullptr);
  // Each byte prints as two hex digits, so the largest address has 16 of them where pointers are 8
  // bytes wide.
  EXPECT_EQ(max, "0x" + std::string(2 * sizeof(void*), 'f'));
}

TEST(StringConversions, NativeStrToPtrOtherForms) {
  EXPECT_EQ(StringUtils::NativeStrToPtr("0xzz", nullptr), nullptr);
  EXPECT_EQ(StringUtils::NativeStrToPtr("0x", nullptr), nullptr);
  EXPECT_EQ(StringUtils::NativeStrToPtr("0X10", nullptr), reinterpret_cast<void*>(16));
  // Without a prefix the digits are decimal, so this is address 0x1000 and not 0x4096.
  EXPECT_EQ(StringUtils::NativeStrToPtr("4096", nullptr), reinterpret_cast<void*>(4096));
  EXPECT_EQ(StringUtils::NativeStrToPtr("junk", nullptr), nullptr);
  // One hex digit more than a pointer holds cannot be an address.
  EXPECT_EQ(StringUtils::NativeStrToPtr("0x1" + std::string(2 * sizeof(void*), '0'), nullptr),
            nullptr);
}

TEST(StringConversions, GuidsAreRandomUpperCaseAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string id = "old";
    ASSERT_TRUE(StringUtils::GUIDString(id));
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t k = 0; k < id.size(); ++k) {
      // The dashes separate groups of 8, 4, 4, 4 and 12 digits, 36 characters in total.
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(id[k], '-') << id;
      } else {
        // strchr also finds the terminating zero of its first argument, so a zero byte in the
        // identifier has to be ruled out separately.
        EXPECT_TRUE(std::strchr("0123456789ABCDEF", id[k]) != nullptr && id[k] != '\0') << id;
      }
    }
    EXPECT_EQ(id[14], '4') << "random identifiers are version 4: " << id;
    // This digit holds the variant, whose top two bits are binary 10. That leaves 8, 9, A and B.
    EXPECT_TRUE(std::strchr("89AB", id[19]) != nullptr) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so a size of 64 means that no identifier came up twice.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(StringConversions, ErrorTextNamesTheCodeAndTheSystemDescription) {
  std::string two = StringUtils::GetLastErrorString(2);
  EXPECT_EQ(two.rfind("Error 2 ", 0), 0u) << two;
  EXPECT_GT(two.size(), std::string("Error 2 ").size());
  // The code -1 asks for the current errno, so it is set directly before the call, where nothing
  // else can overwrite it.
  errno = EACCES;
  std::string current = StringUtils::GetLastErrorString(-1);
  EXPECT_EQ(current.rfind("Error " + std::to_string(EACCES) + " ", 0), 0u) << current;
  // The search starts at 6, just past "Error ", and finds the blank after the code; 8 is the
  // length of "Error 2 ". Only the descriptions are compared, because the differing codes would
  // make the whole texts unequal anyway.
  EXPECT_NE(current.substr(current.find(' ', 6) + 1), two.substr(8));
  std::string unknown = StringUtils::GetLastErrorString(123456);
  EXPECT_EQ(unknown.rfind("Error 123456 ", 0), 0u) << unknown;
}

TEST(StringConversions, StringCopyStaysInsideTheDestination) {
  constexpr char kSmall[] = "Failed to Copy SrcStr to DestStr, error: destination buffer is small";
  struct Case {
    int size;
    const char* source;
    bool result;
    const char* copied;
  };
  // The size includes the terminator: "hello" fits in 6 bytes, while 5 bytes give "hell" and a
  // false result. The source length passed below is 10, more than these texts have, so copying
  // also has to end at the terminator of the source.
  const Case cases[] = {
      {5, "hello", false, "hell"}, {6, "hello", true, "hello"}, {1, "hello", false, ""},
      {1, "", true, ""},           {64, "hi", true, "hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    RecordingLogger logger;
    char buffer[80];
    // The fill makes each byte from the stated size up to the end of the buffer a guard, which the
    // loop below checks.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(StringUtils::StringCopy(buffer, c.size, c.source, 10, &logger), c.result);
    EXPECT_STREQ(buffer, c.copied);
    for (int k = c.size; k < static_cast<int>(sizeof buffer); ++k) {
      ASSERT_EQ(buffer[k], '#') << "wrote past the destination at " << k;
    }
    EXPECT_EQ(logger.Has(kSmall), !c.result);
    EXPECT_EQ(logger.Lines().size(), c.result ? 0u : 1u);
    if (!c.result) {
      EXPECT_EQ(logger.Lines()[0].level, 40);
    }
  }
}

TEST(StringConversions, StringCopyRefusesUnusableArguments) {
  struct Case {
    bool nullDestination;
    bool nullSource;
    int size;
    int sourceLength;
    const char* line;
  };
  // A negative size is reported like a zero one. In every case the call logs a single line and
  // leaves the buffer unchanged.
  const Case cases[] = {
      {true, false, 8, 3, "srcPtr or dstPtr is NULL"},
      {false, true, 8, 3, "srcPtr or dstPtr is NULL"},
      {false, false, 0, 3, "destination or source length is zero"},
      {false, false, 8, 0, "destination or source length is zero"},
      {false, false, -8, 3, "destination or source length is zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RecordingLogger logger;
    char buffer[8] = "keep";
    EXPECT_FALSE(StringUtils::StringCopy(c.nullDestination ? nullptr : buffer, c.size,
                                         c.nullSource ? nullptr : "abc", c.sourceLength, &logger));
    EXPECT_STREQ(buffer, "keep");
    ASSERT_EQ(logger.Lines().size(), 1u);
    EXPECT_EQ(logger.Lines()[0].text, c.line);
    EXPECT_EQ(logger.Lines()[0].level, 40);
    EXPECT_EQ(logger.Lines()[0].className, "StringUtils");
  }
}

TEST(StringConversions, FormatCutsAt4095Characters) {
  EXPECT_EQ(StringUtils::StdStringFromStringWithFormat("%d-%s-%.2f", 7, "x", 1.5), "7-x-1.50");
  // The lengths sit on both sides of the limit: 4094 and 4095 come back whole, 4096 and 10000 are
  // cut to 4095.
  for (std::size_t length : {4094u, 4095u, 4096u, 10000u}) {
    const std::string longText(length, 'y');
    std::string formatted = StringUtils::StdStringFromStringWithFormat("%s", longText.c_str());
    EXPECT_EQ(formatted, longText.substr(0, 4095)) << length;
  }
  EXPECT_EQ(StringUtils::StdStringFromStringWithFormat("%s", ""), "");
}

TEST(StringConversions, MultiByteMeansACodeOf256OrMore) {
  EXPECT_FALSE(StringUtils::IsMultiByte(L""));
  EXPECT_FALSE(StringUtils::IsMultiByte(std::wstring(L"abc") + wchar_t(0xFF)));
  EXPECT_TRUE(StringUtils::IsMultiByte(std::wstring(L"abc") + wchar_t(0x100)));
  // Where wchar_t is signed this value is negative, so a plain signed comparison with 256 would
  // miss it.
  EXPECT_TRUE(StringUtils::IsMultiByte(std::wstring(1, static_cast<wchar_t>(-1))));
}

TEST(StringConversions, PackageVersionsParseOnlyTheFieldsGiven) {
  struct Case {
    const char* text;
    StringUtils::PackageVersion preset;
    StringUtils::PackageVersion expected;
  };
  // Fields the text does not reach keep their preset, so "2.4" over nines gives 2.4.9.9. A field
  // that is present but empty or not a number becomes 0: "1..2" over fives gives 1.0.2.5. A fifth
  // field is ignored, and an empty text succeeds without changing anything.
  const Case cases[] = {
      {"2.4", {0, 0, 0, 0}, {2, 4, 0, 0}},       {"2.4", {9, 9, 9, 9}, {2, 4, 9, 9}},
      {"1.2.3.4.5", {0, 0, 0, 0}, {1, 2, 3, 4}}, {"", {7, 7, 7, 7}, {7, 7, 7, 7}},
      {"10.x.-3", {1, 1, 1, 1}, {10, 0, -3, 1}}, {"1..2", {5, 5, 5, 5}, {1, 0, 2, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StringUtils::PackageVersion version = c.preset;
    EXPECT_TRUE(StringUtils::GetPackageVersionFromPackageVersionString(c.text, version));
    EXPECT_EQ(version.major, c.expected.major);
    EXPECT_EQ(version.minor, c.expected.minor);
    EXPECT_EQ(version.patch, c.expected.patch);
    EXPECT_EQ(version.build, c.expected.build);
  }
}

TEST(StringConversions, PackageVersionsCompareFieldByFieldAsNumbers) {
  struct Case {
    StringUtils::PackageVersion a;
    StringUtils::PackageVersion b;
    int result;
  };
  const Case cases[] = {
      {{2, 4, 15, 0}, {2, 10, 0, 0}, -1}, {{1, 0, 0, 0}, {1, 0, 0, 0}, 0},
      {{1, 0, 0, 2}, {1, 0, 0, 1}, 1},    {{3, 0, 0, 0}, {2, 99, 99, 99}, 1},
      {{-1, 0, 0, 0}, {0, 0, 0, 0}, -1},  {{1, 2, 3, 4}, {1, 2, 4, 0}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtils::ComparePackageVersion(c.a, c.b), c.result);
    // Swapping the arguments must flip the sign exactly, which also covers the opposite outcome of
    // each row.
    EXPECT_EQ(StringUtils::ComparePackageVersion(c.b, c.a), -c.result);
  }
}

}  // namespace
