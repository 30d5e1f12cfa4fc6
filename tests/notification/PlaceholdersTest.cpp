// Filling a message's placeholders: one pass, the longest digit run that names a value, values
// put in as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notification/MessagePlaceholders.h"

namespace {

using ondrel::internal::MessagePlaceholders;

// Table-driven checks of MessagePlaceholders::Fill, which rewrites a string in place from a list
// of values and returns whether it accepted the result. Letters supplies one-letter values, "a"
// for the first, so an expected text shows which value a number picked. The first test fixes how
// the digits after a percent sign are read, the second how a length limit decides between filling
// a message and leaving it alone.
std::vector<std::string> Letters(int count) {
  std::vector<std::string> values;
  for (int i = 0; i < count; ++i)
    values.emplace_back(1, static_cast<char>('a' + i));
  return values;
}

TEST(Placeholders, EachPercentTakesTheLongestNumberThatNamesAValue) {
  struct Case {
    char const* name;
    std::string message;
    std::vector<std::string> values;
    std::string filled;
  } const cases[] = {
      {"one value", "%1 and %2, %1", Letters(1), "a and %2, a"},
      {"nine values: %10 is the first and a zero", "%9 %10 %19", Letters(9), "i a0 a9"},
      {"ten values", "%10 %1 %11 %100", Letters(10), "j a a1 j0"},
      {"eleven values", "%1 %10 %11 %12", Letters(11), "a j k a2"},
      {"a value holding a placeholder goes in as it is", "%2 then %1", {"x%2", "y"}, "y then x%2"},
      {"a value that is its own placeholder", "%1", {"%1"}, "%1"},
      {"a percent before a placeholder stays", "%%1", {"v"}, "%v"},
      {"zero and leading zeros name nothing", "%0 %01 %", {"v"}, "%0 %01 %"},
      {"digits at the end", "total %1", {"3"}, "total 3"},
      {"adjacent", "%1%2%1", {"x", "y"}, "xyx"},
      {"no values", "%1", {}, "%1"},
      {"a huge number", "%99999999999999999999999", {"v"}, "%99999999999999999999999"},
      {"empty values", "[%1][%2]", {"", ""}, "[][]"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = c.message;
    EXPECT_TRUE(MessagePlaceholders::Fill(message, c.values));
    EXPECT_EQ(message, c.filled);
  }
}

TEST(Placeholders, AResultBeyondTheLimitLeavesTheMessageAsItWas) {
  std::string const message = "%1%1%1";
  std::string work = message;
  // Three values of 10 characters make 30: a limit of 29 refuses, and 30, the limit itself,
  // passes.
  EXPECT_FALSE(MessagePlaceholders::Fill(work, {std::string(10, 'x')}, 29));
  EXPECT_EQ(work, message);
  EXPECT_TRUE(MessagePlaceholders::Fill(work, {std::string(10, 'x')}, 30));
  EXPECT_EQ(work, std::string(30, 'x'));
  std::string const longText(40, 'y');
  work = longText;
  // The limit also holds for a message without placeholders: 40 characters against 39 are refused.
  EXPECT_FALSE(MessagePlaceholders::Fill(work, {"v"}, 39));
  EXPECT_EQ(work, longText);
  // With no values the call returns true, although 40 still exceeds 39.
  EXPECT_TRUE(MessagePlaceholders::Fill(work, {}, 39));
}

}  // namespace
