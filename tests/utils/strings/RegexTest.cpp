#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/ChildLimits.h"
#include "utils/StringUtils.h"

namespace {

// Catastrophic backtracking: nested quantifiers against a text that almost matches.
const std::string kExplodingPattern = "(x+x+)+y";
const std::string kExplodingText(5000, 'x');

TEST(Regex, MatchSearchesAnywhere) {
  struct Case {
    const char* text;
    const char* pattern;
    bool caseSensitive;
    bool match;
  };
  const Case cases[] = {
      {"Hello", "^h", true, false},
      {"Hello", "^h", false, true},
      {"abc", "b", true, true},
      {"abc", "^b$", true, false},
      {"a1b22", "\\d{2}", true, true},
      {"x", "(", true, false},
      {"x", "[a-", false, false},
      {"x", "a{2,1}", true, false},
      {"line1\nline2", "^line2$", true, true},  // "^" and "$" match at line breaks by default
      {"", "^$", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtils::MatchRegularExpression(c.text, c.pattern, c.caseSensitive), c.match)
        << c.text << " ~ " << c.pattern;
  }
}

TEST(Regex, ReplaceFollowsTheDefaultFormatRules) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    bool caseSensitive;
    const char* expected;
  };
  const Case cases[] = {
      {"a1b22", "[0-9]+", "#", true, "a#b#"},
      {"John Smith", "(\\w+) (\\w+)", "$2 $1", true, "Smith John"},
      {"ab", "b", "[$&$&]", true, "a[bb]"},
      {"price", "price", "$$5", true, "$5"},
      {"abc", "b", "<$`|$'>", true, "a<a|c>c"},
      {"aAa", "a", "x", false, "xxx"},
      {"aAa", "a", "x", true, "xAx"},
      {"abc", "z", "x", true, "abc"},
      {"abc", "(", "x", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        StringUtils::ReplaceRegularExpression(c.text, c.pattern, c.replacement, c.caseSensitive),
        c.expected)
        << c.text << " ~ " << c.pattern;
  }
}

TEST(Regex, ExplodingSearchIsAFailureNotAnException) {
  EXPECT_FALSE(StringUtils::MatchRegularExpression(kExplodingText, kExplodingPattern, true));
  EXPECT_EQ(StringUtils::ReplaceRegularExpression(kExplodingText, kExplodingPattern, "z", true),
            "");
  // The same pattern is fine where it matches at once.
  EXPECT_TRUE(StringUtils::MatchRegularExpression("xxy", kExplodingPattern, true));
}

// Many matches that each cost the search nearly its own limit: the replacement gives up as a
// whole (the empty text) within its budget instead of running for most of a minute. In a child
// under a time limit that only an unbounded call reaches.
TEST(Regex, ReplacementIsBoundedForTheWholeCall) {
  std::string text;
  while (text.size() < 200000)
    text += std::string(15, 'x') + "za";
  EXPECT_EXIT(
      {
        ondrel::testing::LimitThisProcess(1u << 30, 15);
        _exit(StringUtils::ReplaceRegularExpression(text, "(x+x+)+y|a", "b", true).empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The same pattern where each match is cheap replaces everything.
  EXPECT_EQ(StringUtils::ReplaceRegularExpression(std::string(1000, 'a'), "(x+x+)+y|a", "b", true),
            std::string(1000, 'b'));
}

}  // namespace
